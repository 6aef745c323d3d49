/*
 * Shows the classes an object registry can create as a tree beside a read-only text pane, and
 * makes that window available by class name. SetTree copies the node list and gives each tree item
 * its index in that copy as node data. NodeOf turns the index back into a node, and the selection
 * handler uses it to fill the text pane. Register enters the form as a control class and, wrapped
 * in a face whose interface has no Qt types, as a dialog class.
 */
#include "designer/ui/ClassMapForm.h"

#include "designer/ui/ControlsListForm.h"

#include <QVBoxLayout>

#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "views/ui/SplitPane.h"
#include "views/ui/ViewResources.h"

using Ucontrolclasses::FromUtf8;

TfClassFactoriesMap::TfClassFactoriesMap(QWidget* parent) : TForm(parent) {
  setObjectName("fClassFactoriesMap");
  SetCaption(FromUtf8("Зарегистрированные классы"));
  SetPosition(poScreenCenter);
  resize(1000, 900);
  tree = new TTreeView;
  tree->setObjectName("tree");
  tree->setHeaderHidden(true);
  tree->resize(600, 900);
  memo = new TMemo;
  memo->setObjectName("memo");
  memo->setReadOnly(true);
  // The button pictures the registry holds, as every view shows them.
  Ref<IObject> images;
  // The tree takes its pictures as the numeric address of a TImageList, so something else must
  // keep that list alive: images is released when the constructor ends. If the registry has no
  // such object, or it is of another class, the tree gets no pictures.
  if (Uglobalvars::ObjectFactory()->GetNamedObject(Uviewresources::kToolbarName, images))
    if (auto* list = dynamic_cast<TViewImageList*>(images.get()))
      if (TImageList* pictures = list->List())
        tree->SetImagesAddress(static_cast<qlonglong>(reinterpret_cast<intptr_t>(pictures)));
  pane = new TSplitPane(this, TSplitPane::HorizontalOrientation, tree, memo);
  pane->SetMainSide(1);
  pane->setObjectName("pane");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pane);
  tree->OnChange = [this](QObject*, QTreeWidgetItem* item) {
    const Uidecontrollers::TClassTreeNode* node = NodeOf(item);
    memo->setPlainText(node ? FromUtf8(Uidecontrollers::ClassMemoText(*node)) : QString());
  };
}

const Uidecontrollers::TClassTreeNode* TfClassFactoriesMap::NodeOf(
    const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  const qlonglong index = TTreeView::NodeData(item);
  return index >= 0 && static_cast<size_t>(index) < nodes_.size()
             ? &nodes_[static_cast<size_t>(index)]
             : nullptr;
}

void TfClassFactoriesMap::SetTree(const std::vector<Uidecontrollers::TClassTreeNode>& nodes) {
  tree->clear();
  memo->clear();
  // The old items are gone before nodes_ is replaced, so no item is left whose index refers to the
  // previous list.
  nodes_ = nodes;
  std::vector<QTreeWidgetItem*> items(nodes_.size(), nullptr);
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const Uidecontrollers::TClassTreeNode& node = nodes_[i];
    // Pre-order puts a parent ahead of its children, so its item already exists: node 5 with
    // Parent 2 reads items[2], filled three rounds earlier. A negative Parent makes a top-level
    // item.
    QTreeWidgetItem* parent = node.Parent >= 0 ? items[static_cast<size_t>(node.Parent)] : nullptr;
    items[i] = tree->AddNode(parent, FromUtf8(node.Text), static_cast<qlonglong>(i), node.Image);
    if (!node.Group) items[i]->setToolTip(0, FromUtf8(node.Name));
  }
  for (QTreeWidgetItem* item : items)
    if (item && !item->parent()) item->setExpanded(true);
}

// ---- Registration ------------------------------------------------------------------------------

namespace {
// The Qt-free face of the form, made by class name: it owns its form.
class TClassFactoriesMapFace : public TInterfacedObject,
                               public Uidecontrollers::IClassFactoriesMapDialog {
 public:
  TClassFactoriesMapFace() : form_(new TfClassFactoriesMap) {}
  ~TClassFactoriesMapFace() override { delete form_.data(); }
  void SetTree(const std::vector<Uidecontrollers::TClassTreeNode>& nodes) override {
    if (form_) form_->SetTree(nodes);
  }
  int ShowModal() override { return form_ ? Udeveloperforms::RunModal(*form_) : mrCancel; }

 private:
  // Turns null if the form is deleted elsewhere; then SetTree does nothing, ShowModal answers
  // mrCancel and the destructor deletes a null pointer, which C++ allows.
  QPointer<TfClassFactoriesMap> form_;
};
}  // namespace

namespace Uclassmapform {
void Register() {
  Ucontrolclasses::RegisterControlClass(Uidecontrollers::kClassFactoriesMapClass,
                                        &Ucontrolclasses::MakeControl<TfClassFactoriesMap>);
  Umodalhost::RegisterDialogClass(Uidecontrollers::kClassFactoriesMapClass, [] {
    return Ref<IInterface>(
        Ref<Uidecontrollers::IClassFactoriesMapDialog>(MakeRef<TClassFactoriesMapFace>()));
  });
}
}  // namespace Uclassmapform
