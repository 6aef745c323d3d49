// The reference-book selection form: a modal dialog that shows an open layer as a reference book
// in an embedded layer grid form, with a search and a filter by one field, marks on several
// records (the integer field "$Selection") and an owner hook that may refuse the choice.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layer-forms/TreeMaker.h"
#include "layer-forms/ui/ImageButton.h"
#include "layer-forms/ui/LayerView.h"
#include "platform/core/Variant.h"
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
  //! The field whose classifier codes make the tree ("" when none): "__poskey__" when the
  //! layer describes it, else, when the layer has "Name", its first shown field of a role other
  //! than 0 and -1 when that field's type holds codes and its mask has levels.
  virtual std::string GetTreeFields();
  //! Shows the layer's records as a tree: a copy of them with the tree field "_Tree", a node
  //! column and a tree maker over the tree code field.
  virtual void InitTree();
  //! Leaves the tree: with multiple selection the chosen tree rows (marks 1, 3, 4, 5) become
  //! the layer's marks 1, the others 0; the layer's records are shown again.
  virtual void DoneTree();
  //! Enters (InitTree, then the marks recounted) or leaves (DoneTree) tree mode.
  void SetTreeMode(bool on);
  bool TreeMode() const { return treeMode_; }
  //! Whether the layer can be shown as a tree (btnTree shown).
  bool TreeAvailable() const { return treeAvailable_; }
  //! The copy of the layer's records shown in tree mode (nil outside it).
  const Ref<TStaticSet>& TreeSet() const { return treeSet_; }
  TTreeMaker* TreeMaker() const { return treeMaker_.get(); }
  //! Orders the layer's records by its role-1 fields in their description order.
  void StdSortRecords();
  //! The filter condition for a typed value of a field of type `type` (mask `mask`); raises for
  //! a value that is not one of the type.
  static std::string FilterCondition(const std::string& fieldName, int type,
                                     const std::string& mask, const std::string& value);
  //! The number of marked records (status panel 3).
  int SelectionCount() const { return selectionCount_; }
  //! Flips the mark of the current record (multiple selection only). In tree mode the mark of
  //! its whole subtree follows (only its own with Ctrl held) and the marks of the groups are
  //! recounted: 1 own mark, plus 2 when some and 4 when all of the records below are marked.
  void ToggleCurrent(Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  //! Recounts the group marks of the tree rows from their own marks.
  void RecountTreeMarks();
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
  //! The tree maker InitTree uses over the node column and the field "_Tree".
  virtual std::unique_ptr<TTreeMaker> MakeTreeMaker(const Ref<TNodeColumn>& node, TField* tree);
  //! The index of the tree set (the tree code field).
  virtual std::string TreeIndexFields() { return treeCodeField_; }
  //! The tree code field of this show.
  const std::string& TreeCodeField() const { return treeCodeField_; }
  const Ref<ILayer>& CurrentLayer() const { return layer_; }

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
  void ToggleTreeRow(bool ctrl);
  //! Adds the integer field "$Selection" to the shown layer (data and a hidden description of
  //! role -1), its records kept.
  void AddSelectionField(TStaticSet& data);
  //! The layer's marks copied into the tree rows of the same "ID", then recounted.
  void LoadTreeMarks();
  //! The number of marked real rows of the tree.
  int TreeMarkCount() const;
  //! Opens the tree at the record whose field `field` equals `value`.
  void OpenTreeAt(const std::string& field, const Variant& value);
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
  bool treeAvailable_ = false;
  bool treeMode_ = false;
  std::string treeCodeField_;
  Ref<TStaticSet> treeSet_;
  Ref<TNodeColumn> nodeColumn_;
  std::unique_ptr<TTreeMaker> treeMaker_;
};

//! The reference-book form for classifier trees whose levels are spread over several fields
//! (one code field and one name field a level, the tree's names in "_Name").
class TfClsTreeHandbookForm : public TfLayerHandbookForm {
  Q_OBJECT

 public:
  using TfLayerHandbookForm::TfLayerHandbookForm;
  //! The code fields, the name fields (one a level, joined by ";") and the level masks
  //! ("00;00;000"), set before showing.
  void SetTreeFields(const std::string& codeFields, const std::string& nameFields,
                     const std::string& levelSpec);
  //! "ID" when the layer's records have "_Name", else "".
  std::string GetTreeFields() override;
  void InitTree() override;
  void DoneTree() override;

 protected:
  std::unique_ptr<TTreeMaker> MakeTreeMaker(const Ref<TNodeColumn>& node, TField* tree) override;
  std::string TreeIndexFields() override { return codeFields_; }

 private:
  std::string codeFields_, nameFields_, levelSpec_;
  //! The cell-style callback of the first code field's column as it was before the tree.
  std::function<void(TGridColumn&, TGridCellParams&)> savedCellParams_;
  std::vector<std::string> styledColumns_;
};

namespace Ulayerhandbookform {
//! Registers "TfLayerHandbookForm" as a control class and as the dialog class
//! ILayerHandbookDialog answers.
void Register();
std::vector<std::string> RegisteredNames();
}  // namespace Ulayerhandbookform
