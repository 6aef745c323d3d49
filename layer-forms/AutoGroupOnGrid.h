// Grouping of a grid's rows by columns: fictive header records inserted into the grid's own data
// set, one per group and level, kept in front of their groups by the set's index, members of
// closed groups hidden by the record filter, and the group totals written into the header's own
// columns (the engine, TGroupHelper). The grouping manager (TGroupHelperEx) binds the engine to
// one grid for metadata and scripts: the grouped columns as a property, values typed into header
// cells spread over the group through the event "ИзменениеФиктивнойЗаписи", and the controllers
// that make, free and sort a grouped grid and build its drop-down filter lists. Header records
// are never saved.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layer-forms/SectorByName.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/HookHandle.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/host/CoolTree.h"

namespace Uautogroup {
using Ucooltree::kGroupCounterField;
using Ucooltree::kGroupDataField;
using Ucooltree::kGroupNoteField;
//! Group data of an ordinary record placed by a build (level `grouped`, hidden, leaf) and of a
//! record the user inserted (the same, visible).
constexpr int32_t BuiltRecordData(int grouped) {
  return (grouped << 20) + 0x40003;
}
constexpr int32_t InsertedRecordData(int grouped) {
  return (grouped << 20) + 0x50003;
}

//! Whether the set belongs to a grid with a grouping manager (it has "_AutoGroupData").
bool HasGroupingRows(const TStaticSet& set);
//! Whether a record of the set is a header record.
bool IsHeaderRecord(const TStaticSet& set, TRecordBuffer record);
//! For a set with grouping rows, installs a filter that passes only ordinary records until the
//! handle ends, when the set's own handler comes back (an empty handle for other sets).
//! Filtering is neither switched on nor off.
[[nodiscard]] THookHandle HookGroupingFilter(TStaticSet& set);
//! While it lives, the set's record filter passes only ordinary records (and filtering is on,
//! when the set has grouping rows); the previous handler and flag come back at the end.
class TGroupingFilterScope {
 public:
  explicit TGroupingFilterScope(TStaticSet& set);
  ~TGroupingFilterScope();
  TGroupingFilterScope(const TGroupingFilterScope&) = delete;
  TGroupingFilterScope& operator=(const TGroupingFilterScope&) = delete;

 private:
  TStaticSet& set_;
  THookHandle filter_;
  bool filtered_ = false;
  bool active_ = false;
};

//! Writes into the column's field of every selected record its share of NewTotal by the weight
//! field (OldTotal their sum; 0: equal shares), rounded to kopecks, then corrects by 0.01 steps
//! until the shares sum to NewTotal. A value that is no number raises.
void RedistributeValueOverSelection(ICoolGrid& grid, TGridColumn& column, TField* weightField,
                                    const Variant& newTotal, const Variant& oldTotal);
//! Equal shares of Value over the selected records, corrected as above.
void SplitValueOverSelection(ICoolGrid& grid, TGridColumn& column, const Variant& value);
//! Sets the column's field of every selected record to Value.
void AssignValueOverSelection(ICoolGrid& grid, TGridColumn& column, const Variant& value);
//! Clears the column's field of every selected record.
void ClearColumnOverSelection(ICoolGrid& grid, TGridColumn& column);

//! The first two lines of a column's drop-down filter list.
inline constexpr const char* kCancelColumnFilterText = "(Снять фильтр)";
inline constexpr const char* kCustomColumnFilterText = "(Настроить...)";
//! The lines of a column's drop-down filter list on a grid that may hold header rows: the two
//! standard lines, then the field's values among the ordinary records, sorted, each once (by
//! its display text). A closed set gives nothing.
std::vector<std::string> GroupingValueList(ICoolGrid& grid, const std::string& fieldName);

//! One line per top-level header of a grouped set, in order: its note and its count of records
//! ("Вид: Текущие — 3").
std::vector<std::string> TopHeaderLines(const TStaticSet& set);

//! Registers the four grouping controllers in "System.Controllers".
void RegisterGridGroupingControllers();
TRegisteredNames GridGroupingControllersNames();
}  // namespace Uautogroup

//! The totals of one column while groups are built.
struct TColumnSummaryInfo {
  int Kind = 4;  //!< 0 avg, 1 count, 2 max, 3 min, 5 sum
  const TSector* Sector = nullptr;
  TField* Field = nullptr;
  bool Text = false;            //!< a text column (sums join texts)
  bool Money = false;           //!< a floating column: its totals are amounts in kopecks
  std::vector<Variant> Values;  //!< one running value per level (a text column's)
  //! A number column's running value per level, and whether the level has one yet: kept as
  //! numbers, each record adds to every level without making a value of the variant type. A
  //! money column's sums keep their whole kopecks apart (Kopecks) and only the rest in Numbers.
  std::vector<double> Numbers;
  std::vector<int64_t> Kopecks;
  std::vector<char> Has;
};

//! The grouping engine of the grids registered with it.
class TGroupHelper {
 public:
  TGroupHelper() = default;
  ~TGroupHelper();
  TGroupHelper(const TGroupHelper&) = delete;
  TGroupHelper& operator=(const TGroupHelper&) = delete;

  //! Adds the grouping fields (the set must be closed) and the node column, registers the grid
  //! and hooks the node column and the grid.
  void AddGrid(const Ref<ICoolGrid>& grid);
  //! Forgets the grid.
  void RemoveGrid(ICoolGrid& grid);
  //! The index: grouped fields, "_AutoGroupData" and the sort fields (the sort fields alone when
  //! nothing is grouped).
  void SetSortIndex(ICoolGrid& grid, const std::string& sortFields);
  //! The grid's grouped columns changed: builds the groups or removes them.
  void GroupingChanged(ICoolGrid& grid);
  //! Deletes the header records of layout positions [from, to) (to -1: the end); answers how
  //! many went.
  int RemoveGroupRows(ICoolGrid& grid, int from = 0, int to = -1);
  //! Builds the headers of the layout positions [from, to) (rebuild) or writes their totals
  //! anew (re-total).
  void BuildGroups(ICoolGrid& grid, bool rebuild, int from = 0, int to = -1);
  //! Rebuilds (or re-totals) the top-level group of the current record.
  void Regroup(ICoolGrid& grid, bool keepHeaders);
  //! The record filter: a record passes when its visible part is set.
  static void FilterRecord(void* data, TStaticSet& set, bool& accept);
  //! Takes the record filter off the set when it is still the engine's.
  void ReleaseFilter(const TStaticSet& set) { filters_.erase(&set); }
  //! Expands or collapses the header of the current record.
  void SetNodeState(ICoolGrid& grid, int action);
  //! Opens the headers above a record.
  void ExpandToRecord(ICoolGrid& grid, TRecordBuffer record);
  //! Opens every header.
  void ExpandAll(ICoolGrid& grid);
  //! The selection hook: a header stands for the unselected ordinary records of its group.
  bool ExpandSelectedRow(ICoolGrid& grid, const std::function<bool()>& callback);
  //! The ordinary records under the current header (in layout order).
  std::vector<TRecordBuffer> GroupMembers(ICoolGrid& grid, TRecordBuffer header);
  //! A record was inserted: it is placed at the deepest level, visible.
  void NewRecordNotify(ICoolGrid& grid, TStaticSet& set);
  //! The grouped field names (without "+"/"-") and their number.
  std::vector<std::string> GroupedFields(ICoolGrid& grid) const;
  //! The node column of a registered grid (nil when it is not registered).
  Ref<TNodeColumn> NodeColumn(ICoolGrid& grid) const;
  //! The sort fields given last to SetSortIndex.
  const std::string& SortFields() const { return sortFields_; }

 private:
  struct TEntry {
    ICoolGrid* Grid;
    Ref<TNodeColumn> Node;
  };
  const TEntry* Find(ICoolGrid& grid) const;
  void InitSummaries(ICoolGrid& grid, int levels);
  void UpdateSummaries(ICoolGrid& grid, TStaticSet& set, TRecordBuffer record, int grouped,
                       int level);
  void ChangeNode(TStaticSet& set, int index, bool expand);
  std::vector<TEntry> entries_;
  std::vector<TColumnSummaryInfo> summaries_;
  std::vector<int> counters_;
  //! The last record of a group read while the groups are built: a header shown by a column
  //! other than its key's reads that column's text from it.
  TRecordBuffer lastMember_ = nullptr;
  std::string sortFields_;
  TSectorByName filterData_{Ucooltree::kGroupDataField};  //!< the record filter's column
  std::map<const TStaticSet*, THookHandle> filters_;      //!< the record filter by set
};

//! The grouping manager of one grid.
class IGroupingManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{12C21B4F-2B7F-4E34-8857-83B30F23DBEE}");
  virtual std::string GetGroupingColumns() = 0;
  virtual void SetGroupingColumns(const std::string& columns) = 0;
  virtual void SetColumnController(const std::string& fieldName,
                                   const Ref<IController>& controller) = 0;
  virtual Ref<IController> ColumnController(const std::string& fieldName) = 0;
  virtual TGroupHelper& Engine() = 0;
};

//! The grouping manager: the engine bound to one grid.
class TGroupHelperEx : public TEventedObject, public virtual IGroupingManager {
 public:
  QUILLON_CLASS(TGroupHelperEx, TEventedObject)
  static constexpr const char* kFictiveRecordEvent = "ИзменениеФиктивнойЗаписи";
  static constexpr const char* kRegroupResult = "ВыполнитьПерегруппировку";

  //! A manager of the grid; the grid's data set must be closed.
  explicit TGroupHelperEx(Ref<ICoolGrid> grid);
  ~TGroupHelperEx() override;

  std::string GetGroupingColumns() override;
  void SetGroupingColumns(const std::string& columns) override;
  void SetColumnController(const std::string& fieldName,
                           const Ref<IController>& controller) override;
  Ref<IController> ColumnController(const std::string& fieldName) override;
  TGroupHelper& Engine() override { return *engine_; }
  const Ref<ICoolGrid>& Grid() const { return grid_; }

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumConnectionPoints() override;

  //! The header edits waiting for the header's post, by column field name.
  bool HasPendingEdits() const { return !pending_.empty(); }
  //! Fires the event for every pending edit and re-totals when a handler asks.
  void ApplyPendingEdits();

 public:
  //! Connects the default handler of "ИзменениеФиктивнойЗаписи".
  void AfterConstruction() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  //! Takes the hooks off the grid, its columns and its data set; the groups go.
  void DoFinalize() override;

 private:
  struct TColumnHooks;
  static void AfterOperationProc(void* data, TStaticSet& set, int code);
  static void BeforeOperationProc(void* data, TStaticSet& set, int code);
  static void NewRecordProc(void* data, TStaticSet& set);
  void AfterOperation(TStaticSet& set, int code);
  void BeforeOperation(TStaticSet& set, int code);
  void WrapColumns();
  void UnwrapColumns();
  void NoteTextEdit(TGridColumn& column, const std::string& text);
  void NoteCheckEdit(TGridColumn& column, bool checked);
  void Unhook();

  Ref<ICoolGrid> grid_;
  Ref<TStaticSet> set_;
  std::unique_ptr<TGroupHelper> engine_;
  //! The set's hooks before the manager's, called first by them.
  std::vector<THookHandle> setHooks_;  //!< the manager's operation and new-record hooks
  std::vector<std::unique_ptr<TColumnHooks>> wrappers_;
  std::map<std::string, Ref<IController>> controllers_;
  std::map<std::string, Ref<IParamValues>> pending_;
  std::vector<TRecordBuffer> deleting_;  // members of a header being deleted
  bool running_ = false;
  bool hooked_ = false;
};

//! The default handler of a value typed into a header cell ("Колонка", "Грид", the texts and
//! values of the edit): a sum column splits the value over the group, a column without a total
//! takes it in every record, an empty text clears the group's values, a check sets every
//! member's check.
class TSetValueInFictiveRecord : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetValueInFictiveRecord, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! The handler connected to a manager's event: the column's own controller when one is set,
//! else TSetValueInFictiveRecord.
class TSetValueInFictiveRecordExternal : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetValueInFictiveRecordExternal, TBaseObject)
  explicit TSetValueInFictiveRecordExternal(WeakRef<TGroupHelperEx> manager)
      : manager_(std::move(manager)) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<TGroupHelperEx> manager_;
};

namespace Uautogroup {
//! Makes the grouping manager of a grid as "СоздатьМенеджерГруппировок" does: marks the grid
//! (option bit 26), takes the records out of its open data set with their pending changes, adds
//! the grouping fields and the node column, and puts the records back.
Ref<TGroupHelperEx> CreateGroupingManager(const Ref<ICoolGrid>& grid);
}  // namespace Uautogroup
