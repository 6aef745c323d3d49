// "Структура интерфейса": the objects of a live user interface as a tree, their events with the
// controllers connected, lock schemas and workflows (rows of designer/ide). Events are switched
// off and on from here (double-click or the node menu), a script controller's script opens on a
// double-click, the tree is searched, expanded and collapsed; the status bar counts objects,
// connection points (and those switched off) and controllers. The form holds the objects shown
// only weakly: an interface freed while it is open leaves rows that say so when used.
#pragma once

#include <QAction>
#include <QMenu>
#include <vector>

#include "designer/ide/InterfaceStructure.h"
#include "platform/core/Collections.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

//! The structure window ("TfControlsListForm").
class TfControlsListForm : public TForm {
  Q_OBJECT

 public:
  explicit TfControlsListForm(QWidget* parent = nullptr);
  //! The root objects shown at the next showing (kept weakly).
  void SetUserInterface(const Ref<IList>& objects);
  //! Builds the tree of the root objects that live (every showing does).
  void Rebuild();
  //! The row of a tree item (nil for none).
  const Uinterfacestructure::TStructureRow* RowOf(const QTreeWidgetItem* item) const;
  //! The item of a node number (nil for none).
  QTreeWidgetItem* ItemOf(int id) const;
  const Uinterfacestructure::TInterfaceStructure& Structure() const { return structure_; }
  //! Double-click on an item: a controller's script opens, an event is switched; other kinds
  //! say what can be done.
  void ActivateItem(QTreeWidgetItem* item);
  //! Switches the event of the current item (the menu item "Заблокировать/Разблокировать
  //! событие").
  void LockUnlock();
  //! Opens the script of the current item's controller ("Редактировать ABL контроллер").
  void ShowABLCode();
  //! Finds the next item whose text holds the search text, after the previous hit.
  void Search();
  //! Prepares the node menu for an item (the lock item only on events, captioned by state).
  void PrepareMenu(QTreeWidgetItem* item);

  TTreeView* tree;
  TButton* btnClose;
  TButton* btnShowABLCode;
  TButton* btn3;
  TButton* btn2;
  TEdit* edtSearch;
  TButton* btnSearch;
  TStatusBar* sbStatus;
  QMenu* pmExpandCollapseNode;
  QAction* ppmiLockUnlock;
  QAction* ppmiExpand;
  QAction* ppmiCollapse;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Paint(QTreeWidgetItem* item);
  void FitColumns();
  void ShowStatus();
  std::vector<WeakRef<IInterface>> roots_;
  Uinterfacestructure::TInterfaceStructure structure_;
  std::vector<QTreeWidgetItem*> items_;
  QTreeWidgetItem* lastHit_ = nullptr;
};

namespace Udeveloperforms {
//! Runs a developer's window modally and gives the focus back to the control that had it.
int RunModal(TForm& form);
//! Registers the class map, the structure and the property windows (the library's start-up row).
void Register();
}  // namespace Udeveloperforms

namespace Ucontrolslistform {
//! Registers the form under its control class and the dialog class "TfControlsListForm" (a face
//! over IControlsListForm).
void Register();
}  // namespace Ucontrolslistform
