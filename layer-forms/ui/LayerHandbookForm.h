// The reference-book selection form: a modal dialog that shows an open layer as a reference book
// in an embedded layer grid form, with a search and a filter by one field, marks on several
// records (the integer field "$Selection") and an owner hook that may refuse the choice.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "layer-forms/ui/ImageButton.h"
#include "layer-forms/ui/LayerView.h"
#include "platform/events/EventedObject.h"
#include "platform/host/Variables.h"
#include "platform/ui/StdControls.h"

//! The reference-book selection form.
class TfLayerHandbookForm : public TForm {
  Q_OBJECT

 public:
  explicit TfLayerHandbookForm(QWidget* parent = nullptr);
  ~TfLayerHandbookForm() override;
  //! The variant that shows each record's control result instead of its acceptance image.
  static TfLayerHandbookForm* CreateForControl(QWidget* parent = nullptr);
  bool ControlMode() const { return controlMode_; }
  //! Shows the layer's records modally (options may be nil); answers the modal result. The
  //! chosen record is the layer's current record; with several marked, their "$Selection" is 1.
  int ShowHandbook(const Ref<ILayer>& layer, const Ref<IVariables>& options);
  //! ShowHandbook under a caption for the call ("" or "Справочник": the layer's name).
  int ShowHandbookWithCaption(const Ref<ILayer>& layer, const std::string& caption,
                              const Ref<IVariables>& options);
  //! Switches multiple selection (unless the caller's marks are kept, every mark is cleared).
  void SetMultiSelect(bool on);
  bool MultiSelect() const { return multiSelect_; }
  //! The events "ДоВыбораЗаписиИзСправочника" fires on, with the main field name it passes.
  void SetOwnerEvents(const Ref<IConnectionPoints>& events, const std::string& mainFieldName);
  //! What F5 runs (nothing without one).
  void SetRefreshCallback(std::function<void(const Ref<ILayer>&)> refresh);
  //! Whether btnMultiCheck is offered.
  void SetMultiSelectButtonVisible(bool visible);
  //! The field whose classifier codes would make the tree ("" when none).
  virtual std::string GetTreeFields();
  //! Orders the layer's records by its role-1 fields in their description order.
  void StdSortRecords();
  //! The filter condition for a typed value of a field of type `type` (mask `mask`); raises for
  //! a value that is not one of the type.
  static std::string FilterCondition(const std::string& fieldName, int type,
                                     const std::string& mask, const std::string& value);
  //! The number of marked records (status panel 3).
  int SelectionCount() const { return selectionCount_; }
  //! Flips the mark of the current record (multiple selection only).
  void ToggleCurrent();
  //! Marks every record, or unmarks all when all are marked.
  void SelectAll();
  //! The choice (OK with `fromOK`, else a double click or Enter): false when refused.
  bool Choose(bool fromOK);
  //! The search field's name and type.
  const std::string& SearchField() const { return searchFieldName_; }
  //! Whether the value's error mark is shown.
  bool ErrorMarked() const { return errorMarked_; }

  TToolBar* tlbStandart;
  TToolButton* tbOK;
  TToolButton* tbCancel;
  TToolButton* tbDivider0;
  TToolButton* btnTree;
  TToolButton* tbDivider1;
  TToolButton* btnMultiCheck;
  TToolButton* ToolButton1;
  //! The pictures of the form's own buttons (index 4: mark every record).
  TImageList* ilStandart;
  TImageButton* btnSelectAll;
  QLabel* Label1;
  TComboBox* cbFieldByFind;
  QLabel* Label2;
  TEdit* ebTextByFind;
  TToolButton* btnFind;
  TToolButton* btnFilterSep;
  TToolButton* btnFiltered;
  TToolButton* btnEdit;
  QWidget* pView;
  TfLayerView* View() const { return view_; }

  void cbFieldByFindChange();
  void btnFindClick();
  void btnFilteredClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TfLayerHandbookForm(QWidget* parent, bool controlMode);
  void FillSearchFields();
  void ClearSearchFields();
  void ApplyFilter(const std::string& text);
  void SetErrorMark(bool on, const std::string& label = {});
  void ClearMarks();
  void WriteMark(TStaticSet& data, TField& mark, int value);
  void SetCount(int count);
  void CreateCheckColumn();
  TField* MarkField() const;
  void GridKey(int& key, Qt::KeyboardModifiers modifiers);
  void Alert(const std::string& text);
  void Guarded(const std::function<void()>& body);

  QPointer<TfLayerView> view_;
  Ref<ILayer> layer_;
  Ref<IConnectionPoints> ownerEvents_;
  std::function<void(const Ref<ILayer>&)> refresh_;
  std::string mainFieldName_;
  std::string searchFieldName_;
  int searchFieldType_ = 0;
  std::string searchMask_;
  std::string searchLabel_;
  std::string baseFilter_;
  std::vector<int> searchIDs_;
  bool controlMode_ = false;
  bool multiSelect_ = false;
  bool savedEditable_ = false;
  bool errorMarked_ = false;
  bool checkColumn_ = false;
  int selectionMode_ = 0;
  int selectionCount_ = 0;
  int markChanges_ = 0;
};

namespace Ulayerhandbookform {
//! Registers "TfLayerHandbookForm" as a control class and as the dialog class
//! ILayerHandbookDialog answers.
void Register();
std::vector<std::string> RegisteredNames();
}  // namespace Ulayerhandbookform
