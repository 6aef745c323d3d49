/*
 * Presents the records of the controller metadata lists as typed definitions. The list classes
 * name the columns they need in BindColumns, and the controller list also picks the adapter class
 * for a record. The adapters follow references to other lists by alias, keep what they found for
 * the next call and release it in DoFinalize. The table of rows at the end ties those aliases to
 * the list classes and feeds both registration and the list of names.
 */
#include "controllers/ControllerDefLists.h"

#include "platform/core/Text.h"

using namespace Ucontrollerdefs;

namespace {
// The record of list `alias` whose "ИД" is `id`, as interface I; `kept` is reused while live and
// its list not refreshed.
template <class I>
Ref<I> Resolve(TRecordAdapter& owner, const std::string& alias, const Variant& id, Ref<I>& kept) {
  // Two things make a kept record useless: its list has been refreshed, so the record may have
  // changed or gone, or the reference itself is no longer live. Either one forces a new search.
  if (kept && (owner.IsRelatedListRefreshed(alias) || !Urecordadapter::IsLiveReference(kept)))
    kept = nullptr;
  // A Null or Empty id is not searched for and gives nil. The caller decides what that means:
  // pipeline steps and parameter passing raise, connections go through Unresolved.
  if (!kept && !id.IsNull() && !id.IsEmpty()) {
    Ref<TLayerEntityList> list = owner.EntityManager()->GetEntityList(alias);
    list->FindByKey({id}, kept);
  }
  return kept;
}

// The answer for an unresolved reference: "" when the column is optional, else EUnresolvRef.
// The related records of `alias` whose `field` is the owner's "ИД"; `kept` is reused until the
// related list is refreshed.
Ref<IList> Related(TRecordAdapter& owner, const std::string& alias, const std::string& field,
                   Ref<IList>& kept) {
  // The first call selects without asking about a refresh; later calls select again only after
  // one.
  if (!kept || owner.IsRelatedListRefreshed(alias))
    kept = owner.SelectRelated(alias, field, owner.FieldAsString("ИД"));
  return kept;
}

// Without an owner list the column counts as required, so the call raises. For column
// "ИДКонтроллера" the message ends in "ИДКонтроллера = 7 не найден" when id 7 has no record, and
// in "ИДКонтроллера не задан" when the id is Null or Empty.
std::string Unresolved(TRecordAdapter& owner, const std::string& column, const Variant& id,
                       const std::string& what, const char* method) {
  Ref<TLayerEntityList> list = owner.OwnerList();
  if (list && !list->IsFieldRequired(column)) return "";
  throw EUnresolvRef(what + ": " + column + " " +
                         (id.IsNull() || id.IsEmpty() ? std::string("не задан")
                                                      : "= " + id.AsString() + " не найден"),
                     method);
}
}  // namespace

// ---- Definitions
// ---------------------------------------------------------------------------------

std::string TControllerDef::ToString() {
  return "\"" + Get_Name() + "\" (ИД " + FieldAsString("ИД") + ")";
}

Ref<IList> TControllerDef::Get_Params() {
  return Related(*this, kParamsAlias, "ИДКонтроллера", params_);
}

// The steps refer to their pipeline through "ИДЗаголовка", while its parameters refer to it
// through "ИДКонтроллера"; both hold the same "ИД", as a pipeline is itself a controller
// definition.
Ref<IList> TPipelineDef::Get_Structure() {
  return Related(*this, kPipelineStepsAlias, "ИДЗаголовка", structure_);
}

// The step stores only the controller's id, and the name is read from the controller list. An
// unresolved reference raises even if the column is optional, unlike in TControllerConnectionDef.
std::string TPipelineControllerDef::Get_ControllerName() {
  Variant id;
  GetFieldValue("ИДКонтроллера", id);
  if (Ref<IControllerDef> def = Resolve(*this, kControllersAlias, id, controller_))
    return def->Get_Name();
  throw EUnresolvRef(
      "Шаг конвейера \"" + Get_Identifier() + "\" (ИД " + FieldAsString("ИД") + "): контроллер " +
          (id.IsNull() ? std::string("не задан") : "с ИД " + id.AsString() + " не найден"),
      "Get_ControllerName");
}

// The name belongs to the referenced controller record, so the step has no value of its own to
// set, and the call raises.
void TPipelineControllerDef::Set_ControllerName(const std::string&) {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Set_ControllerName");
}

Ref<IList> TPipelineControllerDef::Get_ParamsPassing() {
  if (!passing_) passing_ = SelectRelated(kStepParamsAlias, "ИДДействия", FieldAsString("ИД"));
  return passing_;
}

// Works like the controller name of a step: the id leads to the parameter's record, and an id that
// is missing or not found raises with the id of this record in the text.
std::string TPipelineParamsPassDef::Get_ParamName() {
  Variant id;
  GetFieldValue("ИДПараметра", id);
  if (Ref<IControllerParamDef> def = Resolve(*this, kParamsAlias, id, param_))
    return def->Get_Name();
  throw EUnresolvRef(
      "Передача параметра (ИД " + FieldAsString("ИД") + "): параметр " +
          (id.IsNull() ? std::string("не задан") : "с ИД " + id.AsString() + " не найден"),
      "Get_ParamName");
}

void TPipelineParamsPassDef::Set_ParamName(const std::string&) {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Set_ParamName");
}

// The adapters here drop what they have kept first and call the base finalizer last, while the
// object is still whole. A new cached field needs its own line in the matching DoFinalize.
void TControllerDef::DoFinalize() {
  params_ = nullptr;
  TRecordAdapter::DoFinalize();
}

void TPipelineDef::DoFinalize() {
  structure_ = nullptr;
  // Goes through TControllerDef and not straight to TRecordAdapter, because the kept parameter
  // list is released there.
  TControllerDef::DoFinalize();
}

void TPipelineControllerDef::DoFinalize() {
  passing_ = nullptr;
  controller_ = nullptr;
  TRecordAdapter::DoFinalize();
}

void TPipelineParamsPassDef::DoFinalize() {
  param_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// A connection may lack a controller: when the list does not require the column, an unresolved
// reference gives an empty name and no error.
std::string TControllerConnectionDef::Get_ControllerName() {
  Variant id;
  GetFieldValue("ИДКонтроллера", id);
  if (Ref<IControllerDef> def = Resolve(*this, kControllersAlias, id, controller_))
    return def->Get_Name();
  return Unresolved(
      *this, "ИДКонтроллера", id,
      "Подключение \"" + Get_ConnectionPointName() + "\" (ИД " + FieldAsString("ИД") + ")",
      "Get_ControllerName");
}

void TControllerConnectionDef::Set_ControllerName(const std::string&) {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Set_ControllerName");
}

Ref<IList> TControllerConnectionDef::Get_ParamsMapping() {
  return Related(*this, kConnectionParamsAlias, "ИДПодключения", mapping_);
}

void TControllerConnectionDef::DoFinalize() {
  mapping_ = nullptr;
  controller_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// Builds a new list on each call, so a caller may change the result without affecting others. The
// text "a=1,b=2" gives two settings, a and b, whose values are the strings "1" and "2"; no
// conversion to numbers takes place here.
Ref<IList> TFormulaCalcMethodDef::Get_Settings() {
  Ref<IList> settings = MakeRef<TArrayList>();
  for (const std::string& item : Text::CommaTextSplit(FieldAsString("НастройкиВычислителя"))) {
    std::string name, value;
    Text::SplitNameValue(item, name, value);
    settings->Add(Ref<IInterface>(
        Ref<IPropertyValueDef>(MakeRef<TPropertyValueDefImpl>(name, Variant(value)))));
  }
  return settings;
}

// ---- Lists
// ---------------------------------------------------------------------------------------

Ref<TRecordAdapter> TControllerDefList::NewRecordAdapter(TRecordBuffer record) {
  // A nil record stands for the active one of the data set.
  if (!record) record = GetData()->ActiveBuffer();
  // Needs kind_, which BindColumns sets, so the columns must be bound before an adapter is made.
  Variant kind = kind_->GetBufVariant(record);
  // Null and Empty count as 0. Only 1 and 2 select a special class; 0 or an unknown value such as
  // 7 gives the plain TControllerDef.
  int k = kind.IsNull() || kind.IsEmpty() ? 0 : kind.AsInteger();
  if (k == 1) return MakeRef<TPipelineDef>(this, record);
  if (k == 2) return MakeRef<TABLControllerDef>(this, record);
  return MakeRef<TControllerDef>(this, record);
}

void TControllerDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Наименование");
  // Kept because NewRecordAdapter reads this column straight from a record buffer; the other
  // columns are only demanded here.
  kind_ = RequiredColumn("Вид");
  RequiredColumn("Отладка");
}

void TControllerParamDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"ИДКонтроллера", "Наименование", "Тип", "Направление", "ПоУмолчанию", "Обязательный"})
    RequiredColumn(name);
}

void TPipelineControllerDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДЗаголовка", "ИДКонтроллера", "Идентификатор", "Приоритет", "Условие"})
    RequiredColumn(name);
}

void TPipelineParamsPassDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДДействия", "ИДПараметра", "ИмяИсточника", "СтрокаИсточника",
                           "Направление", "ИмяКонвертера"})
    RequiredColumn(name);
}

// Builds on the plain list and not on the one indexed by "ИД", since it sets an index of its own;
// that is why "ИД" is named among the required columns here.
void TControllerConnectionDefList::BindColumns(const std::string& alias) {
  TLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"ИД", "ПутьКОбъекту", "ИДЗаголовка", "ИмяТочкиПодключения", "ИДКонтроллера", "Тип"})
    RequiredColumn(name);
  // The priority column is optional. Without it the index covers the header alone; with it the
  // priority also orders the connections of one header.
  GetData()->SetIndexFieldNames(GetData()->FindField("ПриоритетПодключения")
                                    ? "ИДЗаголовка;-ПриоритетПодключения"
                                    : "ИДЗаголовка");
}

void TCallerParamMappingDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДПодключения", "ИДПараметра", "ИмяИсточника", "СтрокаИсточника",
                           "Направление", "ИмяКонвертера"})
    RequiredColumn(name);
}

void TNamedFormulaDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИмяФормулы", "ИмяМетодаВычисления", "ТекстФормулы"})
    RequiredColumn(name);
}

void TFormulaCalcMethodDefList::BindColumns(const std::string& alias) {
  TLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИмяМетода", "ИмяВычислителя", "НастройкиВычислителя"})
    RequiredColumn(name);
  // The methods are indexed by name, and no "ИД" column is demanded of this list.
  GetData()->SetIndexFieldNames("ИмяМетода");
}

namespace Ucontrollerdefs {

namespace {
const std::vector<Uentitymanager::TEntityListRow>& DefinitionListRows() {
  using Uentitymanager::ListRow;
  // Built on first use, so a call made during the start-up of another unit still finds the table
  // filled. A new list needs one row here to appear in both functions below.
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TControllerDefList>(kControllersAlias),
      ListRow<TControllerParamDefList>(kParamsAlias),
      ListRow<TPipelineControllerDefList>(kPipelineStepsAlias),
      ListRow<TPipelineParamsPassDefList>(kStepParamsAlias),
      ListRow<TControllerConnectionDefList>(kConnectionsAlias),
      ListRow<TCallerParamMappingDefList>(kConnectionParamsAlias),
      ListRow<TNamedFormulaDefList>(kNamedFormulasAlias),
      ListRow<TFormulaCalcMethodDefList>(kCalcMethodsAlias),
  };
  return rows;
}
}  // namespace

// The adapters above ask for their related lists by these same aliases, so an alias changed here
// must be changed for them too; the shared constants see to that.
void RegisterDefinitionLists() {
  Uentitymanager::RegisterEntityLists(DefinitionListRows());
}

// Taken from the same rows as the registration, so the names and the registered lists cannot drift
// apart.
TRegisteredNames DefinitionListNames() {
  return Uentitymanager::NamesOf(DefinitionListRows());
}

}  // namespace Ucontrollerdefs
