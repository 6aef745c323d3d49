/*
 * Turns update queries into SQL text with bound parameters and runs them against record buffers.
 * ProcessUpdateQueries walks a list, asks each query whether it may run and hands it to
 * ProcessUpdates, which calls the processor's Execute and applies the query's fail action when
 * that returns false. Execute has the concrete processor build a TPreparedUpdate once, keeps it on
 * the query, and reads the parameter values afresh for each run. The order of "?" marks in the
 * text must match the order of the prepared parameters, so the building steps have to append both
 * in the same sequence.
 */
#include "layer-data/UpdateQueries.h"

#include <algorithm>

#include "platform/core/Collections.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/SaveGuards.h"

namespace {

// The same names are used to fire the events, to list the connection points and to choose a
// delegate, so a change here reaches all three uses.
constexpr const char* kCanExecuteEvent = "МожноВыполнятьЗапрос";
constexpr const char* kAfterExecuteEvent = "ПослеВыполненияЗапроса";

// Accepts one leading minus, at most one point and at least one digit: "-1.5", ".5" and "5." pass,
// while "", "-", "+1" and "1e5" fail.
bool IsNumberText(const std::string& text) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      digits = true;
    else if (text[i] == '.' && !point)
      point = true;
    else
      return false;
  }
  return digits;
}

// A table name can't be bound as a parameter and is spliced into the SQL text, hence the
// identifier check.
std::string TableOf(const Ref<IUpdateQuery>& query) {
  auto table = Supports<ITableRecordUpdateQuery>(query);
  return Usqlscript::CheckIdentifier(table->GetTableName());
}

//! Appends the values of a field-values query: the column list and the value texts.
void AddFieldValues(const Ref<IInterfaceMap>& values, TPreparedUpdate& prepared,
                    std::vector<std::string>& columns, std::vector<std::string>& texts) {
  // Columns and texts grow together, one entry per field, but Params and Fixed grow only for a
  // parameter, since a constant is written into the text itself. With A bound to a parameter and B
  // set to the constant 5, the texts are "?" and "5" and Params gains one entry.
  for (int i = 0; i < values->Count(); ++i) {
    columns.push_back(Usqlscript::CheckIdentifier(values->Get_Key(i)));
    Ref<IInterface> value = values->Get_Value(i);
    if (auto param = Supports<IQueryParam>(value)) {
      prepared.Params.push_back(param);
      prepared.Fixed.push_back(Variant());
      texts.push_back("?");
    } else if (auto constant = Supports<IQueryValue>(value)) {
      texts.push_back(constant->ToString());
    } else {
      throw EIllegalArgumentException("TAbstractSQLQueryProcessor",
                                      "Значение поля " + values->Get_Key(i) + " не задано",
                                      "BuildQuery");
    }
  }
}

//! Writes the row a returning clause gives back into the record that was written.
class TReturnedValuesSink : public TRowSink {
 public:
  // The field list is held by reference, so it must outlive the sink; Execute passes the list
  // inside the query's prepared data.
  TReturnedValuesSink(const std::vector<Ref<TSectorQueryParam>>& fields, TRecordBuffer record)
      : fields_(fields), record_(record) {}
  void BeginColumns(const std::vector<TFbColumn>&) override {}
  // Values are matched to fields by position, which works because AppendReturning fills the column
  // list and the field list in the same order. Without a record the row is dropped.
  void AppendRow(const std::vector<Variant>& values) override {
    if (!record_) return;
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i)
      fields_[i]->Sector()->SetBufVariant(record_, values[i]);
  }

 private:
  const std::vector<Ref<TSectorQueryParam>>& fields_;
  TRecordBuffer record_;
};

}  // namespace

// --- Queries ---------------------------------------------------------------------------------

void TUpdateQuery::SetProcessor(const Ref<IUpdateQueryProcessor>& p) {
  // The prepared SQL came from the old processor's BuildQuery, so a different processor must not
  // reuse it. Setting the same one again keeps it.
  if (!(p == processor_)) prepared_.reset();
  processor_ = p;
}

bool TUpdateQuery::CanExecute(const Variant& data, const Variant& oldData) {
  if (!checkCanExecute_) return true;
  // Checks answer by raising; one that says nothing lets the query run, so the answer starts
  // true and every listener's answer is folded into it.
  Ref<IParamValues> params =
      TParamValues::Create({{"Данные", data}, {"СтарыеДанные", oldData}, {"МожноВыполнять", true}});
  FireEvent(kCanExecuteEvent, params);
  return params->Get_AsBoolean("МожноВыполнять");
}

Ref<IList> TUpdateQuery::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kCanExecuteEvent));
  list->Add(ConnectionPointRecord(kAfterExecuteEvent));
  return list;
}

Ref<IControllerDelegate> TUpdateQuery::CreateDelegateForEvent(const std::string& eventName) {
  // The result name given to this delegate has to equal the parameter that CanExecute reads back.
  if (Text::SameText(eventName, kCanExecuteEvent))
    return MakeRef<TBoolResultAllErrorsControllerDelegate>(eventName, 1, std::nullopt,
                                                           "МожноВыполнять");
  if (Text::SameText(eventName, kAfterExecuteEvent))
    return MakeRef<TDirectControllerDelegate>(eventName, 2);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

void TUpdateQuery::DoFinalize() {
  processor_ = nullptr;
  alternative_ = nullptr;
  prepared_.reset();
  TEventedObject::DoFinalize();
}

// --- Values and parameters -------------------------------------------------------------------

TConstantQueryValue::TConstantQueryValue(std::string text) : text_(Text::Trim(text)) {
  // Constants go into the SQL text as written: only code-made numbers and NULL may.
  if (!IsNumberText(text_) && !Text::SameText(text_, "NULL"))
    throw EIllegalArgumentException(
        "TConstantQueryValue", "Константа запроса не является числом: \"" + text_ + "\"", "Create");
}

TValueQueryParam::TValueQueryParam(const std::string& name, Variant value)
    : value_(std::move(value)) {
  name_ = name;
}

// The order of the tests decides for a value that satisfies more than one, so whole numbers are
// reported as ftInteger before the general numeric test. Whatever matches none of them is
// ftString.
int TValueQueryParam::GetDataType() {
  if (value_.IsOrdinal()) return ftInteger;
  if (value_.IsNumeric()) return ftFloat;
  if (value_.IsDate()) return ftDateTime;
  return ftString;
}

// dataType_ is read through field_. C++ initializes members in declaration order, so the class
// must declare field_ first.
TSectorQueryParam::TSectorQueryParam(TStaticSet& dataSet, bool useOldValue,
                                     const std::string& fieldName)
    : dataSet_(&dataSet), field_(dataSet.FieldByName(fieldName)), dataType_(field_->DataType()) {
  name_ = fieldName;
  useOldValue_ = useOldValue;
}

// The sector is looked up on each call rather than kept from construction, so a data set closed in
// the meantime raises an error instead of leaving a stale pointer in use.
TSector* TSectorQueryParam::Sector() const {
  TSector* sector = field_->DataSet() ? field_->Sector() : nullptr;
  if (!sector)
    throw EIllegalArgumentException(ClassName(), "Набор данных поля " + name_ + " закрыт",
                                    "GetValue");
  return sector;
}

// A missing record gives null without touching the sector. RecordOf produces such a record from a
// clear variant, for example when there is no old data.
Variant TSectorQueryParam::GetValue(TRecordBuffer record) {
  if (!record) return Variant::Null();
  return Sector()->GetBufVariant(record);
}

std::string TSectorQueryParam::GetValueText(TRecordBuffer record) {
  return record ? Sector()->GetBufString(record) : std::string();
}

// The record is tested first, so a missing one counts as null even when the data set is closed.
bool TSectorQueryParam::IsNull(TRecordBuffer record) {
  return !record || Sector()->BufIsNull(record);
}

// Null and a missing record both become 0, so the statement binds a number where the base class
// would bind NULL. The qualified calls use the base class versions whatever is overridden.
Variant TNullableSectorQueryParam::GetValue(TRecordBuffer record) {
  if (TSectorQueryParam::IsNull(record)) return Variant(0);
  return TSectorQueryParam::GetValue(record);
}

TBlobSectorQueryParam::TBlobSectorQueryParam(TStaticSet& dataSet, bool useOldValue,
                                             const std::string& fieldName)
    : TSectorQueryParam(dataSet, useOldValue, fieldName) {
  // The type is checked at construction, so a wrong field is reported when the query is put
  // together, not when a record is saved.
  switch (dataType_) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      break;
    default:
      throw EBaseException(ClassName(),
                           "TBlobSectorQueryParam.Create: указанное поле \"" + fieldName +
                               "\" не является блоб-полем",
                           "Create");
  }
}

// Empty contents are bound as NULL, so a blob field that is empty and one that is null are written
// alike.
Variant TBlobSectorQueryParam::GetValue(TRecordBuffer record) {
  if (IsNull(record)) return Variant::Null();
  std::string bytes = Sector()->GetBufString(record);
  if (bytes.empty()) return Variant::Null();
  return Variant(std::move(bytes));
}

TBlobStringSectorQueryParam::TBlobStringSectorQueryParam(TStaticSet& dataSet, bool useOldValue,
                                                         const std::string& fieldName)
    : TSectorQueryParam(dataSet, useOldValue, fieldName) {
  // This is the counterpart of the blob parameter for text fields: other types are refused here,
  // and GetValue likewise turns an empty string into NULL.
  if (dataType_ != ftString && dataType_ != ftWideString)
    throw EBaseException(ClassName(),
                         "TBlobStringSectorQueryParam.Create: указанное поле \"" + fieldName +
                             "\" не является строковым полем",
                         "Create");
}

Variant TBlobStringSectorQueryParam::GetValue(TRecordBuffer record) {
  if (IsNull(record)) return Variant::Null();
  std::string text = Sector()->GetBufString(record);
  if (text.empty()) return Variant::Null();
  return Variant(std::move(text));
}

// --- Processors ------------------------------------------------------------------------------

TAbstractSQLQueryProcessor::TAbstractSQLQueryProcessor(TQueryManager* queryManager)
    : queryManager_(queryManager) {
  // The other methods use the manager without testing it, so a null one is refused here.
  if (!queryManager)
    throw EIllegalArgumentException("TAbstractSQLQueryProcessor", "QM = nil", "Create");
}

// Appends to the SQL text at its current end and to Params in step with it. A caller must
// therefore have written everything that precedes the condition, including the values of a set
// list.
void TAbstractSQLQueryProcessor::AppendCondition(const Ref<IDocCondition>& condition,
                                                 TPreparedUpdate& prepared,
                                                 const Ref<IUpdateQuery>& query) {
  if (!condition)
    throw EIllegalArgumentException(ClassName(), "Условие запроса не задано", "BuildQuery");
  const auto server = static_cast<TSQLServerKind>(queryManager_->GetServerKind());
  TSQLCondition sql = condition->GetSQL(server);
  auto table = Supports<ITableRecordUpdateQuery>(query);
  prepared.Guard = table ? table->GetRowVersionGuard() : nullptr;
  // With a guard the condition is put in parentheses, because "and" binds tighter than "or": in "a
  // or b and v" the guard would apply to b alone, and rows matching a would be written unchecked.
  prepared.SQLText += prepared.Guard ? "(" + sql.Text + ")" : sql.Text;
  // Params and Fixed stay the same length. An entry with a parameter object is evaluated from the
  // record at each run; a null entry tells Execute to bind the Fixed value at the same index.
  for (const Variant& value : sql.Params) {
    Ref<IQueryParam> param;
    if (value.IsInterface()) param = Supports<IQueryParam>(value.AsInterface());
    prepared.Params.push_back(param);
    prepared.Fixed.push_back(param ? Variant() : value);
  }
  if (!prepared.Guard) return;
  // A guarded column that is null must match a guard value that is null, which a plain "=" never
  // does in SQL. Both forms below handle that case.
  for (const TRowVersionGuard::TGuardedColumn& guarded : prepared.Guard->Columns()) {
    const std::string column = Usqlscript::CheckIdentifier(guarded.Column);
    if (server == skOracle) {
      // The dialect has no "is not distinct from": the value is bound twice.
      prepared.SQLText +=
          "\r\n    and (" + column + " = ? or " + column + " is null and ? is null)";
      // The text above has two "?" marks, so two entries are needed to keep the later parameters
      // in their places.
      for (int i = 0; i < 2; ++i) {
        prepared.Params.push_back(guarded.Value);
        prepared.Fixed.push_back(Variant());
      }
      continue;
    }
    prepared.SQLText += "\r\n    and " + column + " is not distinct from ?";
    prepared.Params.push_back(guarded.Value);
    prepared.Fixed.push_back(Variant());
  }
}

// The clause closes the statement, so this must be called after the values, the condition and the
// guard have been appended.
void TAbstractSQLQueryProcessor::AppendReturning(const Ref<IUpdateQuery>& query,
                                                 TPreparedUpdate& prepared) {
  auto table = Supports<ITableRecordUpdateQuery>(query);
  Ref<IInterfaceMap> returned = table ? table->GetReturnedValues() : nullptr;
  if (!returned || returned->Count() == 0) return;
  if (queryManager_->GetServerKind() != skInterBase)
    throw EIllegalArgumentException(
        ClassName(), "Возврат записанных значений поддерживается только сервером Firebird",
        "BuildQuery");
  std::string list;
  for (int i = 0; i < returned->Count(); ++i) {
    // The sink writes through the field's sector, so a returned value must be a sector parameter;
    // a constant or plain value has nowhere to receive it.
    auto param = Supports<TSectorQueryParam>(returned->Get_Value(i));
    if (!param)
      throw EIllegalArgumentException(
          ClassName(), "Возвращаемое значение " + returned->Get_Key(i) + " не связано с полем",
          "BuildQuery");
    list += (list.empty() ? "" : ", ") + Usqlscript::CheckIdentifier(returned->Get_Key(i));
    prepared.Returned.push_back(param);
  }
  prepared.SQLText += "\r\nreturning " + list;
}

namespace {

//! Notes the row an insert wrote as its transaction's (by the ID it bound from the record).
void NoteInsertedRow(TQueryManager& queryManager, const Ref<IUpdateQuery>& query,
                     TRecordBuffer record) {
  // The row is noted only when the insert binds ID through a parameter whose value isn't null. An
  // ID given as a constant, or left out, is passed over.
  auto insert = Supports<IInsertRecordQuery>(query);
  Ref<IQueryParam> id =
      insert ? Supports<IQueryParam>(insert->GetFieldValues()->Get("ID")) : nullptr;
  if (!id || id->IsNull(record)) return;
  Usaveguards::NoteInsertedRow(queryManager, TableOf(query), id->GetValue(record).AsInt64());
}

}  // namespace

// Returns false when the row count isn't the expected one, or when a guarded write hit no row and
// an alternative query is to take over; ProcessUpdates then decides what follows. Database errors
// and stale records are raised instead. A prepared query with empty text counts as done, without a
// statement or an event.
bool TAbstractSQLQueryProcessor::Execute(const Ref<IUpdateQuery>& query, const Variant& data,
                                         const Variant& oldData) {
  // The text is built on the first run and reused for later records, so BuildQuery must not put
  // the values of a particular record into it.
  if (!query->GetProcessorData())
    query->SetProcessorData(std::make_unique<TPreparedUpdate>(BuildQuery(query)));
  const TPreparedUpdate& prepared = *query->GetProcessorData();
  if (prepared.SQLText.empty()) return true;
  TRecordBuffer current = Uqueryobjects::RecordOf(data);
  TRecordBuffer old = Uqueryobjects::RecordOf(oldData);
  queryManager_->ResetParams();
  int counter = 0;
  // Parameters are added in the order of the "?" marks. Fixed values are named by position from 1,
  // so the entry at index 0 becomes "p1".
  for (size_t i = 0; i < prepared.Params.size(); ++i) {
    const Ref<IQueryParam>& param = prepared.Params[i];
    if (!param) {
      queryManager_->AddParam("p" + std::to_string(i + 1), prepared.Fixed[i]);
      continue;
    }
    // Each parameter chooses its own record, so one statement can write new values and still
    // search by the old ones.
    const Variant value = param->GetValue(param->GetUseOldValue() ? old : current);
    queryManager_->AddParam(Uqueryobjects::ShortParamName(param->GetName(), counter), value);
  }
  try {
    // Only a statement with a returning clause needs the sink, which puts the values the server
    // gives back into the current record.
    if (prepared.Returned.empty()) {
      queryManager_->ProcessQuery(UpdateStatus() == 0, prepared.SQLText);
    } else {
      TReturnedValuesSink sink(prepared.Returned, current);
      queryManager_->ProcessQuery(prepared.SQLText, sink);
    }
  } catch (const EDatabaseError& e) {
    // On a server the guarded write may wait on another user's uncommitted change of the row;
    // when that user commits, the server refuses the write as a conflict (or as a write to an
    // erased record, or a lock that did not come free). That is the stale record again.
    if (prepared.Guard && e.IsConcurrentChange())
      throw ERowVersionError({}, prepared.Guard->StaleMessage(), "Execute");
    throw;
  }
  // Returning false with fail action 4 makes ProcessUpdates run the alternative query. In the
  // other cases zero rows under a guard means a stale record and is raised, whatever the expected
  // row count says.
  if (prepared.Guard && queryManager_->RowsAffected() == 0) {
    // No row with the version the record read: another user changed or deleted it. A query
    // that hands over to its alternative lets that one decide (it carries the guard too).
    if (query->GetFailAction() == 4 && query->GetAlternativeQuery()) return false;
    throw ERowVersionError({}, prepared.Guard->StaleMessage(), "Execute");
  }
  // The row is this transaction's until it ends: the header checks of the rows written below it
  // in the same save need not lock it.
  if (UpdateStatus() == 2 && queryManager_->RowsAffected() == 1 && queryManager_->InTransaction())
    NoteInsertedRow(*queryManager_, query, current);
  // The check depends on the manager's row count, so it comes before the event: a handler could
  // run other statements through the same manager. Handlers are told even when the check failed.
  const bool result = CheckResult(query);
  if (query->HasHandlers(kAfterExecuteEvent))
    query->FireEvent(kAfterExecuteEvent,
                     TParamValues::Create(
                         {{"Данные", data},
                          {"СтарыеДанные", oldData},
                          {"ИзмененоЗаписей", static_cast<int>(queryManager_->RowsAffected())}}));
  return result;
}

// An expected count of -1 accepts any number of rows. With 1 expected and 0 affected the result is
// false, and the query's fail action applies.
bool TAbstractSQLQueryProcessor::CheckResult(const Ref<IUpdateQuery>& query) {
  return query->GetExpectedRows() == -1 ||
         queryManager_->RowsAffected() == query->GetExpectedRows();
}

TPreparedUpdate TInsertSQLQueryProcessor::BuildQuery(const Ref<IUpdateQuery>& query) {
  auto insert = Supports<IInsertRecordQuery>(query);
  if (!insert)
    throw EIllegalArgumentException(ClassName(), "Query not support IInsertRecordQuery",
                                    "BuildQuery");
  TPreparedUpdate prepared;
  std::vector<std::string> columns, values;
  AddFieldValues(insert->GetFieldValues(), prepared, columns, values);
  std::string columnList, valueList;
  for (size_t i = 0; i < columns.size(); ++i) {
    columnList += "    " + columns[i] + ",\r\n";
    valueList += "    " + values[i] + ",\r\n";
  }
  // The three characters removed are the last ",\r\n": "    A,\r\n    B,\r\n" becomes "    A,\r\n
  // B". The size test covers an empty field list.
  if (columnList.size() >= 3) columnList.resize(columnList.size() - 3);
  if (valueList.size() >= 3) valueList.resize(valueList.size() - 3);
  prepared.SQLText = "insert into " + TableOf(query) + "(\r\n" + columnList + "\r\n) values (\r\n" +
                     valueList + "\r\n)";
  AppendReturning(query, prepared);
  return prepared;
}

TPreparedUpdate TModifySQLQueryProcessor::BuildQuery(const Ref<IUpdateQuery>& query) {
  auto modify = Supports<IModifyRecordQuery>(query);
  if (!modify)
    throw EIllegalArgumentException(ClassName(), "Query not support IModifyRecordQuery",
                                    "BuildQuery");
  TPreparedUpdate prepared;
  std::vector<std::string> columns, values;
  // The set values are collected before AppendCondition adds its own parameters, because their "?"
  // marks come first in the text.
  AddFieldValues(modify->GetFieldValues(), prepared, columns, values);
  std::string setList;
  for (size_t i = 0; i < columns.size(); ++i)
    setList += "    " + columns[i] + " = " + values[i] + ",\r\n";
  if (setList.size() >= 3) setList.resize(setList.size() - 3);
  prepared.SQLText = "update " + TableOf(query) + " set\r\n" + setList + "\r\nwhere\r\n    ";
  AppendCondition(modify->GetCondition(), prepared, query);
  AppendReturning(query, prepared);
  return prepared;
}

// No returning clause is added here, so Execute takes the path without a sink.
TPreparedUpdate TDeleteSQLQueryProcessor::BuildQuery(const Ref<IUpdateQuery>& query) {
  auto del = Supports<IDeleteRecordQuery>(query);
  if (!del)
    throw EIllegalArgumentException(ClassName(), "Query not support IDeleteRecordQuery",
                                    "BuildQuery");
  TPreparedUpdate prepared;
  prepared.SQLText = "delete from " + TableOf(query) + " where ";
  AppendCondition(del->GetCondition(), prepared, query);
  return prepared;
}

namespace {
// The delete interface is tried first, so a query supporting both yields its delete condition. The
// sender and message let each calling processor raise its own error.
Ref<IDocCondition> ConditionOf(const Ref<IUpdateQuery>& query, const std::string& sender,
                               const char* message) {
  if (auto del = Supports<IDeleteRecordQuery>(query)) return del->GetCondition();
  if (auto modify = Supports<IModifyRecordQuery>(query)) return modify->GetCondition();
  throw EIllegalArgumentException(sender, message, "BuildQuery");
}
}  // namespace

// Counts rows of Single under an "exists" test instead of counting matches. With one row in
// Single, cnt is 1 if at least one record matches, be it 1 or 50, and 0 if none does.
TPreparedUpdate TExistSQLQueryProcessor::BuildQuery(const Ref<IUpdateQuery>& query) {
  Ref<IDocCondition> condition =
      ConditionOf(query, ClassName(), "Query not support IDeleteRecordQuery or IModifyRecordQuery");
  TPreparedUpdate prepared;
  prepared.SQLText =
      "select Count(*) cnt from Single where exists (select ID from " + TableOf(query) + " where ";
  // Passing nullptr leaves no query to take a row version guard from, so only the condition itself
  // is tested. The bracket added afterwards closes the "exists" subquery.
  AppendCondition(condition, prepared, nullptr);
  prepared.SQLText += ")";
  return prepared;
}

// The answer is in the row the select returned, not in the affected row count. Expecting 0 means
// that no match may exist, and -1 is no wildcard here, since a count can't equal it.
bool TExistSQLQueryProcessor::CheckResult(const Ref<IUpdateQuery>& query) {
  Ref<TStaticSet> source = QueryManager()->GetSource();
  if (!source || source->IsEmpty()) return false;
  source->First();
  TField* count = source->FindField("cnt");
  return count && count->AsLargeInt() == query->GetExpectedRows();
}

// Here cnt is the number of matching records, so it can exceed 1, unlike the yes-or-no answer of
// the existence query.
TPreparedUpdate TCountRecordsQueryProcessor::BuildQuery(const Ref<IUpdateQuery>& query) {
  Ref<IDocCondition> condition =
      ConditionOf(query, ClassName(),
                  "Query does not support neither IDeleteRecordQuery nor IModifyRecordQuery");
  TPreparedUpdate prepared;
  prepared.SQLText = "select Count(*) cnt from " + TableOf(query) + " where ";
  AppendCondition(condition, prepared, nullptr);
  return prepared;
}

// --- Running ---------------------------------------------------------------------------------

namespace Uqueryobjects {

// A clear variant means there is no record and gives nullptr, which the sector parameters read as
// null.
TRecordBuffer RecordOf(const Variant& record) {
  if (record.IsClear()) return nullptr;
  return reinterpret_cast<TRecordBuffer>(record.AsPointer());
}

// Only the address travels in the variant, so the record buffer must stay alive until the queries
// that receive it have run.
Variant RecordVariant(TRecordBuffer record) {
  return Variant::FromPointer(reinterpret_cast<intptr_t>(record));
}

// Inserts each query before the first one with a strictly lower priority, so the target runs from
// high to low and equal priorities keep their order of arrival. Adding a 3 to 5, 3, 1 gives 5, 3,
// 3, 1 with the new one third. The target must already be sorted this way.
void InsertUpdateQueriesByPriority(std::vector<Ref<IUpdateQuery>>& source,
                                   std::vector<Ref<IUpdateQuery>>& target) {
  for (Ref<IUpdateQuery>& query : source) {
    auto at = std::find_if(target.begin(), target.end(), [&](const Ref<IUpdateQuery>& q) {
      return q->GetPriority() < query->GetPriority();
    });
    target.insert(at, std::move(query));
  }
  // The references were moved out, so the emptied entries are dropped.
  source.clear();
}

// A failed query is judged by its fail action: 0 counts as success, 1 and 3 raise an error, 4
// tries the alternative, and other values report failure to the caller.
bool ProcessUpdates(const Ref<IUpdateQuery>& query, const Variant& data, const Variant& oldData) {
  Ref<IUpdateQueryProcessor> processor = query->GetProcessor();
  if (!processor)
    throw EIllegalArgumentException("uQueryObjectsStd",
                                    "Запрос \"" + query->GetDescription() + "\" без обработчика",
                                    "ProcessUpdates");
  if (processor->Execute(query, data, oldData)) return true;
  switch (query->GetFailAction()) {
    case 0:
      return true;
    case 1:
      throw EBaseException(
          "uQueryObjectsStd.ProcessUpdates: Откат операций обновления не поддерживается");
    case 3:
      throw EBaseException(
          "Выполнение запроса на изменение данных завершилось неудачей: измененные данные не "
          "сохранены или сохранены не полностью.");
    case 4:
      // The alternative goes through its own processor and fail action and may name a further
      // alternative, so a chain must not lead back to itself. Its CanExecute isn't asked.
      if (Ref<IUpdateQuery> alternative = query->GetAlternativeQuery())
        return ProcessUpdates(alternative, data, oldData);
      return false;
    default:
      return false;
  }
}

// Stops after the first query that fails. One that CanExecute turns down is skipped and leaves the
// result as it was, so an empty list, or one where every query was turned down, returns true.
bool ProcessUpdateQueries(const std::vector<Ref<IUpdateQuery>>& queries, const Variant& data,
                          const Variant& oldData) {
  bool result = true;
  for (const Ref<IUpdateQuery>& query : queries) {
    if (!result) break;
    if (query->CanExecute(data, oldData)) result = ProcessUpdates(query, data, oldData);
  }
  return result;
}

// Gathers the parameter objects in the order the operands are walked; operands of other kinds and
// objects that aren't query parameters are left out.
std::vector<Ref<IQueryParam>> CollectConditionParams(const Ref<IDocCondition>& condition) {
  std::vector<Ref<IQueryParam>> result;
  if (!condition) return result;
  Uconditions::WalkOperands(condition, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() != okObject) return;
    if (auto param = Supports<IQueryParam>(op->Get_Value().AsInterface())) result.push_back(param);
  });
  return result;
}

// Binds in the same way as Execute, but from a single record, without regard to a parameter's old
// value setting. Parameters already on the manager aren't reset here.
void BindQueryParams(TQueryManager& queryManager, TRecordBuffer record,
                     const std::vector<Variant>& params) {
  int counter = 0;
  for (size_t i = 0; i < params.size(); ++i) {
    Ref<IQueryParam> param;
    if (params[i].IsInterface()) param = Supports<IQueryParam>(params[i].AsInterface());
    if (!param) {
      queryManager.AddParam("p" + std::to_string(i + 1), params[i]);
      continue;
    }
    queryManager.AddParam(ShortParamName(param->GetName(), counter), param->GetValue(record));
  }
}

// Keeps the values that are interfaces supporting IObject, in parameter order, and skips the rest.
std::vector<Ref<IInterface>> CollectParamObjects(const Ref<IParamValues>& params) {
  std::vector<Ref<IInterface>> result;
  if (!params) return result;
  for (int i = 0; i < params->Count(); ++i) {
    const Variant value = params->Get_Value(params->Get_Name(i));
    if (!value.IsInterface()) continue;
    if (Ref<IObject> object = Supports<IObject>(value.AsInterface()))
      result.push_back(Ref<IInterface>(object));
  }
  return result;
}

// Names of up to 30 characters are returned as they are and leave the counter alone. For a
// 40-character name and a counter of 0, the suffix is "1", so 28 characters, "_" and "1" make 30.
// The counter is shared across one binding pass, so long names with the same beginning stay
// distinct.
std::string ShortParamName(const std::string& name, int& counter) {
  if (Text::Length(name) <= 30) return name;
  const std::string suffix = std::to_string(++counter);
  return Text::Copy(name, 1, 29 - static_cast<long long>(suffix.size())) + "_" + suffix;
}

}  // namespace Uqueryobjects
