// The tree of what the object registry can create: the dotted class names as groups and classes
// (left, "tree") and, for the class chosen, its name and the factories that make it (right,
// "memo"), in a split pane. The dialog class "TfClassFactoriesMap" makes it.
#pragma once

#include <vector>

#include "designer/ide/IdeControllers.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

class TSplitPane;

//! The class-map window.
class TfClassFactoriesMap : public TForm {
  Q_OBJECT

 public:
  explicit TfClassFactoriesMap(QWidget* parent = nullptr);
  //! Fills the tree with `nodes` (pre-order), the top level expanded.
  void SetTree(const std::vector<Uidecontrollers::TClassTreeNode>& nodes);
  //! The node a tree item stands for (nil for none).
  const Uidecontrollers::TClassTreeNode* NodeOf(const QTreeWidgetItem* item) const;

  TSplitPane* pane;
  TTreeView* tree;
  TMemo* memo;

 private:
  std::vector<Uidecontrollers::TClassTreeNode> nodes_;
};

namespace Uclassmapform {
//! Registers the form under its control class and the dialog class "TfClassFactoriesMap".
void Register();
}  // namespace Uclassmapform
