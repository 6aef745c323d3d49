// The shared tree model: the named object "МодельДерева", one instance for the life of the
// process. It keeps only the root and announces changed nodes as the event "ИзменениеУзла", to
// which controllers described in metadata connect.
#pragma once

#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/EventedObject.h"
#include "views/TreeModelInterfaces.h"

namespace Utreemodel {
//! The registered name of the shared model.
inline constexpr const char* kTreeModelName = "МодельДерева";
//! The event of a changed node.
inline constexpr const char* kNodeChangedEvent = "ИзменениеУзла";
//! Registers a new model as the named object "МодельДерева".
void RegisterDefaultTreeModel();
//! What RegisterDefaultTreeModel registers.
TRegisteredNames DefaultTreeModelNames();
}  // namespace Utreemodel

//! The interface the object factory holds the named model by.
class IDefaultTreeModel : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8B7B898F-171E-40EC-80BA-8ABDD5AF7A9B}");
};

//! A tree model over nodes (INode): every question but the root goes to the nodes.
class TDefaultTreeModel : public TEventedObject,
                          public virtual ITreeModel,
                          public virtual IDefaultTreeModel {
 public:
  QUILLON_CLASS(TDefaultTreeModel, TEventedObject)

  Ref<IObject> GetRoot() override { return root_; }
  void SetRoot(const Ref<IObject>& node) override { root_ = node; }
  Ref<IObject> GetChild(const Ref<IObject>& parent, int index) override;
  int GetChildCount(const Ref<IObject>& parent) override;
  bool IsLeaf(const Ref<IObject>& node) override;
  void ValueForPathChanged(const Ref<IList>& path, const Variant& newValue) override;
  int GetIndexOfChild(const Ref<IObject>& parent, const Ref<IObject>& child) override;
  void AddTreeModelListener(const Ref<IInterface>&) override {}
  void RemoveTreeModelListener(const Ref<IInterface>&) override {}
  //! A new empty model (no root).
  Ref<IObject> Clone() override;

  //! Announces a node: through its parent's index of it, or, for the root without a parent, as
  //! the root itself; a node its parent does not list and a parentless non-root announce
  //! nothing.
  void NodeChanged(const Ref<IObject>& node);
  //! Fires "ИзменениеУзла" once per index, the changed children gathered into one list as they
  //! come (the k-th event carries the first k children); without indices, once with no
  //! children when `node` is the root.
  void NodesChanged(const Ref<IObject>& node, const std::vector<int>& childIndices);

 protected:
  void DoFinalize() override;

 private:
  void FireNodeChanged(const Ref<IList>& children, const std::vector<int>& indices);

  Ref<IObject> root_;
};
