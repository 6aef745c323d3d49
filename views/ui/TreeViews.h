// The views of trees: the tree of nodes, whose node events ask the controllers whether a change,
// collapse, edit, expansion or default drawing may go on (a refusal by any of them wins) and
// may replace an edited text; and the tree of blocks, whose click names the block. With the
// controller that clears a tree of blocks.
#pragma once

#include <string>
#include <vector>

#include "platform/events/Controller.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/ViewKinds.h"

//! The wrapper of the node events of a tree: "РазрешитьДействие" starts true in every event.
class TStdTreeViewEventWrapper : public TSlotEventWrapper {
 public:
  QUILLON_CLASS(TStdTreeViewEventWrapper, TSlotEventWrapper)
  using TSlotEventWrapper::TSlotEventWrapper;

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;
};

//! The wrapper of a block tree's click: {"Объект", "Блок", "ИмяБлока"}.
class TBlockClickEventWrapper : public TSlotEventWrapper {
 public:
  QUILLON_CLASS(TBlockClickEventWrapper, TSlotEventWrapper)
  using TSlotEventWrapper::TSlotEventWrapper;
};

//! "Платформа.Представления.Дерево": a tree of nodes.
class TStdTreeView : public TControlView {
 public:
  QUILLON_CLASS(TStdTreeView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.Дерево";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! "Платформа.Представления.ДеревоБлоков": a tree of blocks.
class TBlockTreeView : public TControlView {
 public:
  QUILLON_CLASS(TBlockTreeView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.ДеревоБлоков";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! "Платформа.Представления.ДеревоБлоков.ОчиститьДеревоБлоков": removes every block of the
//! block tree of the view "Блоки".
class TClearBlockTree : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TClearBlockTree, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.ДеревоБлоков.ОчиститьДеревоБлоков";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Utreeviews {
//! The view kinds of this unit, in order.
std::vector<Uviewkinds::TViewKind> ViewKinds();
}  // namespace Utreeviews
