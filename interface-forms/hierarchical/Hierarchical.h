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
#include "platform/ui/axforms/AxBaseForm.h"
#include "platform/ui/axforms/AxMasterDetail.h"

class QAction;
class QMenu;
class QSplitter;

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
  //! Whether the form shows every record (audit: a detail's select takes the caption's ID).
  bool IsAudit() const { return audit_; }

  //! The control-result panel below the pages: "Number" and "ControlMessage".
  const Ref<TStaticSet>& ssControlResult() const { return controlResult_; }
  TCoolGrid* cgControlResult() const { return cgControlResult_; }
  QSplitter* splitControlResult() const { return splitControlResult_; }
  QMenu* pmCaptionGrid() const { return pmCaptionGrid_; }
  QAction* miAdminMode() const { return miAdminMode_; }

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

 private:
  //! The view of a data set's number (0 the caption), nil for none.
  TSingleViewInfo* ViewOf(int number) const;
  //! Sets the columns of a view read-only where a lock rule holds the current record's cell.
  void ApplyFieldLocks(TSingleViewInfo& view);
  static void CalcRecord(void* data, TStaticSet& set);
  static void AskParameter(void* data, TStaticSet& set, const std::string& name, std::string& text,
                           int kind, bool& resolved);

  std::unique_ptr<TInterfaceStruct> structure_;
  std::unique_ptr<TCaptionViewInfo> caption_;
  std::vector<std::unique_ptr<TSingleViewInfo>> details_;
  //! The read-only flags the descriptions gave, per view (the caption first), by column.
  std::vector<std::vector<bool>> describedReadOnly_;
  Ref<ILinkedFieldMaker> maker_;
  Ref<IInterface> hostService_;
  Ref<TStaticSet> controlResult_;
  TCoolGrid* cgControlResult_ = nullptr;
  QSplitter* splitControlResult_ = nullptr;
  QMenu* pmCaptionGrid_ = nullptr;
  QAction* miAdminMode_ = nullptr;
  std::string guid_;
  int docType_ = 0;
  bool audit_ = false;
  bool initialised_ = false;
  bool pasting_ = false;
};

namespace Uhierarchical {
//! Registers "TaxHierarchical" as a control class of the server (a form made by class name, not
//! a class of the server's factories).
void RegisterHierarchicalForm(const Ref<TaxComServerObject>& server);
}  // namespace Uhierarchical
