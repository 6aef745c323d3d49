// Wrappers of the events that a control reports through its own handler slots (the On...
// members of the control platform that the standard wrappers do not take: a tree's node
// queries, an edit's change, a grid button's save notifications). The slot holds the wrapper
// weakly, so a wrapper that has gone leaves a handler that does nothing. The controllers run on
// copies of the event's parameters and their answers are folded into it: a refusal of
// "РазрешитьДействие" by any controller wins (every controller still runs), "Обработано" true by
// any wins, "Текст" and the other answers are the last controller's. An exception of a
// controller is shown as the application's error and never leaves Qt's event loop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <utility>

#include "platform/events/ControllerDelegate.h"
#include "views/ui/ControlView.h"
#include "views/ui/EventWrappers.h"
#include "views/ui/ViewKinds.h"

//! The names of the answers that the slot wrappers fold.
namespace Uslotparams {
inline constexpr const char* Allow = "РазрешитьДействие";
inline constexpr const char* Text = "Текст";
}  // namespace Uslotparams

//! The wrapper of one slot event of one control.
class TSlotEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TSlotEventWrapper, TControllerDelegate)
  TSlotEventWrapper(std::string eventName, QWidget* control);

  //! The event's parameters with "Объект" set to the control's address.
  Ref<IParamValues> NewParams() const;
  //! Runs the controllers with the parameters; an exception is shown as the application's error
  //! and answers false.
  bool Fire(const Ref<IParamValues>& params) noexcept;
  //! A handler for a slot of the control: `body(wrapper, slot arguments...)` while the wrapper
  //! lives, nothing afterwards.
  template <class F>
  auto Bind(F body) {
    WeakRef<TSlotEventWrapper> weak(this);
    return [weak, body](auto&&... args) {
      if (Ref<TSlotEventWrapper> self = weak.Lock()) body(*self, args...);
    };
  }

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;

 private:
  QPointer<QWidget> control_;
};

//! A control's address as a parameter value.
Variant AddressValue(const void* object);

//! The delegate row of an adapter's event table for a slot: `hook(wrapper, control)` installs
//! the wrapper's handler on the control of the view (raising EInvalidCast for a control of
//! another class).
template <class Hook>
Ref<IControllerDelegate> WireSlotEvent(TControlView& view, const std::string& eventName,
                                       Hook hook) {
  QWidget* control = view.Control();
  auto wrapper = MakeRef<TSlotEventWrapper>(eventName, control);
  hook(*wrapper, control);
  return Ref<IControllerDelegate>(wrapper);
}

//! The row of an adapter's event table for a standard event of the control.
TViewEventRow StdEventRow(const char* name, TStdEventKind kind);

//! Fires an event of a view from a handler of its control: an exception of a controller is shown
//! as the application's error and never leaves Qt's event loop.
void FireViewEvent(TControlView& view, const std::string& eventName,
                   const Ref<IParamValues>& params) noexcept;

//! The control of a view as class C; EInvalidCast for a control of another class.
template <class C>
C& ControlAs(QWidget* control) {
  auto* typed = qobject_cast<C*>(control);
  if (!typed) throw EInvalidCast();
  return *typed;
}

namespace Uviewsupport {

//! The view kind of adapter V (its ViewName) over controls of `controlClass`.
template <class V>
Uviewkinds::TViewKind KindOf(const char* controlClass) {
  return {V::ViewName, controlClass,
          [](QWidget* control, bool owns) { return Ref<TControlView>(MakeRef<V>(control, owns)); }};
}

//! The view that a controller's parameter holds (views travel as interfaces) as interface I;
//! EInvalidCast for a value that is no such view.
template <class I>
Ref<I> ViewParam(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  Ref<I> view = value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
  if (!view) throw EInvalidCast();
  return view;
}

//! Appends a property record after the base's; a record of the same name that the base listed
//! (the control's published property) gives way to it, so that every name is listed once.
void PutRecord(const Ref<IList>& list, const std::string& name, int type, const Variant& value);

//! The control of the view of a controller's parameter as class C; EInvalidCast for another
//! class.
template <class C>
C& ViewControlParam(const Ref<IParamValues>& params, const char* name) {
  return ControlAs<C>(ViewParam<IViewControl>(params, name)->GetControl());
}

}  // namespace Uviewsupport
