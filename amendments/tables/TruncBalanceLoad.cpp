/*
 * Loads the balance table of a request and keeps it in step while operation data is edited.
 * TTruncBalanceMan::LoadBasis drives the load: it opens the basis, applies other amendments,
 * regroups the rows, has the balancing columns built, merges other requests, shown operations and
 * the lower basis, and then computes the final amounts. The merges hand GroupData a text template
 * assembled from the manager's key and amount mappings. The count column records how many
 * contributions a row holds; the lower-basis merge and the removal of edited records rely on it.
 * Filters, controls and the manager's position are put back through Finally.
 */
#include "amendments/tables/TruncBalanceLoad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "amendments/ModificationModel.h"
#include "amendments/tables/TruncBalanceModel.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

using namespace Utruncbalancetable;

namespace {

//! The items of a mapping ("," or ";" between them), blanks dropped.
std::vector<std::string> MappingItems(const std::string& mapping) {
  std::vector<std::string> items;
  for (const std::string& item : Text::CommaTextSplit(Text::StringReplace(mapping, ";", ","))) {
    std::string trimmed = Text::Trim(item);
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
  }
  return items;
}

// An item "F=S" has the name F and the value S. A plain "F" has no "=", so the name is the whole
// text and ItemValue falls back to it, which makes "F" the same as "F=F".
std::string ItemName(const std::string& item) {
  return Text::Trim(item.substr(0, item.find('=')));
}
std::string ItemValue(const std::string& item) {
  const size_t eq = item.find('=');
  return eq == std::string::npos ? ItemName(item) : Text::Trim(item.substr(eq + 1));
}

//! The amount fields of a params mapping: the names of its items.
std::vector<std::string> AmountNames(const std::string& paramsMapping) {
  std::vector<std::string> names;
  for (const std::string& item : MappingItems(paramsMapping))
    if (!ItemName(item).empty()) names.push_back(ItemName(item));
  return names;
}

// A separator is added only once the text is non-empty, so empty leading parts leave none behind:
// "" and "b" give "b".
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// A missing field and a null both give an empty text, so optional columns can be read without a
// check. FieldInteger does the same with 0.
std::string RowFieldText(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? Text::Trim(field->AsString()) : std::string();
}

int FieldInteger(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? static_cast<int>(field->AsInteger()) : 0;
}

//! Whether a date field holds a date (a stored 0 counts as none).
bool HasDate(TStaticSet& data, const char* name) {
  const std::string text = RowFieldText(data, name);
  return !text.empty() && text != "0";
}

std::string LayerAlias(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

// Gives nil both for a value that is no interface and for an interface that is no layer.
Ref<ILayer> AsLayer(const Variant& value) {
  return value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
}

Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(layer);
}

//! A copy of the visible rows of a set, unchanged, in a set of its own fields.
Ref<TStaticSet> CopyOf(TStaticSet& data) {
  Ref<TStaticSet> copy = MakeRef<TStaticSet>();
  copy->AssignFields(data);
  copy->Open();
  copy->PumpData(data);
  return copy;
}

//! Runs `body`, then `after`, also when `body` raises (then the first failure passes on).
template <class TBody, class TAfter>
void Finally(TBody&& body, TAfter&& after) {
  try {
    body();
  } catch (...) {
    try {
      after();
    } catch (...) {
    }
    throw;
  }
  // Stands outside the try block, so a failure of `after` on the normal path passes on to the
  // caller and does not run `after` a second time.
  after();
}

//! The layer made by alias through the object factory, nil when nothing serves the alias.
Ref<ILayer> CreateByAlias(const std::string& alias) {
  Ref<ILayer> layer;
  // Failures become nil, and the caller decides what that means: ApprovedOnly falls back to its
  // default, while the loading steps raise an error of their own.
  try {
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(alias, layer);
  } catch (const std::exception&) {
    layer = nullptr;
  }
  return layer;
}

// ---- Preparation ------------------------------------------------------------------------------

//! Appends a header field (money, role 3, editable) or a counter (integer, role 3, read-only,
//! hidden) when no field of the name exists.
void AppendHeader(ILayerFieldsDescription& fields, const std::string& name, int position,
                  const std::string& caption, bool hidden) {
  // An existing field is left exactly as it is, so caption and visibility apply only to a field
  // created here.
  if (fields.Find(name)) return;
  fields.Append();
  // Added fields get negative identifiers derived from the position: 990101000 becomes -990101001.
  fields.SetID(-position - 1);
  fields.SetFieldName(name);
  fields.SetDisplayLabel(caption);
  fields.SetFieldType(4);
  fields.SetFieldRole(3);
  fields.SetReadOnly(false);
  fields.SetRequired(false);
  fields.SetHidden(hidden);
  fields.SetFieldPosition(position);
  fields.SetWidth(100);
  fields.Post();
}

void AppendCounter(ILayerFieldsDescription& fields, const std::string& name, int position,
                   const std::string& caption) {
  if (fields.Find(name)) return;
  fields.Append();
  fields.SetID(-position - 5);
  fields.SetFieldName(name);
  fields.SetDisplayLabel(caption);
  fields.SetFieldType(1);
  fields.SetFieldRole(3);
  fields.SetReadOnly(true);
  fields.SetRequired(false);
  fields.SetHidden(true);
  fields.SetFieldPosition(position);
  fields.SetWidth(100);
  fields.Post();
}

//! The column of amount field `amount` (index `a`) when no field of its name exists.
void AppendColumn(ILayerFieldsDescription& fields, TBalanceColumn column, const std::string& amount,
                  int a, const std::string& caption, bool hidden) {
  const TBalanceColumnDef& def = BalanceColumnDef(column);
  const std::string name = BalanceColumnName(column, amount);
  if (fields.Find(name)) return;
  fields.Append();
  fields.SetID(BalanceColumnID(column, a));
  fields.SetFieldName(name);
  fields.SetDisplayLabel(caption);
  fields.SetFieldType(4);
  fields.SetFieldRole(4);
  fields.SetReadOnly(!def.Editable);
  fields.SetRequired(false);
  fields.SetHidden(hidden);
  fields.SetFieldPosition(BalanceColumnPosition(column, a));
  fields.SetWidth(100);
  // An empty kind marks a column with no source values; AppendGroup sets no links for it.
  fields.SetHandlerName(def.Kind);
  fields.SetAggregateFunc("sum");
  fields.Post();
}

//! Makes `source` feed the computed column `target` as `role` ("Value1", "Value2").
void LinkColumn(ILayerFieldsDescription& fields, const std::string& amount,
                const std::string& source, const std::string& target, const char* role) {
  // Find also makes the found field current. The target is looked up first for its identifier and
  // the source second, because the edit below applies to the field found last.
  if (!fields.Find(target))
    throw EBaseException("uTruncTable.AppendColumnForOperData: не найдено поле " + amount);
  const int32_t id = fields.ID();
  if (!fields.Find(source))
    throw EBaseException("uTruncTable.AppendColumnForOperData: не найдено поле " + amount);
  fields.Edit();
  // The link is stored on the source: it names the column it feeds, and the role says as which
  // operand.
  fields.SetLinkedField(Variant(id));
  fields.SetLinkedName(role);
  fields.Post();
}

//! The columns of one amount field of one group (before, current or after) and their links.
void AppendGroup(ILayerFieldsDescription& fields, const std::string& amount, int a,
                 const std::vector<TBalanceColumn>& columns, const std::string& caption,
                 bool combining, bool lowerBasis) {
  // All columns of the group are created before the first link is set, because a computed column
  // may draw on another one of the same group and LinkColumn raises for a field that does not
  // exist. A source belonging to another group must have been appended by an earlier call.
  for (TBalanceColumn column : columns) {
    const TBalanceColumnDef& def = BalanceColumnDef(column);
    if (def.LowerBasisOnly && !lowerBasis) continue;
    const bool hidden = combining && def.HiddenWhenCombining;
    AppendColumn(fields, column, amount, a, caption, hidden);
  }
  for (TBalanceColumn column : columns) {
    const TBalanceColumnDef& def = BalanceColumnDef(column);
    if (def.LowerBasisOnly && !lowerBasis) continue;
    if (!*def.Kind) continue;
    const std::string target = BalanceColumnName(column, amount);
    // An operand is either the amount field itself or another balancing column of the same amount.
    const std::string value1 = def.Value1IsAmount ? amount : BalanceColumnName(def.Value1, amount);
    const std::string value2 = def.Value2IsAmount ? amount : BalanceColumnName(def.Value2, amount);
    LinkColumn(fields, amount, value1, target, "Value1");
    LinkColumn(fields, amount, value2, target, "Value2");
  }
}

}  // namespace

namespace Utruncbalancetable {

const std::vector<TBalanceHeader>& BalanceHeaders() {
  // TPrepareTruncBalanceTable::Perform appends its header fields with these same names and
  // positions as literals of its own, so a change here has to be repeated there.
  static const std::vector<TBalanceHeader> headers = {
      {"ЗаявкиДо", 990100000, ""},
      {"ИзменениеСуммыДо", 990101000, "%sUpdBefore"},
      {"КонечнаяСуммаДо", 990102000, "%sEndBefore"},
      {"Заявка", 990200000, ""},
      {"ИзменениеСуммы", 990201000, "%sUpd"},
      {"КонечнаяСумма", 990202000, "%sEnd"},
      {"ЗаявкиПосле", 990300000, ""},
      {"ИзменениеСуммыПосле", 990301000, "%sUpdAfter"},
      {"КонечнаяСуммаПосле", 990302000, "%sEndAfter"},
      {"РаспредСумма", 990400000, "%sDist"},
      {"НеРаспредСумма", 990500000, "%sNotDist"},
  };
  return headers;
}

std::string HiddenKeyItems(const std::string& hiddenKeys, const TStaticSet* fields) {
  std::vector<std::string> items;
  for (const std::string& item : MappingItems(hiddenKeys)) {
    if (fields && !fields->FindField(ItemName(item))) continue;
    // An item without a value is given the value NULL: "A,B=5" becomes "A=NULL,B=5". When a set is
    // passed, items whose field it lacks are dropped before that.
    items.push_back(item.find('=') == std::string::npos ? item + "=NULL" : item);
  }
  return Joined(items, ",");
}

// Works on the current row of the operations list. A row that names a description layer has that
// layer opened by the row's "ИД"; otherwise the row's own detail is used.
Ref<ILayer> OperationDataOf(const Ref<ILayer>& operations) {
  TStaticSet& rows = *operations->GetData();
  const std::string described = RowFieldText(rows, "СлойОписания");
  if (described.empty()) return operations->GetDetail("ОписаниеОперации", TDetailAccess::OwnObject);
  return Umodificationmodel::OpenLayerByUpdateGroups(
      described, std::to_string(FieldInteger(rows, "ИД")), nullptr);
}

// Merges the rows of each shown operation into the current basis. Then, if asked and if the cursor
// has a further basis, it steps to that one, merges its end amounts as distributed sums and steps
// back.
void GroupOperDataToBasis(const Ref<ITruncBalanceManItf>& manager, bool lowerBasis) {
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(manager);
  const Variant cursorValue = props->GetValue("КурсорПоБазисам");
  Ref<IBasisesCursor> cursor =
      cursorValue.IsInterface() ? Supports<IBasisesCursor>(cursorValue.AsInterface()) : nullptr;
  Ref<ILayer> basis = manager->GetCurrentBasis();
  // Without a current basis nothing is merged and the manager is not moved.
  if (!basis) return;
  TStaticSet& target = *basis->GetData();
  Ref<ILayer> list = manager->GetOpersList();

  std::string keys, changes;
  MergeKeyMapping(manager->GetKeysMapping(), HiddenKeyItems(manager->GetHiddenKeys(), &target),
                  keys);
  BuildUpdSumTemplate(manager->GetParamsMapping(), changes);
  // A row an operation adds keeps no identifier: it is no stored row of the basis, and the
  // identifier of an operation-data row would make it one.
  const std::string templ = "default=false;keys=" + keys + ";" + changes + ";Count=Sum(1)";

  if (list) {
    TStaticSet& operations = *list->GetData();
    const std::string filter = operations.Filter();
    const bool filtered = operations.Filtered();
    operations.BeginUpdate();
    operations.DisableControls();
    Finally(
        [&] {
          // The existing filter is put in parentheses, since otherwise an "or" inside it would
          // bind differently and let hidden operations through.
          operations.SetFilter(filter.empty() ? std::string("Показать_Скрыть = 1")
                                              : "(" + filter + ") and (Показать_Скрыть = 1)");
          operations.SetFiltered(true);
          // OperationDataOf reads the current row, so the list's cursor really moves; that is why
          // its controls are disabled during the loop.
          for (operations.First(); !operations.Eof(); operations.Next()) {
            Ref<ILayer> data = OperationDataOf(list);
            if (data && data->GetData()->Active()) target.GroupData(*data->GetData(), templ);
          }
        },
        [&] {
          // The former filter is back before the controls are enabled, so they do not show the
          // temporary selection.
          operations.SetFilter(filter);
          operations.SetFiltered(filtered);
          operations.EnableControls();
          operations.EndUpdate();
        });
  }

  if (!lowerBasis || !cursor || !cursor->HasNext()) return;
  // The lower basis may have key names of its own; a blank mapping means that the table's keys
  // serve for both.
  std::string keyMapping = manager->GetBasisKeysMapping();
  if (Text::Trim(keyMapping).empty()) keyMapping = manager->GetKeysMapping();
  std::vector<std::string> keyNames, keyItems;
  for (const std::string& item : MappingItems(keyMapping)) {
    keyNames.push_back(ItemName(item));
    keyItems.push_back(item);
  }
  std::vector<std::string> distItems;
  for (const std::string& item : MappingItems(manager->GetBasisSumsMapping()))
    distItems.push_back(BalanceColumnName(TBalanceColumn::Dist, ItemName(item)) + "=Sum(" +
                        BalanceColumnName(TBalanceColumn::EndAfter, ItemName(item)) + ")");
  // The names form the key list and the full items follow as assignments: a mapping "A=X,B" gives
  // "keys=A,B;A=X;B". The lower rows' counts go both to Count and to CntRecFromNextBasis, so it
  // stays known how much of a row's count came from below.
  const std::string lowerTempl = "default=false;keys=" + Joined(keyNames, ",") + ";" +
                                 Joined(keyItems, ";") + ";" +
                                 (distItems.empty() ? "" : Joined(distItems, ";") + ";") +
                                 "Count=Sum(Count);CntRecFromNextBasis=Sum(Count)";
  // Reading this property moves the manager to the next basis, so it has to be paired with the
  // reading of "ПредыдущийБазис" below.
  Ref<ILayer> lower = AsLayer(props->GetValue("СледующийБазис"));
  // The manager comes back to this basis whatever the merge does: a failing merge must not
  // leave the table on the lower basis.
  Finally(
      [&] {
        // Tested inside the guarded part, so the manager steps back even when there is no lower
        // layer.
        if (!lower) return;
        TStaticSet& rows = *lower->GetData();
        // Only a basis prepared with a lower one beneath it gets this counter. Without it no row
        // can have come from further below, and all rows are merged.
        if (!rows.FindField(kRowsFromNextBasisField)) {
          target.GroupData(rows, lowerTempl);
          return;
        }
        const std::string filter = rows.Filter();
        const bool filtered = rows.Filtered();
        Finally(
            [&] {
              // Leaves out rows that consist only of contributions from a still lower basis. Count
              // 3 with 3 from below is left out; count 4 with 3 from below has one contribution of
              // its own and is merged.
              rows.SetFilter("(Count > CntRecFromNextBasis)");
              rows.SetFiltered(true);
              target.GroupData(rows, lowerTempl);
            },
            [&] {
              rows.SetFilter(filter);
              rows.SetFiltered(filtered);
            });
      },
      [&] { props->GetValue("ПредыдущийБазис"); });
}

// Regroups a copy of the rows onto the rows themselves, so each amount column is computed from the
// base amount and the change columns and not from an earlier end amount. The keys must therefore
// lead a copied row back to its own row.
void RecalcEndSums(const Ref<ILayer>& basis, const std::string& keysMapping,
                   const std::string& paramsMapping, bool lowerBasis) {
  TStaticSet& data = *basis->GetData();
  std::vector<std::string> keyNames;
  for (const std::string& item : MappingItems(keysMapping)) keyNames.push_back(ItemName(item));
  // With insert=false only existing rows are updated. The key mapping is repeated after the key
  // list with ";" between its items, which turns the items into assignments.
  std::string templ = "insert=false;default=false;keys=" + Joined(keyNames, ",") + ";" +
                      Text::StringReplace(keysMapping, ",", ";") + ";";
  const std::vector<std::string> amounts = AmountNames(paramsMapping);
  auto column = [](TBalanceColumn c, const std::string& f) { return BalanceColumnName(c, f); };
  // For an amount of 100 with changes of 10 before, -5 current and 20 after, the three end amounts
  // are 110, 105 and 125. With 80 distributed, 125 - 80 = 45 remains undistributed.
  for (const std::string& f : amounts)
    templ += column(TBalanceColumn::EndBefore, f) + "=Sum(" + f + "+" +
             column(TBalanceColumn::UpdBefore, f) + ");";
  for (const std::string& f : amounts)
    templ += column(TBalanceColumn::End, f) + "=Sum(" + f + "+" +
             column(TBalanceColumn::UpdBefore, f) + "+" + column(TBalanceColumn::Upd, f) + ");";
  for (const std::string& f : amounts)
    templ += column(TBalanceColumn::EndAfter, f) + "=Sum(" + f + "+" +
             column(TBalanceColumn::UpdBefore, f) + "+" + column(TBalanceColumn::Upd, f) + "+" +
             column(TBalanceColumn::UpdAfter, f) + ");";
  // The undistributed column is created only when there is a lower basis, so the template may name
  // it only then.
  if (lowerBasis)
    for (const std::string& f : amounts)
      templ += column(TBalanceColumn::NotDist, f) + "=Sum(" + f + "+" +
               column(TBalanceColumn::UpdBefore, f) + "+" + column(TBalanceColumn::Upd, f) + "+" +
               column(TBalanceColumn::UpdAfter, f) + "-" + column(TBalanceColumn::Dist, f) + ");";
  // Each part ends in ";", and the last one is dropped. With no amounts this removes the one after
  // the key mapping.
  templ.pop_back();
  // A copy serves as the source because GroupData writes into the very set whose rows are being
  // read.
  Ref<TStaticSet> copy = CopyOf(data);
  data.GroupData(*copy, templ);
}

}  // namespace Utruncbalancetable

// ---- The controllers ----------------------------------------------------------------------------

void TPrepareTruncBalanceTable::Perform(const Ref<IParamValues>& params) {
  // Rebuilds the table's columns around its rows: the rows are set aside, the field descriptions
  // changed, the data set made anew from them and the rows pumped back. The descriptions must be
  // complete before Customize is called.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"КурсорПоБазисам", "Таблица", "ПоляСумм"});
  Ref<IBasisesCursor> cursor = params->Get_AsItf<IBasisesCursor>("КурсорПоБазисам");
  Ref<ILayer> table = params->Get_AsItf<ILayer>("Таблица");
  if (!cursor || !table)
    throw EBaseException(ClassName(), "Не заданы курсор по базисам или таблица", "Perform");
  const bool combining = params->Exists("ОбъединитьЗаявкиДоИПосле") &&
                         params->Get_AsBoolean("ОбъединитьЗаявкиДоИПосле");
  const std::string hiddenKeys =
      params->Exists("СкрытыеКлючи") ? params->Get_AsString("СкрытыеКлючи") : std::string();
  Ref<ILayer> request =
      params->Exists("Заявка") ? params->Get_AsItf<ILayer>("Заявка") : Ref<ILayer>();
  // Decides whether the distributed and undistributed columns, their headers and the counter of
  // rows from below are created.
  const bool lowerBasis = cursor->HasNext();

  // The basis gets a description of its own: its columns must not reach the other layers of
  // its alias.
  if (auto* own = dynamic_cast<TLayer*>(table.get())) own->OwnDescription();
  Ref<ILayerFieldsDescription> fields = table->GetDescription()->GetFieldsDescription();
  // The facial account is shown where the basis has one (the demo's bases have none).
  if (fields->Find("FacialAccCls")) {
    fields->Edit();
    fields->SetHidden(false);
    fields->Post();
  }
  std::string requestCaption = "Заявка", amendmentCaption;
  // The number and the amendment's name are added only for an open request with a row; otherwise
  // the plain caption stays and the amendment caption is empty.
  if (request && request->GetData()->Active() && !request->GetData()->IsEmpty()) {
    TStaticSet& rows = *request->GetData();
    requestCaption += " №" + std::to_string(FieldInteger(rows, "Номер"));
    amendmentCaption = RowFieldText(rows, "Поправка_Имя");
  }
  const std::vector<std::string> amounts = AmountNames(params->Get_AsString("ПоляСумм"));

  // The rows wait in a copy while the data set is rebuilt.
  Ref<TStaticSet> data = table->GetData();
  Ref<TStaticSet> kept;
  if (data->Active()) {
    // The filter must go before the copy is made, since CopyOf takes visible rows only and hidden
    // ones would be lost when the set is closed.
    data->SetFiltered(false);
    data->SetFilter("");
    kept = CopyOf(*data);
    data->Close();
  }

  // The columns of an earlier preparation go, the links of the rest are cleared, and the
  // layer's own fields become read-only.
  {
    Ref<TStaticSet> described = fields->Data();
    if (!described)
      throw EBaseException("TPrepareTruncBalanceTable: в Fields.Data требуется TStaticSet");
    const std::string filter = described->Filter();
    const bool filtered = described->Filtered();
    Finally(
        [&] {
          // Fields at position 990000000 itself, the counters and the request header, lie below
          // this limit and stay. The append helpers later find them by name and leave them alone.
          described->SetFilter("FieldPosition >= 990000001");
          described->SetFiltered(true);
          // Each Delete brings the following field up as the current one, so the loop needs no
          // Next.
          fields->First();
          while (!fields->Eof()) fields->Delete();
        },
        [&] {
          described->SetFilter(filter);
          described->SetFiltered(filtered);
        });
  }
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int role = fields->FieldRole(), position = fields->FieldPosition();
    // Balancing fields at 990000000 and above, fields of role 0 or -1 and "Примечание" keep their
    // read-only setting.
    const bool own = role != 0 && role != -1 && position >= 0 && position <= 989999999 &&
                     !Text::SameText(fields->FieldName(), "Примечание");
    fields->Edit();
    // Links are cleared on all remaining fields because they may hold identifiers of the columns
    // just deleted.
    fields->SetLinkedField(Variant());
    if (own) fields->SetReadOnly(true);
    fields->Post();
  }
  if (!Text::Trim(hiddenKeys).empty()) {
    std::vector<std::string> names;
    // Only the names are needed for hiding; the values after "=" are dropped.
    for (const std::string& item : MappingItems(hiddenKeys)) names.push_back(ItemName(item));
    HideFieldsByList(*fields, Joined(names, ","));
  }

  // All amounts are checked before the first column is appended, so a wrong mapping does not leave
  // only some of the columns built.
  for (const std::string& amount : amounts)
    if (!fields->Find(amount))
      throw EBaseException("uTruncTable.AppendColumnForOperData: не найдено поле " + amount);
  auto labelOf = [&fields](const std::string& amount) {
    // Find makes the amount field current, and DisplayLabel then reads from it. The check above
    // has already ruled out a missing field.
    fields->Find(amount);
    return fields->DisplayLabel();
  };
  using C = TBalanceColumn;
  for (size_t a = 0; a < amounts.size(); ++a)
    AppendGroup(*fields, amounts[a], static_cast<int>(a), {C::UpdBefore, C::EndBefore},
                labelOf(amounts[a]), combining, lowerBasis);
  AppendHeader(*fields, "ИзменениеСуммыДо", 990101000, "Изменение суммы", false);
  // When combining, LoadBasis puts all other requests into the before columns. Hence the general
  // caption here and the hidden after headers further down.
  AppendHeader(*fields, "ЗаявкиДо", 990100000, combining ? "Иные изменения" : "Заявки до", false);
  AppendHeader(*fields, "КонечнаяСуммаДо", 990102000, "Конечная сумма", false);
  for (size_t a = 0; a < amounts.size(); ++a)
    AppendGroup(*fields, amounts[a], static_cast<int>(a), {C::Upd, C::End}, labelOf(amounts[a]),
                combining, lowerBasis);
  AppendHeader(*fields, "ИзменениеСуммы", 990201000, "Изменение суммы", false);
  AppendHeader(*fields, "Заявка", 990200000, requestCaption, false);
  AppendHeader(*fields, "КонечнаяСумма", 990202000, "Конечная сумма", false);
  if (lowerBasis)
    AppendCounter(*fields, kRowsFromNextBasisField, 990000000, "Количество записей 1");
  AppendHeader(*fields, kRequestField, 990000000, amendmentCaption, false);
  AppendCounter(*fields, kCountField, 990000000, "Количество записей");
  AppendCounter(*fields, kInsertedField, 990000000, "ЗаписьВставлена");
  for (size_t a = 0; a < amounts.size(); ++a)
    AppendGroup(*fields, amounts[a], static_cast<int>(a),
                {C::UpdAfter, C::EndAfter, C::NotDist, C::Dist}, labelOf(amounts[a]), combining,
                lowerBasis);
  AppendHeader(*fields, "ИзменениеСуммыПосле", 990301000, "Изменение суммы", combining);
  AppendHeader(*fields, "ЗаявкиПосле", 990300000, "Заявки после", combining);
  AppendHeader(*fields, "КонечнаяСуммаПосле", 990302000, "Конечная сумма", combining);
  if (lowerBasis) {
    AppendHeader(*fields, "РаспредСумма", 990400000, "Распределенная сумма", false);
    AppendHeader(*fields, "НеРаспредСумма", 990500000, "Не распределенная сумма", false);
  }
  for (const char* system : {"Author", "CreaterUser", "CreateDate", "UpdaterUser", "UpdateDate"})
    if (fields->Find(system)) fields->Delete();

  if (Ref<TStaticSet> described = fields->Data()) described->CheckDataOrder();
  table->Customize(table->GetLayerOptions());
  // Fetched again because the layer has just been customized from the changed descriptions.
  data = table->GetData();
  data->SetIndexFieldNames("");

  // Done only after the customizing, when the data set has the columns the links refer to.
  for (const std::string& amount : amounts) {
    ActivateSumLinks(table, amount);
    ActivateSumLinks(table, BalanceColumnName(C::EndBefore, amount));
    ActivateSumLinks(table, BalanceColumnName(C::End, amount));
    ActivateSumLinks(table, BalanceColumnName(C::EndAfter, amount));
    // The distributed column of each amount field the basis has (not of three fixed names).
    if (lowerBasis) ActivateSumLinks(table, BalanceColumnName(C::Dist, amount));
  }

  // The data-set option 64 is given no behaviour here; stored options may carry it, so it is
  // switched off as the table asks.
  constexpr uint32_t kOption64 = 64;
  const bool workplace = Uprojectutils::IsWorkplaceProcess();
  // Clears this one bit and keeps the others: options of 67 (64 + 2 + 1) become 3.
  if (workplace) data->SetOptions(data->Options() & ~kOption64);
  if (!data->Active()) data->Open();
  if (!workplace) data->SetOptions(data->Options() & ~kOption64);

  if (kept) {
    Ref<IController> counter = MakeRef<TSetCountFldToBasisController>();
    // Connected only while the kept rows are pumped in, so each of them starts with a count of 1.
    // If it stayed connected, later pumping would set counts to 1 again.
    table->ConnectController("ЗакачкаЗаписи", counter);
    Finally([&] { data->PumpData(*kept); },
            [&] { table->DisconnectController("ЗакачкаЗаписи", counter); });
  }
  // Values are edited in the grid; rows are neither inserted nor deleted through it.
  if (Ref<ILayerCustomizer> customizer = table->GetCustomizer()) customizer->SetEditable(true);
  data->SetFiltered(true);
}

// The count of 1 stands for the row's own place in the basis. An operation raises it to 2 and
// taking that back returns it to 1, so a stored row is told apart from one that exists only
// through contributions.
void TSetCountFldToBasisController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params ? params->Get_AsItf<ILayer>("Слой") : Ref<ILayer>();
  if (!layer) return;
  TStaticSet& data = *layer->GetData();
  const TSector* count = data.Relation().FindSector(kCountField);
  if (!count) return;
  // The event may pass the handle of the pumped record, which need not be the current one. If
  // there is no handle, or it no longer resolves, the current record is used.
  if (params->Exists("Данные")) {
    const Variant handle = params->Get_Value("Данные");
    if (!handle.IsClear() && !handle.IsNull()) {
      if (TRecordBuffer record =
              data.Relation().ResolveHandle(static_cast<TRecordHandle>(handle.AsInt64()))) {
        count->SetBufInteger(record, 1);
        return;
      }
    }
  }
  if (TRecordBuffer record = data.CurrentRecord()) count->SetBufInteger(record, 1);
}

void TGroupOperDataToBasisController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель"});
  Ref<ITruncBalanceManItf> manager = params->Get_AsItf<ITruncBalanceManItf>("Модель");
  if (!manager) throw EBaseException(ClassName(), "\"Модель\" не менеджер таблицы", "Perform");
  GroupOperDataToBasis(manager, true);
}

namespace {

//! A value of the record: as it is, or with `carried` as it was before the pending edit (what
//! the basis holds of the record: the values its last post carried).
Variant RecordValue(TStaticSet& data, const std::string& name, bool carried) {
  TField* field = data.FieldByName(name);
  if (!carried) return field->Value();
  // Without a pending edit there is no backup, and the present value is returned even with
  // `carried` set.
  const TRecordBuffer before = data.EditBackup();
  const TSector* sector = data.Relation().FindSector(name);
  return before && sector ? sector->GetBufVariant(before) : field->Value();
}

//! The key values of the record (those carried before the edit with `carried`) for Locate.
Variant KeyValues(TStaticSet& data, const std::vector<std::string>& names, bool carried) {
  std::vector<Variant> values;
  for (const std::string& name : names) values.push_back(RecordValue(data, name, carried));
  // Locate takes a plain value for a single key field and an array for several.
  return values.size() == 1 ? values.front() : Variant::ArrayOf(values);
}

double Number(const Variant& value) {
  return VarToFloatOrZero(value);
}

//! Steps past the grouping rows of a grouped basis from the located row.
void PastGroupRows(TStaticSet& basis) {
  // The located row can be a grouping row with the same keys, and amounts must not be added to
  // that. The walk ends at the first row whose mark is null or 0, or at the end of the set.
  TField* group = basis.FindField("_AutoGroupData");
  if (!group) return;
  while (!basis.Eof() && !group->IsNull() && group->AsInteger() != 0) basis.Next();
}

// The caller must have put the basis into edit state. A null amount counts as 0.
void AddTo(TStaticSet& basis, const std::string& name, double amount) {
  TField* field = basis.FieldByName(name);
  field->SetAsFloat(Number(field->Value()) + amount);
}

//! Takes the record's earlier contribution (its keys and amounts before the edit) out of the basis:
//! the row loses the amounts and one count, and a row an operation inserted goes at count 0.
void TakeBack(TStaticSet& basis, TStaticSet& record, const std::vector<std::string>& amounts,
              const std::vector<std::string>& keys) {
  // If no row has the old keys, there is nothing to take back and the basis stays unchanged.
  if (!basis.Locate(Joined(keys, ";"), KeyValues(record, keys, true))) return;
  PastGroupRows(basis);
  basis.Edit();
  for (const std::string& amount : amounts)
    AddTo(basis, BalanceColumnName(TBalanceColumn::Upd, amount),
          -Number(RecordValue(record, amount, true)));
  TField* count = basis.FieldByName(kCountField);
  // The stored count does not go below 0. An inserted row with count 1 gets 0 and is deleted
  // below, while a row of the basis itself stays even at 0.
  const int left = static_cast<int>(Number(count->Value())) - 1;
  count->SetAsInteger(left < 0 ? 0 : left);
  basis.Post();
  TField* id = basis.FindField("ID");
  TField* inserted = basis.FindField(kInsertedField);
  // A row counts as added by an operation when it has no identifier or carries the inserted mark.
  const bool byOperation =
      (id && id->IsNull()) || (inserted && !inserted->IsNull() && inserted->AsInteger() == 1);
  if (left <= 0 && byOperation) basis.Delete();
}

//! Adds the record's current amounts to the row of its current keys (appended when none).
void AddRecord(TStaticSet& basis, TStaticSet& record, const std::vector<std::string>& amounts,
               const std::vector<std::string>& keys) {
  if (basis.Locate(Joined(keys, ";"), KeyValues(record, keys, false))) {
    PastGroupRows(basis);
    basis.Edit();
    for (const std::string& amount : amounts)
      AddTo(basis, BalanceColumnName(TBalanceColumn::Upd, amount),
            Number(record.FieldByName(amount)->Value()));
    TField* fromLower = basis.FindField(kRowsFromNextBasisField);
    TField* count = basis.FieldByName(kCountField);
    // Such a row consists only of contributions from the lower basis, so it becomes an inserted
    // one here. The test must precede the increment: with 2 and 2 the row is marked and the count
    // becomes 3, after which the comparison would fail.
    if (fromLower && Number(count->Value()) <= Number(fromLower->Value()))
      basis.FieldByName(kInsertedField)->SetAsInteger(1);
    count->SetAsInteger(static_cast<int>(Number(count->Value())) + 1);
    basis.Post();
    return;
  }
  // The inserted mark and a count of 1 let TakeBack delete the row again once its only
  // contribution is withdrawn.
  basis.Append();
  for (const std::string& key : keys)
    basis.FieldByName(key)->SetValue(record.FieldByName(key)->Value());
  for (const std::string& amount : amounts)
    basis.FieldByName(BalanceColumnName(TBalanceColumn::Upd, amount))
        ->SetAsFloat(Number(record.FieldByName(amount)->Value()));
  basis.FieldByName(kCountField)->SetAsInteger(1);
  basis.FieldByName(kInsertedField)->SetAsInteger(1);
  basis.Post();
}

}  // namespace

// Brings a change of one operation record into the basis without reloading it. The old
// contribution is taken out and the new one added, so a changed key moves the amount from one row
// to another.
void TGroupDataOperToBasisController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Базис", "ДанныеОперации", "МенеджерТаблицы"});
  Ref<ILayer> basis = params->Get_AsItf<ILayer>("Базис");
  Ref<ILayer> operationData = params->Get_AsItf<ILayer>("ДанныеОперации");
  Ref<ITruncBalanceManItf> manager = params->Get_AsItf<ITruncBalanceManItf>("МенеджерТаблицы");
  if (!basis || !operationData || !manager)
    throw EBaseException(ClassName(), "Не заданы базис, данные операции или менеджер", "Perform");
  const Variant owner{Ref<IInterface>(manager)};
  const std::string path = std::string("Кэш[") + kCacheEditing + "]";
  // The flag in the manager's cache stops re-entry: if writing to the basis leads back here, the
  // inner call returns at once. It is cleared in the final step, also after a failure.
  const Variant editing = Uobjectpath::GetValueByPath(owner, path);
  if (!editing.IsNull() && !editing.IsClear() && editing.AsBoolean()) return;
  Uobjectpath::SetValueByPath(owner, path, Variant(true));
  TStaticSet& target = *basis->GetData();
  TStaticSet& record = *operationData->GetData();
  target.DisableControls();
  Finally(
      [&] {
        // A hidden operation is not part of the basis, since GroupOperDataToBasis merges only
        // those with "Показать_Скрыть" = 1. A header without that field, or with a null in it,
        // counts as hidden too.
        Ref<ILayer> header = operationData->GetCaptionLayer();
        if (header && header->GetData()->Active() &&
            FieldInteger(*header->GetData(), "Показать_Скрыть") == 0)
          return;
        const TDataSetState state = record.State();
        if (state != dsInsert && state != dsEdit) return;
        std::vector<std::string> amounts = AmountNames(manager->GetParamsMapping());
        std::vector<std::string> keys;
        for (const std::string& item : MappingItems(manager->GetKeysMapping()))
          keys.push_back(ItemName(item));
        Finally(
            [&] {
              // Locate must also find rows that the filter hides; otherwise a second row with the
              // same keys would be appended.
              target.SetFiltered(false);
              // A record posted before (inserted in this session or stored) brings its earlier
              // contribution back first, by its old keys and old amounts; a record in insert
              // state has none.
              if (state == dsEdit) TakeBack(target, record, amounts, keys);
              // When an amount goes from 100 to 120 under the same keys, TakeBack subtracts 100
              // and this adds 120: a net change of 20 with the count unchanged. If TakeBack
              // deleted the row, it is appended anew here.
              AddRecord(target, record, amounts, keys);
            },
            [&] {
              target.SetFiltered(true);
              // Called after the filter is back on, so the nodes are restored for the rows as they
              // are then shown.
              RestoreGroupNodes(target);
            });
      },
      [&] {
        target.EnableControls();
        Uobjectpath::SetValueByPath(owner, path, Variant(false));
      });
}

void TCreateDataSetForGeneralBalanceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяСлоя"});
  const std::string name = params->Get_AsString("ИмяСлоя");
  Ref<ILayer> layer;
  try {
    // An exception and a nil result end in the same error, which names the alias.
    layer = GetLayersManager()->CreateLayer(Variant(name));
  } catch (const std::exception&) {
    layer = nullptr;
  }
  if (!layer) throw EBaseException(ClassName(), "Не могу создать слой: Алиас =" + name, "Perform");
  layer->OpenEmpty();
  layer->GetData()->SetCachedUpdates(false);
  params->Set_Value("ОбщиеОстатки", Variant(AsItf(layer)));
}

// Collects the end amounts of incomes, sources and expenses into one row per planning year and
// then computes the balance of each year. The three layers share the key "Год" and fill different
// columns of the same row.
void TCalcGeneralBalanceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Доходы", "Расходы", "Источники", "Результат"});
  Ref<ILayer> incomes = params->Get_AsItf<ILayer>("Доходы");
  Ref<ILayer> expenses = params->Get_AsItf<ILayer>("Расходы");
  Ref<ILayer> sources = params->Get_AsItf<ILayer>("Источники");
  Ref<ILayer> result = params->Get_AsItf<ILayer>("Результат");
  if (!incomes || !expenses || !sources || !result)
    throw EBaseException(ClassName(), "Не заданы слои остатков", "Perform");
  int years[3] = {0, 0, 0};
  GetPlanningYears(expenses, years[0], years[1], years[2]);
  TStaticSet& rows = *result->GetData();
  // Reopened so that the sums do not add to those of an earlier calculation.
  rows.Close();
  rows.Open();
  expenses->BeginChanges();
  Finally(
      [&] {
        // Paired with the years by index: "Сумма1" belongs to years[1].
        static const char* const kAmounts[] = {"Сумма", "Сумма1", "Сумма2"};
        for (const auto& [source, column] : {std::pair<Ref<ILayer>, const char*>{incomes, "Доходы"},
                                             {sources, "Источники"},
                                             {expenses, "Расходы"}}) {
          TStaticSet& data = *source->GetData();
          for (int y = 0; y < 3; ++y) {
            const std::string endAfter = BalanceColumnName(TBalanceColumn::EndAfter, kAmounts[y]);
            // A layer without the column for a year is passed over, and its share of that year
            // counts as 0 in the balance.
            if (!data.FindField(endAfter)) continue;
            rows.GroupData(data, "default=false;keys=Год;Год=\"" + std::to_string(years[y]) +
                                     "\";" + column + "=Sum(" + endAfter + ")");
          }
        }
        for (rows.First(); !rows.Eof(); rows.Next()) {
          rows.Edit();
          // Sources of 20 and incomes of 100 against expenses of 110 leave 10. An empty column
          // counts as 0.
          rows.FieldByName("Остаток")->SetAsFloat(Number(rows.FieldByName("Источники")->Value()) +
                                                  Number(rows.FieldByName("Доходы")->Value()) -
                                                  Number(rows.FieldByName("Расходы")->Value()));
          rows.Post();
        }
      },
      [&] { expenses->EndChanges(); });
  params->Set_Value("Результат", Variant(AsItf(result)));
}

// ---- The manager's load -------------------------------------------------------------------------

namespace {

//! The recalculation of a layer's calculated fields, registered by the layer controllers.
constexpr const char* kRecalcFieldsController = "Платформа.Слои.ПересчитатьВычислимыеПоля";

//! The approved-only switch of the register's settings; true when the row is missing.
bool ApprovedOnly() {
  Ref<ILayer> settings = CreateByAlias(kSettingsAlias);
  if (!settings) return true;
  settings->Open(nullptr, false);
  TStaticSet& rows = *settings->GetData();
  for (rows.First(); !rows.Eof(); rows.Next())
    if (Text::SameText(RowFieldText(rows, "Ключ"), kApprovedOnlyKey)) {
      // Only "0", "false" and "нет" switch the setting off; any other value, an empty one
      // included, leaves it on.
      const std::string value = RowFieldText(rows, "Значение");
      return !(value == "0" || Text::SameText(value, "false") || Text::SameText(value, "нет"));
    }
  return true;
}

//! The parameter `name` of a script's parameters, nil when it holds no layer.
Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return nullptr;
  return AsLayer(params->Get_Value(name));
}

}  // namespace

// Gathers the other amendments of the same project and has a script apply them all to the basis.
// The request's codes go into the manager's cache first.
void TTruncBalanceMan::ApplyOtherAmendments(const Ref<ILayer>& basis) {
  TStaticSet& request = *correction_->GetData();
  const bool approvedOnly = ApprovedOnly();
  const int amendment = FieldInteger(request, "Поправка_ИД");
  const int assembly = FieldInteger(request, "Сборка_Код");
  Ref<IObjectCache> cache = Cache();
  cache->Put(kCacheAmendment, Variant(amendment), false);
  cache->Put(kCacheRequest, Variant(FieldInteger(request, "ИД")), false);
  cache->Put(kCacheAssembly, Variant(assembly), false);
  Ref<IVariables> restrictions;
  // With the restriction on but no account in the request, the variables are created yet stay
  // empty.
  if (restrictByFacialAcc_) {
    restrictions = CoVariables::Create();
    if (FieldInteger(request, "FacialAccCls") != 0)
      restrictions->SetValue("$Layer.FacialAccCls", Variant(FieldInteger(request, "FacialAccCls")));
  }
  // The amendments layer is opened on the first call and then kept; later calls only read the
  // project from its current row.
  if (!amendments_) {
    Ref<ILayer> amendments = CreateByAlias(Umodificationmodel::kAmendmentsAlias);
    if (!amendments)
      throw EBaseException(
          "Ошибка применения поправок: не могу создать слой "
          "РеестрПоправок.ПоправкиКЗакону.Поправки");
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("$Layer.Сборка_Код", Variant(assembly));
    amendments->Open(Ref<IInterface>(vars), false);
    TStaticSet& rows = *amendments->GetData();
    project_ = 0;
    if (rows.Locate("ИД", Variant(amendment))) {
      project_ = FieldInteger(rows, "Проект_ИД");
      // The project is known only once the request's amendment has been located, so the narrowing
      // to that project comes after opening.
      rows.SetIndexFieldNames("Проект_ИД");
      rows.SetFilter("Проект_ИД = " + std::to_string(project_));
      rows.SetFiltered(true);
    }
    // Assigned only when opening and filtering have succeeded, so after a failure the next call
    // tries again.
    amendments_ = amendments;
  } else {
    project_ = FieldInteger(*amendments_->GetData(), "Проект_ИД");
  }
  TStaticSet& rows = *amendments_->GetData();
  std::vector<std::string> others;
  rows.DisableControls();
  Finally(
      [&] {
        for (rows.First(); !rows.Eof(); rows.Next()) {
          const int id = FieldInteger(rows, "ИД");
          // The request's own amendment is left out: its requests come in separately through
          // ApplyOtherRequests and the operations.
          if (id == amendment) continue;
          if (approvedOnly && !HasDate(rows, "AcceptDate")) continue;
          others.push_back(std::to_string(id));
        }
      },
      [&] { rows.EnableControls(); });
  if (others.empty()) return;
  const std::string list = Joined(others, ",");
  cache->Put(kCacheAmendments, Variant(list), false);
  Ucontrollersitf::CreateController(kApplyAmendmentsScript)
      ->Perform(TParamValues::Create(
          {{"Документ.ИД", Variant(project_)},
           {"Слой", Variant(AsItf(basis))},
           {"Поправки.Список", Variant(list)},
           {"ПараметрыОграниченийЗаявок",
            restrictions ? Variant(Ref<IInterface>(restrictions)) : Variant::NilInterface()}}));
}

// With requests A, B, C in index order and B current, `which` 0 takes A and C, 1 takes A and 2
// takes C. The results of 2 go to the after columns, the others to the before columns. The set
// must stand on the current request when this is called.
void TTruncBalanceMan::ApplyOtherRequests(const Ref<ILayer>& basis, const Ref<ILayer>& requests,
                                          int which) {
  TStaticSet& rows = *requests->GetData();
  const int amendment = FieldInteger(rows, "Поправка_ИД");
  const int current = FieldInteger(rows, "ИД");
  // The request's facial account and the last code of its subtree (its trailing zero groups
  // filled under the classifier's edit mask).
  int64_t facialFrom = 0, facialTo = 0;
  if (restrictByFacialAcc_) {
    TField* facial = rows.FindField("FacialAccCls");
    facialFrom = facial && !facial->IsNull() ? facial->AsLargeInt() : 0;
    facialTo = Uclsprocs::UpLastNullsClsVal(facialFrom, Clsmasks::GetEditMask(41));
  }
  // The index and position are remembered because the loop changes both, and the set may be the
  // one shown to the user.
  const std::string index = rows.IndexFieldNames();
  const TRecordHandle position = rows.GetBookmark();
  std::vector<std::string> ids;
  rows.BeginUpdate();
  rows.DisableControls();
  Finally(
      [&] {
        // This order defines what before and after mean: priority first and then number within the
        // amendment, with the account ahead of both when the restriction applies.
        rows.SetIndexFieldNames(restrictByFacialAcc_ ? "Поправка_ИД;FacialAccCls;Приоритет;Номер"
                                                     : "Поправка_ИД;Приоритет;Номер");
        bool past = false;
        for (rows.First(); !rows.Eof(); rows.Next()) {
          if (FieldInteger(rows, "Поправка_ИД") != amendment) continue;
          // A request without an account sets no limits, so requests of all accounts are taken.
          if (restrictByFacialAcc_ && facialFrom != 0) {
            TField* facial = rows.FindField("FacialAccCls");
            const int64_t code = facial && !facial->IsNull() ? facial->AsLargeInt() : 0;
            if (code < facialFrom || code > facialTo) continue;
          }
          const int id = FieldInteger(rows, "ИД");
          // The current request is never listed itself; it only marks the boundary. For the
          // earlier ones the loop can stop here.
          if (id == current) {
            past = true;
            if (which == 1) break;
            continue;
          }
          if (which == 2 && !past) continue;
          // Tested after the boundary check, so a current request that was itself rejected still
          // divides the others.
          if (HasDate(rows, "RejectDate")) continue;
          ids.push_back(std::to_string(id));
        }
      },
      [&] {
        // The index is restored before the bookmark, so that the cursor is placed in the original
        // order.
        rows.SetIndexFieldNames(index);
        if (rows.BookmarkValid(position)) rows.GotoBookmark(position);
        rows.EnableControls();
        rows.EndUpdate();
      });
  if (ids.empty()) return;
  Ref<IParamValues> params = TParamValues::Create({{"Поправка.ИД", Variant(amendment)},
                                                   {"Заявки.Список", Variant(Joined(ids, ","))},
                                                   {"Слой.Алиас", Variant(LayerAlias(basis))},
                                                   {"ВыбратьТолькоЗаявки", Variant(true)}});
  Ucontrollersitf::CreateController(kApplyRequestsScript)->Perform(params);
  // The script hands its result back in the same parameters. A missing or closed layer means there
  // is nothing to merge.
  Ref<ILayer> applied = LayerParam(params, "Слой");
  if (!applied || !applied->GetData()->Active()) return;
  std::string keys, sums;
  MergeKeyMapping(keysMapping_, HiddenKeyItems(hiddenKeys_, basis->GetData().get()), keys);
  const TBalanceColumn column = which == 2 ? TBalanceColumn::UpdAfter : TBalanceColumn::UpdBefore;
  std::vector<std::string> renamed;
  // An item "F=S" turns into the change column of F taking the value of S, so the amounts land
  // beside the base amount and not in it.
  for (const std::string& item : MappingItems(paramsMapping_))
    renamed.push_back(BalanceColumnName(column, ItemName(item)) + "=" + ItemValue(item));
  JoinMappingNames(Joined(renamed, ","), 2, ";", sums);
  // With insert=true rows that only another request has are added to the basis, and the count
  // grows by one for each merged row.
  basis->GetData()->GroupData(
      *applied->GetData(), "default=false;insert=true;keys=" + keys + ";" + sums + ";Count=Sum(1)");
}

// The steps build on one another: regrouping comes before the columns are prepared, so each table
// row gets a count of 1; the merges need those columns; the end amounts need all the merges.
void TTruncBalanceMan::LoadBasis(const Ref<ILayer>& basis) {
  // A basis that is already open counts as loaded, so repeated calls return here at once.
  if (!basis || !correction_ || basis->GetData()->Active()) return;
  TStaticSet& request = *correction_->GetData();
  if (request.IsEmpty()) return;
  try {
    // 1. The basis for the request's assembly.
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("$Version.Сборка", Variant(FieldInteger(request, "Сборка_Код")));
    if (restrictByFacialAcc_)
      vars->SetValue("$Layer.FacialAccCls", Variant(FieldInteger(request, "FacialAccCls")));
    basis->Open(Ref<IInterface>(vars), false);
    // 2. The other amendments of the bill.
    ApplyOtherAmendments(basis);
    // 3. The rows regrouped to the table's keys.
    {
      TStaticSet& data = *basis->GetData();
      // The detailed rows are kept in the copy while the set is closed and reopened to receive
      // them grouped.
      Ref<TStaticSet> copy = CopyOf(data);
      data.Close();
      data.Open();
      std::vector<std::string> keyValues, sums;
      // The keys are taken from the values of the items, the names in the source, and not from the
      // item names as elsewhere.
      for (const std::string& item : MappingItems(keysMapping_))
        keyValues.push_back(ItemValue(item));
      std::string keys = Joined(keyValues, ",");
      for (const std::string& item : MappingItems(HiddenKeyItems(hiddenKeys_, copy.get())))
        keys += ";" + item;
      for (const std::string& item : MappingItems(paramsMapping_))
        sums.push_back(ItemName(item) + "=Sum(" + ItemValue(item) + ")");
      // Keys "A,B", a hidden key "X" and an amount "F=S" give
      // "insert=true;keys=A,B;X=NULL;F=Sum(S)".
      data.GroupData(*copy, "insert=true;keys=" + keys + ";" + Joined(sums, ";"));
    }
    // 4. The balancing columns.
    Ucontrollersitf::CreateController(TPrepareTruncBalanceTable::RegisteredName)
        ->Perform(
            TParamValues::Create({{"Таблица", Variant(AsItf(basis))},
                                  {"ПоляСумм", Variant(paramsMapping_)},
                                  {"КурсорПоБазисам", Variant(Ref<IInterface>(cursor_))},
                                  {"Заявка", Variant(AsItf(correction_))},
                                  {"СкрытыеКлючи", Variant(hiddenKeys_)},
                                  {"ОбъединитьЗаявкиДоИПосле", Variant(combineBeforeAfter_)}}));
    // 5. The other requests of the amendment.
    if (showOtherRequests_) {
      // With the interface filter on, the register's own layer is used with whatever rows it
      // shows; otherwise the requests are opened as a separate layer.
      Ref<ILayer> requests = correction_;
      if (!interfaceFilter_) {
        requests = CreateByAlias(Umodificationmodel::kRequestsAlias);
        if (!requests)
          throw EBaseException(
              ClassName(),
              std::string("не могу создать слой ") + Umodificationmodel::kRequestsAlias,
              "LoadBasis");
        requests->Open(nullptr, false);
        // ApplyOtherRequests reads the amendment and the boundary from the current row, so the new
        // layer is placed on this request.
        requests->GetData()->Locate("ИД", Variant(FieldInteger(request, "ИД")));
      }
      // Combined, one call brings all other requests into the before columns; otherwise earlier
      // and later ones are merged in two calls.
      if (combineBeforeAfter_) {
        ApplyOtherRequests(basis, requests, 0);
      } else {
        ApplyOtherRequests(basis, requests, 1);
        ApplyOtherRequests(basis, requests, 2);
      }
    }
    // 6. The request's shown operations and the lower basis.
    Ucontrollersitf::CreateController(TGroupOperDataToBasisController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Модель", Variant(Ref<IInterface>(Ref<ITruncBalanceManItf>(this)))}}));
    // 7. The final amounts.
    RecalcEndSums(basis, keysMapping_, paramsMapping_, cursor_ && cursor_->HasNext());
    // 8. Dereferenced and calculated fields.
    MakeRef<TLayerDereferenceController>(true)->Perform(
        TParamValues::Create({{"Layer", Variant(AsItf(basis))}}));
    // Comes last, when the amounts and the dereferenced fields that a calculation may read are in
    // place.
    Ucontrollersitf::CreateController(kRecalcFieldsController)
        ->Perform(TParamValues::Create({{"Слой", Variant(AsItf(basis))}}));
  } catch (...) {
    // No half-loaded basis stays current: the next reading loads it again.
    try {
      // If the basis stayed open, the check at the start would take it for loaded. A failure while
      // closing is swallowed so that the original error reaches the caller.
      basis->GetData()->Close();
    } catch (...) {
    }
    throw;
  }
}
