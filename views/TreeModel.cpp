/*
 * Answers a tree control's questions by casting the objects it is handed to INode and asking the
 * nodes themselves. An edit runs from ValueForPathChanged, which gives the last node its new
 * value, to NodeChanged, which finds that node's place in its parent, and on through NodesChanged
 * to FireNodeChanged, which raises the event. The stored root decides whether a change without
 * child indices is announced.
 */
#include "views/TreeModel.h"

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"

namespace {
//! The node interface of an object; the platform's cast error for anything else.
Ref<INode> NodeOf(const Ref<IObject>& object) {
  Ref<INode> node = Supports<INode>(object);
  // An object that is not a node stops the call here, so callers use the result without a null
  // test.
  if (!node) throw EInvalidCast();
  return node;
}
}  // namespace

Ref<IObject> TDefaultTreeModel::GetChild(const Ref<IObject>& parent, int index) {
  return NodeOf(parent)->GetChildAt(index);
}

int TDefaultTreeModel::GetChildCount(const Ref<IObject>& parent) {
  return NodeOf(parent)->GetChildCount();
}

bool TDefaultTreeModel::IsLeaf(const Ref<IObject>& node) {
  return NodeOf(node)->IsLeaf();
}

int TDefaultTreeModel::GetIndexOfChild(const Ref<IObject>& parent, const Ref<IObject>& child) {
  if (!parent || !child) return -1;
  return NodeOf(parent)->GetIndex(NodeOf(child));
}

void TDefaultTreeModel::ValueForPathChanged(const Ref<IList>& path, const Variant& newValue) {
  // An empty path is left alone; otherwise Size() - 1 below would ask for index -1.
  if (!path || path->Size() == 0) return;
  Ref<ITreeNode> last = Supports<ITreeNode>(path->Get(path->Size() - 1));
  if (!last) throw EInvalidCast();
  last->SetUserObject(newValue);
  NodeChanged(last);
}

Ref<IObject> TDefaultTreeModel::Clone() {
  return MakeRef<TDefaultTreeModel>();
}

void TDefaultTreeModel::NodeChanged(const Ref<IObject>& node) {
  if (!node) return;
  Ref<ITreeNode> parent = NodeOf(node)->GetParent();
  if (parent) {
    // For a parent's third child this is 2 and NodesChanged gets {2}. The root test below is
    // reached only by nodes without a parent.
    const int index = parent->GetIndex(NodeOf(node));
    if (index != -1) NodesChanged(parent, {index});
  } else if (root_ && root_->Equals(node)) {
    NodesChanged(node, {});
  }
}

void TDefaultTreeModel::NodesChanged(const Ref<IObject>& node,
                                     const std::vector<int>& childIndices) {
  if (!node) return;
  if (childIndices.empty()) {
    if (root_ && root_->Equals(node)) FireNodeChanged(MakeRef<TArrayList>(), childIndices);
    return;
  }
  Ref<INode> parent = NodeOf(node);
  Ref<IList> children = MakeRef<TArrayList>();
  // Nulls come first so that Replace has a slot for each index. For {2, 5} the first event carries
  // child 2 and a null, the second children 2 and 5; both carry the indices {2, 5}.
  for (size_t i = 0; i < childIndices.size(); ++i) children->Add(nullptr);
  for (size_t i = 0; i < childIndices.size(); ++i) {
    children->Replace(static_cast<int>(i), parent->GetChildAt(childIndices[i]));
    FireNodeChanged(children, childIndices);
  }
}

void TDefaultTreeModel::FireNodeChanged(const Ref<IList>& children,
                                        const std::vector<int>& indices) {
  Ref<IList> indexList = MakeRef<TArrayList>();
  for (int index : indices) indexList->Add(MakeRef<TIntegerValue>(index));
  // The path from the root is not built: no receiver relies on it. The children go as they
  // stand at this firing, so a listener that keeps the list does not see later entries.
  FireEvent(
      Utreemodel::kNodeChangedEvent,
      TParamValues::Create({{"Источник", Variant(Ref<IObject>(this))},
                            {"Путь", Variant(Ref<IList>(MakeRef<TArrayList>()))},
                            {"ИдексыУзлов", Variant(indexList)},
                            {"ДочерниеУзлы", Variant(children->SubList(0, children->Size()))}}));
}

void TDefaultTreeModel::DoFinalize() {
  root_ = nullptr;
  TEventedObject::DoFinalize();
}

namespace Utreemodel {

void RegisterDefaultTreeModel() {
  // The model is registered as IDefaultTreeModel, which declares no methods, so a user has to ask
  // it for ITreeModel.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(
      kTreeModelName, Ref<IDefaultTreeModel>(MakeRef<TDefaultTreeModel>()), 0);
}

TRegisteredNames DefaultTreeModelNames() {
  return {{"", kTreeModelName}};
}

}  // namespace Utreemodel
