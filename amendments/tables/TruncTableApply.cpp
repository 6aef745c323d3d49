/*
 * Fills the data columns of the amendments table from the operations' stored values, then brings
 * what depends on them up to date. Perform builds a merge template per operation, empties what an
 * earlier run left, merges the operations one after another and has the running sums recalculated.
 * A last pass works on the rows without an ID, running their calculators and calculated fields.
 * The two stages that edit or walk the data set directly are each held in a TTableScope, which
 * cleans up on early returns and exceptions too.
 */
#include "amendments/tables/TruncTableApply.h"

#include <algorithm>

#include "amendments/tables/TruncTable.h"
#include "amendments/tables/TruncTableOperations.h"
#include "amendments/tables/TruncTableShared.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"

namespace Utrunctable {

namespace {
bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& item) { return Text::SameText(item, name); });
}
}  // namespace

// Writes the merge keys, then the key assignments, then one sum per chosen field. Key items A=B
// and C=D with C hidden, parameter item S=V, chosen field S and operation 5 give
// "insert=true;default=false;keys=A;A=B;C=D;S_opd_5=Sum(V)".
std::string OperationMergeTemplate(const std::string& keys, const std::string& params,
                                   const std::vector<std::string>& sumFields,
                                   const std::vector<std::string>& hidden, int operationID) {
  const auto keyItems = NameValueItems(keys);
  std::string mergeKeys;
  for (const auto& [name, value] : keyItems)
    if (!Listed(hidden, name)) mergeKeys += (mergeKeys.empty() ? "" : ",") + name;
  // When every key is hidden, the "keys=" part is left out altogether instead of being written
  // empty.
  std::string text = mergeKeys.empty() ? std::string() : "keys=" + mergeKeys + ";";
  for (const auto& [name, value] : keyItems) text += name + "=" + value + ";";
  for (const auto& [name, value] : NameValueItems(params))
    if (Listed(sumFields, name)) text += DataFieldName(name, operationID) + "=Sum(" + value + ");";
  if (!text.empty() && text.back() == ';') text.pop_back();
  return "insert=true;default=false;" + text;
}

}  // namespace Utrunctable

namespace {

using namespace Utrunctable;

//! Restores the table's filter, position and controls however the apply ends.
class TTableScope {
 public:
  // The bookmark is taken before anything moves the cursor, so the scope must be created ahead of
  // the first edit or filter.
  explicit TTableScope(TStaticSet& data) : data_(data), position_(data.GetBookmark()) {
    data_.DisableControls();
  }
  // A pending edit or insert is cancelled before the filter and cursor are touched. The filter
  // ends switched off and empty, whatever it was before. If the bookmarked row has been deleted
  // meanwhile, the cursor stays where it is. Exceptions are swallowed because the destructor may
  // run while another exception is unwinding, where a second one would end the program.
  ~TTableScope() {
    try {
      if (data_.State() == dsEdit || data_.State() == dsInsert) data_.Cancel();
      data_.SetFiltered(false);
      data_.SetFilter("");
      if (position_ && data_.BookmarkValid(position_)) data_.GotoBookmark(position_);
    } catch (const std::exception&) {
    }
    // Stands outside the try block so that it still balances DisableControls when the clean-up
    // above fails.
    data_.EnableControls();
  }
  // A copy would enable the controls a second time.
  TTableScope(const TTableScope&) = delete;
  TTableScope& operator=(const TTableScope&) = delete;

 private:
  TStaticSet& data_;
  TRecordHandle position_;
};

//! The records of the table that only operations know: no "ID".
std::vector<TRecordBuffer> OperationOnlyRows(TStaticSet& data) {
  TField* id = data.FindField("ID");
  // Without an ID column no row can be told apart as operation-only, so the list is empty and the
  // caller deletes nothing.
  if (!id || !id->Sector()) return {};
  const TSector& column = *id->Sector();
  return data.RecordsInRange([&](TRecordBuffer record) { return column.BufIsNull(record); });
}

}  // namespace

void TApplyOperationsInTruncTable::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params, {"Поправки", "Таблица", "ОписанияОпераций", "ПолеСуммы", "СкрытыеПоля"});
  Ref<ILayer> requests = params->Get_AsItf<ILayer>("Поправки");
  Ref<ILayer> table = params->Get_AsItf<ILayer>("Таблица");
  Ref<ILayer> descriptions = params->Get_AsItf<ILayer>("ОписанияОпераций");
  if (!requests || !table || !descriptions)
    throw EBaseException(ClassName(), "Не заданы слои поправок, таблицы или описаний операций",
                         "Perform");
  const std::string sumText = params->Get_AsString("ПолеСуммы");
  const std::vector<std::string> sumFields = NameList(sumText);
  std::vector<std::string> hidden = NameList(params->Get_AsString("СкрытыеПоля"));
  std::sort(hidden.begin(), hidden.end());

  // The operations of the table, each with its template and its data.
  struct TMerge {
    Ref<ITruncTableOperInfo> Info;
    std::string Keys;
    std::string Template;
  };
  std::vector<TMerge> merges;
  Ref<TTruncTableOperIterator> operations =
      MakeRef<TTruncTableOperIterator>(table, descriptions, requests);
  // All templates are built before the table is changed: GetParameter throws when a binding lacks
  // one of the two parameters, and the table is then still as it was.
  while (operations->HasNext()) {
    Ref<ITruncTableOperInfo> info = Supports<ITruncTableOperInfo>(operations->Next());
    std::string keys, values;
    info->GetParameter("Маппинг.Ключи", keys);
    info->GetParameter("Маппинг.Параметры", values);
    merges.push_back(
        {info, keys,
         OperationMergeTemplate(keys, values, sumFields, hidden, info->GetOperationID())});
  }
  Ref<TStaticSet> data = table->GetData();
  if (!merges.empty()) {
    if (!data) throw EStaticSetExpected("TApplyOperationsInTruncTable.Perform", "Table.Data");
    // Applying again starts from the table's own rows: the rows only operations added go and
    // every operation column is emptied, so no value is merged twice.
    TTableScope scope(*data);
    // The handles are collected into a list first, so deleting does not disturb the search for
    // them.
    for (TRecordBuffer record : OperationOnlyRows(*data))
      if (data->GotoRecord(record)) data->Delete();
    // The columns are resolved once here, not once per record. A sum field that has no data column
    // for an operation is passed over.
    std::vector<const TSector*> cleared;
    for (const TMerge& merge : merges)
      for (const std::string& sumField : sumFields)
        if (TField* field = data->FindField(DataFieldName(sumField, merge.Info->GetOperationID())))
          if (field->Sector()) cleared.push_back(field->Sector());
    for (TRecordBuffer record : data->AllRecords())
      for (const TSector* column : cleared) column->SetBufVariant(record, Variant());
    // The merges share one data set, so a later operation already meets the rows that an earlier
    // one inserted.
    for (const TMerge& merge : merges) {
      Ref<ILayer> values = Utrunctableoperations::OperationValues(*merge.Info);
      data->GroupData(*values->GetData(), merge.Template);
    }
  }

  // Must follow the merge, because the running sums are built from the data columns filled there.
  // It runs even when the table has no operations.
  RecalcAllCalcSumms2(sumText, table, requests, descriptions);
  // Also protects the code below, which dereferences the data set: its null check above is made
  // only when there are operations.
  if (merges.empty()) return;

  // The rows only operations know: their formula fields, and what their keys trigger.
  TTableScope scope(*data);
  auto* customizer = dynamic_cast<TLayerCustomizer*>(table->GetCustomizer().get());
  const std::vector<TRecordBuffer> added = OperationOnlyRows(*data);
  if (added.empty()) return;
  data->SetFilter("ID is null");
  data->SetFiltered(true);
  for (const auto& [name, value] : Utrunctable::NameValueItems(merges.back().Keys)) {
    // The links must be marked first, since the recalculation looks for a field that this name
    // triggers.
    MarkTriggerLinks(table, name);
    RecalcTriggeredCalculator(name, table);
  }
  if (!customizer) return;
  // The walk obeys the filter set above, so only rows without an ID are computed. Each calculated
  // field is refreshed by reporting its first source field as changed.
  for (data->First(); !data->Eof(); data->Next())
    for (const auto& [name, info] : customizer->CalcFields()) {
      // A field without links has no source to report, and taking front() of an empty list would
      // be undefined.
      if (info->Links().empty()) continue;
      info->FieldChanged(*data, info->Links().front()->FieldName);
      // Posts at once, so that the next field and the move to the next row do not start from an
      // open edit.
      if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
    }
}
