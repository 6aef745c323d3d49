// The tree control of the field-path picker: the picker's nodes on a TTreeView, each node carrying
// its number, so that nothing is held of the tree but the tree itself. Installed when the program
// loads the window library.
#include <QPointer>
#include <QTreeWidgetItemIterator>

#include "platform/core/CoreBase.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/ExtControls.h"
#include "workflow/FieldPathTree.h"

namespace {

constexpr int kNumberRole = Qt::UserRole + 7;

class TFieldTreeView : public TInterfacedObject, public IFieldTree {
 public:
  explicit TFieldTreeView(TTreeView* tree) : tree_(tree) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) ++count_;
  }

  void Reset() override {
    TTreeView& tree = Tree();
    tree.clear();
    tree.SetReadOnly(true);
    tree.SetAutoExpand(false);
    count_ = 0;
  }
  int AddNode(int parent, const std::string& text) override {
    QTreeWidgetItem* under = parent < 0 ? nullptr : Find(parent);
    QTreeWidgetItem* item = Tree().AddNode(under, QString::fromStdString(text));
    item->setData(0, kNumberRole, count_);
    // The layer's own level is shown open: the user sees its fields and details at once.
    if (under && !under->parent()) under->setExpanded(true);
    return count_++;
  }
  int SelectedNode() override {
    QTreeWidgetItem* item = Tree().currentItem();
    return item ? item->data(0, kNumberRole).toInt() : -1;
  }
  int ParentNode(int node) override {
    QTreeWidgetItem* item = Find(node);
    return item && item->parent() ? item->parent()->data(0, kNumberRole).toInt() : -1;
  }
  std::string NodeText(int node) override {
    QTreeWidgetItem* item = Find(node);
    return item ? item->text(0).toStdString() : std::string();
  }

 private:
  TTreeView& Tree() {
    if (!tree_) throw EBaseException("TFieldTreeView", "Дерево уже закрыто", "Tree");
    return *tree_;
  }
  QTreeWidgetItem* Find(int node) {
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
      if ((*it)->data(0, kNumberRole).toInt() == node) return *it;
    return nullptr;
  }
  QPointer<TTreeView> tree_;
  int count_ = 0;
};

[[maybe_unused]] const bool kFieldTreeMakerInstalled =
    (Ufieldpathtree::SetFieldTreeMaker([](const Ref<IInterface>& view) -> Ref<IFieldTree> {
       Ref<IViewControl> control = Supports<IViewControl>(view);
       auto* tree = control ? qobject_cast<TTreeView*>(control->GetControl()) : nullptr;
       if (!tree) return nullptr;
       return Ref<IFieldTree>(MakeRef<TFieldTreeView>(tree));
     }),
     true);

}  // namespace
