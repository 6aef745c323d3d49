// Single-record update queries and their SQL processors. A query says what to do with one record
// (table, field values, condition); its processor turns it into SQL once, keeps the text and the
// parameter list, and runs it for every record with the record's values bound as parameters.
// Query objects are evented: controllers may veto a query for a record ("МожноВыполнятьЗапрос")
// and react after it ran ("ПослеВыполненияЗапроса").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/StaticSet.h"
#include "platform/events/DocCondition.h"
#include "platform/events/EventedObject.h"
#include "platform/events/InterfaceMap.h"
#include "platform/sql/QueryManager.h"

class IUpdateQuery;

//! A value written into a column: its SQL text is what ToString gives.
class IQueryValue : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{2B7D4E10-6A3C-4F85-9C21-7E5A0B3D8F11}");
};

//! A value bound per record: "?" in the SQL text.
class IQueryParam : public virtual IQueryValue {
 public:
  QUILLON_INTERFACE_ID("{8F1C3A52-0D6E-4B97-A4E8-3C9B2D7F6A12}");
  virtual std::string GetName() = 0;                  //!< the parameter's name
  virtual void SetName(const std::string& name) = 0;  //!< renames it
  virtual bool GetUseOldValue() = 0;                  //!< read the record's old values
  virtual void SetUseOldValue(bool value) = 0;        //!< sets that flag
  //! The value of a record (Null for a null value).
  virtual Variant GetValue(TRecordBuffer record) = 0;
  //! The data type (TFieldType) of the value.
  virtual int GetDataType() = 0;
  //! The text of the value of a record ("" when null).
  virtual std::string GetValueText(TRecordBuffer record) = 0;
  //! Whether the value of a record is null.
  virtual bool IsNull(TRecordBuffer record) = 0;
};

//! Runs an update query for one record.
class IUpdateQueryProcessor : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{5A9E2C71-3B4D-4E06-8F12-6D0C9B8A7E13}");
  //! Runs the query with the record's new (Data) and old (OldData) values; answers success.
  virtual bool Execute(const Ref<IUpdateQuery>& query, const Variant& data,
                       const Variant& oldData) = 0;
};

class TSectorQueryParam;

//! What a record statement must still find: the row whose guarded columns are not distinct from
//! the values the record read (its row version, or, for rows without one, the read values of the
//! columns the statement writes), so a change that another connection committed in between is
//! never overwritten. A statement that finds no such row raises the guard's message (unless its
//! failure action hands over to an alternative query, which then carries the guard itself).
class TRowVersionGuard : public TBaseObject {
 public:
  QUILLON_CLASS(TRowVersionGuard, TBaseObject)
  //! A guarded column and the value the record read for it.
  struct TGuardedColumn {
    std::string Column;
    Ref<IQueryParam> Value;
  };
  //! `column` is checked against the identifier pattern when the statement is built.
  TRowVersionGuard(std::string column, Ref<IQueryParam> value, std::string staleMessage)
      : columns_{{std::move(column), std::move(value)}}, staleMessage_(std::move(staleMessage)) {}
  //! Several columns, each with its read value (none: the guard checks nothing but the key).
  TRowVersionGuard(std::vector<TGuardedColumn> columns, std::string staleMessage)
      : columns_(std::move(columns)), staleMessage_(std::move(staleMessage)) {}
  const std::vector<TGuardedColumn>& Columns() const { return columns_; }  //!< guarded columns
  const std::string& StaleMessage() const { return staleMessage_; }        //!< "another user…"

 private:
  std::vector<TGuardedColumn> columns_;
  std::string staleMessage_;
};

//! A stale record: another user changed or deleted it since it was read.
class ERowVersionError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(ERowVersionError)
};

//! The SQL text and parameters a processor built for a query (kept with the query).
struct TPreparedUpdate {
  std::string SQLText;                   //!< statement with "?" markers
  std::vector<Ref<IQueryParam>> Params;  //!< record parameters, nil where a fixed value binds
  std::vector<Variant> Fixed;            //!< the fixed values beside nil parameters
  //! The fields that receive the columns of the returning clause, in its order.
  std::vector<Ref<TSectorQueryParam>> Returned;
  //! The row-version guard the statement carries (nil: none).
  Ref<TRowVersionGuard> Guard;
};

//! An update query.
class IUpdateQuery : public virtual IObject, public virtual IConnectionPoints {
 public:
  QUILLON_INTERFACE_ID("{C3E81B24-9F7A-4D52-B6E0-1A4D8C2F5B14}");
  virtual int GetPriority() = 0;                                       //!< order among queries
  virtual void SetPriority(int value) = 0;                             //!< sets the priority
  virtual std::string GetDescription() = 0;                            //!< caption
  virtual void SetDescription(const std::string& value) = 0;           //!< sets the caption
  virtual Ref<IUpdateQueryProcessor> GetProcessor() = 0;               //!< the processor
  virtual void SetProcessor(const Ref<IUpdateQueryProcessor>& p) = 0;  //!< clears prepared data
  //! The prepared text and parameters (nil until the first run).
  virtual const TPreparedUpdate* GetProcessorData() = 0;
  //! Sets the prepared data (nil drops it, so that the next run builds the statement anew).
  virtual void SetProcessorData(std::unique_ptr<TPreparedUpdate> data) = 0;
  virtual uint8_t GetFailAction() = 0;                               //!< 0 ignore … 4 alternative
  virtual void SetFailAction(uint8_t value) = 0;                     //!< sets the failure action
  virtual int GetExpectedRows() = 0;                                 //!< rows to touch, -1 any
  virtual void SetExpectedRows(int value) = 0;                       //!< sets the expected rows
  virtual bool GetCheckCanExecute() = 0;                             //!< fire the veto event first
  virtual void SetCheckCanExecute(bool value) = 0;                   //!< sets that flag
  virtual Ref<IUpdateQuery> GetAlternativeQuery() = 0;               //!< run on failure action 4
  virtual void SetAlternativeQuery(const Ref<IUpdateQuery>& q) = 0;  //!< sets it
  //! Whether the query may run for the record (asks "МожноВыполнятьЗапрос" when checked).
  virtual bool CanExecute(const Variant& data, const Variant& oldData) = 0;
};

//! A query on one table.
class ITableRecordUpdateQuery : public virtual IUpdateQuery {
 public:
  virtual std::string GetTableName() = 0;                   //!< the table
  virtual void SetTableName(const std::string& value) = 0;  //!< sets the table
  //! The row-version guard of a modify or delete statement (nil: none).
  virtual Ref<TRowVersionGuard> GetRowVersionGuard() = 0;
  //! Sets the guard (drops the prepared statement).
  virtual void SetRowVersionGuard(const Ref<TRowVersionGuard>& guard) = 0;
  //! Columns an insert or modify statement hands back into the record it wrote (its returning
  //! clause): column name → the sector parameter of the field that receives the value.
  virtual Ref<IInterfaceMap> GetReturnedValues() = 0;
};

//! A query that writes column values.
class ITableRecordFieldsUpdateQuery : public virtual ITableRecordUpdateQuery {
 public:
  //! Column name → value (IQueryValue); insertion order is the column order.
  virtual Ref<IInterfaceMap> GetFieldValues() = 0;
};

//! Inserts one record.
class IInsertRecordQuery : public virtual ITableRecordFieldsUpdateQuery {
 public:
  QUILLON_INTERFACE_ID("{0E6B9D35-4C8A-4F13-A7D2-9B5E1F3C6A15}");
};

//! Changes the records a condition selects.
class IModifyRecordQuery : public virtual ITableRecordFieldsUpdateQuery {
 public:
  QUILLON_INTERFACE_ID("{7D2F4A46-1E9B-4C24-8B03-4C6F2A9D7B16}");
  virtual Ref<IDocCondition> GetCondition() = 0;                   //!< the "where"
  virtual void SetCondition(const Ref<IDocCondition>& value) = 0;  //!< sets it
};

//! Deletes the records a condition selects.
class IDeleteRecordQuery : public virtual ITableRecordUpdateQuery {
 public:
  QUILLON_INTERFACE_ID("{4B8A6C57-2F0D-4D35-9C14-5D7A3B0E8C17}");
  virtual Ref<IDocCondition> GetCondition() = 0;                   //!< the "where"
  virtual void SetCondition(const Ref<IDocCondition>& value) = 0;  //!< sets it
};

//! A query that must be alone in its collection but for the queries it admits: a save whose
//! collection holds another query refuses to write anything.
class IExclusiveUpdateQuery : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A6C3E1F2-7B58-4D09-9E4A-2F1B8C6D5E18}");
  //! Whether `other` may run in the same collection.
  virtual bool AdmitsBeside(const Ref<IUpdateQuery>& other) = 0;
};

//! Base of update queries.
class TUpdateQuery : public TEventedObject, public virtual IUpdateQuery {
 public:
  QUILLON_CLASS(TUpdateQuery, TEventedObject)
  int GetPriority() override { return priority_; }
  void SetPriority(int value) override { priority_ = value; }
  std::string GetDescription() override { return description_; }
  void SetDescription(const std::string& value) override { description_ = value; }
  Ref<IUpdateQueryProcessor> GetProcessor() override { return processor_; }
  void SetProcessor(const Ref<IUpdateQueryProcessor>& p) override;
  const TPreparedUpdate* GetProcessorData() override { return prepared_.get(); }
  void SetProcessorData(std::unique_ptr<TPreparedUpdate> data) override {
    prepared_ = std::move(data);
  }
  uint8_t GetFailAction() override { return failAction_; }
  void SetFailAction(uint8_t value) override { failAction_ = value; }
  int GetExpectedRows() override { return expectedRows_; }
  void SetExpectedRows(int value) override { expectedRows_ = value; }
  bool GetCheckCanExecute() override { return checkCanExecute_; }
  void SetCheckCanExecute(bool value) override { checkCanExecute_ = value; }
  Ref<IUpdateQuery> GetAlternativeQuery() override { return alternative_; }
  void SetAlternativeQuery(const Ref<IUpdateQuery>& q) override { alternative_ = q; }
  bool CanExecute(const Variant& data, const Variant& oldData) override;
  //! The inherited events, then "МожноВыполнятьЗапрос" and "ПослеВыполненияЗапроса".
  Ref<IList> EnumConnectionPoints() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  int priority_ = 0;
  std::string description_;
  uint8_t failAction_ = 0;
  Ref<IUpdateQueryProcessor> processor_;
  std::unique_ptr<TPreparedUpdate> prepared_;
  int expectedRows_ = -1;
  bool checkCanExecute_ = false;
  Ref<IUpdateQuery> alternative_;
};

//! A query on one table.
class TTableRecordUpdateQuery : public TUpdateQuery, public virtual ITableRecordUpdateQuery {
 public:
  QUILLON_CLASS(TTableRecordUpdateQuery, TUpdateQuery)
  explicit TTableRecordUpdateQuery(std::string tableName = {}) : tableName_(std::move(tableName)) {}
  std::string GetTableName() override { return tableName_; }
  void SetTableName(const std::string& value) override { tableName_ = value; }
  Ref<TRowVersionGuard> GetRowVersionGuard() override { return guard_; }
  void SetRowVersionGuard(const Ref<TRowVersionGuard>& guard) override {
    guard_ = guard;
    SetProcessorData(nullptr);
  }
  Ref<IInterfaceMap> GetReturnedValues() override { return returned_; }

 private:
  std::string tableName_;
  Ref<TRowVersionGuard> guard_;
  Ref<TInterfaceMap> returned_ = MakeRef<TInterfaceMap>();
};

//! A query on one table with column values.
class TTableRecordFieldsUpdateQuery : public TTableRecordUpdateQuery,
                                      public virtual ITableRecordFieldsUpdateQuery {
 public:
  QUILLON_CLASS(TTableRecordFieldsUpdateQuery, TTableRecordUpdateQuery)
  using TTableRecordUpdateQuery::TTableRecordUpdateQuery;
  Ref<IInterfaceMap> GetFieldValues() override { return fieldValues_; }

 private:
  Ref<TInterfaceMap> fieldValues_ = MakeRef<TInterfaceMap>();
};

//! Inserts one record.
class TInsertRecordQuery : public TTableRecordFieldsUpdateQuery, public virtual IInsertRecordQuery {
 public:
  QUILLON_CLASS(TInsertRecordQuery, TTableRecordFieldsUpdateQuery)
  using TTableRecordFieldsUpdateQuery::TTableRecordFieldsUpdateQuery;
};

//! Changes records selected by a condition.
class TModifyRecordQuery : public TTableRecordFieldsUpdateQuery, public virtual IModifyRecordQuery {
 public:
  QUILLON_CLASS(TModifyRecordQuery, TTableRecordFieldsUpdateQuery)
  using TTableRecordFieldsUpdateQuery::TTableRecordFieldsUpdateQuery;
  Ref<IDocCondition> GetCondition() override { return condition_; }
  void SetCondition(const Ref<IDocCondition>& value) override { condition_ = value; }

 private:
  Ref<IDocCondition> condition_;
};

//! Deletes records selected by a condition.
class TDeleteRecordQuery : public TTableRecordUpdateQuery, public virtual IDeleteRecordQuery {
 public:
  QUILLON_CLASS(TDeleteRecordQuery, TTableRecordUpdateQuery)
  using TTableRecordUpdateQuery::TTableRecordUpdateQuery;
  Ref<IDocCondition> GetCondition() override { return condition_; }
  void SetCondition(const Ref<IDocCondition>& value) override { condition_ = value; }

 private:
  Ref<IDocCondition> condition_;
};

//! A constant written into the SQL text: only numbers and NULL are accepted.
class TConstantQueryValue : public TBaseObject, public virtual IQueryValue {
 public:
  QUILLON_CLASS(TConstantQueryValue, TBaseObject)
  //! Raises EIllegalArgumentException for a text that is no number and not NULL.
  explicit TConstantQueryValue(std::string text);
  std::string ToString() override { return text_; }

 private:
  std::string text_;
};

//! Base of parameters: "?" in the text.
class TAbstractQueryParam : public TBaseObject, public virtual IQueryParam {
 public:
  QUILLON_CLASS(TAbstractQueryParam, TBaseObject)
  std::string ToString() override { return "?"; }
  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  bool GetUseOldValue() override { return useOldValue_; }
  void SetUseOldValue(bool value) override { useOldValue_ = value; }

 protected:
  std::string name_;
  bool useOldValue_ = false;
};

//! A fixed value bound as a parameter (the same for every record).
class TValueQueryParam : public TAbstractQueryParam {
 public:
  QUILLON_CLASS(TValueQueryParam, TAbstractQueryParam)
  //! A parameter of a name holding a value.
  TValueQueryParam(const std::string& name, Variant value);
  Variant GetValue(TRecordBuffer) override { return value_; }
  int GetDataType() override;
  std::string GetValueText(TRecordBuffer) override { return VarToStr(value_); }
  bool IsNull(TRecordBuffer) override { return value_.IsClear(); }

 private:
  Variant value_;
};

//! The value of a field of a data set in the record given.
class TSectorQueryParam : public TAbstractQueryParam {
 public:
  QUILLON_CLASS(TSectorQueryParam, TAbstractQueryParam)
  //! A parameter over a field (raises the data set's error for a missing field).
  TSectorQueryParam(TStaticSet& dataSet, bool useOldValue, const std::string& fieldName);
  Variant GetValue(TRecordBuffer record) override;
  int GetDataType() override { return dataType_; }
  std::string GetValueText(TRecordBuffer record) override;
  bool IsNull(TRecordBuffer record) override;
  //! The field's column.
  TSector* Sector() const;

 protected:
  WeakRef<TStaticSet> dataSet_;
  Ref<TField> field_;  // kept alive: a data set whose fields are rebuilt must not leave it dangling
  int dataType_;
};

//! As the sector parameter, but a null value is sent as 0.
class TNullableSectorQueryParam : public TSectorQueryParam {
 public:
  QUILLON_CLASS(TNullableSectorQueryParam, TSectorQueryParam)
  using TSectorQueryParam::TSectorQueryParam;
  Variant GetValue(TRecordBuffer record) override;
  bool IsNull(TRecordBuffer) override { return false; }
};

//! The value of a blob field (an empty blob is sent as null).
class TBlobSectorQueryParam : public TSectorQueryParam {
 public:
  QUILLON_CLASS(TBlobSectorQueryParam, TSectorQueryParam)
  //! Raises when the field is no blob field.
  TBlobSectorQueryParam(TStaticSet& dataSet, bool useOldValue, const std::string& fieldName);
  Variant GetValue(TRecordBuffer record) override;
  std::string GetValueText(TRecordBuffer) override { return {}; }
};

//! The text of a string field sent as a blob.
class TBlobStringSectorQueryParam : public TSectorQueryParam {
 public:
  QUILLON_CLASS(TBlobStringSectorQueryParam, TSectorQueryParam)
  //! Raises when the field is no string field.
  TBlobStringSectorQueryParam(TStaticSet& dataSet, bool useOldValue, const std::string& fieldName);
  Variant GetValue(TRecordBuffer record) override;
  int GetDataType() override { return ftBlob; }
};

//! Base of the SQL processors.
class TAbstractSQLQueryProcessor : public TBaseObject, public virtual IUpdateQueryProcessor {
 public:
  QUILLON_CLASS(TAbstractSQLQueryProcessor, TBaseObject)
  //! Raises EIllegalArgumentException("QM = nil") for a nil query manager.
  explicit TAbstractSQLQueryProcessor(TQueryManager* queryManager);
  bool Execute(const Ref<IUpdateQuery>& query, const Variant& data,
               const Variant& oldData) override;
  //! The statement and parameters of a query.
  virtual TPreparedUpdate BuildQuery(const Ref<IUpdateQuery>& query) = 0;
  //! The data-set update status the processor serves (0: a counting select).
  virtual int UpdateStatus() = 0;
  //! Whether the run reached what the query expects.
  virtual bool CheckResult(const Ref<IUpdateQuery>& query);
  //! The query manager.
  TQueryManager* QueryManager() const { return queryManager_.get(); }

 protected:
  //! The "where" text and its parameters, for the server of the query manager; with the
  //! query's row-version guard joined to it.
  void AppendCondition(const Ref<IDocCondition>& condition, TPreparedUpdate& prepared,
                       const Ref<IUpdateQuery>& query);
  //! The returning clause of the query's returned values (Firebird only).
  void AppendReturning(const Ref<IUpdateQuery>& query, TPreparedUpdate& prepared);

 private:
  Ref<TQueryManager> queryManager_;
};

//! Inserts.
class TInsertSQLQueryProcessor : public TAbstractSQLQueryProcessor {
 public:
  QUILLON_CLASS(TInsertSQLQueryProcessor, TAbstractSQLQueryProcessor)
  using TAbstractSQLQueryProcessor::TAbstractSQLQueryProcessor;
  TPreparedUpdate BuildQuery(const Ref<IUpdateQuery>& query) override;
  int UpdateStatus() override { return 2; }
};

//! Updates.
class TModifySQLQueryProcessor : public TAbstractSQLQueryProcessor {
 public:
  QUILLON_CLASS(TModifySQLQueryProcessor, TAbstractSQLQueryProcessor)
  using TAbstractSQLQueryProcessor::TAbstractSQLQueryProcessor;
  TPreparedUpdate BuildQuery(const Ref<IUpdateQuery>& query) override;
  int UpdateStatus() override { return 1; }
};

//! Deletes.
class TDeleteSQLQueryProcessor : public TAbstractSQLQueryProcessor {
 public:
  QUILLON_CLASS(TDeleteSQLQueryProcessor, TAbstractSQLQueryProcessor)
  using TAbstractSQLQueryProcessor::TAbstractSQLQueryProcessor;
  TPreparedUpdate BuildQuery(const Ref<IUpdateQuery>& query) override;
  int UpdateStatus() override { return 3; }
};

//! Counts whether a record exists (through the one-row table Single).
class TExistSQLQueryProcessor : public TAbstractSQLQueryProcessor {
 public:
  QUILLON_CLASS(TExistSQLQueryProcessor, TAbstractSQLQueryProcessor)
  using TAbstractSQLQueryProcessor::TAbstractSQLQueryProcessor;
  TPreparedUpdate BuildQuery(const Ref<IUpdateQuery>& query) override;
  int UpdateStatus() override { return 0; }
  //! The count "cnt" equals the expected rows.
  bool CheckResult(const Ref<IUpdateQuery>& query) override;
};

//! Counts the records a condition selects.
class TCountRecordsQueryProcessor : public TExistSQLQueryProcessor {
 public:
  QUILLON_CLASS(TCountRecordsQueryProcessor, TExistSQLQueryProcessor)
  using TExistSQLQueryProcessor::TExistSQLQueryProcessor;
  TPreparedUpdate BuildQuery(const Ref<IUpdateQuery>& query) override;
};

namespace Uqueryobjects {
//! The record buffer a record Variant carries (nullptr for Empty or Null).
TRecordBuffer RecordOf(const Variant& record);
//! A record Variant for a buffer.
Variant RecordVariant(TRecordBuffer record);
//! Moves the queries of Source into Target, which stays ordered by descending priority (equal
//! priorities in arrival order).
void InsertUpdateQueriesByPriority(std::vector<Ref<IUpdateQuery>>& source,
                                   std::vector<Ref<IUpdateQuery>>& target);
//! Runs the queries in order for one record while they succeed; answers the result.
bool ProcessUpdateQueries(const std::vector<Ref<IUpdateQuery>>& queries, const Variant& data,
                          const Variant& oldData);
//! Runs one query and applies its failure action.
bool ProcessUpdates(const Ref<IUpdateQuery>& query, const Variant& data, const Variant& oldData);
//! The query parameters among the operands of a condition, depth first in operand order.
std::vector<Ref<IQueryParam>> CollectConditionParams(const Ref<IDocCondition>& condition);
//! Hands the values of a statement's parameters to a query manager (after ResetParams): a query
//! parameter reads `record` (its old-value flag is not consulted), any other value is bound as
//! it is. Nothing is pasted into a text.
void BindQueryParams(TQueryManager& queryManager, TRecordBuffer record,
                     const std::vector<Variant>& params);
//! Every value of a parameter collection that is an object, in the order of its names.
std::vector<Ref<IInterface>> CollectParamObjects(const Ref<IParamValues>& params);
//! A parameter name cut to 30 characters: longer names end in "_" and a running suffix.
std::string ShortParamName(const std::string& name, int& counter);
}  // namespace Uqueryobjects
