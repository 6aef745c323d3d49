/*
 * Builds and recalculates the columns that a set of amendment requests adds to a balancing table.
 * TPrepareTruncTable::Perform plans the requests and their operations, rewrites the table's own
 * field description through DeleteModifFields, AppendColumnForOperData and AppendTitle, then
 * rebuilds the data set from it and marks the trigger links. For a sum field the operations form a
 * chain: a running column is computed from the column before it and the operation's data column,
 * and the last one of a request is that request's result. Column names and position codes carry
 * the request and operation IDs, and the ID lookups read them back. RecalcAllCalcSumms2 recomputes
 * the same chains in bulk, so it needs a table that has already been prepared.
 */
#include "amendments/tables/TruncTable.h"

#include <algorithm>
#include <set>

#include "amendments/tables/TruncTableApply.h"
#include "amendments/tables/TruncTableGroupHandlers.h"
#include "amendments/tables/TruncTableOperations.h"
#include "amendments/tables/TruncTableSave.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-model/LinkedFieldKinds.h"
#include "layer-model/MoneyRounding.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"

namespace Utrunctable {

std::string RequestTitleName(int request) {
  // The prefix is four characters long, and RequestOfPosition cuts exactly four to get the ID
  // back: "_mod57" gives 57. Change the two together.
  return "_mod" + std::to_string(request);
}
std::string SumTitleName(const std::string& sumField, int request) {
  return "_oper_title" + sumField + "_" + std::to_string(request);
}
std::string DataFieldName(const std::string& sumField, int operation) {
  // OperationIDByFieldName searches for "_opd_" and parses what follows it, so "Sum_opd_12" yields
  // 12. Running columns use another infix and are not recognised there.
  return sumField + "_opd_" + std::to_string(operation);
}
std::string SumFieldName(const std::string& sumField, int operation) {
  return "_op_sum" + sumField + "_" + std::to_string(operation);
}

// Blank items are dropped and the rest trimmed, so an empty or all-blank parameter gives an empty
// list, which the preparation treats as no chosen sum fields.
std::vector<std::string> NameList(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& item : Text::CommaTextSplit(text))
    if (!Text::Trim(item).empty()) names.push_back(Text::Trim(item));
  return names;
}

// The search moves the cursor of fields: it stays on the match, or at the end when there is none.
// Callers must read what they need from their current row before calling. If several fields share
// a position, the first in the current order wins.
std::string FieldNameAtPosition(ILayerFieldsDescription& fields, int position) {
  for (fields.First(); !fields.Eof(); fields.Next())
    if (fields.FieldPosition() == position) return fields.FieldName();
  return {};
}

namespace {

//! The integer a text holds, or `fallback`.
int IntegerOf(const std::string& text, int fallback) {
  // The whole text must be a number: "12a" stops after two characters and gives the fallback.
  // Empty text and a value too large for int make stoi throw and end in the fallback too.
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    return used == text.size() ? value : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

//! The request of the title column of a position's request, or -1.
int RequestOfPosition(ILayerFieldsDescription& fields, int position) {
  // Integer division drops the part of the position below one request step, which leaves the
  // position where the request's title column stands. With a step of 1000, for illustration, 5321
  // becomes 5000.
  const std::string title = FieldNameAtPosition(fields, position / kRequestStep * kRequestStep);
  // A missing title comes back as an empty name, and a name of four characters or fewer has
  // nothing after the prefix, so both give -1.
  if (title.size() <= 4) return -1;
  return IntegerOf(title.substr(4), -1);
}

//! Whether the layer's customizer lets the field be edited (a field the layer does not describe
//! cannot be).
bool CanEdit(const Ref<ILayer>& layer, const std::string& fieldName) {
  if (!layer || !layer->GetDescription() || !layer->GetCustomizer()) return false;
  if (!layer->GetDescription()->GetFieldsDescription()->Find(fieldName)) return false;
  Ref<TStaticSet> data = layer->GetData();
  return data && layer->GetCustomizer()->CanEditField(fieldName, *data, false);
}

//! The customizer of a layer as the system's class (nil for another).
TLayerCustomizer* CustomizerOf(const Ref<ILayer>& layer) {
  // The cast also yields nil for a customizer of another class, so callers have to test the result
  // before using its linked fields.
  return layer ? dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get()) : nullptr;
}

//! The field of a data set as a column (raises for a name the set lacks).
const TSector& ColumnOf(TStaticSet& data, const std::string& name) {
  TField* field = data.FieldByName(name);
  // A field can exist without a stored column behind it. The recalculation writes record buffers
  // directly and has nothing to write to in that case, so it raises with the field's name.
  if (!field->Sector())
    throw EBaseException("RecalcAllCalcSumms2: поле " + name + " не хранится в наборе данных");
  return *field->Sector();
}

}  // namespace

// Accepts fields from the amendment range alone and leaves out the title over the whole amendment,
// which belongs to no single request. The result is -1 for a field outside the range, an unknown
// field or a title whose tail is not a number.
int ModificationIDByFieldName(ILayerFieldsDescription& fields, const std::string& fieldName) {
  if (fieldName == kAmendmentTitle || !fields.Find(fieldName)) return -1;
  const int position = fields.FieldPosition();
  // The leading digits of the position decide: 990000000 divided by 10000000 is 99 and passes,
  // while 985000000 gives 98 and is rejected.
  if (position / 10000000 != 99) return -1;
  return RequestOfPosition(fields, position);
}

// Unlike ModificationIDByFieldName, this does not test the leading digits of the position, just
// the two decimal digits that number the request.
int ModificationIDByPosition(ILayerFieldsDescription& fields, const std::string& fieldName) {
  if (!fields.Find(fieldName)) return -1;
  const int position = fields.FieldPosition();
  // The last two digits of the quotient are the request's place, counted from 1. A quotient of
  // 9903 gives 3 and goes on, while 9900 gives 0, which means no request.
  if ((position / kRequestStep) % 100 < 1) return -1;
  return RequestOfPosition(fields, position);
}

int OperationIDByFieldName(ILayerFieldsDescription& fields, const std::string& fieldName) {
  if (!fields.Find(fieldName)) return -1;
  const std::string name = fields.FieldName();
  const size_t at = name.find("_opd_");
  if (at == std::string::npos) return -1;
  // The 5 is the length of "_opd_". A tail that is not a whole number gives -1, like a name
  // without the infix.
  return IntegerOf(name.substr(at + 5), -1);
}

// Works by narrowing the description's own data set to the columns at or above kBasePosition and
// deleting until nothing is left. Fields of types 13 and 14 are kept wherever they stand. The
// caller's filter is put back on success and on failure, since otherwise later lookups would miss
// the hidden fields.
void DeleteModifFields(ILayerFieldsDescription& fields) {
  Ref<TStaticSet> data = fields.Data();
  if (!data) throw EBaseException("DeleteModifFields: в Fields.Data требуется TStaticSet");
  const std::string filter = data->Filter();
  const bool filtered = data->Filtered();
  data->SetFilter(Text::Format("((FieldType <> %d) and (FieldType <> %d)) and (FieldPosition >=%d)",
                               {Variant(13), Variant(14), Variant(kBasePosition)}));
  data->SetFiltered(true);
  try {
    // The loop never calls Next: it relies on Delete bringing the following row under the cursor.
    fields.First();
    while (!fields.Eof()) fields.Delete();
  } catch (...) {
    data->SetFilter(filter);
    data->SetFiltered(filtered);
    throw;
  }
  data->SetFilter(filter);
  data->SetFiltered(filtered);
}

// Adds one operation to the chain of one sum field. The operations layer must already stand on the
// operation's row, because its type, ID and name are read from there. Columns that exist are left
// as they are, but the link from the previous column is set again on each call. The running
// column's name returns through columnName, for use as previousColumn of the next operation.
void AppendColumnForOperData(ILayerFieldsDescription& fields, const Ref<ILayer>& operations,
                             int position, std::string& columnName,
                             const Ref<ILayer>& operationData, const std::string& previousColumn,
                             const std::string& sumField) {
  // Read first, because the later Find and Append calls move the cursor away from the sum field.
  const std::string caption = fields.Find(sumField) ? fields.DisplayLabel() : std::string();
  TStaticSet& rows = *operations->GetData();
  const int code = static_cast<int>(rows.FieldByName("ТипОперации")->AsInteger());
  const int operation = static_cast<int>(rows.FieldByName("ИД")->AsInteger());
  Ref<ITruncTableOperationType> type = Utrunctableoperations::CreateOperationType(code);
  if (!type)
    throw EBaseException("В таблице резанья не поддерживается тип операции: " +
                         std::to_string(code));
  std::string previousName, valueName, kind;
  type->GetValueFieldNames(previousName, valueName, kind);
  const bool sumLocked = !CanEdit(operationData, sumField);
  const bool numberLocked = !CanEdit(operations, "НомерОперации");

  columnName = SumFieldName(sumField, operation);
  if (!fields.Find(columnName)) {
    fields.Append();
    // Field IDs are the negated position, and the two columns swap offsets. For position 500 the
    // running column gets ID -500 and stands at 501, while the data column gets ID -501 and stands
    // at 500. Links refer to the ID, so the running column can be moved later without breaking
    // them.
    fields.SetID(-position);
    fields.SetFieldName(columnName);
    fields.SetDisplayLabel(caption);
    fields.SetFieldType(4);
    fields.SetFieldRole(4);
    fields.SetReadOnly(sumLocked);
    fields.SetRequired(false);
    fields.SetFieldPosition(position + 1);
    fields.SetWidth(100);
    // The operation type's kind is stored as the handler name. RecalcAllCalcSumms2 reads it back
    // to tell percent steps from additive ones.
    fields.SetHandlerName(kind);
    fields.SetAggregateFunc("sum");
    // Intermediate running columns stay out of the grid. The preparation shows just the last one
    // of a request, as its result.
    fields.SetHiddenInGrid(true);
    fields.SetReadOnlyField(sumLocked);
    fields.Post();
  }
  const std::string dataName = DataFieldName(sumField, operation);
  if (!fields.Find(dataName)) {
    fields.Append();
    fields.SetID(-position - 1);
    fields.SetFieldName(dataName);
    fields.SetDisplayLabel(rows.FieldByName("ИмяОперации")->AsString());
    fields.SetFieldType(type->GetDataFieldType());
    fields.SetFieldRole(4);
    fields.SetReadOnly(numberLocked);
    fields.SetRequired(false);
    fields.SetFieldPosition(position);
    fields.SetWidth(100);
    // Points at the running column by its ID, so the operation's value becomes one input of that
    // column, under the name the operation type gave.
    fields.SetLinkedField(Variant(-position));
    fields.SetLinkedName(valueName);
    fields.SetAggregateFunc(type->GetDataAggregate());
    fields.SetReadOnlyField(sumLocked);
    fields.Post();
  }
  // The first operation of the first request has the sum field itself as its previous column.
  // Later ones get the running column made by the call before.
  const std::string previous = Text::SameText(previousColumn, sumField) ? sumField : previousColumn;
  if (!fields.Find(previous))
    throw EBaseException("uTruncTable.AppendColumnForOperData: не найдено поле " + previous);
  // The second input of the running column. A field holds one link, so a column feeds a single
  // successor and the operations form a line, not a tree.
  fields.Edit();
  fields.SetLinkedField(Variant(-position));
  fields.SetLinkedName(previousName);
  fields.Post();
}

// Takes sum 100 with request A adding 10 and then applying 50 percent, and request B adding -5.
// The running columns become 110, 55 and 50, so the title of A is 55 - 100 = -45 and that of B is
// 50 - 55 = -5. Values go straight into the record buffers, without an edit and post per row. An
// inactive or empty table is left untouched.
void RecalcAllCalcSumms2(const std::string& sumFields, const Ref<ILayer>& table,
                         const Ref<ILayer>& requests, const Ref<ILayer>& descriptions) {
  Ref<TStaticSet> data = table ? table->GetData() : nullptr;
  if (!data) throw EBaseException("RecalcAllCalcSumms2: в Table.Data требуется TStaticSet");
  if (!data->Active() || data->RecordCount() == 0) return;
  ILayerFieldsDescription& fields = *table->GetDescription()->GetFieldsDescription();

  // The chains, resolved once: per sum field its column, then per operation its data column,
  // whether it is a percent step and its running column; per request its title column and the
  // place in the chain of its result.
  struct TStep {
    const TSector* Data;
    const TSector* Running;
    bool Percent;
  };
  struct TTitle {
    const TSector* Title;
    // An index into the row's list of values, where 0 is the sum field itself. In the example with
    // two steps for A and one for B, the results are 2 and 3.
    size_t Result;  // the step whose running column is the request's result (1-based)
  };
  struct TChain {
    const TSector* Sum;
    std::vector<TStep> Steps;
    std::vector<TTitle> Titles;
  };
  std::vector<TChain> chains;
  for (const std::string& item : Text::CommaTextSplit(sumFields)) {
    const std::string sumField = Text::Trim(item);
    if (sumField.empty()) continue;
    TChain chain{&ColumnOf(*data, sumField), {}, {}};
    Ref<TTruncTableOperIterator> operations =
        MakeRef<TTruncTableOperIterator>(table, descriptions, requests);
    // Zero stands for no request seen yet, so no title is recorded before the first operation.
    int request = 0;
    while (operations->HasNext()) {
      Ref<ITruncTableOperInfo> info = Supports<ITruncTableOperInfo>(operations->Next());
      info->SetSumField(sumField);
      // A change of request ID closes the previous request. This must run before the new step is
      // added, so that the number of steps so far is the index of the closed request's result. It
      // also requires operations of one request to arrive together.
      if (request != 0 && request != info->GetModificationID() &&
          data->FindField(SumTitleName(sumField, request)))
        chain.Titles.push_back(
            {&ColumnOf(*data, SumTitleName(sumField, request)), chain.Steps.size()});
      request = info->GetModificationID();
      const std::string running = info->GetSumFieldName();
      // Find comes first because HandlerName reads the row that Find has made current.
      const bool percent =
          fields.Find(running) && Text::SameText(fields.HandlerName(), "PercentValueWithNull");
      chain.Steps.push_back(
          {&ColumnOf(*data, info->GetDataFieldName()), &ColumnOf(*data, running), percent});
    }
    // No later operation closes the last request, so its title is added after the loop.
    if (request != 0 && data->FindField(SumTitleName(sumField, request)))
      chain.Titles.push_back(
          {&ColumnOf(*data, SumTitleName(sumField, request)), chain.Steps.size()});
    chains.push_back(std::move(chain));
  }
  TField* lockCache = data->FindField("LockCacheField");
  // The lock column is optional, and a table without it skips the reset at the end of a row.
  const TSector* lockColumn = lockCache ? lockCache->Sector() : nullptr;

  const TRecordHandle position = data->GetBookmark();
  data->DisableControls();
  try {
    std::vector<double> values;
    std::vector<double> results;
    // Header rows of the automatic grouping are left out, since they are not data records. The
    // list of records is taken before anything is written.
    const std::vector<TRecordBuffer> records = data->RecordsInRange(
        [&](TRecordBuffer record) { return !Uautogroup::IsHeaderRecord(*data, record); });
    for (TRecordBuffer record : records) {
      for (const TChain& chain : chains) {
        double previous = chain.Sum->GetBufFloat(record);
        // The list restarts with the untouched sum, so index 0 is the starting point of the first
        // title's difference.
        values.assign(1, previous);
        for (const TStep& step : chain.Steps) {
          const bool empty = step.Data->BufIsNull(record);
          const double value = empty ? 0 : step.Data->GetBufFloat(record);
          // Both steps are rounded to kopecks as the running column's linked field rounds them:
          // an edit and a full recalculation give the same kopecks.
          previous = Umoney::RoundMoney(step.Percent && !empty ? value * previous / 100
                                                               : previous + value);
          step.Running->SetBufFloat(record, previous);
          values.push_back(previous);
        }
        // Remembers the index where the previous request ended, so a title shows its own request's
        // change and not the change since the original sum.
        size_t before = 0;
        for (const TTitle& title : chain.Titles) {
          title.Title->SetBufFloat(record,
                                   Umoney::RoundMoney(values[title.Result] - values[before]));
          before = title.Result;
        }
      }
      if (lockColumn) lockColumn->SetBufString(record, "");
    }
  } catch (...) {
    if (data->BookmarkValid(position)) data->GotoBookmark(position);
    data->EnableControls();
    throw;
  }
  if (data->BookmarkValid(position)) data->GotoBookmark(position);
  data->EnableControls();
}

// Sets the trigger flag on the links that calculated fields have to this field, keeping their
// other flags. It needs the linked fields to exist, so the preparation calls it after Customize. A
// layer with a customizer of another class is left alone.
void MarkTriggerLinks(const Ref<ILayer>& table, const std::string& fieldName) {
  TLayerCustomizer* customizer = CustomizerOf(table);
  if (!customizer) return;
  for (const auto& entry : customizer->LinkedFields())
    if (TFieldLinkInfo* link = entry.second->FindLinkByField(fieldName))
      link->Flags = static_cast<uint8_t>(link->Flags | lfTrigger);
  // The customizer's kept answers of which fields trigger what are made again.
  customizer->SetLinkedFields(customizer->LinkedFields());
}

// Unlike RecalcAllCalcSumms2, this walks the cursor over the visible rows and lets the linked
// field do its own calculation. The first calculated field triggered by fieldName is the one that
// runs. If there is none, the rows are not visited at all.
void RecalcTriggeredCalculator(const std::string& fieldName, const Ref<ILayer>& table) {
  TLayerCustomizer* customizer = CustomizerOf(table);
  Ref<TStaticSet> data = table ? table->GetData() : nullptr;
  if (!customizer || !data || !data->Active() || data->RecordCount() == 0) return;
  Ref<TLinkedFieldInfo> triggered;
  for (const auto& entry : customizer->LinkedFields())
    if (entry.second->IsTriggerField(fieldName)) {
      triggered = entry.second;
      break;
    }
  if (!triggered) return;
  const TRecordHandle position = data->GetBookmark();
  data->DisableControls();
  try {
    for (data->First(); !data->Eof(); data->Next()) {
      triggered->FieldChanged(*data, fieldName);
      // The calculation may leave the row in edit or insert state, so it is posted before the
      // cursor moves on.
      if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
    }
  } catch (...) {
    if (data->BookmarkValid(position)) data->GotoBookmark(position);
    data->EnableControls();
    throw;
  }
  if (data->BookmarkValid(position)) data->GotoBookmark(position);
  data->EnableControls();
}

const std::vector<Ucontrollerfactory::TCatalogueRow>& TruncTableControllerTable() {
  using Ucontrollerfactory::BuiltRow;
  using Ucontrollerfactory::PendingRow;
  // Adds the common prefix to the short name. Row 26 has a name outside that prefix and therefore
  // calls PendingRow directly.
  auto pending = [](int number, const char* name) {
    return PendingRow(number, std::string(kControllerPrefix) + name);
  };
  // Built on the first call and shared afterwards, so the returned reference stays valid.
  static const std::vector<Ucontrollerfactory::TCatalogueRow> table = {
      BuiltRow<TPrepareTruncTable>(1),
      BuiltRow<TApplyOperationsInTruncTable>(2),
      pending(3, "ДобавитьПоправку"),
      BuiltRow<TCreateModifyQueryForTruncTable>(4),
      BuiltRow<TRecalcSummsInTruncTable>(5),
      BuiltRow<TConnectGroupHandlersForTruncTable>(6),
      pending(7, "УстановитьПринятиеПоправки"),
      pending(8, "УстановитьПринятиеЗаявки"),
      pending(9, "БлокировкаПринятыхПоправок"),
      pending(10, "УдалитьПоправку"),
      pending(11, "ДобавитьОперацию"),
      pending(12, "ДобавитьОперациюИндексации"),
      pending(13, "ВычислитьСуммыОперацииИндексации"),
      pending(14, "ИнициализироватьДиалогДобавлениеПоправки"),
      pending(15, "УдалитьОперацию"),
      pending(16, "ПереместитьОперацию"),
      pending(17, "ПодготовитьГрид"),
      pending(18, "ОбновитьКнопки"),
      pending(19, "ПереместитьПоправку"),
      pending(20, "УстановитьПодсветкуИтогов"),
      pending(21, "ДетализацияВниз"),
      pending(22, "ДетализацияВверх"),
      pending(23, "ПолучитьИДВыделенныхЗаписей"),
      // Registered by the amendment windows' start-up row (kWindowLibraryRows).
      pending(24, "УстановитьСелекторГода"),
      pending(25, "УстановитьГод"),
      PendingRow(26, "Платформа.Интерфейсы.ДанныеЛинейно.ПересчитатьИтоговыеСуммы"),
      pending(27, "ДобавитьГрилПоОстаткам"),
      pending(28, "УдалитьОбщиеОстатки"),
      pending(29, "ЗапроситьПодтверждениеДействийПользователей"),
      pending(30, "ПолучитьИДЗаявкиИДОперацииПоИмениТекщегоПоля"),
      pending(31, "РазблокироватьКлючи"),
      pending(32, "ОткрытьВставкуУдаление"),
      pending(33, "РазблокироватьВсеПоля"),
      pending(34, "РазблокироватьПоляПоправок"),
      pending(35, "МожноРедактироватьКлючи"),
      pending(36, "РазблокироватьВставкуВБазис"),
      pending(37, "ВключитьВыключитьРежимВставки"),
      pending(38, "ВставитьЗаписиВОперации"),
      pending(39, "ЗаполнитьПолеПривязкиКОперации"),
      pending(40, "ПроверитьУникальностьНатуральныхКлючей"),
      pending(41, "КонтрольИзмененияЗаписейВставленныхПоправками"),
      pending(42, "ПрименитьПоправкиДо"),
  };
  return table;
}

// Pending rows are filtered out by BuiltRowsOf. TruncTableControllerNames uses the same filter, so
// giving a row a maker changes the registration and the reported names together.
void RegisterTruncTableControllers() {
  Ucontrollerfactory::RegisterRows(Ucontrollerfactory::BuiltRowsOf(TruncTableControllerTable()));
}

TRegisteredNames TruncTableControllerNames() {
  return Ucontrollerfactory::NamesOf(Ucontrollerfactory::BuiltRowsOf(TruncTableControllerTable()));
}

}  // namespace Utrunctable

// ---- Sums helper --------------------------------------------------------------------------------

void TTruncTableSumsHelper::AddRequest(int requestID) {
  // Requests are kept in the order they are added. The preparation later walks them in that order
  // to link a title to the result before it, so they must be added in chain order.
  requests_.emplace_back(std::to_string(requestID), std::vector<std::string>());
}

// The request must have been added with AddRequest before; for an unknown ID the call does
// nothing.
void TTruncTableSumsHelper::SetLastColumn(int requestID, const std::string& sumField,
                                          const std::string& columnName) {
  const std::string key = std::to_string(requestID);
  for (auto& [request, lines] : requests_)
    if (request == key) {
      lines.push_back(sumField + "=" + columnName);
      return;
    }
}

std::string TTruncTableSumsHelper::LastColumn(const std::string& requestID,
                                              const std::string& sumField) const {
  for (const auto& [request, lines] : requests_) {
    if (request != requestID) continue;
    // Lines have the form "Sum=_op_sumSum_7". Testing for "=" right after the name keeps "Sum"
    // from matching a line of "Sum2". The first matching line wins, and no match gives an empty
    // string.
    for (const std::string& line : lines)
      if (line.size() > sumField.size() && line[sumField.size()] == '=' &&
          Text::SameText(line.substr(0, sumField.size()), sumField))
        return line.substr(sumField.size() + 1);
  }
  return {};
}

// ---- Preparation --------------------------------------------------------------------------------

namespace {

using namespace Utrunctable;

//! An operation that gets columns.
struct TPlannedOperation {
  int ID = 0;
  Ref<ILayer> Data;  //!< its "ОписаниеОперации"
};

//! A request with operations on the table, in request order.
struct TPlannedRequest {
  int ID = 0;
  std::string Caption;
  bool ReadOnly = false;
  Ref<ILayer> Operations;  //!< its "Операции"
  std::vector<TPlannedOperation> Rows;
};

// A field the set lacks and a null value both read as an empty string, so callers cannot tell them
// apart and need no checks of their own.
std::string FieldText(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

//! The caption of a request's title column.
std::string RequestCaption(TStaticSet& requests) {
  std::string caption = "Заявка №" + FieldText(requests, "Номер");
  const std::string accepted = FieldText(requests, "AcceptDate");
  // An acceptance date that reads as "0" counts as not accepted, the same as an empty one.
  if (!accepted.empty() && accepted != "0") caption += " (Утверждена)";
  return caption + "; Основание: " + FieldText(requests, "Основание");
}

//! The source alias of the table's operations: the binding parameter "Данные.Источник", or the
//! table's alias.
std::string SourceAlias(const Ref<ILayer>& bindings, const std::string& alias) {
  // The parameters are a detail of the binding row that is current now, so the bindings must
  // already be located on the table's row.
  Ref<ILayer> params = bindings->GetDetail("Параметры");
  TStaticSet& rows = *params->GetData();
  for (rows.First(); !rows.Eof(); rows.Next())
    if (FieldText(rows, "ИмяПараметра") == "Данные.Источник")
      return FieldText(rows, "ЗначениеПараметра");
  return alias;
}

//! Appends a title column.
void AppendTitle(ILayerFieldsDescription& fields, int id, const std::string& name,
                 const std::string& caption, int type, int position, bool readOnly) {
  fields.Append();
  fields.SetID(id);
  fields.SetFieldName(name);
  fields.SetDisplayLabel(caption);
  fields.SetFieldType(type);
  fields.SetFieldRole(5);
  fields.SetReadOnly(readOnly);
  fields.SetRequired(false);
  fields.SetFieldPosition(position);
  fields.SetWidth(100);
  fields.Post();
}

//! Clears the requests' inner filter however the preparation ends.
class TInnerFilterScope {
 public:
  TInnerFilterScope(Ref<ILayer> layer, const std::string& filter) : layer_(std::move(layer)) {
    layer_->SetInnerFilter(filter);
  }
  ~TInnerFilterScope() {
    // The destructor also runs while another exception unwinds, where a second one would end the
    // program, so a failure to clear the filter is swallowed.
    try {
      layer_->SetInnerFilter("");
    } catch (const std::exception&) {
    }
  }
  TInnerFilterScope(const TInnerFilterScope&) = delete;
  TInnerFilterScope& operator=(const TInnerFilterScope&) = delete;

 private:
  Ref<ILayer> layer_;
};

}  // namespace

// Runs in two phases. First the requests and operations are collected and checked against the
// limits, with the table's description still holding its old columns. Then the rows are set aside,
// the description is rewritten, the data set is rebuilt and the rows are loaded back. With no sum
// fields chosen, the old amendment columns are removed and none are added.
void TPrepareTruncTable::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Поправки", "Таблица", "ПолеСуммы", "ПоляСумм"});
  Ref<ILayer> requests = params->Get_AsItf<ILayer>("Поправки");
  Ref<ILayer> table = params->Get_AsItf<ILayer>("Таблица");
  if (!requests || !table)
    throw EBaseException(ClassName(), "Не заданы слои поправок или таблицы", "Perform");
  Ref<TStaticSet> data = table->GetData();
  if (!data) throw EStaticSetExpected("TPrepareTruncTable.Perform", "Table.Data");
  const std::vector<std::string> chosen = NameList(params->Get_AsString("ПолеСуммы"));
  const std::vector<std::string> allSums = NameList(params->Get_AsString("ПоляСумм"));
  // The table gets a description of its own: the columns of this amendment must not reach the
  // other layers of its alias.
  if (auto* own = dynamic_cast<TLayer*>(table.get())) own->OwnDescription();
  const std::string alias = table->GetDescription()->Alias();
  Ref<ILayerFieldsDescription> fields = table->GetDescription()->GetFieldsDescription();
  Ref<TTruncTableSumsHelper> sums = MakeRef<TTruncTableSumsHelper>();

  // Rejected requests stay hidden while this object lives, so they take no part in the plan. Its
  // destructor empties the filter on normal return and on an exception.
  TInnerFilterScope rejected(requests, "RejectDate is null");
  TStaticSet& requestRows = *requests->GetData();
  // This order decides the chain: higher priority comes first, then the request number. A
  // request's result is the starting value of the next, so another order would give different
  // running sums for percent operations.
  requestRows.SetIndexFieldNames("-Приоритет;Номер");

  // The bindings of additive operations to the table.
  Ref<ILayer> bindings;
  Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(kBindingsAlias, bindings);
  if (!bindings)
    throw EBaseException(std::string("TAppendOperationInTruncTable: внутренняя ошибка не могу "
                                     "получить слой: ") +
                         kBindingsAlias);
  bindings->Open(nullptr, false);
  if (!bindings->GetData()->Locate("ТипОперации;АлиасСлоя",
                                   Variant::ArrayOf({Variant(2), Variant(alias)})))
    throw EBaseException(
        "TAppendOperationInTruncTable: не удалось обнаружить привязку операций к слою " + alias);
  // Must come before the loop that collects the bound types, because that loop moves the bindings
  // off the row just located.
  const std::string source = SourceAlias(bindings, alias);
  // The operation types bound to the table: an operation of a type without a binding (a note,
  // recorded edits) has no values the table could show, and gets no columns.
  std::set<int> bound;
  {
    TStaticSet& rows = *bindings->GetData();
    for (rows.First(); !rows.Eof(); rows.Next())
      if (Text::SameText(FieldText(rows, "АлиасСлоя"), alias))
        bound.insert(static_cast<int>(rows.FieldByName("ТипОперации")->AsInteger()));
  }

  // What gets columns, found before anything changes: a table past the position code's limits
  // or with an operation of an unknown type stays as it was.
  if (chosen.size() > static_cast<size_t>(kMaxSumFields))
    throw EBaseException(Text::Format(
        "TPrepareTruncTable: в таблице поправок помещается не более %d полей сумм, выбрано %d",
        {Variant(kMaxSumFields), Variant(static_cast<int>(chosen.size()))}));
  std::vector<TPlannedRequest> planned;
  for (requestRows.First(); !requestRows.Eof(); requestRows.Next()) {
    TPlannedRequest request;
    request.ID = static_cast<int>(requestRows.FieldByName("ИД")->AsInteger());
    request.Operations = requests->GetDetail("Операции");
    TStaticSet& rows = *request.Operations->GetData();
    rows.SetIndexFieldNames("НомерОперации");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      // Operations of notes (type 4), of types not bound to the table and of other layers get
      // no columns.
      const int code = static_cast<int>(rows.FieldByName("ТипОперации")->AsInteger());
      // Operations are matched by the source alias taken from the binding parameter, which may
      // differ from the table's own alias.
      if (FieldText(rows, "Слой_Алиас") != source || code == 4 || bound.count(code) == 0) continue;
      if (!chosen.empty() && !Utrunctableoperations::CreateOperationType(code))
        throw EBaseException("В таблице резанья не поддерживается тип операции: " +
                             std::to_string(code));
      request.Rows.push_back({static_cast<int>(rows.FieldByName("ИД")->AsInteger()),
                              request.Operations->GetDetail("ОписаниеОперации")});
    }
    // A request without matching operations gets no title and does not count towards the limit on
    // requests.
    if (request.Rows.empty()) continue;
    sums->AddRequest(request.ID);
    if (chosen.empty()) continue;
    request.Caption = RequestCaption(requestRows);
    request.ReadOnly = !request.Operations->GetCustomizer()->CanInsert();
    const std::string named = Text::Format(
        "заявка №%s (ИД=%d)", {Variant(FieldText(requestRows, "Номер")), Variant(request.ID)});
    if (planned.size() == static_cast<size_t>(kMaxRequests))
      throw EBaseException(Text::Format(
          "TPrepareTruncTable: в таблице поправок помещается не более %d заявок с операциями; %s "
          "не помещается",
          {Variant(kMaxRequests), Variant(named)}));
    if (request.Rows.size() > static_cast<size_t>(kMaxOperations))
      throw EBaseException(Text::Format(
          "TPrepareTruncTable: в таблице поправок помещается не более %d операций заявки; у %s "
          "их %d",
          {Variant(kMaxOperations), Variant(named),
           Variant(static_cast<int>(request.Rows.size()))}));
    planned.push_back(std::move(request));
  }

  // The table's rows wait in a copy while the data set is rebuilt from the changed description.
  Ref<TStaticSet> saved = MakeRef<TStaticSet>();
  const bool hadRows = data->Active();
  if (hadRows) {
    saved->AssignFields(*data);
    saved->Open();
    // Without clearing the filter, rows hidden by it would not reach the copy and would be lost
    // when the data set is rebuilt.
    data->SetFilter("");
    saved->PumpData(*data);
    data->Close();
  }

  DeleteModifFields(*fields);
  // Goes over all the sum fields, not just the chosen ones: a field chosen in an earlier
  // preparation may still link to a running column that has just been deleted.
  for (const std::string& name : allSums)
    if (fields->Find(name)) {
      fields->Edit();
      fields->SetLinkedField(Variant());
      fields->Post();
    }
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int role = fields->FieldRole(), position = fields->FieldPosition();
    const int type = fields->FieldType();
    // Marks the table's own columns below the amendment range. They become read-only and not
    // required. A required field that fails this test, such as one with role 0, loses just the
    // required flag.
    const bool own = role != 0 && role != -1 && position >= 0 && position < kBasePosition &&
                     type != 13 && type != 14;
    if (fields->Required() == 0 && !own) continue;
    fields->Edit();
    fields->SetRequired(false);
    if (own) fields->SetReadOnly(true);
    fields->Post();
  }

  std::vector<std::string> runningColumns;
  // Carries the chain from one request to the next. With operations 11 and 12 in the first request
  // and 21 in the second, field Sum leads to _op_sumSum_11, _op_sumSum_12 and then _op_sumSum_21.
  std::vector<std::string> previousResult = chosen;  // per sum field: F, then a result column
  int i = 1;
  for (TPlannedRequest& request : planned) {
    std::vector<std::string> results;
    for (size_t s = 0; s < chosen.size(); ++s) {
      const std::string& sumField = chosen[s];
      std::string previous = previousResult[s];
      int j = 1;
      for (const TPlannedOperation& operation : request.Rows) {
        // AppendColumnForOperData reads the operation from the current row, and the rows are
        // walked anew for each sum field.
        request.Operations->GetData()->Locate("ИД", Variant(operation.ID));
        std::string column;
        AppendColumnForOperData(*fields, request.Operations,
                                DataPosition(i, static_cast<int>(s), j), column, operation.Data,
                                previous, sumField);
        previous = column;
        if (std::find(runningColumns.begin(), runningColumns.end(), column) == runningColumns.end())
          runningColumns.push_back(column);
        ++j;
      }
      sums->SetLastColumn(request.ID, sumField, previous);
      results.push_back(previous);
      previousResult[s] = previous;
      const std::string caption = fields->Find(sumField) ? fields->DisplayLabel() : std::string();
      // The extra 1000 sets the title's ID apart from the plain negated position used for the
      // other columns.
      AppendTitle(*fields, -SumTitlePosition(i, static_cast<int>(s)) - 1000,
                  SumTitleName(sumField, request.ID), caption, 4,
                  SumTitlePosition(i, static_cast<int>(s)), true);
    }
    AppendTitle(*fields, -RequestTitlePosition(i), RequestTitleName(request.ID), request.Caption, 1,
                RequestTitlePosition(i), request.ReadOnly);
    // The last running column of each sum field moves to the result position and becomes visible.
    // Its ID and name stay the same, so links made to it remain valid and the next request can
    // still find it.
    for (size_t k = 0; k < results.size(); ++k) {
      fields->Find(results[k]);
      fields->Edit();
      fields->SetFieldPosition(ResultPosition(i, static_cast<int>(k)));
      fields->SetHidden(false);
      fields->SetWidth(120);
      fields->Post();
    }
    ++i;
  }
  // The counter starts at 1 and grows per planned request, so this holds when at least one request
  // got columns. The amendment title is not added over an empty set.
  if (i > 1) {
    std::string name;
    if (Ref<ILayer> header = requests->GetCaptionLayer())
      name = FieldText(*header->GetData(), "ИмяПоправки");
    AppendTitle(*fields, -kBasePosition, kAmendmentTitle, name, 1, kBasePosition, true);
  }
  for (const char* system : {"Author", "CreaterUser", "CreateDate", "UpdaterUser", "UpdateDate"})
    if (fields->Find(system)) fields->Delete();

  // The columns follow their positions: the moved and appended descriptions take their places
  // before the grid and the data set are built from them.
  if (Ref<TStaticSet> described = fields->Data()) described->CheckDataOrder();
  // Kept before the rebuild, since the sort order may name columns that no longer exist. It is
  // cleared until the rows are loaded and then restored with the names that survived.
  const std::string index = data->IndexFieldNames();
  table->Customize(table->GetLayerOptions());
  data->SetIndexFieldNames("");

  TLayerCustomizer* customizer = CustomizerOf(table);
  for (size_t s = 0; s < chosen.size(); ++s) {
    MarkTriggerLinks(table, chosen[s]);
    if (!customizer) continue;
    // Works on a copy of the list, which is handed back whole once the titles are added.
    auto linked = customizer->LinkedFields();
    std::string previous = chosen[s];
    for (const auto& [request, lines] : sums->GetRequests()) {
      const std::string result = sums->LastColumn(request, chosen[s]);
      if (result.empty()) continue;
      Ref<TActiveSubFieldsLinkedInfo> title = MakeRef<TActiveSubFieldsLinkedInfo>();
      title->FieldName = SumTitleName(chosen[s], IntegerOf(request, 0));
      // The two inputs are the request's result and the result before it, the same pair whose
      // difference RecalcAllCalcSumms2 writes into the title. Both are triggers, so a change in
      // either one recalculates the title.
      title->AddLink("Value1", result, lfTrigger);
      title->AddLink("Value2", previous, lfTrigger);
      linked.emplace_back(title->FieldName, Ref<TLinkedFieldInfo>(title));
      previous = result;
    }
    customizer->SetLinkedFields(std::move(linked));
  }
  // A running column is an input of the next one, so marking it as a trigger lets a change travel
  // down the chain.
  for (const std::string& column : runningColumns) MarkTriggerLinks(table, column);

  if (!data->Active()) data->Open();
  if (hadRows) data->PumpData(*saved);
  std::string kept;
  std::string item;
  // The loop goes one step past the end so that the last name is handled like those before a
  // separator. If Old is gone, "Code;-Old,Name" becomes "Code;Name".
  for (size_t at = 0; at <= index.size(); ++at) {
    if (at < index.size() && index[at] != ';' && index[at] != ',') {
      item += index[at];
      continue;
    }
    const std::string name = Text::Trim(item);
    item.clear();
    // A descending index names its field after "-".
    const std::string field = !name.empty() && name.front() == '-' ? name.substr(1) : name;
    if (!field.empty() && data->FindField(field)) kept += (kept.empty() ? "" : ";") + name;
  }
  data->SetIndexFieldNames(kept);
  if (Ref<ILayerCustomizer> own = table->GetCustomizer()) own->SetEditable(true);
}

// The table and the sum fields are checked as required; the requests and operation descriptions
// are passed on as found. The sum field parameter may list several names, which
// RecalcAllCalcSumms2 splits itself.
void TRecalcSummsInTruncTable::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Таблица", "ПолеСуммы"});
  RecalcAllCalcSumms2(params->Get_AsString("ПолеСуммы"), params->Get_AsItf<ILayer>("Таблица"),
                      params->Get_AsItf<ILayer>("Поправки"),
                      params->Get_AsItf<ILayer>("ОписанияОпераций"));
}
