// Evented objects: named events (connection points) with a delegate each, aspects, and the
// switching off of events.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/ControllerDelegate.h"

//! The connection points of an object: its events and their delegates.
class IConnectionPoints : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1589E578-CEF4-40CE-B37B-4FEEE2406ECB}");
  //! Appends a listener to an event (its delegate is created on first use).
  virtual void ConnectController(const std::string& eventName,
                                 const Ref<IController>& controller) = 0;
  //! Wraps the controller in a caller with a mapping text, a connection definition and an
  //! owner (the caller factory installed at start-up), and connects the caller; answers it.
  virtual Ref<IController> ConnectController1(const std::string& eventName,
                                              const Ref<IController>& controller,
                                              const std::string& mappingText,
                                              const Ref<IControllerConnectionDef>& def,
                                              const Ref<IInterface>& owner) = 0;
  //! Removes the first listener of the event identical to `controller`.
  virtual void DisconnectController(const std::string& eventName,
                                    const Ref<IController>& controller) = 0;
  //! Keeps an aspect (a bind) until it is removed or the object is finalized.
  virtual void AddAspect(const Ref<IObject>& aspect) = 0;
  //! Drops an aspect.
  virtual void RemoveAspect(const Ref<IObject>& aspect) = 0;
  //! The delegate table: event name → IControllerDelegate, in creation order.
  virtual Ref<IStringKeyMap> Get_ConnectionPoints() = 0;
  //! Switches off the events of a comma text (counted per name; nested pairs); their guard
  //! listeners (IGuardController) keep running.
  virtual void DisableEvents(const std::string& eventNames) = 0;
  //! Switches the events of a comma text back on (one count per name).
  virtual void EnableEvents(const std::string& eventNames) = 0;
  //! The events the object declares: parameter sets {"Name": event}, the base's first.
  virtual Ref<IList> EnumConnectionPoints() = 0;
  //! Performs the listeners of an event with `params`; nothing when no delegate or listener.
  virtual void FireEvent(const std::string& eventName, const Ref<IParamValues>& params) = 0;
  //! The delegate of an event, or nil.
  virtual Ref<IControllerDelegate> Get_Delegate(const std::string& eventName) = 0;
  //! Whether the event has a delegate with at least one listener.
  virtual bool HasHandlers(const std::string& eventName) = 0;
  //! Installs for an event the delegate kind registered under `delegateName`; it takes over
  //! the listeners of the event's delegate.
  virtual void AddDelegateForEvent(const std::string& eventName,
                                   const std::string& delegateName) = 0;
};

//! An object with events.
class IEventedObject : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C4B806EE-EC9D-4F37-B4AA-2842131BB4B3}");
  //! The object's connection points.
  virtual Ref<IConnectionPoints> ConnectionPoints() = 0;
};

//! Base of evented classes. Subclasses declare their events by overriding
//! CreateDelegateForEvent and EnumConnectionPoints.
class TEventedObject : public TBaseObject,
                       public virtual IConnectionPoints,
                       public virtual IEventedObject {
 public:
  QUILLON_CLASS(TEventedObject, TBaseObject)

  //! Makes the caller of the second ConnectController form: (owner, mapping text, controller,
  //! connection definition) → caller.
  using TCallerFactory = std::function<Ref<IController>(
      const Ref<IInterface>& owner, const std::string& mappingText,
      const Ref<IController>& controller, const Ref<IControllerConnectionDef>& def)>;
  //! Installs the caller factory (subsystem start-up); nil removes it.
  static void SetCallerFactory(TCallerFactory factory);

  void ConnectController(const std::string& eventName, const Ref<IController>& controller) override;
  //! Raises ENotImplemented while no caller factory is installed.
  Ref<IController> ConnectController1(const std::string& eventName,
                                      const Ref<IController>& controller,
                                      const std::string& mappingText,
                                      const Ref<IControllerConnectionDef>& def,
                                      const Ref<IInterface>& owner) override;
  void DisconnectController(const std::string& eventName,
                            const Ref<IController>& controller) override;
  void AddAspect(const Ref<IObject>& aspect) override;
  void RemoveAspect(const Ref<IObject>& aspect) override;
  Ref<IStringKeyMap> Get_ConnectionPoints() override { return delegates_; }
  void DisableEvents(const std::string& eventNames) override;
  void EnableEvents(const std::string& eventNames) override;
  //! The base declares no fixed events: an empty list.
  Ref<IList> EnumConnectionPoints() override;
  void FireEvent(const std::string& eventName, const Ref<IParamValues>& params) override;
  Ref<IControllerDelegate> Get_Delegate(const std::string& eventName) override;
  bool HasHandlers(const std::string& eventName) override;
  //! The delegate is created through the root registry as IControllerDelegate with the
  //! parameter "ИмяСобытия".
  void AddDelegateForEvent(const std::string& eventName, const std::string& delegateName) override;
  Ref<IConnectionPoints> ConnectionPoints() override { return Ref<IConnectionPoints>(this); }

  //! The delegate table (alias of Get_ConnectionPoints).
  Ref<IStringKeyMap> Get_Delegates() { return delegates_; }
  //! Changes with every change of the delegate table.
  uint64_t DelegatesGeneration() const { return delegates_->Generation(); }
  //! The delegate of one event as last found (nil for none), and the delegate table's generation
  //! it was found in: for events fired or asked per record or per document, where the look-up by
  //! name would be done thousands of times for a table that does not change.
  struct TDelegateSlot {
    uint64_t Generation = ~uint64_t(0);
    Ref<IControllerDelegate> Delegate;
  };
  //! Get_Delegate through a slot: looked up again only when the delegate table changed.
  const Ref<IControllerDelegate>& SlotDelegate(const std::string& eventName, TDelegateSlot& slot);
  //! Slots of a fixed set of up to 64 events asked together, with one generation for all: an
  //! object made per record (a detail layer) keeps a word per event instead of two.
  template <size_t N>
  struct TDelegateSlots {
    static_assert(N <= 64);
    uint64_t Generation = ~uint64_t(0);
    uint64_t Found = 0;  // the slots looked up in that generation
    std::array<Ref<IControllerDelegate>, N> Delegates;
  };
  //! Get_Delegate through slot `i` of `table` (the slot is the event's: it is not checked).
  template <size_t N>
  const Ref<IControllerDelegate>& SlotDelegate(const std::string& eventName,
                                               TDelegateSlots<N>& table, size_t i) {
    const uint64_t generation = DelegatesGeneration();
    if (table.Generation != generation) {
      table.Generation = generation;
      table.Found = 0;
    }
    if (!(table.Found >> i & 1)) {
      table.Delegates[i] = Get_Delegate(eventName);
      table.Found |= uint64_t(1) << i;
    }
    return table.Delegates[i];
  }
  //! FireEvent through a slot (the slot is the event's: it is not checked against the name).
  void FireEvent(const std::string& eventName, const Ref<IParamValues>& params,
                 TDelegateSlot& slot);
  //! HasHandlers through a slot.
  bool HasHandlers(const std::string& eventName, TDelegateSlot& slot) {
    const Ref<IControllerDelegate>& delegate = SlotDelegate(eventName, slot);
    return delegate && delegate->Get_ListenerCount() > 0;
  }
  //! The aspects in the order they were added.
  const std::vector<Ref<IObject>>& Aspects() const { return aspects_; }
  //! Whether an event is switched off now.
  bool EventDisabled(const std::string& eventName) const;
  //! Takes over every listener of every delegate of `source`, in order, event by event (the
  //! events in the order of the source's delegate table). The object itself as `source` changes
  //! nothing.
  void CopyConnectionsFrom(const Ref<IConnectionPoints>& source);

 protected:
  //! The delegate of a new event. Base: a plain TControllerDelegate(name, 1) for any name;
  //! classes with a fixed table raise EIllegalArgumentException for other names.
  virtual Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName);
  //! FireEvent through a slot without the counted holds of a firing, for an event asked record
  //! by record (each hold is an atomic count, taken and dropped per record): the caller holds
  //! this object and the set until it returns, and neither resets nor refills the slot meanwhile
  //! (a listener asking again fires through another slot), so the slot keeps the delegate alive
  //! even when a listener takes the event away. The delegate keeps the listeners of the run.
  void FireEventHeld(const std::string& eventName, const Ref<IParamValues>& params,
                     TDelegateSlot& slot);
  //! A record {"Name": eventName} for EnumConnectionPoints.
  static Ref<IInterface> ConnectionPointRecord(const std::string& eventName);
  //! Clears delegates and aspects.
  void DoFinalize() override;

 private:
  //! The delegate of an event, created on first use.
  Ref<IControllerDelegate> DelegateFor(const std::string& eventName);
  //! Puts a delegate into the table and applies the switched-off state.
  void InstallDelegate(const std::string& eventName, const Ref<IControllerDelegate>& delegate);

  Ref<TStringKeyMap> delegates_ = MakeRef<TStringKeyMap>();
  //! The slot of the event fired last and its name as it was spelt: an object firing one event
  //! record by record finds its delegate without a lookup.
  struct TLastFired : TDelegateSlot {
    std::string Name;
  } lastFired_;
  std::vector<Ref<IObject>> aspects_;
  std::unordered_map<std::string, int> disabled_;  // folded event name → count
};
