// TStaticSet: the in-memory data set that holds every layer's rows, descriptions and caches.
//
// Records live in a TRelation (stable buffers, layout order = current index order). The view is
// the subsequence of the layout that is visible: update status within the update-record types,
// inside the range, and accepted by the filter text and the record-filter callback while
// Filtered is on. The cursor is a position in the view.
//
// Filling a set quickly (query managers, pumps):
//   set->CreateField("ID", ftInteger); set->CreateField("NAME", ftString, 60);  // while closed
//   set->Open();                                   // opens empty (or through the loader)
//   TRecordBuffer r = set->AppendRecordRaw();      // no events, status unmodified
//   set->Relation().GetSector(0)->SetBufInteger(r, 5);
//   set->Relation().GetSector(1)->SetBufString(r, "name");
//   set->EndAppendRaw();                           // brings the view up to date, cursor to first
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Interface.h"
#include "platform/core/NameIndex.h"
#include "platform/core/Variant.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"

class TStaticSet;
namespace Parsers {
class TCompiledFilter;
}

//! States of a data set.
enum TDataSetState : uint8_t {
  dsInactive = 0,
  dsBrowse = 1,
  dsEdit = 2,
  dsInsert = 3,
  dsSetKey = 4,
  dsCalcFields = 5,
  dsFilter = 6,
};

//! Options of Locate.
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
//! Set of TLocateOption bits.
using TLocateOptions = uint8_t;

//! Bits of the update-record types (which update statuses are visible).
enum TUpdateRecordType : uint8_t {
  rtModified = 1,
  rtInserted = 2,
  rtDeleted = 4,
  rtUnmodified = 8,
};

//! Failure of a data-set operation (messages as the system gives them).
class EDataSetError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EDataSetError)
};

//! Handler of the record filter: (callback, data) pair; Accept starts true.
struct TFilterRecordEvent {
  using TProc = void (*)(void* data, TStaticSet& dataSet, bool& accept);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TFilterRecordEvent&, const TFilterRecordEvent&) = default;
};

//! Handler of a data-set notification (after scroll, new record, ...).
struct TDataSetNotifyEvent {
  using TProc = void (*)(void* data, TStaticSet& dataSet);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TDataSetNotifyEvent&, const TDataSetNotifyEvent&) = default;
};

//! Handler of record-operation notifications and of data events: (callback, data) pair.
//! Operation codes: 0 cancel, 1 data loaded, 2 close, 3 insert, 4 edit, 5 delete, 6 clear,
//! 7 post, 8 navigation, 11 cancel updates, 13 filter change, 14 range change, 16 revert record.
//! Data-event codes: 2 data set changed, 5 record about to be stored, 7 edit or insert ended,
//! 9 field list changed.
struct TOperationEvent {
  using TProc = void (*)(void* data, TStaticSet& dataSet, int code);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TOperationEvent&, const TOperationEvent&) = default;
};

//! Kinds of events that DisableEvents holds back (one counter per kind).
enum TEventKind : int {
  evOperations = 1,   //!< BeforeOperation / AfterOperation
  evAfterScroll = 2,  //!< the after-scroll hook
  evRecordHooks = 3,  //!< the new-record hook
  evDataEvents = 4,   //!< data events
  evFieldEvents = 5,  //!< OnValidate / OnChange of fields
};

//! Per-record pump hook: (data set, record handle, index among the operation's source rows,
//! their count) → false drops the record. The record is current inside the hook and field
//! writes go straight into it, without events or change marking.
struct TPumpRecordEvent {
  using TProc = bool (*)(void* data, TStaticSet& dataSet, TRecordHandle record, int index,
                         int count);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TPumpRecordEvent&, const TPumpRecordEvent&) = default;
};

//! Hook of a load that shows its rows as they arrive: (data set, rows read so far) → false asks
//! the load to stop and keep what it read.
struct TLoadProgressEvent {
  using TProc = bool (*)(void* data, TStaticSet& dataSet, int rows);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TLoadProgressEvent&, const TLoadProgressEvent&) = default;
};

//! Something that fills a data set from its SQL script (a query manager). The set calls it on
//! Open with its script and parameters; the loader defines fields when the set has none
//! (CreateField), then appends rows with AppendRecordRaw and sector writes.
class IDataSetLoader : public virtual IInterface {
 public:
  //! Fills an opened, empty data set from the script with the parameters.
  virtual void LoadDataSet(TStaticSet& dataSet, const std::string& script,
                           const std::map<std::string, Variant>& params) = 0;
};

//! Something that writes a set's pending changes to a database (a query manager). ApplyUpdates
//! hands it every change-log entry in log order; it runs the statements of the script's write
//! section for the entry's kind, with parameters from the set and the record.
class IDataSetUpdater : public virtual IInterface {
 public:
  //! Whether the script has statements that write changes (write sections).
  virtual bool HasWriteStatements(const std::string& script) = 0;
  //! Writes one change: kind 2 inserted, 4 modified, 8 deleted; `record` holds the new values,
  //! `old` the old image. Raises when a statement fails.
  virtual void ApplyChange(TStaticSet& dataSet, const std::string& script,
                           const std::map<std::string, Variant>& params, int kind,
                           TRecordBuffer record, TRecordBuffer old) = 0;
  //! Opens the unit of work that every change of one ApplyUpdates is written in.
  virtual void BeginApply() {}
  //! Closes it: with `written` the unit keeps what it wrote, otherwise (a change failed) all of
  //! it is undone. Never throws without `written`.
  virtual void EndApply(bool written) { (void)written; }
};

//! Handler asked before each write statement of ApplyUpdates: (data set, section name,
//! statement index, var run); clearing `run` skips the statement.
struct TProcessSectionEvent {
  using TProc = void (*)(void* data, TStaticSet& dataSet, const std::string& section,
                         int statementIndex, bool& run);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TProcessSectionEvent&, const TProcessSectionEvent&) = default;
};

//! Handler asked for a parameter of the set's script that SetParam does not hold: (data set,
//! name, text, kind, resolved). Kinds: 0 "@Name", 1 "~Name", 3 a "[$Name …]" block. `resolved`
//! starts false; setting it supplies `text` as the value (a block then keeps its text).
struct TGetSQLParameterEvent {
  using TProc = void (*)(void* data, TStaticSet& dataSet, const std::string& name,
                         std::string& text, int kind, bool& resolved);
  TProc Code = nullptr;  //!< the callback
  void* Data = nullptr;  //!< its data pointer
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TGetSQLParameterEvent&, const TGetSQLParameterEvent&) = default;
};

//! A view attached to a data set (grid, data source, navigator): told of the set's data events
//! unless controls are disabled or an update bracket is open.
class IDataLink : public virtual IInterface {
 public:
  //! A data event: 2 data set changed, 5 record about to be stored, 7 edit or insert ended,
  //! 9 field list changed, 11 rows of a load in progress arrived at the end (views only).
  virtual void DataSetEvent(TStaticSet& dataSet, int code) = 0;
  //! The set is being destroyed; the link is detached already.
  virtual void DataSetDestroying(TStaticSet&) {}
  //! The set's state changed (opened, closed, into or out of edit or insert).
  virtual void DataSetStateChanged(TStaticSet&) {}
};

class TRecordReadScope;

//! The in-memory data set.
class TStaticSet : public TInterfacedObject {
 public:
  //! A closed set without fields; owner is not kept alive.
  explicit TStaticSet(IInterface* owner = nullptr);
  ~TStaticSet() override;

  //! Name used in messages.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  //! Free integer for callers (not owned).
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t t) { tag_ = t; }

  // --- Field definitions -------------------------------------------------------------------
  //! Adds a field of the default class for the data type (closed set only).
  TField* CreateField(const std::string& name, TFieldType type, int size = 0);
  //! Adds a field object (closed set only); the set takes a counted reference.
  TField* AddField(const Ref<TField>& field);
  //! Adds a field to an open set without copying its records (a closed set takes it as
  //! AddField does): each record holds it null, keeping its buffer and values. Answers false,
  //! adding nothing, when the open set cannot take it so: while a record is edited or changes
  //! wait to be saved, or when its records have no room left for one more column (a layout of a
  //! multiple of 8 fields, or a field added so before); the caller then closes the set.
  bool AddFieldInPlace(const Ref<TField>& field);
  //! Room for `count` fields in all, made at once: a set given its fields one by one (a layer's
  //! described fields) then neither grows its list nor indexes its names anew step by step.
  void ReserveFields(size_t count);
  //! Removes every field definition (closed set only).
  void ClearFields();
  //! Takes a field out of the definitions (closed set only) and hands it back, so that it can
  //! be added again later with AddField.
  Ref<TField> DetachField(std::string_view name);
  //! Field by name (case-insensitive); raises "Поле "<name>" не найдено".
  TField* FieldByName(std::string_view name) const;
  //! Field by name, or nullptr.
  TField* FindField(std::string_view name) const;
  //! The text of a field of the current record; empty when the set has no such field or it is
  //! null.
  std::string FieldText(std::string_view name) const;
  //! Field by position.
  TField* Fields(int index) const;
  //! Number of fields.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  //! The record layout (columns are bound while the set is open).
  TRelation& Relation() { return relation_; }
  const TRelation& Relation() const { return relation_; }

  // --- Open, close, state --------------------------------------------------------------------
  //! Script run by Open through the loader.
  const std::string& GetSQLScript() const;
  void SetSQL(std::string script);
  //! Sets a script that is kept elsewhere too, sharing it: the select of a layer is the same for
  //! every detail layer opened from one description.
  void ShareSQL(std::shared_ptr<const std::string> script) { sql_ = std::move(script); }
  //! Sets a parameter of the script's macros (names without regard to case); other values may
  //! be kept here too and read back. The value is bound, never spliced into the text.
  void SetParam(const std::string& name, const Variant& value);
  //! How the loader puts a parameter into the text: bound (the default), as SQL text the system
  //! wrote itself (spliced, its own macros expanded with the same parameters), or as an
  //! identifier (checked against the identifier pattern, then spliced).
  enum TParamKind : int { pkValue = 0, pkSqlText = 1, pkIdentifier = 2 };
  //! Sets a parameter of SQL text the system wrote (never text a user typed).
  void SetParamSQL(const std::string& name, const std::string& text);
  //! Sets a table, column or generator name; the loader refuses one that is no identifier.
  void SetParamIdent(const std::string& name, const std::string& identifier);
  //! The kind of a parameter (pkValue for one not set).
  TParamKind ParamKind(const std::string& name) const;
  //! A parameter's value (Empty when not set).
  Variant GetParam(const std::string& name) const;
  //! Removes every parameter.
  void ClearParams() {
    params_.clear();
    paramKinds_.clear();
  }
  //! Every parameter, as the loader receives them.
  const std::map<std::string, Variant>& Params() const { return params_; }
  //! The loader (query manager) used by Open; anything not offering IDataSetLoader is kept but
  //! not called.
  void SetQueryManager(const Ref<IInterface>& manager) { queryManager_ = manager; }
  const Ref<IInterface>& QueryManager() const { return queryManager_; }
  //! Opens: when a script and a loader are set, the loader fills the set first (it may define
  //! fields, must call OpenEmpty, then appends rows); then the index, filter and view apply.
  void Open();
  //! Binds the columns and enters browse state with no records (for loaders).
  void OpenEmpty();
  //! Closes, dropping every record.
  void Close();
  //! Close and open again.
  void Reopen();
  //! Removes every visible record (their pending changes go too); the set stays open.
  void Clear();
  //! Removes every record the view hides.
  void ClearHide();
  bool Active() const { return state_ != dsInactive; }
  TDataSetState State() const { return state_; }

  // --- Loading -------------------------------------------------------------------------------
  //! Appends an all-null record at the end of the layout without events; call EndAppendRaw
  //! after a batch so the view and cursor follow.
  TRecordBuffer AppendRecordRaw(TUpdateStatus status = usUnmodified);
  //! Brings the view up to date after raw appends; the cursor goes to the first record when it
  //! had none.
  void EndAppendRaw();
  //! Ends a load of the records appended raw since the layout held `from` records, as a merge
  //! into the set ends: the pump hook runs on each in order (its index and the load's count; a
  //! record it refuses leaves), the view follows with the cursor on the first record, and the
  //! load is announced (data event 2).
  void EndLoad(size_t from);
  //! Appends a copy of every visible record of the source, in its order, at the end of the
  //! layout: fields matched by name without regard to case, the others null; status as given
  //! (inserted records are logged with cached updates on); no new-record hook, no defaults, no
  //! field events.
  void PumpData(TStaticSet& source, TUpdateStatus status = usUnmodified);
  //! As PumpData with a mapping "Dest=Src" joined by ","; the item "*=-" ends the list and
  //! leaves every other field uncopied, else unnamed same-named fields are copied too; count -1
  //! copies every visible row, else the first count.
  void PumpMappedData(TStaticSet& source, const std::string& mapping, int count = -1,
                      TUpdateStatus status = usUnmodified);
  //! Replaces the field definitions by copies of the source's (all, or the names joined by ";"
  //! or ","): class, data type, size, display attributes, formats, masks; handlers are not
  //! copied. The set ends closed.
  void AssignFields(const TStaticSet& source, const std::string& fieldList = {});
  //! A full copy: the source's fields, then its visible records, unmodified.
  void Assign(TStaticSet& source);
  //! Merges the visible rows of the source by a specification: items joined by ";" —
  //! "keys=A,B" ("*": every row new; empty: one group), "insert=", "update=", "default="
  //! (true/false/1/0), "Dest=expr" over the source row with aggregates sum, min, max, avg,
  //! count, COUNT(*), mul, list and "dest.F" names, "$UpdateStatus=n". Groups of equal keys
  //! update every visible destination row with that key or append one row; no events but one
  //! data event at the end; the layout is not re-sorted.
  void GroupData(TStaticSet& source, const std::string& spec);
  //! GroupData over the given records of the source (in their order) instead of its visible
  //! ones: records the source answered (RecordsInRange, AllRecords) and still holds.
  void GroupData(TStaticSet& source, const std::vector<TRecordBuffer>& rows,
                 const std::string& spec);
  //! GroupData that updates only the visible records of this set that `target` lets through
  //! (asked once a record, in view order, after a pending edit is posted); rows appended and the
  //! view afterwards are as with GroupData.
  void GroupDataWhere(const std::function<bool(TRecordBuffer)>& target, TStaticSet& source,
                      const std::string& spec);
  //! GroupData that updates only `targets`, visible records of this set in view order (those
  //! whose keys may match, found by the caller's own index), instead of looking at every visible
  //! record: a merge repeated over a large set costs its source and its matches, not the set.
  void GroupDataInto(const std::vector<TRecordBuffer>& targets, TStaticSet& source,
                     const std::string& spec);
  //! Applies the assignments of a specification to every visible row of this set.
  void GroupData(const std::string& spec);

  // --- Cursor ----------------------------------------------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  //! Moves by a number of visible records; answers the distance moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  //! Whether no record is visible.
  bool IsEmpty() const { return view().empty() && state_ != dsInsert; }
  //! Number of visible records.
  int RecordCount() const { return static_cast<int>(view().size()); }
  //! The visible record at a 0-based position, nullptr outside the view (the cursor stays).
  TRecordBuffer VisibleRecord(int index) const {
    return index >= 0 && index < RecordCount() ? view()[static_cast<size_t>(index)] : nullptr;
  }
  //! 1-based position of the current record among visible records (0 when none).
  int RecNo() const;
  void SetRecNo(int recNo);
  //! Buffer of the current record (nullptr when none); during an insert, the new record.
  TRecordBuffer ActiveBuffer() const {
    if (testing_) return testing_;
    if (state_ == dsInsert) return editBuffer_;
    return CurrentRecord();
  }
  //! Buffer of the current record in the view (nullptr when none).
  TRecordBuffer CurrentRecord() const {
    const auto& v = view();
    if (cursor_ < 0 || cursor_ >= static_cast<int>(v.size())) return nullptr;
    return v[cursor_];
  }
  //! Update status of the current record.
  TUpdateStatus UpdateStatus() const;
  //! Old-values image of the current record (nullptr when it has none).
  TRecordBuffer OldBuffer() const;
  //! While a record is edited: the copy of its values from before the edit (else nullptr).
  TRecordBuffer EditBackup() const { return state_ == dsEdit ? editBuffer_ : nullptr; }
  //! Whether the current record is the one the last post stored, with no edit, insert, delete,
  //! revert or commit since; `before` is then its values from before that post (nullptr when
  //! that post made the record). What follows the record's values after each post (a total)
  //! moves by this post's change, where the old-values image holds all changes since the commit.
  bool PostedBefore(TRecordBuffer& before) const;

  // --- Bookmarks -------------------------------------------------------------------------------
  //! Handle of the current record (0 when none).
  TRecordHandle GetBookmark() const;
  //! Whether the record is still held and visible.
  bool BookmarkValid(TRecordHandle bookmark) const;
  //! Makes the record current; raises when the bookmark is not valid.
  void GotoBookmark(TRecordHandle bookmark);
  //! Bookmarks are plain handles; kept for symmetry with callers that free them.
  void FreeBookmark(TRecordHandle) {}
  //! Makes a record buffer of this set current; false when it is not visible.
  bool GotoRecord(TRecordBuffer buf);

  // --- Editing -------------------------------------------------------------------------------
  //! Starts a new record at the end of the layout.
  void Append();
  //! Starts a new record (placed like Append: order is restored by CheckDataOrder).
  void Insert();
  //! Starts editing the current record.
  void Edit();
  //! Stores the new or edited record.
  void Post();
  //! Drops the new record or undoes the edits of the current one.
  void Cancel();
  //! Deletes the current record: with cached updates it is marked deleted (an inserted one
  //! vanishes); without, it leaves the set at once. The cursor goes to the next visible record
  //! (the previous one at the end) when the record leaves the view.
  void Delete();
  //! Whether a field was written during the current edit or insert.
  bool Modified() const { return modified_; }
  //! Whether records are marked and logged instead of being changed at once.
  bool CachedUpdates() const { return cachedUpdates_; }
  void SetCachedUpdates(bool v) { cachedUpdates_ = v; }

  // --- Cached updates ------------------------------------------------------------------------
  //! Whether the change log holds entries.
  bool UpdatesPending() const { return !log_.empty(); }
  //! Number of change-log entries, in the order of their first change since the last commit.
  int ChangeCount() const { return static_cast<int>(log_.size()); }
  //! Record of a change-log entry.
  TRecordBuffer ChangeRecord(int index) const;
  //! Kind of a change-log entry: 2 inserted, 4 modified, 8 deleted.
  int ChangeKind(int index) const;
  //! Old-values image of a record (nullptr when it has no pending change); writable.
  TRecordBuffer OldImageOf(TRecordBuffer record) const;
  //! Update status of any record of the set.
  TUpdateStatus UpdateStatusOf(TRecordBuffer record) const;
  //! Sets the update status of the current record, as the transition table says.
  void SetUpdateStatus(TUpdateStatus status);
  //! Marks a record of the set modified, as SetUpdateStatus does for the current one, without
  //! moving the cursor: its old image keeps the values it holds now. An inserted or modified
  //! record stays as it is; a record the set does not hold is refused (EDataSetError).
  void MarkRecordModified(TRecordBuffer record);
  //! Undoes the pending change of the current record.
  void RevertRecord();
  //! Undoes every pending change.
  void CancelUpdates();
  //! Accepts every pending change: deleted records leave, the rest become unmodified.
  void CommitUpdates();
  //! Every record the set holds, in layout order: also those the view hides (deleted ones,
  //! filtered out, out of range).
  std::vector<TRecordBuffer> AllRecords();
  //! The records, in the order of the view, that the range and the visible update kinds let
  //! through and `accept` takes (none: every one); the filter text and the record-filter handler
  //! are left aside and the view does not change.
  std::vector<TRecordBuffer> RecordsInRange(const std::function<bool(TRecordBuffer)>& accept = {});
  //! Whether a record passes the filter text (`text`) and the record-filter handler (`handler`)
  //! as they are set, whether or not filtering is on (may raise).
  bool AcceptedByFilter(TRecordBuffer record, bool text, bool handler);
  //! Whether a record-filter handler is set.
  bool HasRecordFilter() const { return static_cast<bool>(onFilterRecord_); }
  //! Takes records of the source (any it holds: also hidden or deleted ones, each at most once)
  //! with their pending changes: a copy of each is appended at the end of the layout, in the
  //! order given, with the record's update status and a copy of its old image; their change-log
  //! entries follow those of this set, in the source's log order. Values are copied as they are
  //! (no pump hook, no calculated fields, no field events); columns are matched by name, the
  //! others stay null. With `move` the records then leave the source with their change-log
  //! entries, nothing logged there. Both sets get one data event 2; the cursor stays on its
  //! record (on the first when it had none). Answers the copies, in the order given. A record
  //! the source does not hold is refused before anything changes.
  std::vector<TRecordBuffer> TakeRecords(TStaticSet& source,
                                         const std::vector<TRecordBuffer>& records, bool move);

  //! Writes the pending changes through the query manager when it offers IDataSetUpdater and
  //! the script has write statements (else nothing is written), between operation codes 10;
  //! with `commit` the changes are then committed. A failing write raises and keeps the log.
  void ApplyUpdates(bool commit);
  //! Asked by the updater before each write statement.
  TProcessSectionEvent OnProcessSection;
  //! Asked by the loader and the updater for every script parameter SetParam does not hold.
  TGetSQLParameterEvent OnGetSQLParameter;
  //! Inside ApplyUpdates, the record whose change is being written (its new values), so that a
  //! process-section handler can read it; nullptr otherwise.
  TRecordBuffer ApplyingRecord() const { return applying_.Record; }
  //! Inside ApplyUpdates, the old image of that record; nullptr otherwise.
  TRecordBuffer ApplyingOldRecord() const { return applying_.Old; }

  // --- Views ---------------------------------------------------------------------------------
  //! Saves the view (filter text, Filtered, record-filter handler, range, update-record types).
  void PushView();
  //! Restores the last saved view; raises when none is saved. A saved range is restored only
  //! against the index it was set on; under another index it is dropped, as changing the index
  //! drops a range.
  void PopView();
  //! Resets parts of the view: 0x01 index (the natural order comes back; a range goes with it),
  //! 0x02 filter, 0x04 record-filter handler, 0x08 range, 0x10 all update kinds visible.
  void ResetView(uint32_t flags);
  //! Static-set options (0x20: Post refuses null required fields).
  uint32_t Options() const { return options_; }
  void SetOptions(uint32_t o) { options_ = o; }
  //! Data-set read-only flag: Insert, Edit and Delete raise.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }

  // --- Indexes, keys, ranges -----------------------------------------------------------------
  //! Sets the index ("A;-B": ";" joins, "-" descends; empty = load order); sorts at once.
  void SetIndexFieldNames(const std::string& names);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  //! Where nulls sort: 0 last (default), 1 first.
  void SetNullOrder(int order);
  int NullOrder() const { return nullOrder_; }
  //! Re-sorts by the current index; the current record stays current.
  void CheckDataOrder();
  //! Whether the layout may be out of index order (edits of key values, appends, or writes to
  //! key columns since the last sort).
  bool OrderDirty() const;
  //! The place of a record in the layout (-1 when it is not there): a binary search while the
  //! layout is in index order, else a walk.
  int LayoutPosition(TRecordBuffer record) const;
  //! Exact search on the first N index fields; the first match becomes current.
  bool FindKey(std::initializer_list<Variant> values);
  bool FindKey(const std::vector<Variant>& values);
  //! Narrows the view to records whose first N index fields equal the values.
  void SetScope(const std::vector<Variant>& values);
  //! Inclusive range on the first N index fields.
  void SetRange(const std::vector<Variant>& low, const std::vector<Variant>& high);
  //! Removes the range; the current record stays current.
  void CancelRange();
  //! Whether a range is in force.
  bool HasRange() const { return rangeActive_; }
  //! Searches visible records in layout order (fields joined by ";"; one value or an array).
  bool Locate(const std::string& fields, const Variant& values, TLocateOptions options = 0);
  //! The key-field text naming a record key.
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(std::string k) { keyFields_ = std::move(k); }
  //! Whether text comparisons are case-sensitive (default: off).
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);
  //! Value comparison hook consulted for comparisons of column values.
  void SetCompareValues(TCompareValuesHook hook);
  //! Orders an integer field by the place of its value in `order` instead of by the value, as
  //! an index field (sorts, key searches, ranges): a column that shows names for stored numbers
  //! sorts by the names. Values not in the list come after those in it, by value. An empty list
  //! gives the field its value order back. An index on the field is sorted again at once.
  void SetValueOrder(const std::string& field, const std::vector<int64_t>& order);

  // --- Filters -------------------------------------------------------------------------------
  //! Filter text; a text the parser rejects raises and leaves the view as it was.
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool on);
  //! Record-filter callback; applies while Filtered is on.
  TFilterRecordEvent OnFilterRecord() const { return onFilterRecord_; }
  void SetOnFilterRecord(TFilterRecordEvent e);
  //! Whether the update-record types let a status be seen.
  uint8_t GetUpdateRecordTypes() const { return updateRecordTypes_; }
  void SetUpdateRecordTypes(uint8_t types);
  //! Re-evaluates the view (after raw writes that may change visibility).
  void Refilter();
  //! Re-evaluates the visibility of the layout records [from, to) only (after raw writes to
  //! them alone); the rest of the view stays as it is. Without an index in order, as Refilter.
  void RefilterRange(int from, int to);

  // --- Notifications -------------------------------------------------------------------------
  TDataSetNotifyEvent AfterScroll;  //!< after the cursor moves
  TDataSetNotifyEvent OnNewRecord;  //!< after a new record gets its defaults
  TPumpRecordEvent OnPumpRecord;    //!< for every record a load, pump or merge writes
  //! Asked every few rows by a load that can show its rows before its end (a layer's plain
  //! select), after those rows are visible; answering false stops the load with what it read.
  //! A load does so only while the set has no pump hook and no calculated fields: rows shown
  //! early must be the rows the end of the load keeps.
  TLoadProgressEvent OnLoadProgress;
  //! Makes the records appended raw so far visible while a load goes on and tells the views
  //! (data event 11); the order of an index, the pump hook and the load's event wait for
  //! EndLoad.
  void ShowArrived();
  //! Whether the last load stopped before its end (its progress hook asked it to): the set
  //! holds the rows read until then. Close clears it.
  bool Partial() const { return partial_; }
  void SetPartial(bool partial) { partial_ = partial; }
  //! Fills calculated fields: for a record after it is loaded, pumped or posted, and when it
  //! becomes current; the record is current inside and writes go straight into it.
  TDataSetNotifyEvent OnCalcFields;
  //! Runs the pump hook (then the calculated fields) for a record just written by a bulk
  //! operation; false when the hook dropped the record, which then has left the set. Open runs
  //! it for every record its loader appended.
  bool PumpRecord(TRecordBuffer record, int index, int count);
  TOperationEvent BeforeOperation;  //!< before a record operation; raising refuses it
  TOperationEvent AfterOperation;   //!< after a record operation
  //! The hooks that handles put into the single-slot hooks above and into the record filter
  //! (platform/dataset/Hooks.h).
  THookChains& HookChains() { return hookChains_; }
  //! Installs a data-event hook (several may be installed).
  void AddDataEventHook(TOperationEvent hook);
  //! Removes a data-event hook.
  void RemoveDataEventHook(TOperationEvent hook);
  //! Holds back the events of the kinds given (counted per kind).
  void DisableEvents(std::initializer_list<int> kinds);
  //! Releases the events of the kinds given.
  void EnableEvents(std::initializer_list<int> kinds);
  //! Whether events of a kind are let through.
  //! A number that changes whenever a field of any set is added, taken out, renamed, or bound to
  //! or unbound from a column: answers worked out from fields and their columns are kept while
  //! it stays the same.
  static uint64_t FieldsGeneration() { return fieldsGeneration_.load(std::memory_order_relaxed); }
  //! Moves FieldsGeneration on.
  static void FieldsChanged() { fieldsGeneration_.fetch_add(1, std::memory_order_relaxed); }
  bool EventsEnabled(int kind) const { return kind < 1 || kind > 5 || disabled_[kind] == 0; }
  //! Counted bracket: the after-scroll hook and the notifications of attached views are held
  //! back while open; at the outermost end the views are told "data set changed" once.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  bool Updating() const { return updateCount_ > 0; }
  //! Counted: attached views get no notifications while controls are disabled; at the
  //! outermost enable they are told "data set changed" once.
  void DisableControls() { ++controlsDisabled_; }
  void EnableControls();
  bool ControlsDisabled() const { return controlsDisabled_ > 0; }
  //! Attaches a view (not owned: it detaches itself before it goes, or is told when the set
  //! goes first).
  void AttachLink(IDataLink* link);
  //! Detaches a view.
  void DetachLink(IDataLink* link);
  //! Number of attached views.
  int LinkCount() const { return static_cast<int>(links_.size()); }

  //! Compares two values of a column kind the way sorting and searches do.
  int CompareColumnValues(TColumnKind kind, const Variant& a, const Variant& b) const;

 private:
  //! Appends one copy of each row, column pairs (destination, source) copied, then pumped.
  void AppendCopies(const std::vector<std::pair<const TSector*, const TSector*>>& pairs,
                    const std::vector<TRecordBuffer>& rows, TUpdateStatus status);
  friend class TField;
  friend class TRelation;
  friend class TRecordReadScope;
  friend class Parsers::TCompiledFilter;
  THookChains hookChains_;
  //! One run of Merge, step by step (GroupData.cpp).
  class TMerge;
  //! The places of the values of a field ordered by SetValueOrder.
  using TValueOrder = std::unordered_map<int64_t, int64_t>;
  struct IndexKey {
    TSector* Sector;
    bool Descending;
    const TValueOrder* Order = nullptr;  //!< the field's own value order, if it has one
    bool Lookup = false;  //!< a lookup field's key: Order places the texts its numbers find
  };
  //! The place of a record's text on a lookup key, -1 when it has none.
  static int64_t LookupPlace(const IndexKey& k, TRecordBuffer record);
  //! A search value converted once to the storage of its column.
  struct TKeyValue {
    bool Null = true;
    int64_t Int = 0;
    double Float = 0;
    std::string Text;
    Variant Original;  // for the comparison hook
  };

  void CheckActive() const;
  void CheckInactive(const char* operation) const;
  //! Refuses a field that is nil, named as one of the set's, or of another set.
  void CheckNewField(const Ref<TField>& field) const;
  void CheckBrowseMode();
  [[noreturn]] void Fail(const std::string& message) const;
  const std::vector<TRecordBuffer>& view() const {
    return viewIsLayout_ ? relation_.records_ : view_;
  }
  void BindFields();
  void UnbindFields();
  //! The value buffer of the fields (scratch_), made and freed with the layout.
  void MakeScratch();
  void FreeScratch();
  bool FilterOn() const;
  bool IsVisible(TRecordBuffer buf);
  //! Whether the filter text and the record-filter callback accept a record (may raise).
  bool PassesFilter(TRecordBuffer buf);
  bool PassesRange(TRecordBuffer buf) const;
  void SyncAppended();
  //! Rebuilds the view; keeps `keep` current when it stays visible, else goes to the first.
  void RebuildView(TRecordBuffer keep, bool toFirst);
  int PositionInView(TRecordBuffer buf) const;
  void DoAfterScroll();
  void StartNew();
  void DropEdit();
  void CheckRequired(TRecordBuffer buf) const;
  void ResolveIndex();
  void SortLayout();
  //! The order of the layout: index keys, then the order records came into the set.
  bool LayoutBefore(TRecordBuffer a, TRecordBuffer b) const;
  int CompareSlots(const TSector* s, TRecordBuffer a, TRecordBuffer b) const;
  //! A record's value of an index field against a search value, ascending, in the field's
  //! value order when it has one.
  int CompareIndexValue(const IndexKey& k, TRecordBuffer rec, const TKeyValue& v) const;
  //! The places of a lookup field's key numbers in the order of their texts.
  TValueOrder TextsOrder(const TLookupTexts& texts) const;
  //! Compares two values of a field ordered by SetValueOrder.
  static int CompareInOrder(const TValueOrder& order, int64_t a, int64_t b);
  int CompareRecords(TRecordBuffer a, TRecordBuffer b) const;
  TKeyValue CoerceValue(const TSector* s, const Variant& v, bool& ok) const;
  int CompareSlotValue(const TSector* s, TRecordBuffer rec, const TKeyValue& v) const;
  int CompareKeyValues(const TSector* s, const TKeyValue& a, const TKeyValue& b) const;
  int CompareKey(TRecordBuffer rec, const std::vector<TKeyValue>& key) const;
  std::vector<TKeyValue> CoerceKey(const std::vector<Variant>& values, bool& ok) const;
  int LowerBound(const std::vector<TKeyValue>& key) const;
  void RangeBounds(size_t& from, size_t& to) const;
  void ApplyView(const std::string& text, bool filtered, TFilterRecordEvent callback);
  struct TChange {
    TRecordBuffer Record;
    TRecordBuffer Old;  // old-values image (all null for inserted records)
  };
  struct TSavedView {
    std::string FilterText;
    bool Filtered;
    TFilterRecordEvent Callback;
    bool RangeActive, RangeEmpty;
    std::vector<TKeyValue> RangeLow, RangeHigh;
    uint8_t UpdateRecordTypes;
    std::string IndexFieldNames;  // the index the range was set on
  };
  //! Whether a saved range can be restored against the current index.
  bool RangeFits(const TSavedView& view) const;
  int FindChange(TRecordBuffer record) const;
  void AddChange(TRecordBuffer record, TRecordBuffer old);
  void DropChange(int index);
  void RemoveRecord(TRecordBuffer record);
  void AfterRecordChanged(TRecordBuffer record);
  void RemoveRecords(const std::vector<TRecordBuffer>& records);
  //! A record removed through the layout: it leaves the view and the change log as well.
  void RemoveRecordOfLayout(TRecordBuffer record) { RemoveRecord(record); }
  //! The records of layout indexes [from, to) that `pick` chooses leave the layout, the view and
  //! the change log in one pass (as RemoveRecord of each would); answers how many.
  int RemoveLayoutRecords(size_t from, size_t to, const std::function<bool(TRecordBuffer)>& pick);
  void RevertOne(TRecordBuffer record);
  //! Applies a status change to a record; false when the record left the set.
  bool SetRecordStatus(TRecordBuffer record, TUpdateStatus status);
  //! Calls the pump hook with the record current; answers the hook's verdict.
  bool CallPumpHook(TRecordBuffer record, int index, int count);
  void CalcRecord(TRecordBuffer record);
  //! `rows`: the source records to merge (nil: the source's visible ones); `target`: which
  //! visible records of this set a keyed merge may update (nil: all).
  void Merge(TStaticSet* source, const std::string& spec,
             const std::vector<TRecordBuffer>* rows = nullptr,
             const std::function<bool(TRecordBuffer)>* target = nullptr,
             const std::vector<TRecordBuffer>* targets = nullptr);
  void Operation(bool after, int code);
  void DataEvent(int code);
  //! Moves the cursor with the navigation notifications and the after-scroll hook.
  void Navigate(int position, bool bof, bool eof);
  void FreeLog();
  void LeaveView(int position);

  std::string name_;
  IInterface* owner_ = nullptr;
  intptr_t tag_ = 0;
  std::vector<Ref<TField>> fields_;
  //! Fields by name, for lists of kFieldIndexFrom fields or more; rebuilt after a change (every
  //! detail layer's data set has some thirty fields, named in Cyrillic).
  static constexpr size_t kFieldIndexFrom = 8;
  //! The set's own index, or (while open) one shared with the sets whose fields have the same
  //! names in the same order: a detail layer's set is made per header record, and an index of
  //! its own was a twentieth of the memory it takes.
  mutable std::shared_ptr<TNameIndex> fieldIndex_;
  auto FieldNameAt() const {
    return [this](int i) -> const std::string& { return fields_[i]->FieldName(); };
  }
  mutable bool fieldIndexValid_ = false;
  mutable bool fieldIndexShared_ = false;  // it may be read, not added to
  //! The field index, built anew as the set's own.
  void BuildFieldIndex(size_t expected) const;
  //! Takes the index shared by the sets of these field names (or shares this one's).
  void ShareFieldIndex();
  static inline std::atomic<uint64_t> fieldsGeneration_{1};
  TRelation relation_;
  std::shared_ptr<const std::string> sql_;  // none for an empty script
  std::map<std::string, Variant> params_;
  std::map<std::string, TParamKind> paramKinds_;  // key: the name upper-cased; values are not kept
  Ref<IInterface> queryManager_;
  TChange applying_{};  // the change-log entry ApplyUpdates is writing

  TDataSetState state_ = dsInactive;
  std::vector<TRecordBuffer> view_;
  bool viewIsLayout_ = true;
  size_t synced_ = 0;  // layout records the view has taken into account
  int cursor_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  TRecordBuffer testing_ = nullptr;  // record under the record-filter callback
  //! The filter's answer for the record Post is storing, taken before the store.
  struct TPostedVerdict {
    TRecordBuffer Record = nullptr;
    bool Passes = false;
  };
  TPostedVerdict posted_;
  TRecordBuffer editBuffer_ = nullptr;  // new record (insert) or saved copy (edit)
  //! The record the last post stored and its values from before that post (see PostedBefore).
  TRecordHandle postedRecord_ = 0;
  TRecordBuffer postedBefore_ = nullptr;
  //! Forgets the last post's record and frees its copy.
  void ForgetPost();
  TRecordBuffer scratch_ = nullptr;  // value under validation
  bool modified_ = false;
  bool cachedUpdates_ = false;
  bool readOnly_ = false;
  uint32_t options_ = 0;

  std::string indexFieldNames_;
  std::vector<IndexKey> index_;
  int nullOrder_ = 0;
  mutable bool orderDirty_ = false;
  bool caseSensitive_ = false;
  TCompareValuesHook compareValues_;
  std::unordered_map<const TField*, TValueOrder> valueOrders_;
  // The orders of the lookup fields of the index (their key fields' numbers by text).
  std::vector<std::unique_ptr<TValueOrder>> lookupOrders_;
  std::string keyFields_;

  bool rangeActive_ = false;
  bool rangeEmpty_ = false;
  std::vector<TKeyValue> rangeLow_;
  std::vector<TKeyValue> rangeHigh_;

  std::string filterText_;
  bool filtered_ = false;
  std::unique_ptr<Parsers::TCompiledFilter> filter_;
  TFilterRecordEvent onFilterRecord_;
  uint8_t updateRecordTypes_ = rtModified | rtInserted | rtUnmodified;

  std::vector<TChange> log_;
  std::unordered_map<TRecordBuffer, size_t> logIndex_;  // record → position in log_
  std::vector<TSavedView> views_;
  int disabled_[6] = {};
  int updateCount_ = 0;
  int controlsDisabled_ = 0;
  bool destroying_ = false;
  bool pumping_ = false;  // inside the pump hook or the calculation of fields
  bool calculating_ = false;
  std::vector<TOperationEvent> dataHooks_;
  std::vector<IDataLink*> links_;
  bool partial_ = false;
  //! Tells the attached views of a data event when nothing holds them back.
  void NotifyLinks(int code);
  //! Sets the state; the links hear of a change.
  void SetState(TDataSetState state);
};

//! While it lives, the fields of a set read one record of it (a view drawing a row reads the row
//! in place: the cursor does not move, no event fires, nothing is copied). Not for writing.
class TRecordReadScope {
 public:
  TRecordReadScope(TStaticSet& set, TRecordBuffer record) : set_(set), previous_(set.testing_) {
    set_.testing_ = record;
  }
  ~TRecordReadScope() { set_.testing_ = previous_; }
  TRecordReadScope(const TRecordReadScope&) = delete;
  TRecordReadScope& operator=(const TRecordReadScope&) = delete;

 private:
  TStaticSet& set_;
  TRecordBuffer previous_;
};
