// The save queries that tie detail layers to their headers: the check that a detail record's
// header still exists with the link values the record carries, the query of a header record
// whose processor carries the header's document system fields over to the detail records, and
// the aspect that switches on long strings for a layer that did not get them from its prototype.
//
// The layer runtime (above this library) knows where a detail's header record is and how the
// system fields reach the details: it installs the two hooks below at start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "layer-data/LayerSaveQueries.h"
#include "platform/core/Collections.h"

class ILayer;

namespace Udetailsavequeries {

//! Positions `header` on the record that owns `detail`; answers whether it found it.
using TDetailOwnerLocator =
    std::function<bool(const Ref<ILayer>& header, const Ref<ILayer>& detail)>;
//! Installs the locator (nil: the header's current record is taken as the owner).
void SetDetailOwnerLocator(TDetailOwnerLocator locator);
//! The installed locator (empty when none).
const TDetailOwnerLocator& DetailOwnerLocator();

//! The ID of the record of `header` that owns `detail`, without moving the header: 0 when that
//! record is new (not stored yet), nothing when `detail` is not a detail of `header`.
using TDetailOwnerIdReader =
    std::function<std::optional<int64_t>(const Ref<ILayer>& header, const Ref<ILayer>& detail)>;
//! Installs the reader (nil: the owner is found by the locator and its ID read).
void SetDetailOwnerIdReader(TDetailOwnerIdReader reader);
//! The installed reader (empty when none).
const TDetailOwnerIdReader& DetailOwnerIdReader();

//! Makes the processor of "ОбновлениеСистемныхПолейДет" for a layer object; `useCache` is true for
//! new header records (only details already open are touched).
using TSystemFieldsProcessorMaker =
    std::function<Ref<IUpdateQueryProcessor>(const Ref<IInterface>& layer, bool useCache)>;
//! Installs the maker (nil: headers build no system-field query).
void SetSystemFieldsProcessorMaker(TSystemFieldsProcessorMaker maker);
//! The installed maker (empty when none).
const TSystemFieldsProcessorMaker& SystemFieldsProcessorMaker();

//! The document system fields a header hands to its details, in order ("SenderID" only when
//! `data` has it).
std::vector<std::string> DocumentSystemFields(TStaticSet& data);

//! The message of a detail record whose header is gone or no longer matches.
std::string MissingHeaderMessage(const std::string& detailAlias);
//! Why a detail row is refused under a header row stored locked together with its details.
std::string LockedHeaderMessage(const std::string& detailAlias, const std::string& headerAlias,
                                int64_t headerId);

}  // namespace Udetailsavequeries

//! Refuses a detail record whose header record was deleted, or whose header no longer has the
//! link values the record carries. The existence query is built once, for the header record that
//! owns the detail, and run on the header's database. Every header above the detail (the
//! header's header and so on up) whose stored row is locked together with its details refuses
//! the record too; for a deleted detail record only that lock is asked.
class TRunCheckHasCaptionQuery : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckHasCaptionQuery, TBaseObject)
  //! Raises when the detail answers no header or the owning header record has no "ID" (for a
  //! deleted record: when the detail answers no header). `links` holds TDetailRefFieldInfo items.
  TRunCheckHasCaptionQuery(const Ref<ILayer>& detail, const Ref<IList>& links,
                           bool forDelete = false);
  //! Reads "Данные" and "СтарыеДанные"; raises the missing-header message, or the locked-header
  //! message naming the nearest header whose stored row is locked together with its details.
  void Perform(const Ref<IParamValues>& params) override;
  //! The header query (for tests and diagnostics; nil for a deleted record's check).
  const Ref<TModifyRecordQuery>& Query() const { return query_; }
  //! How many stored header rows are asked for their lock (for tests and diagnostics).
  size_t LockChecks() const { return lockChecks_.size(); }

 private:
  //! The lock question put to one stored header row.
  struct TLockCheck {
    //! Finds the row stored locked with its details.
    Ref<TModifyRecordQuery> Query;
    //! Where the row is kept.
    Ref<TQueryManager> QueryManager;
    int64_t Id = 0;
    std::string Alias;
    //! The row is locked till the unit of work ends before it is asked (the direct header's row
    //! of a written record is locked by the presence check already).
    bool LockRow = true;
  };
  //! Builds the question whether the header row `headerId` is there with the link values.
  void BuildPresenceCheck(const Ref<ILayer>& detail, const Ref<ILayer>& header, int64_t headerId,
                          const Ref<IList>& links);
  //! Adds the lock question of the stored row `id` of `header` when its layer has a lock field.
  void AddLockCheck(const Ref<ILayer>& header, int64_t id, bool lockRow);
  //! The header's record of the header row when that row is one this unit of work inserted and
  //! has not written since: the row holds what the record held when it was inserted. Nil
  //! otherwise (or when the record cannot be told).
  TRecordBuffer HeaderRecordAsInserted(TStaticSet& header);
  //! Whether such a row carries the link values of `record`: it is there as asked, without a
  //! select.
  bool HeaderAsInsertedMatches(TRecordBuffer record);
  //! Whether such a row was inserted with a lock status other than "locked with its details":
  //! nobody else can have locked it since, so it is not asked.
  bool HeaderInsertedUnlocked();

  Ref<TModifyRecordQuery> query_;
  //! The stored header rows asked for their lock, the nearest first.
  std::vector<TLockCheck> lockChecks_;
  int64_t headerId_ = 0;
  //! Where the header row is kept: it is locked there before the check.
  Ref<TQueryManager> headerQueryManager_;
  //! The header's records, and the one that owned the detail when the check was made: the
  //! header's cursor may stand elsewhere by the time a record of the detail is written.
  WeakRef<TStaticSet> headerData_;
  TRecordHandle headerRecord_ = 0;
  Ref<TInterfaceMap> fieldNames_;
  Ref<TInterfaceMap> nullConstraints_;
  Ref<TInterfaceMap> equalConstraints_;
  std::string alias_;
};

//! Hooks the header check to a detail's main insert, modify or delete query, and makes the query
//! ask its checks before every record: the check must run even when no other check of the query
//! asked for that.
class TCreateModifyQueryForDetailLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateModifyQueryForDetailLayer, TBaseObject)
  //! `links`: the detail's link description (TDetailRefFieldInfo items).
  explicit TCreateModifyQueryForDetailLayer(Ref<IList> links) : links_(std::move(links)) {}
  //! Requires "Слой" (the detail) and "Запросы".
  void Perform(const Ref<IParamValues>& params) override;

 private:
  Ref<IList> links_;
};

//! Puts "ОбновлениеСистемныхПолейДет" into a header's queries: a modify query over the header's
//! document system fields whose processor carries their changes over to the detail records.
class TCreateModifyQueryForDetailsLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateModifyQueryForDetailsLayer, TBaseObject)
  //! `isInsert` for the instance on the insert event.
  explicit TCreateModifyQueryForDetailsLayer(bool isInsert) : isInsert_(isInsert) {}
  //! Requires "Слой" and "Запросы".
  void Perform(const Ref<IParamValues>& params) override;
  //! The query name in "Запросы".
  static constexpr const char* QueryName = "ОбновлениеСистемныхПолейДет";

 private:
  bool isInsert_;
};

//! Switches on the writing of long strings over several columns for a layer without composite
//! fields (a layer with them got the writer with its prototype).
class TConnectLongFieldsAspect : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectLongFieldsAspect, TBaseObject)
  //! The registered name.
  static constexpr const char* RegisteredName = "Платформа.Слои.ВключитьПоддержкуДлинныхПолей";
  //! Requires "Слой".
  void Perform(const Ref<IParamValues>& params) override;
};
