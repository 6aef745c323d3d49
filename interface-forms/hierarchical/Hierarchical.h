// The form of a configured interface: a caption grid over up to eight detail pages, all built from
// the interface's structure and one XML description per view kept in the settings
// ("Бюджет\Объекты\Интерфейсы"). The views (HierarchicalViews.h) give each data set its fields,
// SQL, columns, expanded columns, lock rules and defaults; the form reads the caption, reads each
// detail for the caption's current record (its SQL parameters bound from that record), makes the
// cells a lock rule holds read-only and fills new records. Registered as the control class
// "TaxHierarchical" of liblayers.so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interface-forms/hierarchical/HierarchicalViews.h"
#include "interface-forms/hierarchical/InterfaceStruct.h"
#include "platform/core/HookHandle.h"
#include "platform/ui/axforms/AxBaseForm.h"
#include "platform/ui/axforms/AxMasterDetail.h"

class QSplitter;
class TMenuItem;
class TPopupMenu;

class TaxHierarchical : public TaxMaster8Detail {
  Q_OBJECT

 public:
  static constexpr TGUID ClassID = TGUID::Parse("{8E1F4C63-2A9B-4D57-B0E6-71C3A5D28F94}");
  explicit TaxHierarchical(QWidget* parent = nullptr);
  ~TaxHierarchical() override;
  static TAxInfo GetAxInfo();

  //! The caption's view (nil before the form is initialised).
  TCaptionViewInfo* CaptionView() const { return caption_.get(); }
  //! The view of detail page `index` (0-based; nil for a page the interface does not use).
  TSingleViewInfo* DetailView(int index) const;
  //! The pages the interface uses.
  int UsedDetails() const { return static_cast<int>(details_.size()); }
  //! The structure (nil before the form is initialised).
  TInterfaceStruct* Structure() const { return structure_.get(); }
  //! The interface's document type ("ТипДокумента" of its settings node, 0 without it).
  int DocumentType() const { return docType_; }
  //! Whether records are being pasted into one of the form's grids.
  bool Pasting() const;
  //! Whether the form shows every record (audit: a detail's select takes the caption's ID).
  bool IsAudit() const { return audit_; }

  //! The control-result panel below the pages: "Number" and "ControlMessage".
  const Ref<TStaticSet>& ssControlResult() const { return controlResult_; }
  TCoolGrid* cgControlResult() const { return cgControlResult_; }
  QSplitter* splitControlResult() const { return splitControlResult_; }
  //! The caption grid's menu (an administrator's) and its item "Режим администратора".
  TPopupMenu* pmCaptionGrid() const { return pmCaptionGrid_; }
  TMenuItem* miAdminMode() const { return miAdminMode_; }

  // ---- What may be edited (HierarchicalEditing.cpp)
  // ------------------------------------------------
  //! Whether admin mode is on: the item of the caption grid's menu is checked and the user is an
  //! administrator (asked at each answer: the item alone unlocks nothing).
  bool AdminMode();
  //! Toggles the item's check; admin mode follows it and the grids are redrawn.
  void miAdminModeClick();
  //! Whether the form works with document states (3) or not (0): the interface's document type
  //! works with states and the project offers their control.
  int StateMode();
  //! Whether a column of a data set (0 the caption, n detail n) may be edited: false for a field
  //! without a column in the view, a read-only grid, a column without the editing option or with
  //! the hidden one; true in admin mode; else the inherited answer, not in a detail while the
  //! caption inserts, not where FieldLocked locks.
  bool CanModifyColumn(int number, const std::string& field) override;
  //! Whether the record's lock, a lock rule or the document state locks a field of the current
  //! record (never in admin mode). Posting a change of a locked field is refused with it.
  bool FieldLocked(int number, const std::string& field);
  //! Whether the document state locks the field: the caption's "DocStateRef" (for an empty data
  //! set with a null state, the initial state) refused by the state control's CanModifyField.
  bool ColumnLockByState(int number, const std::string& field);
  //! The inherited answer, an initial state for the caption and a state of kind 0 or 4 for a
  //! detail (state mode 3), and no lock rule of the view forbidding inserts.
  bool CanInsertRow(int number) override;
  //! The inherited answer, no lock rule forbidding deletes, and for a detail no rule of the
  //! caption locking its details (with deletes).
  bool CanDeleteRow(int number) override;
  //! Lock bits of an operation (0 modify, 1 delete, 2 insert) on a data set's current record:
  //! kLockRefuses added for a rule forbidding deletes (1) or inserts (2), locking the field (0),
  //! and for a detail a rule of the caption locking the details (with deletes or inserts).
  int Locks(int number, const std::string& field, int operation);
  int Locks(int number) override { return Locks(number, {}, 0); }
  //! Whether the caption's lock date closes the record: the caption description's lock date
  //! field, not null, the user no administrator, and IsLockedDate of its integer. Nil raises
  //! "RecordLockDate. DataSet=nil".
  bool RecordLockDate(TStaticSet* dataSet);
  //! The base form's record lock, or the caption's lock date (RecordLockDate).
  bool RecordLock(TStaticSet& dataSet) override;
  //! Whether the user may edit the lock columns: never.
  bool CanEditLockColumn() const { return false; }
  //! A property of an object of the form: for a data set, "$LocksIgnoreErrors" (letter case
  //! ignored) is true exactly for a detail whose page is hidden; other names are Empty.
  Variant GetObjProp(const TStaticSet* dataSet, const std::string& name) const;
  //! The modify queries of a grid: flag 0 insert, 1 delete (a grid that is not read-only and
  //! CanInsertRow / CanDeleteRow), 2 the selected column (CanModifyColumn), 3 the grid's own
  //! check; the answer sets the navigator's button. A detail grid while the caption inserts: false
  //! and its editor closed.
  bool ModifyQuery(int number, int flag);

  // ---- Fields and cells
  //! A field changed: each linked field computing it passes the value on to its sources, each
  //! linked field it triggers computes again.
  void StdFieldChange(TField& field);
  //! A field is about to change (not while pasting, not for calculated fields): every linked field
  //! of the view validates it (its message raised), and a classifier code the host's classifier
  //! service refuses raises "Неверное значение классификатора." ("OKDP", "TenderObjects" and null
  //! are valid unasked).
  void StdValidate(TField& field);
  //! A cell whose field differs from what a linked field's link with loShowDifference expects is
  //! drawn blue (a classifier code: outside the range of the expected code under its mask).
  void StdCheckDrawInfo(TGridColumn& column, TGridCellParams& params);
  //! The hint of a cell: an expanded column's, a classifier's hint, the name of an OKDP-like code
  //! by its linked fields; lines of at most 100 characters. "" leaves the column's own.
  std::string StdGridHint(int number, TGridColumn& column);
  //! The edit button of a cell: a linked field's handbook, an expanded column's inherit column, the
  //! classifier choice (one chosen code stored); answers whether one of them took it.
  bool StdGridHandBookByCol(int number, TGridColumn& column);

  // ---- Buttons, control results, actions
  //! The totals of the grid the user works in: "Сумма по выделенным документам:\n\r\n\r" and a
  //! line per total field of its view over the chosen rows (all rows when none is chosen), each
  //! ending " p." and a line end. Outside browsing "Операция невыполнима в настоящий момент".
  std::string TotalsMessage();
  //! The control-result rows take the caption's number by "ID" (after they were written).
  void FillControlNumbers();
  //! A double click on a control-result row: the caption goes to the record of its "ID".
  void GotoControlResult();
  //! Code 20 is allowed without the base; others as the base's.
  bool CanAction(int code, const Variant& param) override;
  //! Code 20 hands the parameter, as a command, to the form's main menu (a TMainMenu of the
  //! form): whether an item of it took the command (false without a menu).
  Variant ExecAction(int code, const Variant& param) override;
  //! Whether documents of the interface's type need a signature ("NeedEDS" of DocumentTypes, the
  //! type bound; any failure: not needed).
  bool NeedSignature();
  //! Reads the caption anew: the control results are emptied first, the caption's lock cache
  //! after.
  void OpenCaption() override;

 protected:
  // ---- What a derived form may change, in this order
  // ---------------------------------------------
  //! Makes the structure over its data set.
  virtual std::unique_ptr<TInterfaceStruct> InterfaceStructClass(Ref<TStaticSet> dataSet);
  //! A column's mark changed (nothing here).
  virtual void ColumnMarkHook(TSingleViewInfo& view, const std::string& column) {
    (void)view;
    (void)column;
  }
  //! A view was loaded: the event "НаИнициализациюПредставления" with [detail number, interface
  //! name, 1] (its errors swallowed), "Очистить" in the pick lists of linked fields that clear
  //! read-only cells, the control-result columns; the caption's "ControlResult" before
  //! "DocStateImage".
  virtual void InitViewInfo(TSingleViewInfo& view);
  virtual std::string GetInterfacesRegPath() const { return Uhierarchical::kInterfacesPath; }
  virtual std::string GetStructValueName() const { return Uhierarchical::kStructValueName; }
  //! The maker of linked fields: the project's (the main library's kinds).
  virtual Ref<ILinkedFieldMaker> CreateLinkedFieldFactory();
  //! A parameter of a view's select (detail -1 the caption).
  virtual void ResolveSQLParameter(int detail, const std::string& name, std::string& text, int kind,
                                   bool& resolved);
  //! The expanded columns' texts of a view for its current record (the calculated fields).
  virtual void CalcExpandedFields(TSingleViewInfo& view);
  //! The user's options (nothing here).
  virtual void LoadUserOptions() {}
  //! The caption field a lock date is read from.
  virtual std::string GetLockDateField() const;
  virtual void BeforeLoadDetails() {}
  virtual void AfterLoadDetails() {}

  // ---- The master-detail form's hooks
  // ------------------------------------------------------------
  //! The caption (0) loads the structure and every view; a detail takes its loaded view.
  void PrepareDataSet(TStaticSet& dataSet, int number) override;
  //! A view's columns are the grid's; a page the interface does not use stays hidden.
  void PrepareGrid(TCoolGrid& grid, int number) override;
  void OpenDetail(int index) override;
  int CountDetail() override;
  void InitPKDetail(int index) override;
  void BeforeOperation(int number, int code) override;
  void AfterOperation(int number, int code) override;
  void DataScrolled(int number) override;
  std::string GetRemouteRegBasePath() const override;
  void CloseConnections() override;
  void FormActivateInterface() override;
  void tbCalcTotalClick() override;
  void tbEditCurrentClick() override;

 private:
  //! The view of a data set's number (0 the caption), nil for none.
  TSingleViewInfo* ViewOf(int number) const;
  //! Sets the columns of a view read-only where CanModifyColumn refuses the current record's
  //! cell.
  void ApplyFieldLocks(TSingleViewInfo& view);
  //! "Очистить" in the pick lists of the columns of links that clear read-only cells
  //! (loClearReadOnly), and of the expanded columns that edit through them.
  void AddClearPickLists(TSingleViewInfo& view);
  //! ApplyFieldLocks of every view, then the grids redrawn.
  void ApplyAllLocks();
  //! The number of a data set (-1 for none of the views).
  int NumberOf(const TStaticSet* dataSet) const;
  //! The view of a data set, else the active view.
  TSingleViewInfo* ViewOfSet(const TStaticSet* dataSet) const;
  //! Refuses posting a change of a field FieldLocked locks.
  void CheckLockedChanges(int number);
  //! The handlers of the views' fields and columns (PrepareDataSet, PrepareGrid).
  void HookFields(TSingleViewInfo& view);
  void HookColumns(TSingleViewInfo& view, int number);

  static void CalcRecord(void* data, TStaticSet& set);
  static void AskParameter(void* data, TStaticSet& set, const std::string& name, std::string& text,
                           int kind, bool& resolved);

  std::unique_ptr<TInterfaceStruct> structure_;
  std::unique_ptr<TCaptionViewInfo> caption_;
  std::vector<std::unique_ptr<TSingleViewInfo>> details_;
  //! The handles of the handlers put into the views' fields and the control results.
  std::vector<THookHandle> fieldHooks_;
  //! The values of each view's record when its edit began, by data-set number (what posting
  //! compares to find the changed fields).
  std::vector<std::vector<Variant>> editStart_;
  //! The control results' hook: their numbers once they are written.
  THookHandle controlHook_;
  //! The read-only flags the descriptions gave, per view (the caption first), by column.
  std::vector<std::vector<bool>> describedReadOnly_;
  Ref<ILinkedFieldMaker> maker_;
  Ref<IInterface> hostService_;
  Ref<TStaticSet> controlResult_;
  TCoolGrid* cgControlResult_ = nullptr;
  QSplitter* splitControlResult_ = nullptr;
  TPopupMenu* pmCaptionGrid_ = nullptr;
  TMenuItem* miAdminMode_ = nullptr;
  std::string guid_;
  int docType_ = 0;
  bool audit_ = false;
  bool adminMode_ = false;
  bool initialised_ = false;
};

namespace Uhierarchical {
//! Registers "TaxHierarchical" as a control class of the server (a form made by class name, not
//! a class of the server's factories).
void RegisterHierarchicalForm(const Ref<TaxComServerObject>& server);
}  // namespace Uhierarchical
