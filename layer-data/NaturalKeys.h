// Natural keys of layer records. Every record keeps, in its system field "NaturalKey", the values
// of its layer's natural-key parts joined with ",": the key query (TCalculateNauralKeyQuery)
// computes that text into the record before the record's statements run, and a save refuses a
// record whose key another record of the layer already has (TRunCheckNaturalKeyQuery over the
// uniqueness query of BuildNaturalKeyUniquenessQuery).
//
// The uniqueness check cannot rely on a unique index (keys are unique only within restrictions,
// and amendment rows repeat keys), so two connections could both pass the check and both
// insert. The check therefore first takes the guard row of the layer and the key values in
// SaveGuards (Usaveguards): a second connection checking the same key waits on that row until the
// first's unit of work ends, and then sees what the first committed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layer-data/LayerSaveQueries.h"
#include "platform/events/InterfaceMap.h"
#include "platform/sql/QueryManager.h"

class ILayer;
class TEnumStore;

namespace Unaturalkeys {

//! Layer option: a modification recomputes the key whatever changed.
inline constexpr uint8_t kRecalcKeyOnEveryModify = 16;
//! Layer option: inserts and modifications get no key query (unless asked by "СоздатьЗапрос").
inline constexpr uint8_t kNoKeyQueryOnSave = 32;
//! Layer option: no uniqueness check of the key.
inline constexpr uint8_t kNoKeyUniquenessCheck = 64;

//! The query-collection name of the key query.
inline constexpr const char* kKeyQueryName = "УстановкаНатуральногоКлюча";

//! A key part as it stands in the key: wrapped in double quotes when it holds a blank or ",".
std::string QuoteKeyPart(const std::string& text);

//! Appends to `list` the names the current field of `fields` gives the natural key: nothing
//! unless the field is a key field (NaturalKey or aggregation type 3, 4); a reference gives its
//! linked fields of role 1 or 2; another field must have role 1 or 2 itself (else raises).
void CollectNaturalKeyFields(const Ref<ILayerDescription>& layer,
                             const Ref<ILayerFieldsDescription>& fields,
                             std::vector<std::string>& list);

//! The null test of a column, with "or Column = ''" for a string field.
Ref<IDocCondition> NullOrEmptyCondition(const std::string& column, bool isString);
//! (Column = value) or (Column is null and value = 0), the value a nullable parameter of a field.
Ref<IDocCondition> NullableEqualsCondition(TStaticSet& data, const std::string& fieldName,
                                           const std::string& column);

//! The uniqueness query of a layer's natural key and its three maps, keyed by field name.
struct TNaturalKeyUniquenessQuery {
  Ref<TModifyRecordQuery> Query;               //!< existence query, expected count 0
  Ref<TInterfaceMap> FieldNames;               //!< field → the parameter of its value
  Ref<TInterfaceMap> NullConstraints;          //!< field → its column is null (or empty)
  Ref<TInterfaceMap> EqualConstraints;         //!< field → its column equals the value
  std::vector<std::string> DisplayLabels;      //!< labels of FieldNames' entries, in order
  std::string Table;                           //!< the table the query reads
  std::map<std::string, std::string> Columns;  //!< field → its column (expression) in Table
  //! The layer whose rows of a layer-data table the query reads: the value of a "LayerRef =
  //! value" among the parts of its condition joined by "and"; 0 when none fixes it.
  int32_t ScopeLayerRef = 0;
  Ref<IQueryParam> ExcludedID;  //!< the record's own ID the query leaves out (modifications)
};

//! Builds the uniqueness query for the key fields `list`, restricted like the layer (its
//! restriction event, when `layerObject` is a layer), by budget, data version and update group;
//! `excludeRecord` leaves the record itself out (modifications).
TNaturalKeyUniquenessQuery BuildNaturalKeyUniquenessQuery(const Ref<ILayerSaveTarget>& layer,
                                                          const Ref<IInterface>& layerObject,
                                                          const std::vector<std::string>& list,
                                                          bool excludeRecord);

//! Hooks the uniqueness check to a main insert or modify query when the layer has key fields and
//! its options lack 64 (`list` from CollectNaturalKeyFields over every field), and lets the check
//! follow what the query writes into the layer's table (TRunCheckNaturalKeyQuery::Follow).
//! `readOnceKind` (2 or 4), when the save writes nothing into the layer's table (its records are
//! recorded elsewhere): the rows are read once for the records of that change kind alone
//! (TRunCheckNaturalKeyQuery::ReadRowsOnce).
void HookNaturalKeyCheck(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                         const Ref<IUpdateQuery>& query, const std::vector<std::string>& list,
                         bool excludeRecord, int readOnceKind = 0);

//! Lets the uniqueness checks of the layer's table that read its rows once follow the rows a
//! main delete query removes (a key freed by a deletion is taken again in the same save without
//! a query). Nothing when the layer checks no key.
void FollowNaturalKeyDeletes(const Ref<ILayerSaveTarget>& layer, const Ref<IInterface>& layerObject,
                             const Ref<IUpdateQuery>& query);

//! The number of records of a save from which the uniqueness check reads the layer's rows once
//! instead of a query a record (tests set it to compare both ways; 0 puts it back).
void SetReadOnceRecords(size_t records);
//! Whether the rows read once are only those holding the records' key texts and those without a
//! key text (true, the default), or every row of the layer (tests compare both ways).
void SetKeyedRead(bool keyed);

//! A layer's rows read once by its uniqueness checks in one transaction (NaturalKeys.cpp).
struct TKeyRows;

//! The names of the key fields of every field of a layer, in field order.
std::vector<std::string> CollectAllNaturalKeyFields(const Ref<ILayerDescription>& layer);

//! The key of a guard row: a hash of the key values, null and empty alike, trailing blanks cut.
std::string GuardKey(const std::vector<std::string>& values);

//! The reference-book layer of a reference field of a host layer; with `reset` the reference
//! book drops what it keeps and opens its layer again. Nil when the field has no reference book.
using THandbookLayerResolver =
    std::function<Ref<ILayer>(const Ref<ILayer>& host, const std::string& fieldName, bool reset)>;
//! Installs the resolver (the layer runtime, over its customizer's linked fields).
void SetHandbookLayerResolver(THandbookLayerResolver resolver);
//! The installed resolver (empty when none).
const THandbookLayerResolver& HandbookLayerResolver();

//! Tells the data set of a layer that defines a natural key that its records are all to be given
//! their "NaturalKey" (by a save or after a calculation), so records made without one get room
//! for it.
void ExpectKeys(const Ref<ILayerDescription>& description, TStaticSet& dataSet);

//! The index over the natural-key columns of a layer kept in its own table: the uniqueness query
//! of a record then reads the rows of its key alone instead of the whole table. Made on
//! `queryManager` (the layer's database, outside a transaction) unless an index of the table
//! already begins with those columns. Answers the name of the index made, empty when none was
//! needed: no key, the columns already indexed, a layer-data table (its rows are found through
//! the index on (LayerRef, NaturalKey)), a computed layer, a table of another database, or a key
//! column that is an expression of columns.
std::string MakeNaturalKeyIndex(TQueryManager& queryManager, const Ref<ILayerDescription>& layer);

//! Runs the key query of a layer for `record` as both current and previous data.
void CalculateRecordKey(const Ref<IUpdateQuery>& keyQuery, TRecordBuffer record);
//! The key query of a layer as the builder gives it for status 2 with "СоздатьЗапрос".
Ref<IUpdateQuery> CreateKeyQuery(const Ref<IInterface>& layer);

}  // namespace Unaturalkeys

//! A key part that appends its text straight to a key being built, without a text of its own.
class INaturalKeyPartText {
 public:
  //! Appends the part's text of `record` (nothing for a null value) to `key`.
  virtual void AppendKeyText(TRecordBuffer record, std::string& key) = 0;

 protected:
  ~INaturalKeyPartText() = default;
};

//! The key query of a layer: its parts, the values whose change makes it worth recomputing and
//! the field the key is written into.
class ICalculateNauralKeyQuery : public virtual IUpdateQuery {
 public:
  QUILLON_INTERFACE_ID("{6B1E2F0A-93C4-4D7B-8E25-1A6F3C9D0B41}");
  //! The parameters of the key parts, in key order.
  virtual std::vector<Ref<IQueryParam>>& GetParts() = 0;
  //! The parameters whose change makes the key worth recomputing (empty: always).
  virtual std::vector<Ref<IQueryParam>>& GetChecks() = 0;
  //! The field the key is written into.
  virtual Ref<TField> GetKeySector() = 0;
  //! Sets that field.
  virtual void SetKeySector(const Ref<TField>& field) = 0;
};

//! The key query.
class TCalculateNauralKeyQuery : public TUpdateQuery, public virtual ICalculateNauralKeyQuery {
 public:
  QUILLON_CLASS(TCalculateNauralKeyQuery, TUpdateQuery)
  std::vector<Ref<IQueryParam>>& GetParts() override { return parts_; }
  std::vector<Ref<IQueryParam>>& GetChecks() override { return checks_; }
  Ref<TField> GetKeySector() override { return key_; }
  void SetKeySector(const Ref<TField>& field) override { key_ = field; }
  //! The key text of a record: the parts' texts joined with ",".
  std::string KeyText(TRecordBuffer record);
  //! Puts the key text of a record into `key` (its former content is dropped).
  void BuildKeyText(TRecordBuffer record, std::string& key);
  //! Computes the key of a record into the key field; false when the key field is missing.
  bool WriteKey(TRecordBuffer record);
  //! Whether the key is worth recomputing between the previous and the current data.
  bool KeyChanged(TRecordBuffer current, TRecordBuffer previous);

 protected:
  void DoFinalize() override;

 private:
  //! Takes the appending form of the parts again when they were changed since.
  void PrepareParts();

  std::vector<Ref<IQueryParam>> parts_;
  std::vector<Ref<IQueryParam>> checks_;
  Ref<TField> key_;
  std::vector<Ref<IQueryParam>> prepared_;     // the parts as prepared, kept alive for writers_
  std::vector<INaturalKeyPartText*> writers_;  // their appending forms (nil: by their text)
  std::string scratch_;                        // the key being built, reused record after record
};

//! Writes the key into the record; never touches the database, always succeeds.
class TDoInsertRecordUpdateNaturalKeyLayerProcessor : public TBaseObject,
                                                      public virtual IUpdateQueryProcessor {
 public:
  QUILLON_CLASS(TDoInsertRecordUpdateNaturalKeyLayerProcessor, TBaseObject)
  //! A processor for the layer's table.
  explicit TDoInsertRecordUpdateNaturalKeyLayerProcessor(std::string tableName)
      : tableName_(std::move(tableName)) {}
  bool Execute(const Ref<IUpdateQuery>& query, const Variant& data,
               const Variant& oldData) override;
  //! The error of a layer whose data set lacks the key field.
  EBaseException MissingKeyField() const;

 private:
  std::string tableName_;
};

//! A key part of a plain field: its text, quoted.
class TSectorQueryParamWithQuote : public TSectorQueryParam, public INaturalKeyPartText {
 public:
  QUILLON_CLASS(TSectorQueryParamWithQuote, TSectorQueryParam)
  TSectorQueryParamWithQuote(TStaticSet& dataSet, const std::string& fieldName)
      : TSectorQueryParam(dataSet, false, fieldName) {}
  std::string GetValueText(TRecordBuffer record) override;
  void AppendKeyText(TRecordBuffer record, std::string& key) override;
};

//! A key part of an enumeration field: the quoted name of its value, or the number when the
//! enumeration lacks it.
class TEnumSectorQueryParam : public TSectorQueryParam, public INaturalKeyPartText {
 public:
  QUILLON_CLASS(TEnumSectorQueryParam, TSectorQueryParam)
  //! A part over `fieldName` with the values of enumeration `enumId` from `enums`.
  TEnumSectorQueryParam(TStaticSet& dataSet, const std::string& fieldName, TEnumStore& enums,
                        int32_t enumId);
  std::string GetValueText(TRecordBuffer record) override;
  void AppendKeyText(TRecordBuffer record, std::string& key) override;

 private:
  std::unordered_map<int64_t, std::string> names_;  // value → its name, already quoted
};

//! A key part of a reference field: the natural key of the reference-book record its linked
//! fields point at.
class TLinkedFieldQueryParam : public TSectorQueryParam, public INaturalKeyPartText {
 public:
  QUILLON_CLASS(TLinkedFieldQueryParam, TSectorQueryParam)
  //! A part over reference field `fieldName` of `host` (its linked fields of role 0–2 are the
  //! values looked up under their LinkedName).
  TLinkedFieldQueryParam(TStaticSet& dataSet, const std::string& fieldName,
                         const Ref<ILayerDescription>& description, const Ref<ILayer>& host);
  std::string GetValueText(TRecordBuffer record) override;
  void AppendKeyText(TRecordBuffer record, std::string& key) override;
  //! The key names, joined with ";".
  const std::string& KeyNames() const { return keyNames_; }

 private:
  //! The reference-book record's key for the values of `record`; nil when there is none.
  const std::string* Find(TRecordBuffer record);
  //! Indexes the reference-book layer's records by their key values.
  void Index(bool reset);

  std::string fieldName_;
  std::string keyNames_;
  std::vector<std::string> names_;
  std::vector<Ref<TField>> sectors_;
  WeakRef<ILayer> host_;
  Ref<ILayer> handbook_;
  // Records by the folded texts of their key values; by the number itself when the key is one
  // integer on both sides.
  std::unordered_map<std::string, std::string> index_;
  std::unordered_map<int64_t, std::string> integerIndex_;
  bool byInteger_ = false;
  std::string probe_;  // the looked-up text key, reused record after record
  size_t indexedCount_ = 0;
};

//! Builds the key query of a layer ("УстановкаНатуральногоКлюча").
class TCreateInsertQueryCreateNaturalKeyForLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateInsertQueryCreateNaturalKeyForLayer, TBaseObject)
  //! Requires "Слой", "Запросы" and "СтатусЗаписи"; reads "СоздатьЗапрос" by presence.
  void Perform(const Ref<IParamValues>& params) override;
};

//! Computes the keys of every stored record of a layer after a calculation filled it.
class TCalculateNaturalKeyOnPumpRecord : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCalculateNaturalKeyOnPumpRecord, TBaseObject)
  //! The registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ВычислитьНатуральныеКлючиЗаписейСлоя";
  //! Requires "Слой".
  void Perform(const Ref<IParamValues>& params) override;
};

//! Adds the key computation to a layer's calculation pipeline ("Описание").
class TSetCalculateNaturalKeyOnPumpRecord : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetCalculateNaturalKeyOnPumpRecord, TBaseObject)
  //! Requires "Описание" (a list of pipeline steps).
  void Perform(const Ref<IParamValues>& params) override;
};

//! Refuses a record whose natural key another record of the layer already has.
//!
//! A record is checked by the uniqueness query, after the guard row of its key was taken. A save
//! of many records reads the layer's rows of a layer-data table once instead, at its first
//! checked record: the guards of every record to check first, then the rows' IDs and key values,
//! of which only the rows holding one of the records' keys are kept (a record whose key changed
//! since is checked by its query). The rows are then kept as the save changes them: the main
//! insert, modify and delete queries of the layer tell what they wrote (Follow), so a key freed by
//! a deletion or a change is free and a key written by an earlier record taken, as a query would
//! find. A record whose key no other row holds needs no query; any other record (a duplicate, or a
//! key case-blind alike, whose exact answer is the server's) is checked by its query. The rows are
//! dropped, and every later record of the transaction checked by its query, as soon as anything
//! else wrote into the table (TQueryManager::WritesInto).
//!
//! Other connections: one that saves a key through this check waits on its guard row until this
//! transaction ends, or this save waits for it before reading, so two such saves never both
//! write one key, as with a query a record. A row written without the check (plain SQL) and
//! committed after the rows were read is looked for just before the commit: the rows are read
//! again as they were read (by the records' key texts when they were), and a row holding a key
//! they found free for a record refuses the save with that record's message (a query a record sees
//! such a row up to that record's query). A save that writes nothing into the table (ReadRowsOnce)
//! sees rows committed up to the read.
class TRunCheckNaturalKeyQuery : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckNaturalKeyQuery, TBaseObject)
  //! A check over the uniqueness query of a layer with the layer's description (its Name and
  //! ID name the layer) and its data set.
  TRunCheckNaturalKeyQuery(Unaturalkeys::TNaturalKeyUniquenessQuery query,
                           const Ref<ILayerDescription>& description, TStaticSet& dataSet);
  //! Reads "Данные".
  void Perform(const Ref<IParamValues>& params) override;
  //! The refusal text of a record.
  std::string ViolationMessage(TRecordBuffer record);
  //! For a save that writes nothing into the layer's table: the rows are read for the records of
  //! change kind `kind` (2 or 4) alone, from two such records on (else: records of kinds 2 and 4,
  //! from SetReadOnceRecords' number on).
  void ReadRowsOnce(int kind) { readOnceKind_ = kind; }
  //! The layer whose key query gives the records' key texts, for a read of only the rows of those
  //! texts (without it, or when a record has none, every row of the layer is read).
  void KeysOf(const Ref<ILayer>& layer) { layer_ = layer; }
  //! Follows a write of the layer's main query of change kind `kind` (2, 4; 8 for deletions)
  //! that touched `affected` rows for `record`, answering "ПослеВыполненияЗапроса"
  //! (`written` lists the fields a modification writes).
  void Follow(int kind, TRecordBuffer record, int64_t affected,
              const Ref<IInterfaceMap>& written = nullptr);

 private:
  //! The rows read in the open transaction, reading them at its first record; nil when the
  //! record is to be checked by its own query.
  Unaturalkeys::TKeyRows* RowsRead(TQueryManager& queryManager);
  //! The comparison key of a record's key values into `key`: texts the server could take as
  //! equal map to one key (trailing blanks cut, case folded, numbers in one form, null and
  //! empty alike); false when a value is of a kind the key cannot hold (a date, a fraction).
  bool ComparisonKey(TRecordBuffer record, std::string& key);
  //! The query manager the check's query runs on.
  TQueryManager& QueryManager();

  Unaturalkeys::TNaturalKeyUniquenessQuery query_;
  std::string layerName_;
  int32_t layerId_;
  WeakRef<TStaticSet> dataSet_;
  int readOnceKind_ = 0;
  std::string columns_;        // the key columns, joined: the rows read name them
  Ref<IQueryParam> id_;        // the record's ID, nil when its data set has none
  Ref<IQueryParam> layerRef_;  // the record's LayerRef, nil when its data set has none
  //! The key texts of `records` and of their text parts without trailing blanks (each once),
  //! and the beginnings of the texts of those parts with trailing blanks; false when there is no
  //! key query or a record has no key text.
  bool KeyTexts(const std::vector<TRecordBuffer>& records, std::vector<std::string>& texts,
                std::vector<std::string>& prefixes);
  WeakRef<ILayer> layer_;
  //! The transaction stamp of the last try to read the rows (one try a transaction).
  std::optional<uint64_t> triedIn_;
};
