/*
 * Runs the balancing table from two objects: a cursor that owns a chain of basis layers, and a
 * manager that stands on one of them. Init builds the cursor and takes the operations list from
 * the amendment; reading the current basis or stepping to a neighbour then rereads that basis's
 * mappings and hidden keys and calls LoadBasis. The operations list is shared and filtered by the
 * alias of the current basis, so it is refiltered after a step. Both objects are driven through
 * named properties, some of which move the cursor when read. The free functions turn mapping texts
 * into column names and merge templates.
 */
#include "amendments/tables/TruncBalanceModel.h"

#include <algorithm>

#include "amendments/tables/TruncTable.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/host/CoolTree.h"
#include "platform/host/Variables.h"
#include "workflow/UserLocks.h"

namespace Utruncbalancetable {

namespace {

//! The items of a mapping (comma text), blanks dropped.
std::vector<std::string> Items(const std::string& mapping) {
  std::vector<std::string> items;
  for (const std::string& item : Text::CommaTextSplit(mapping)) {
    std::string trimmed = Text::Trim(item);
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
  }
  return items;
}

//! The name of an item (the part before the first "=") and its value (after it, "" when none).
std::string NameOf(const std::string& item) {
  return Text::Trim(item.substr(0, item.find('=')));
}
std::string ValueOf(const std::string& item) {
  const size_t eq = item.find('=');
  return eq == std::string::npos ? std::string() : Text::Trim(item.substr(eq + 1));
}

// A column the set lacks and a NULL both come back as "", so callers can read optional columns
// without checking for them, but cannot tell the two cases apart.
std::string RowText(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

}  // namespace

// BalanceColumnDef indexes this table by the numeric value of the enumerator, so the rows must
// stand in the order of TBalanceColumn. A row inserted or moved here alone would silently give the
// columns each other's formats and flags.
const std::vector<TBalanceColumnDef>& BalanceColumns() {
  using C = TBalanceColumn;
  static const std::vector<TBalanceColumnDef> columns = {
      {C::UpdBefore, "%sUpdBefore", "", false, C::UpdBefore, false, C::UpdBefore, false, false,
       false},
      {C::EndBefore, "%sEndBefore", "ActiveSum", false, C::UpdBefore, true, C::UpdBefore, false,
       false, false},
      {C::Upd, "%sUpd", "", false, C::Upd, false, C::Upd, true, false, false},
      {C::End, "%sEnd", "ActiveSum", false, C::Upd, false, C::EndBefore, true, false, false},
      {C::UpdAfter, "%sUpdAfter", "", false, C::UpdAfter, false, C::UpdAfter, false, true, false},
      {C::EndAfter, "%sEndAfter", "ActiveSum", false, C::UpdAfter, false, C::End, false, true,
       false},
      {C::Dist, "%sDist", "", false, C::Dist, false, C::Dist, false, false, true},
      {C::NotDist, "%sNotDist", "ActiveSub", false, C::EndAfter, false, C::Dist, false, true, true},
  };
  return columns;
}

const TBalanceColumnDef& BalanceColumnDef(TBalanceColumn column) {
  return BalanceColumns()[static_cast<size_t>(column)];
}

// The format's "%s" is replaced by the amount field, so Upd over a field "Sum" gives "SumUpd" and
// NotDist gives "SumNotDist". The merge templates address columns by these names, which ties them
// to the formats in the table.
std::string BalanceColumnName(TBalanceColumn column, const std::string& amountField) {
  return Text::StringReplace(BalanceColumnDef(column).Format, "%s", amountField);
}

// Ids are the negated base of the column's block plus an offset that differs for each column of
// the block. With CurrentBase(a) = 5000, Upd gets -5001 and End gets -7000. Four columns share
// AfterBase, with offsets 1, 2000, 3001 and 4000; a new column there needs an offset of its own.
// An enumerator without a case falls through to 0.
int BalanceColumnID(TBalanceColumn column, int a) {
  switch (column) {
    case TBalanceColumn::UpdBefore:
      return -BeforeBase(a) - 1;
    case TBalanceColumn::EndBefore:
      return -(BeforeBase(a) + 2000);
    case TBalanceColumn::Upd:
      return -CurrentBase(a) - 1;
    case TBalanceColumn::End:
      return -(CurrentBase(a) + 2000);
    case TBalanceColumn::UpdAfter:
      return -AfterBase(a) - 1;
    case TBalanceColumn::EndAfter:
      return -(AfterBase(a) + 2000);
    case TBalanceColumn::Dist:
      return -(AfterBase(a) + 3001);
    case TBalanceColumn::NotDist:
      return -(AfterBase(a) + 4000);
  }
  return 0;
}

// Positions use the same bases as the ids but keep their sign and have other offsets: with
// CurrentBase(a) = 5000, Upd stands at 5000 and End at 6000. Dist and NotDist are pushed 102000
// and 203000 past AfterBase, far beyond EndAfter at 1000. The two switches have to be extended
// together when a column is added.
int BalanceColumnPosition(TBalanceColumn column, int a) {
  switch (column) {
    case TBalanceColumn::UpdBefore:
      return BeforeBase(a);
    case TBalanceColumn::EndBefore:
      return BeforeBase(a) + 1000;
    case TBalanceColumn::Upd:
      return CurrentBase(a);
    case TBalanceColumn::End:
      return CurrentBase(a) + 1000;
    case TBalanceColumn::UpdAfter:
      return AfterBase(a);
    case TBalanceColumn::EndAfter:
      return AfterBase(a) + 1000;
    case TBalanceColumn::Dist:
      return AfterBase(a) + 102000;
    case TBalanceColumn::NotDist:
      return AfterBase(a) + 203000;
  }
  return 0;
}

void SetFieldMapping(const Ref<ILayer>& opersForLayers, const std::string& alias,
                     const std::string& paramName, std::string& value, int operationType) {
  // Cleared first, so a caller that catches one of the exceptions below is left with an empty
  // mapping and not with that of the previous basis.
  value.clear();
  static const char* const kNotFound =
      "TTruncBalanceMan.SetFieldMapping: не найдено описание операции для слоя";
  Ref<TStaticSet> bindings = opersForLayers ? opersForLayers->GetData() : nullptr;
  if (!bindings || !bindings->Active()) throw EBaseException(kNotFound);
  bool found = false;
  // The scan stops on the first row with the wanted operation type and layer alias, and the set
  // stays on that row. The "Параметры" detail is fetched afterwards for the binding found, so the
  // cursor must not be moved in between.
  for (bindings->First(); !bindings->Eof(); bindings->Next()) {
    TField* type = bindings->FindField("ТипОперации");
    if (type && !type->IsNull() && type->AsInteger() == operationType &&
        Text::SameText(Text::Trim(RowText(*bindings, "АлиасСлоя")), alias)) {
      found = true;
      break;
    }
  }
  if (!found) throw EBaseException(kNotFound);
  const bool keys = paramName == "Маппинг.Ключи";
  // Only the two mapping parameters are looked up. For another name the binding must still exist,
  // but the result is just the empty value.
  if (!keys && paramName != "Маппинг.Параметры") return;
  Ref<ILayer> params = opersForLayers->GetDetail("Параметры");
  TStaticSet& rows = *params->GetData();
  auto find = [&rows](const std::string& name, std::string& found) {
    for (rows.First(); !rows.Eof(); rows.Next())
      if (Text::SameText(Text::Trim(RowText(rows, "ИмяПараметра")), name)) {
        found = Text::Trim(RowText(rows, "ЗначениеПараметра"));
        return true;
      }
    return false;
  };
  // A keys mapping written specially for the basis wins over the general "Маппинг.Ключи". The test
  // is whether the parameter row exists, not whether it has text: a present but empty
  // "Маппинг.КлючиБазиса" yields "" and the general one is not tried.
  if (keys && find("Маппинг.КлючиБазиса", value)) return;
  if (find(paramName, value)) return;
  throw EBaseException(
      Text::Format("В описании операции %d для слоя \"%s\" не задан параметр \"%s\"",
                   {Variant(operationType), Variant(alias), Variant(paramName)}));
}

// Builds the merge template that fills the "%sUpd" columns. A bare name, or one equal to its own
// value, is summed; another value is taken over as the expression. For example "A;B=Sum(X)"
// becomes "AUpd=Sum(A);BUpd=Sum(X)". Semicolons are first turned into commas, so both separators
// are accepted in the mapping.
void BuildUpdSumTemplate(const std::string& mapping, std::string& templ) {
  templ.clear();
  for (const std::string& item : Items(Text::StringReplace(mapping, ";", ","))) {
    const std::string name = NameOf(item);
    if (name.empty()) continue;
    const bool identity = item.find('=') == std::string::npos || ValueOf(item) == name;
    if (!templ.empty()) templ += ";";
    templ += BalanceColumnName(TBalanceColumn::Upd, name) + "=" +
             (identity ? "Sum(" + name + ")" : ValueOf(item));
  }
}

void HideFieldsByList(ILayerFieldsDescription& fields, const std::string& names) {
  for (const std::string& name : Items(names)) {
    // Find also positions the description on the field, and the edit below applies to that field.
    // Names the layer does not have are skipped, so one list can serve layers with different
    // fields.
    if (!fields.Find(name)) continue;
    fields.Edit();
    fields.SetHidden(true);
    fields.Post();
  }
}

// A clear variant and blank text count as 0. Other text goes to StrToFloat as it is, so text that
// is no number is not quietly turned into 0 here.
double VarToFloatOrZero(const Variant& value) {
  if (value.IsClear()) return 0;
  if (value.IsString()) {
    const std::string text = Text::Trim(value.AsString());
    return text.empty() ? 0 : Text::StrToFloat(text);
  }
  return value.AsDouble();
}

// The years are read in the layer's extended context when it has one; with no layer or no such
// context the lookup runs with a null context. A property that is missing, blank or not a whole
// number gives 0, so callers must be ready for a year of 0.
void GetPlanningYears(const Ref<ILayer>& layer, int& year, int& year1, int& year2) {
  Ref<IParamValues> context;
  if (layer)
    if (Ref<IVariables> extended = layer->GetExtendedContext())
      context = MakeRef<TVariablesObject>(extended);
  auto read = [&context](const char* name) {
    const std::string text =
        Uglobalvars::ContextualProperties()->GetPropertyInContext(name, context, "");
    return static_cast<int>(Text::StrToIntDef(Text::Trim(text), 0));
  };
  year = read("Планирование.ПлановыйГод");
  year1 = read("Планирование.ПлановыйГод1");
  year2 = read("Планирование.ПлановыйГод2");
}

// Produces the key names, then the full items, in the form a merge template takes. An overridden
// key leaves the name list but stays among the items with its new text: "A,B=X,C" with the
// override "B=NULL" gives "A,C;A;B=NULL;C". Overrides for names the mapping lacks are ignored, and
// for a name overridden twice the first one counts.
void MergeKeyMapping(const std::string& mapping, const std::string& overrides,
                     std::string& result) {
  const std::vector<std::string> items = Items(mapping), replaced = Items(overrides);
  auto overrideOf = [&replaced](const std::string& name) -> const std::string* {
    for (const std::string& item : replaced)
      if (Text::SameText(NameOf(item), name)) return &item;
    return nullptr;
  };
  result.clear();
  for (const std::string& item : items)
    if (!overrideOf(NameOf(item))) result += (result.empty() ? "" : ",") + NameOf(item);
  for (const std::string& item : items) {
    const std::string* other = overrideOf(NameOf(item));
    result += ";" + (other ? *other : item);
  }
}

// Sets state 2 on the ancestors of the current record. They are found by walking up the layout:
// the nearest earlier record one level higher is the parent, and the search for the next level
// goes on from there. With levels 0, 1, 1, 2 and the cursor on the last, records 2 and 0 are set
// and record 1 is left alone. Records whose packed value is NULL or 0 are passed over.
void RestoreGroupNodes(TStaticSet& data) {
  if (!data.Active()) return;
  const TSector* group = data.Relation().FindSector(Ucooltree::kGroupDataField);
  TRecordBuffer current = data.CurrentRecord();
  if (!group || !current) return;
  auto valueOf = [group](TRecordBuffer record) {
    return group->BufIsNull(record) ? 0 : static_cast<int32_t>(group->GetBufInteger(record));
  };
  // The layout order is the order the grid shows; the cursor is not moved, so it stays where it
  // was whatever happens.
  const std::vector<TRecordBuffer>& records = data.Relation().Records();
  int at = data.LayoutPosition(current);
  int level = Ucooltree::Get_Data(valueOf(current), Ucooltree::npLevel);
  bool changed = false;
  for (int wanted = level - 1; wanted >= 0; --wanted) {
    while (--at >= 0) {
      const int32_t value = valueOf(records[static_cast<size_t>(at)]);
      if (!value || Ucooltree::Get_Data(value, Ucooltree::npLevel) != wanted) continue;
      group->SetBufInteger(records[static_cast<size_t>(at)],
                           Ucooltree::Set_Data(value, Ucooltree::npState, 2));
      changed = true;
      break;
    }
    // The top was reached without finding this level, so there is nothing above left to search for
    // the remaining ones.
    if (at < 0) break;
  }
  // The states are written straight into the record buffers, past the set's own editing, so the
  // set has to be refiltered to take them into account. That may move the cursor, hence the return
  // to the remembered record below.
  if (changed) data.Refilter();
  if (data.CurrentRecord() != current) data.GotoRecord(current);
}

void ActivateSumLinks(const Ref<ILayer>& layer, const std::string& fieldName) {
  Utrunctable::MarkTriggerLinks(layer, fieldName);
}

// Mode 0 lists the names, mode 1 sums each name into itself, and mode 2 sums the item's value into
// the name: "A=X,B=Y" gives "A=Sum(X);B=Sum(Y)". Another mode gives an empty text. The separator
// matters in mode 0 only.
void JoinMappingNames(const std::string& list, int mode, const std::string& separator,
                      std::string& text) {
  text.clear();
  for (const std::string& item : Items(list)) {
    const std::string name = NameOf(item);
    if (mode == 0)
      text += name + separator;
    else if (mode == 1)
      text += name + "=Sum(" + name + ");";
    else if (mode == 2)
      text += name + "=Sum(" + ValueOf(item) + ");";
  }
  // Cuts exactly one trailing character, so the separator passed for mode 0 must be one character
  // long.
  if (!text.empty()) text.pop_back();
}

}  // namespace Utruncbalancetable

using namespace Utruncbalancetable;

namespace {

//! A property record of EnumProps.
Ref<IInterface> PropRecord(const std::string& name, int type, const Variant& value) {
  return TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                               {Ucorecollection::accPropParams[1], Variant(type)},
                               {Ucorecollection::accPropParams[2], value}});
}

Variant LayerValue(const Ref<ILayer>& layer) {
  return layer ? Variant(Ref<IInterface>(layer)) : Variant::NilInterface();
}

std::string AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

// A value that is no interface, or an interface that is no layer, gives nullptr. Assigning such a
// value to a layer property therefore clears it without an error.
Ref<ILayer> LayerOf(const Variant& value) {
  return value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
}

//! The integer of a written option: the value as text, then as a whole number; the conversion
//! error of a text that is none.
int OptionInteger(const Variant& value) {
  return static_cast<int>(Text::StrToInt(Text::Trim(VarToStr(value))));
}

}  // namespace

// ---- The cursor ---------------------------------------------------------------------------------

TBasisesCursorMan::TBasisesCursorMan(Ref<ILayer> description, std::vector<TBasisDescription> rows,
                                     std::vector<Ref<ILayer>> bases)
    : description_(std::move(description)),
      rows_(std::move(rows)),
      bases_(std::move(bases)),
      index_(bases_.empty() ? -1 : 0) {}

Ref<ILayer> TBasisesCursorMan::MovePrev() {
  if (index_ <= 0) return nullptr;
  --index_;
  return bases_[static_cast<size_t>(index_)];
}

// The index is -1 exactly while there are no bases, that is for an empty chain and after
// finalization, so this test is enough to guard the access.
Ref<ILayer> TBasisesCursorMan::GetCurrent() {
  return index_ < 0 ? nullptr : bases_[static_cast<size_t>(index_)];
}

// With `move` false this only peeks: the neighbour is returned and the index stays. At the end of
// the chain the result is nullptr and the cursor remains on the last basis.
Ref<ILayer> TBasisesCursorMan::GetNext(bool move) {
  if (!HasNext()) return nullptr;
  if (move) ++index_;
  return bases_[static_cast<size_t>(move ? index_ : index_ + 1)];
}

bool TBasisesCursorMan::HasNext() {
  return index_ + 1 < Count();
}

bool TBasisesCursorMan::HasPrev() {
  return index_ > 0;
}

// The row is matched by the alias of the current layer, not by its index. If two rows of a chain
// name the same layer, both positions get the mappings of the first.
const TBasisDescription* TBasisesCursorMan::CurrentDescription() const {
  if (index_ < 0) return nullptr;
  const std::string alias = AliasOf(bases_[static_cast<size_t>(index_)]);
  for (const TBasisDescription& row : rows_)
    if (Text::SameText(row.Alias, alias)) return &row;
  return nullptr;
}

std::string TBasisesCursorMan::MapPropName(const std::string& name) {
  if (name == "ТекущийБазис") return "CurrentBasis";
  return TEventedObject::MapPropName(name);
}

Variant TBasisesCursorMan::Get_PropValue(const std::string& name) {
  if (name == "CurrentBasis") return LayerValue(GetCurrent());
  // Reading this property steps the cursor, and so does the previous one below; two reads in a row
  // advance two bases. "ЕстьСледующий" and "ЕстьПредыдущий" can be asked without moving.
  if (name == "СледующийБазис") return LayerValue(GetNext(true));
  if (name == "ПредыдущийБазис") return LayerValue(MovePrev());
  if (name == "ЕстьСледующий") return Variant(HasNext());
  if (name == "ЕстьПредыдущий") return Variant(HasPrev());
  const TBasisDescription* row = nullptr;
  if (name == "МаппингКлючей" || name == "МаппингСумм" || name == "СкрытыеКлючи")
    row = CurrentDescription();
  if (name == "МаппингКлючей") return Variant(row ? row->KeysMapping : std::string());
  if (name == "МаппингСумм") return Variant(row ? row->SumsMapping : std::string());
  if (name == "СкрытыеКлючи") return Variant(row ? row->HiddenKeys : std::string());
  return TEventedObject::Get_PropValue(name);
}

Ref<IList> TBasisesCursorMan::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  // The neighbours are reported as they are, without moving: a listing must leave the cursor
  // where it was.
  list->Add(PropRecord("ТекущийБазис", ptObject, LayerValue(GetCurrent())));
  list->Add(PropRecord("СледующийБазис", ptObject, LayerValue(GetNext(false))));
  list->Add(PropRecord("ПредыдущийБазис", ptObject,
                       LayerValue(HasPrev() ? bases_[static_cast<size_t>(index_ - 1)] : nullptr)));
  list->Add(PropRecord("ЕстьСледующий", ptObject, Variant(HasNext())));
  list->Add(PropRecord("ЕстьПредыдущий", ptObject, Variant(HasPrev())));
  if (const TBasisDescription* row = CurrentDescription()) {
    list->Add(PropRecord("МаппингКлючей", ptString, Variant(row->KeysMapping)));
    list->Add(PropRecord("МаппингСумм", ptString, Variant(row->SumsMapping)));
    list->Add(PropRecord("СкрытыеКлючи", ptString, Variant(row->HiddenKeys)));
  }
  return list;
}

// The cursor owns the basis layers and finalizes them here, so a layer taken from it must not be
// used afterwards. Setting the index to -1 makes the later getters answer nullptr instead of
// reaching into the emptied vector.
void TBasisesCursorMan::DoFinalize() {
  for (Ref<ILayer>& basis : bases_)
    if (Ref<IObject> object = Supports<IObject>(basis)) object->Finalize();
  bases_.clear();
  rows_.clear();
  description_ = nullptr;
  index_ = -1;
  TEventedObject::DoFinalize();
}

Ref<IInterface> TBasisesCursorFactory::CreateObject(const std::string& name,
                                                    const Ref<IParamValues>&) {
  throw ECreateObjectNotSupported(name);
}

bool TBasisesCursorFactory::CreateObjectGetItf(const std::string&, const TInterfaceQuery& iid,
                                               Ref<IInterface>& object,
                                               const Ref<IParamValues>& params) {
  Ref<ILayer> description;
  // Whatever goes wrong while the layer is created, the caller gets the one message below that
  // names the description layer.
  try {
    description = GetLayersManager()->CreateLayer(Variant(std::string(kCursorLayerAlias)));
  } catch (const std::exception&) {
    description = nullptr;
  }
  if (!description)
    throw EBaseException(ClassName(), std::string("Не удалось получить слой ") + kCursorLayerAlias,
                         "CreateObjectGetItf");
  const int type = params && params->Exists("ТипБазиса") ? params->Get_AsInteger("ТипБазиса") : 0;
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Layer.ТипБазиса", Variant(type));
  description->Open(Ref<IInterface>(vars), false);
  TStaticSet& rows = *description->GetData();
  // The order of the rows becomes the order of the chain: "Уровень" decides which basis is first
  // and which ones GetNext and MovePrev reach.
  rows.SetIndexFieldNames("Уровень");
  std::vector<TBasisDescription> described;
  std::vector<Ref<ILayer>> bases;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // Only the rows of the basis type, whether or not the layer's own condition asked for it.
    TField* typeField = rows.FindField("ТипБазиса");
    if (typeField && !typeField->IsNull() && typeField->AsInteger() != type) continue;
    TBasisDescription row{Text::Trim(RowText(rows, "СлойАлиас")), RowText(rows, "МаппингКлючей"),
                          RowText(rows, "МаппингСумм"), RowText(rows, "СкрытыеКлючи")};
    // The layer is created but not opened here. It has to be created before the row is moved into
    // `described`, because the move takes the alias away.
    bases.push_back(GetLayersManager()->CreateLayer(Variant(row.Alias)));
    described.push_back(std::move(row));
  }
  Ref<TBasisesCursorMan> cursor =
      MakeRef<TBasisesCursorMan>(description, std::move(described), std::move(bases));
  object = iid.Query(Ref<IInterface>(Ref<IBasisesCursor>(cursor)));
  return static_cast<bool>(object);
}

// ---- The manager --------------------------------------------------------------------------------

TTruncBalanceMan::~TTruncBalanceMan() = default;

Ref<IObjectCache> TTruncBalanceMan::Cache() {
  if (!cache_) cache_ = MakeRef<TObjectCache>();
  return cache_;
}

// The record filter of the operations list: it accepts only operations whose layer alias equals
// filterAlias_, ignoring case and surrounding blanks. A NULL alias counts as "", and a set without
// the "Слой_Алиас" field shows nothing. `data` is the manager as a raw pointer, so the filter has
// to be taken off before the manager goes away; DoFinalize does that.
void TTruncBalanceMan::AcceptOperation(void* data, TStaticSet& dataSet, bool& accept) {
  const auto* self = static_cast<const TTruncBalanceMan*>(data);
  TField* alias = dataSet.FindField("Слой_Алиас");
  accept = alias && Text::SameText(Text::Trim(alias->IsNull() ? std::string() : alias->AsString()),
                                   self->filterAlias_);
}

// Narrows the operations list to the current basis. The alias is stored before the set is
// refiltered because AcceptOperation reads it from the manager. The local guard switches the
// events on again even when filtering throws.
void TTruncBalanceMan::FilterOperations() {
  Ref<TStaticSet> data = operations_ ? operations_->GetData() : nullptr;
  if (!data) return;
  filterAlias_ = AliasOf(currentBasis_);
  data->DisableEvents({1});
  struct TEnable {
    TStaticSet& Set;
    ~TEnable() { Set.EnableEvents({1}); }
  } enable{*data};
  // The callback is connected once per data set; later calls change only filterAlias_. Init resets
  // filteredSet_ when the list is replaced, which makes the connection happen again.
  if (filteredSet_ != data) {
    filterHandle_ =
        Udatasethooks::ConnectFilterRecord(*data, TFilterRecordEvent{&AcceptOperation, this},
                                           Udatasethooks::TOnRemove::RestorePrevious);
    filteredSet_ = data;
  }
  // The text filter is emptied so that it does not narrow the list further. On a set that is
  // already filtered the flag would not change although the alias has, so Refilter is called to
  // rerun the callback.
  data->SetFilter(std::string());
  if (data->Filtered())
    data->Refilter();
  else
    data->SetFiltered(true);
}

// The list is refiltered at each call, so a caller gets the operations of the basis current now,
// even if something else has changed the filter since.
Ref<ILayer> TTruncBalanceMan::GetOpersList() {
  FilterOperations();
  return operations_;
}

// The keys come from the cursor's own current row. This must run after the cursor has moved, or
// the hidden keys of the basis just left would be used.
void TTruncBalanceMan::ReadHiddenKeys() {
  Ref<IObjectPropsAccessor> cursor = Supports<IObjectPropsAccessor>(cursor_);
  hiddenKeys_ = cursor ? VarToStr(cursor->GetValue("СкрытыеКлючи")) : std::string();
}

// Starts the table over for the basis type: drops the old cursor together with its layers, builds
// a new one, stands on its first basis and takes the operations of the amendment. It runs when
// "ТипБазиса" is set. The amendment must be assigned before that, since the operations list is
// picked up here and not when the amendment is set. The basis itself is not loaded yet; that waits
// until it is read.
void TTruncBalanceMan::Init() {
  // Each start puts this option back to true, so a caller that wants it off has to set it after
  // the basis type.
  showOtherRequests_ = true;
  if (basisType_ == -1)
    throw EIllegalArgumentException(ClassName(), "не зажан тип базиса в слое описаний курсора",
                                    "Init");
  if (Ref<IObject> old = Supports<IObject>(cursor_)) old->Finalize();
  cursor_ = nullptr;
  Ref<IBasisesCursor> cursor;
  try {
    // A library exception passes through with its own message, while another exception is reported
    // as the general failure to create the cursor.
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IBasisesCursor>(
        kCursorFactoryName, cursor, TParamValues::Create({{"ТипБазиса", Variant(basisType_)}}));
  } catch (const EBaseException&) {
    throw;
  } catch (const std::exception&) {
    cursor = nullptr;
  }
  if (!cursor)
    throw EIllegalArgumentException(ClassName(), "не могу создать объект: Курсор по базисам",
                                    "Init");
  cursor_ = cursor;
  currentBasis_ = cursor_->GetCurrent();
  // An empty chain leaves nothing to show: said at once rather than answered with no basis later.
  if (!currentBasis_)
    throw EBaseException(ClassName(), "нет базисов для типа базиса " + std::to_string(basisType_),
                         "Init");
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(cursor_);
  basisKeysMapping_ = VarToStr(props->GetValue("МаппингКлючей"));
  basisSumsMapping_ = VarToStr(props->GetValue("МаппингСумм"));
  // An amendment without records has no current row to take a detail from, so the operations list
  // is left null; FilterOperations accepts that and does nothing.
  Ref<ILayer> operations = correction_ && correction_->GetData()->RecordCount() > 0
                               ? correction_->GetDetail("Операции")
                               : nullptr;
  if (operations != operations_) {
    // The filter belongs to the old list's data set. It is disconnected before operations_
    // changes, and the cleared filteredSet_ makes FilterOperations connect to the new set.
    filterHandle_.Remove();
    filteredSet_ = nullptr;
  }
  operations_ = operations;
  FilterOperations();
}

// Takes the mappings of operation type 2 for the current basis. SetFieldMapping throws when the
// type or the layer has no binding, so "ОперацииПоСлоям" must be assigned before a basis is read
// or a step is made.
void TTruncBalanceMan::ReadBasisMappings() {
  const std::string alias = AliasOf(currentBasis_);
  SetFieldMapping(opersForLayers_, alias, "Маппинг.Ключи", keysMapping_, 2);
  SetFieldMapping(opersForLayers_, alias, "Маппинг.Параметры", paramsMapping_, 2);
}

// Steps down to the next basis, loads it and binds it to the one just left. At the end of the
// chain it returns nullptr and changes nothing.
Ref<ILayer> TTruncBalanceMan::MoveNext() {
  if (!cursor_ || !cursor_->HasNext()) return nullptr;
  const Ref<ILayer> upper = currentBasis_;
  // Copies are taken now because ReadBasisMappings overwrites both members with the mappings of
  // the lower basis, while the bind needs those of the upper one.
  const std::string params = paramsMapping_, keys = keysMapping_;
  currentBasis_ = cursor_->GetNext(true);
  if (Ref<TStaticSet> data = operations_ ? operations_->GetData() : nullptr) {
    data->DisableControls();
    // The guard ends with this block, so the controls are back on before the loading starts, and
    // also when the filtering throws.
    struct TEnable {
      TStaticSet& Set;
      ~TEnable() { Set.EnableControls(); }
    } enable{*data};
    FilterOperations();
  }
  ReadBasisMappings();
  ReadHiddenKeys();
  LoadBasis(currentBasis_);
  // A basis that is not open after the load has no rows to tie to the upper one, so it is returned
  // without a bind.
  if (currentBasis_ && currentBasis_->GetData()->Active())
    ConnectBasises(currentBasis_, upper, params, keys);
  return currentBasis_;
}

// Goes back up and loads that basis anew, so changes made while the lower one was current are
// taken in. It makes no bind of its own: ConnectBasises is called by MoveNext, where the basis
// just left is the upper one.
Ref<ILayer> TTruncBalanceMan::MovePrev() {
  if (!cursor_ || !cursor_->HasPrev()) return nullptr;
  currentBasis_ = cursor_->MovePrev();
  ReadBasisMappings();
  ReadHiddenKeys();
  LoadBasis(currentBasis_);
  FilterOperations();
  return currentBasis_;
}

void TTruncBalanceMan::ConnectBasises(const Ref<ILayer>& lower, const Ref<ILayer>& upper,
                                      const std::string& paramsMapping,
                                      const std::string& keysMapping) {
  // The bind is looked up by name on first use and kept. Its objects are replaced for each pair of
  // bases, so it has to be disconnected first and connected only after all four are set.
  if (!bind_) {
    Ref<TStdObjectsBind> bind = Uuserlocks::BindOfDescription(kBasisBindName);
    if (!bind)
      throw EBaseException(ClassName(), std::string("Не удалось найти связь ") + kBasisBindName,
                           "ConnectBasises");
    bind_ = Ref<IObjectsBind>(bind);
  }
  if (bind_->IsConnected()) bind_->Disconnect();
  // A bind takes objects, not strings, so each mapping text is wrapped in a parameter set under
  // "Value".
  auto text = [](const std::string& value) {
    return Supports<IObject>(Ref<IInterface>(TParamValues::Create({{"Value", Variant(value)}})));
  };
  bind_->Set_Obj("Базис", Supports<IObject>(lower));
  bind_->Set_Obj("ВерхнийБазис", Supports<IObject>(upper));
  bind_->Set_Obj("МаппингКлючи", text(keysMapping));
  bind_->Set_Obj("МаппингПараметры", text(paramsMapping));
  bind_->Connect();
}

// Rewrites the notes of the current basis from the operations of type 4. GetOpersList has already
// narrowed the list to this basis, so only the type is left to check in the loop.
void TTruncBalanceMan::RefreshNotesFromOperations() {
  Ref<ILayer> operations = GetOpersList();
  Ref<ILayer> basis = currentBasis_;
  if (!operations || !basis || !basis->GetData()->Active()) return;
  std::string keys, params;
  try {
    SetFieldMapping(opersForLayers_, AliasOf(basis), "Маппинг.Ключи", keys, 4);
    SetFieldMapping(opersForLayers_, AliasOf(basis), "Маппинг.Параметры", params, 4);
  } catch (const EBaseException&) {
    keys.clear();
    params.clear();
  }
  if (keys.empty() && params.empty()) return;
  TStaticSet& target = *basis->GetData();
  // The notes are blanked before the merge; otherwise the note of an operation that is gone would
  // remain in the basis.
  target.GroupData("Примечание=\"\"");
  std::string names;
  // The merge option "keys" takes bare names, so a mapping "A=X,B" is reduced to "A,B". The
  // parameters mapping is appended to the template unchanged.
  JoinMappingNames(keys, 0, ",", names);
  TStaticSet& opers = *operations->GetData();
  opers.DisableControls();
  struct TEnable {
    TStaticSet& Set;
    ~TEnable() { Set.EnableControls(); }
  } enable{opers};
  for (opers.First(); !opers.Eof(); opers.Next()) {
    TField* type = opers.FindField("ТипОперации");
    if (!type || type->IsNull() || type->AsInteger() != 4) continue;
    Ref<ILayer> notes = operations->GetDetail("ОписаниеОперации");
    target.GroupData(*notes->GetData(), "insert=false;default=false;keys=" + names + ";" + params);
  }
}

// Properties with a pair here are compared by the internal name in Get_PropValue and
// Set_PropValue; the others, such as "СледующийБазис" or "ФильтрИнтерфейса", by the Russian one. A
// new property has to use the same form in all these places.
std::string TTruncBalanceMan::MapPropName(const std::string& name) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"Поправка", "Correction"},
      {"КурсорПоБазисам", "BasisesCursor"},
      {"СписокОпераций", "OpersList"},
      {"ТекущийБазис", "CurrentBasis"},
      {"ОперацииПоСлоям", "OpersForLayers"},
      {"Кэш", "Cache"},
      {"ТипБазиса", "BasisType"},
      {"ВыводитьПоправкиДоИПосле", "EnableAfterBeforeAction"},
      {"ОграничитьПоЛС", "IsUseFacialAccClsCondition"},
      {"ОбъединитьЗаявкиДоИПосле", "IsCombineAfterBeforeAction"}};
  for (const auto& [russian, internal] : kNames)
    if (name == russian) return internal;
  return TEventedObject::MapPropName(name);
}

Variant TTruncBalanceMan::Get_PropValue(const std::string& name) {
  if (name == "Correction") return LayerValue(correction_);
  if (name == "BasisesCursor")
    return cursor_ ? Variant(Ref<IInterface>(cursor_)) : Variant::NilInterface();
  if (name == "OpersList") return LayerValue(GetOpersList());
  // Reading the current basis loads it again each time, after its hidden keys and mappings are
  // refreshed. Callers that need it repeatedly should keep the layer they got.
  if (name == "CurrentBasis") {
    ReadHiddenKeys();
    ReadBasisMappings();
    LoadBasis(currentBasis_);
    return LayerValue(currentBasis_);
  }
  if (name == "СледующийБазис") return LayerValue(MoveNext());
  if (name == "ПредыдущийБазис") return LayerValue(MovePrev());
  if (name == "МаппингКлючи") return Variant(keysMapping_);
  if (name == "МаппингПараметры") return Variant(paramsMapping_);
  if (name == "Cache") return Variant(Ref<IInterface>(Cache()));
  if (name == "BasisType") return Variant(basisType_);
  if (name == "EnableAfterBeforeAction") return Variant(showOtherRequests_);
  if (name == "IsUseFacialAccClsCondition") return Variant(restrictByFacialAcc_);
  if (name == "IsCombineAfterBeforeAction") return Variant(combineBeforeAfter_);
  if (name == "ФильтрИнтерфейса") return Variant(interfaceFilter_);
  if (name == "OpersForLayers") return LayerValue(opersForLayers_);
  return TEventedObject::Get_PropValue(name);
}

void TTruncBalanceMan::Set_PropValue(const std::string& name, const Variant& value) {
  if (name == "Correction") {
    correction_ = LayerOf(value);
    return;
  }
  if (name == "OpersForLayers") {
    opersForLayers_ = LayerOf(value);
    return;
  }
  // Setting the type runs Init at once, so an error in building the chain surfaces from this
  // assignment, with the new type already stored.
  if (name == "BasisType") {
    basisType_ = OptionInteger(value);
    Init();
    return;
  }
  bool* option = name == "EnableAfterBeforeAction"      ? &showOtherRequests_
                 : name == "IsUseFacialAccClsCondition" ? &restrictByFacialAcc_
                 : name == "IsCombineAfterBeforeAction" ? &combineBeforeAfter_
                 : name == "ФильтрИнтерфейса"           ? &interfaceFilter_
                                                        : nullptr;
  // Options are written as numbers or numeric text, and whatever is not 0 means true, so "2" turns
  // one on. The flag is only stored; nothing is reloaded here.
  if (option) {
    *option = OptionInteger(value) != 0;
    return;
  }
  TEventedObject::Set_PropValue(name, value);
}

Ref<IList> TTruncBalanceMan::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  list->Add(PropRecord("Поправка", ptObject, LayerValue(correction_)));
  list->Add(PropRecord("КурсорПоБазисам", ptObject,
                       cursor_ ? Variant(Ref<IInterface>(cursor_)) : Variant::NilInterface()));
  list->Add(PropRecord("СписокОпераций", ptObject, LayerValue(GetOpersList())));
  list->Add(PropRecord("ТекущийБазис", ptObject, LayerValue(currentBasis_)));
  // The neighbours are listed as Null because reading them would move the cursor and load a basis.
  // The current basis is likewise given as it stands, without the reload that Get_PropValue does.
  list->Add(PropRecord("СледующийБазис", ptObject, Variant::Null()));
  list->Add(PropRecord("ПредыдущийБазис", ptObject, Variant::Null()));
  list->Add(PropRecord("МаппингКлючи", ptString, Variant(keysMapping_)));
  list->Add(PropRecord("МаппингПараметры", ptString, Variant(paramsMapping_)));
  list->Add(PropRecord("Кэш", ptObject, Variant(Ref<IInterface>(Cache()))));
  list->Add(PropRecord("ТипБазиса", ptInteger, Variant(basisType_)));
  list->Add(PropRecord("ОграничитьПоЛС", ptBoolean, Variant(restrictByFacialAcc_)));
  list->Add(PropRecord("ОбъединитьЗаявкиДоИПосле", ptBoolean, Variant(combineBeforeAfter_)));
  list->Add(PropRecord("ФильтрИнтерфейса", ptBoolean, Variant(interfaceFilter_)));
  return list;
}

Ref<IList> TTruncBalanceMan::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kNextBasisEvent));
  list->Add(ConnectionPointRecord(kPrevBasisEvent));
  return list;
}

Ref<IControllerDelegate> TTruncBalanceMan::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kNextBasisEvent) || Text::SameText(eventName, kPrevBasisEvent))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

void TTruncBalanceMan::DoFinalize() {
  if (Ref<IObject> cursor = Supports<IObject>(cursor_)) cursor->Finalize();
  cursor_ = nullptr;
  // The operations list comes from the amendment and is not finalized here, so it is handed back
  // with no callback, filter text or Filtered flag. The callback holds a pointer to this manager
  // and must not outlive it.
  if (filteredSet_) {
    filterHandle_.Remove();
    filteredSet_->SetFilter(std::string());
    filteredSet_->SetFiltered(false);
    filteredSet_ = nullptr;
  }
  if (bind_) {
    if (bind_->IsConnected()) bind_->Disconnect();
    if (Ref<IObject> bind = Supports<IObject>(bind_)) bind->Finalize();
    bind_ = nullptr;
    if (cache_) cache_->Finalize();
  }
  correction_ = operations_ = currentBasis_ = opersForLayers_ = amendments_ = nullptr;
  TEventedObject::DoFinalize();
}

Ref<IInterface> TTruncBalanceManFactory::CreateObject(const std::string& name,
                                                      const Ref<IParamValues>&) {
  throw ECreateObjectNotSupported(name);
}

// Each call makes a new manager with no amendment or basis type. The caller sets "Поправка" and
// "ОперацииПоСлоям" first and then "ТипБазиса", which builds the chain.
bool TTruncBalanceManFactory::CreateObjectGetItf(const std::string&, const TInterfaceQuery& iid,
                                                 Ref<IInterface>& object,
                                                 const Ref<IParamValues>&) {
  object = iid.Query(Ref<IInterface>(Ref<ITruncBalanceManItf>(MakeRef<TTruncBalanceMan>())));
  return static_cast<bool>(object);
}
