// The data forms of a library of forms: the grid-form base (Tax_cgBased) with the hooks a form
// overrides to shape its data sets and grids and to refuse changes, and the master-detail forms
// (TaxMasterDetail with one detail up to TaxMaster8Detail with eight): the caption data set
// ssCaption and its grid, the details ssDetail … ssDetail8 each on a page of pcDetail with a
// grid and a navigator, a second caption grid on the single-record page of pcDoc, and the
// apply/cancel bar gtbAll that writes the save list of data sets in one unit of work. The data
// sets read and write through their SQL scripts and the form's query manager; a detail's script
// takes the caption's current ID as its parameter "Masterid".
#pragma once

#include <QPointer>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/core/HookHandle.h"
#include "platform/dataset/Field.h"
#include "platform/host/FormDataSets.h"
#include "platform/ui/axforms/AxTemplate.h"

class QAction;
class QTabWidget;
class QToolBar;
class TCoolGrid;
class TDBNavigatorEx;

//! One field of a form's data set as the form declares it.
struct TAxField {
  const char* Name;
  TFieldType Type;
  int Size = 0;
  //! The column title ("" : the name).
  const char* Label = "";
  bool Required = false;
  bool Visible = true;
  //! The edit mask ("" : none).
  const char* Mask = "";
};

namespace Uaxforms {
//! Declares the fields of a data set (before it is opened).
void DeclareFields(TStaticSet& dataSet, std::initializer_list<TAxField> fields);
//! The titles of a grid's visible columns in order.
std::vector<std::string> VisibleColumnTitles(TCoolGrid& grid);
//! The error text of an index outside the details: "GetDetailGrid: Выход индекса за диапазон
//! значений! (index)".
std::string DetailIndexMessage(int index);
}  // namespace Uaxforms

//! The sums of the chosen rows of a grid (the current row when none is chosen): one per shown
//! column of a numeric field, in column order.
class TCalcData {
 public:
  explicit TCalcData(TCoolGrid& grid);
  struct TSum {
    std::string Title;
    double Value = 0;
  };
  const std::vector<TSum>& Sums() const { return sums_; }
  int Rows() const { return rows_; }
  //! "Строк: N" and a line "TITLE: SUM" per sum.
  std::string SumText() const;

 private:
  std::vector<TSum> sums_;
  int rows_ = 0;
};

//! The grid-form base: the hooks a data form overrides (each called with the number of the data
//! set: 0 the caption, n detail n).
class Tax_cgBased : public TaxTemplateDB {
  Q_OBJECT

 public:
  explicit Tax_cgBased(QWidget* parent = nullptr);

  //! Shapes a data set before it is first opened (fields, index, script).
  virtual void PrepareDataSet(TStaticSet& dataSet, int number);
  //! Shapes a grid once its data set is prepared: read-only when cgModifyQuery refuses.
  virtual void PrepareGrid(TCoolGrid& grid, int number);
  //! Whether the changes of a data set may be written (a modification query may run).
  virtual bool cgModifyQuery(int number);
  //! Whether a row may be added to or deleted from a data set, a column changed.
  virtual bool CanInsertRow(int number);
  virtual bool CanDeleteRow(int number);
  virtual bool CanModifyColumn(int number, const std::string& field);
  //! Lock bits of the current record of a data set: bit 0x8000 refuses every change.
  virtual int Locks(int number);
  //! The project's modal forms of the host (nil without them).
  Ref<IInterface> GetModalFormEx() const;
  //! Sets which navigator buttons show (TNavigateButton bits).
  static void SetNavigatorButton(TDBNavigatorEx* navigator, int buttons);
  //! The lock bit that refuses.
  static constexpr int kLockRefuses = 0x8000;
};

//! A master-detail form with a caption and 1 to 8 details.
class TaxMasterNDetail : public Tax_cgBased {
  Q_OBJECT

 public:
  //! A form of `details` details (1 to 8).
  TaxMasterNDetail(int details, QWidget* parent = nullptr);
  ~TaxMasterNDetail() override;

  // ---- The data --------------------------------------------------------------------------------
  const Ref<TStaticSet>& ssCaption() const { return sets_[0]; }
  //! Detail n (1 to the number of details).
  const Ref<TStaticSet>& ssDetail(int n = 1) const;
  //! Reads the caption anew (the details follow).
  virtual void OpenCaption();
  //! Reads detail `index` (0-based) for the caption's current record.
  virtual void OpenDetail(int index);
  //! The number of details shown (0 while the current record is edited on its own page).
  virtual int CountDetail();
  //! The detail the user works in (0-based), -1 on the caption.
  virtual int ActiveDetailNumber();
  //! Whether the details show (not the single-record page).
  bool IsDetailMode() const { return detailMode_; }
  //! The grid, data set and navigator of a number: 0 the caption, n detail n (nil outside).
  TCoolGrid* GetCoolGrid(int number) const;
  Ref<TStaticSet> GetStaticSet(int number) const;
  TDBNavigatorEx* GetNavigator(int number) const;
  //! The number of a grid (-1 for none of the form's).
  int IndexOfCoolGrid(const TCoolGrid* grid) const;
  //! The data set and grid of detail `index` (0-based; -1 the caption). An index below -1 or at
  //! or above CountDetail raises DetailIndexMessage.
  virtual void GetDetailGrid(int index, Ref<TStaticSet>& dataSet, TCoolGrid*& grid);
  //! The details' number as made.
  int Details() const { return static_cast<int>(sets_.size()) - 1; }

  // ---- New records -----------------------------------------------------------------------------
  //! A new caption record: its ID from the generator.
  virtual void InitPKCaption();
  //! A new record of detail `index` (0-based): its ID from the generator.
  virtual void InitPKDetail(int index);
  //! The generator new IDs come from.
  virtual std::string GeneratorName() const { return "G_Shared"; }
  //! The caption ID detail `index` was read for (Null before it was read).
  Variant DetailMasterID(int index) const;

  // ---- Apply and cancel ------------------------------------------------------------------------
  //! The data sets written by apply, in order (the caption, then the details).
  std::vector<Ref<TStaticSet>> SaveList() const;
  //! Whether a data set of the save list holds pending changes (a record being edited counts).
  bool HasPendingUpdates() const;
  //! Writes the save list in one unit of work: records being edited are posted, BeforeApply may
  //! refuse, every set's changes are written, all committed or none; AfterApply hears the end.
  //! Answers whether it was written; a failure raises after the rollback with the changes kept.
  bool ApplyAll();
  //! Drops the pending changes of the save list (BeforeCancel first) and reads the data anew.
  void CancelAll();
  //! The apply/cancel bar and its buttons.
  QToolBar* gtbAll() const { return gtbAll_; }
  QAction* tbApply() const { return tbApply_; }
  QAction* tbCancel() const { return tbCancel_; }
  QAction* tbEditCurrent() const { return tbEditCurrent_; }
  QAction* tbCalcTotal() const { return tbCalcTotal_; }
  QAction* tbFormSave() const { return tbFormSave_; }
  //! The document pages (the list with the details, the single record) and the detail pages.
  QTabWidget* pcDoc() const { return pcDoc_; }
  QTabWidget* pcDetail() const { return pcDetail_; }
  //! The caption's single-record grid.
  TCoolGrid* cgCaption2() const { return cgCaption2_; }

  //! The data sets of the form for its host (IFormDataSets).
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;

 protected:
  //! The edit of the current caption record on its own page, and back.
  virtual void tbEditCurrentClick();
  //! Shows the sums of the chosen rows of the grid the user works in (TCalcData::SumText).
  virtual void tbCalcTotalClick();
  //! Before and after a record operation of a data set (0 the caption, n detail n) with the
  //! data set's operation code (3 insert, 4 edit, 5 delete, 7 post, …); raising before refuses
  //! the operation. Before: an insert CanInsertRow refuses, a delete CanDeleteRow refuses, an
  //! edit or delete of a record whose Locks carry kLockRefuses, and any change cgModifyQuery
  //! refuses, raise.
  virtual void BeforeOperation(int number, int code);
  virtual void AfterOperation(int number, int code) {
    (void)number;
    (void)code;
  }
  //! The current record of a data set changed (the caption's leads its details first).
  virtual void DataScrolled(int number) { (void)number; }
  //! Before apply: `error` refuses; after apply: whether it failed; before cancel.
  virtual void BeforeApply(bool& error) { (void)error; }
  virtual void AfterApply(bool error) { (void)error; }
  virtual void BeforeCancel() {}
  //! Code 2: prepares the data sets and grids and reads the caption.
  void FormInitializeItf() override;
  //! Code 1: reads the caption anew.
  Variant FormDoPrimary(const Variant& param) override;
  //! Code 3: the hooks go, the data sets close.
  void CloseConnections() override;
  //! "Есть несохранённые изменения" while the save list holds pending changes.
  std::string CanCloseText() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  //! Shown as a window of its own (modally), the form shows its choice bar.
  void showEvent(QShowEvent* event) override;
  //! The detail count the base reports (the handbook sets it to 0 while it edits the record).
  int detailCount_;

 private:
  void UpdateButtons();
  std::vector<Ref<TStaticSet>> sets_;
  std::vector<TCoolGrid*> grids_;
  std::vector<TDBNavigatorEx*> navigators_;
  std::vector<Variant> masterIDs_;
  std::vector<THookHandle> hooks_;
  TCoolGrid* cgCaption2_ = nullptr;
  QTabWidget* pcDoc_ = nullptr;
  QTabWidget* pcDetail_ = nullptr;
  QToolBar* gtbAll_ = nullptr;
  QAction* tbApply_ = nullptr;
  QAction* tbCancel_ = nullptr;
  QAction* tbEditCurrent_ = nullptr;
  QAction* tbCalcTotal_ = nullptr;
  QAction* tbFormSave_ = nullptr;
  QAction* miDelReg_ = nullptr;
  //! "Выбрать" and "Отмена" under the form while it is shown modally.
  QWidget* pnModal_ = nullptr;
  bool detailMode_ = true;
  bool prepared_ = false;
  int active_ = -1;
};

//! The master-detail forms by their number of details.
class TaxMasterDetail : public TaxMasterNDetail {
  Q_OBJECT

 public:
  explicit TaxMasterDetail(QWidget* parent = nullptr) : TaxMasterNDetail(1, parent) {}
};

template <int N>
class TaxMasterKDetail : public TaxMasterNDetail {
 public:
  explicit TaxMasterKDetail(QWidget* parent = nullptr) : TaxMasterNDetail(N, parent) {}
};
using TaxMaster2Detail = TaxMasterKDetail<2>;
using TaxMaster3Detail = TaxMasterKDetail<3>;
using TaxMaster4Detail = TaxMasterKDetail<4>;
using TaxMaster5Detail = TaxMasterKDetail<5>;
using TaxMaster6Detail = TaxMasterKDetail<6>;
using TaxMaster7Detail = TaxMasterKDetail<7>;
using TaxMaster8Detail = TaxMasterKDetail<8>;
