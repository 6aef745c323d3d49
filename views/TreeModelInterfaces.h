// The node interfaces of tree models: a node answers its children, parent and leaf test; the
// tree model asks the nodes for everything but the root.
#pragma once

#include <vector>

#include "platform/core/BaseObject.h"

class ITreeNode;

//! A node of a tree.
class INode : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{35667044-97AF-4607-8BBF-37323D8B1DE7}");
  //! The child at `index`.
  virtual Ref<INode> GetChildAt(int index) = 0;
  //! The number of children.
  virtual int GetChildCount() = 0;
  //! The parent, or nil for a node without one.
  virtual Ref<ITreeNode> GetParent() = 0;
  //! The index of `child` among the children; -1 when it is not one of them.
  virtual int GetIndex(const Ref<INode>& child) = 0;
  //! Whether the node may have children.
  virtual bool GetAllowsChildren() = 0;
  //! Whether the node is a leaf.
  virtual bool IsLeaf() = 0;
};

//! A node that takes a new user object (the tree control's edit of a node).
class ITreeNode : public virtual INode {
 public:
  QUILLON_INTERFACE_ID("{EB0F50E3-B90E-4C9F-A606-9F4363489DD6}");
  virtual void SetUserObject(const Variant& value) = 0;
};

//! The questions a tree control asks of a tree of nodes.
class ITreeModel : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{32C8585E-AA99-4926-8AD5-12AC764FF90C}");
  virtual Ref<IObject> GetRoot() = 0;
  //! Sets the root; fires nothing.
  virtual void SetRoot(const Ref<IObject>& node) = 0;
  //! The child of `parent` at `index`.
  virtual Ref<IObject> GetChild(const Ref<IObject>& parent, int index) = 0;
  virtual int GetChildCount(const Ref<IObject>& parent) = 0;
  virtual bool IsLeaf(const Ref<IObject>& node) = 0;
  //! The last node of `path` (a list of nodes) takes `newValue` as its user object; the model
  //! then announces the change of that node.
  virtual void ValueForPathChanged(const Ref<IList>& path, const Variant& newValue) = 0;
  //! The index of `child` in `parent`; -1 when either is missing (the nodes are not asked).
  virtual int GetIndexOfChild(const Ref<IObject>& parent, const Ref<IObject>& child) = 0;
  //! Nothing: listeners connect to the model's event "ИзменениеУзла".
  virtual void AddTreeModelListener(const Ref<IInterface>& listener) = 0;
  virtual void RemoveTreeModelListener(const Ref<IInterface>& listener) = 0;
};
