// "Свойства объекта": any object as a tree of its properties (designer/ide's property tree),
// built a node at a time from the event loop so that a large object graph never freezes the
// window: the caption says " [ЗАГРУЗКА]" meanwhile and closing the window stops the build. The
// switches choose events, simple properties and descent into objects; the full object path of
// the chosen node is shown; a repeated object jumps to its first occurrence; the node menu shows
// an object's handlers in the structure window. With selection type 0 an object is chosen by
// kind and name and made by the object registry.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <vector>

#include "designer/ide/PropertyTree.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

//! The property window ("TfPropView").
class TfPropView : public TForm {
  Q_OBJECT

 public:
  explicit TfPropView(QWidget* parent = nullptr);
  ~TfPropView() override;

  //! 0: the object chooser is shown; 1: the object is given.
  void SetSelectionType(int type);
  int SelectionType() const { return selectionType_; }
  //! The object shown (held by the form); the tree is built anew at the next showing.
  void SetInspectedObject(const Ref<IInterface>& object);
  Ref<IInterface> InspectedObject() const { return object_; }

  //! Starts building the tree of the object (the switches as they stand).
  void StartBuild();
  //! Runs build steps for a slice of time; the timer runs it again while steps remain.
  void RunSteps();
  bool Building() const { return tree_.Building(); }
  const Upropertytree::TPropertyTree& Tree() const { return tree_; }
  //! The tree item of a record (nil when not shown yet).
  QTreeWidgetItem* ItemOf(int record) const;
  //! The record of a tree item (-1 for none).
  int RecordOf(const QTreeWidgetItem* item) const;
  //! Double-click: a repeated object selects its first occurrence; a native instance shows its
  //! value in a floating panel.
  void ActivateItem(QTreeWidgetItem* item);
  //! The kinds of the object chooser fill the names (sorted) from their system layers.
  void FillAliases();
  //! "Загрузить": makes the object named in the chooser and builds its tree.
  void LoadChosen();
  //! "Показать свойства": the data of the current node's layer in the layer grid dialog; what is
  //! typed there is dropped afterwards.
  void ShowData();
  //! "Обработчики": the structure window of the current node's object.
  void ShowHandlers();

  TTreeView* tvProps;
  TCheckBox* cbConn;
  TCheckBox* cbProps;
  TCheckBox* cbHier;
  TLabel* lblFullName;
  TEdit* edtSelFullName;
  TPanel* pnlChoose;
  TComboBox* cbType;
  TComboBox* cbAlias;
  TButton* btnLoad;
  QMenu* pmNode;
  QAction* miShowData;
  QAction* miHandlers;
  //! The floating panel of a native instance (nil when none is open).
  QPointer<QLabel> classPanel;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowNewRecords();
  void Paint(QTreeWidgetItem* item, const Upropertytree::TPropertyRecord& record);
  void FinishBuild();
  Upropertytree::TPropertyOptions Options() const;

  int selectionType_ = 1;
  Ref<IInterface> object_;
  Upropertytree::TPropertyTree tree_;
  std::vector<QTreeWidgetItem*> items_;
  QTimer* steps_;
  QString caption_;
  //! Whether this form set the hourglass it must give back.
  bool waitCursor_ = false;
};

namespace Upropviewform {
//! Registers the form under its control class and the dialog class "TfPropView" (a face over
//! IPropViewForm).
void Register();
}  // namespace Upropviewform
