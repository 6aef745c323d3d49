#include "controllers/ControllerDefLists.h"

using namespace Ucontrollerdefs;

namespace {
// The record of list `alias` whose "ИД" is `id`, as interface I; `kept` is reused while live and
// its list not refreshed.
template <class I>
Ref<I> Resolve(TRecordAdapter& owner, const std::string& alias, const Variant& id, Ref<I>& kept) {
  if (kept && (owner.IsRelatedListRefreshed(alias) || !Urecordadapter::IsLiveReference(kept)))
    kept = nullptr;
  if (!kept && !id.IsNull() && !id.IsEmpty()) {
    Ref<TLayerEntityList> list = owner.EntityManager()->GetEntityList(alias);
    list->FindByKey({id}, kept);
  }
  return kept;
}
}  // namespace

// ---- Definitions
// ---------------------------------------------------------------------------------

std::string TControllerDef::ToString() {
  return "\"" + Get_Name() + "\" (ИД " + FieldAsString("ИД") + ")";
}

Ref<IList> TControllerDef::Related(const std::string& alias, const std::string& field,
                                   Ref<IList>& kept) {
  if (!kept || IsRelatedListRefreshed(alias))
    kept = SelectRelated(alias, field, FieldAsString("ИД"));
  return kept;
}

Ref<IList> TControllerDef::Get_Params() {
  return Related(kParamsAlias, "ИДКонтроллера", params_);
}

Ref<IList> TPipelineDef::Get_Structure() {
  return Related(kPipelineStepsAlias, "ИДЗаголовка", structure_);
}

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

void TPipelineControllerDef::Set_ControllerName(const std::string&) {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Set_ControllerName");
}

Ref<IList> TPipelineControllerDef::Get_ParamsPassing() {
  if (!passing_) passing_ = SelectRelated(kStepParamsAlias, "ИДДействия", FieldAsString("ИД"));
  return passing_;
}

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

void TControllerDef::DoFinalize() {
  params_ = nullptr;
  TRecordAdapter::DoFinalize();
}

void TPipelineDef::DoFinalize() {
  structure_ = nullptr;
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

// ---- Lists
// ---------------------------------------------------------------------------------------

Ref<TRecordAdapter> TControllerDefList::NewRecordAdapter(TRecordBuffer record) {
  if (!record) record = GetData()->ActiveBuffer();
  Variant kind = kind_->GetBufVariant(record);
  int k = kind.IsNull() || kind.IsEmpty() ? 0 : kind.AsInteger();
  if (k == 1) return MakeRef<TPipelineDef>(this, record);
  if (k == 2) return MakeRef<TABLControllerDef>(this, record);
  return MakeRef<TControllerDef>(this, record);
}

void TControllerDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Наименование");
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

namespace Ucontrollerdefs {

void RegisterDefinitionLists() {
  Uentitymanager::RegisterEntityListClass<TControllerDefList>(kControllersAlias);
  Uentitymanager::RegisterEntityListClass<TControllerParamDefList>(kParamsAlias);
  Uentitymanager::RegisterEntityListClass<TPipelineControllerDefList>(kPipelineStepsAlias);
  Uentitymanager::RegisterEntityListClass<TPipelineParamsPassDefList>(kStepParamsAlias);
}

}  // namespace Ucontrollerdefs
