#include "platform/events/EventedObject.h"

#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace {
TEventedObject::TCallerFactory& CallerFactory() {
  static TEventedObject::TCallerFactory factory;
  return factory;
}
}  // namespace

namespace {
//! Whether a delegate of a switched-off event still has guard listeners to run (a switched-off
//! event's delegate is disabled too, and runs those only).
bool RunsGuards(IControllerDelegate& delegate) {
  auto* plain = detail::CastTo<TControllerDelegate>(&delegate);
  return plain && plain->Active();
}
}  // namespace

void TEventedObject::SetCallerFactory(TCallerFactory factory) {
  CallerFactory() = std::move(factory);
}

Ref<IControllerDelegate> TEventedObject::CreateDelegateForEvent(const std::string& eventName) {
  return MakeRef<TControllerDelegate>(eventName, 1);
}

Ref<IInterface> TEventedObject::ConnectionPointRecord(const std::string& eventName) {
  return Ref<IInterface>(
      static_cast<IParamValues*>(TParamValues::Create({{"Name", Variant(eventName)}}).get()));
}

Ref<IList> TEventedObject::EnumConnectionPoints() {
  return MakeRef<TArrayList>();
}

Ref<IControllerDelegate> TEventedObject::Get_Delegate(const std::string& eventName) {
  return Supports<IControllerDelegate>(delegates_->Get(eventName));
}

const Ref<IControllerDelegate>& TEventedObject::SlotDelegate(const std::string& eventName,
                                                             TDelegateSlot& slot) {
  const uint64_t generation = DelegatesGeneration();
  if (slot.Generation != generation) {
    slot.Delegate = Get_Delegate(eventName);
    slot.Generation = generation;
  }
  return slot.Delegate;
}

bool TEventedObject::HasHandlers(const std::string& eventName) {
  Ref<IControllerDelegate> delegate = Get_Delegate(eventName);
  return delegate && delegate->Get_ListenerCount() > 0;
}

bool TEventedObject::EventDisabled(const std::string& eventName) const {
  if (disabled_.empty()) return false;
  auto it = disabled_.find(Text::FoldCase(eventName));
  return it != disabled_.end() && it->second > 0;
}

void TEventedObject::InstallDelegate(const std::string& eventName,
                                     const Ref<IControllerDelegate>& delegate) {
  if (!delegate)
    throw EIllegalArgumentException(ClassName(), "Событие не поддерживается: " + eventName,
                                    "CreateDelegateForEvent");
  if (EventDisabled(eventName)) delegate->Set_Disabled(true);
  const Ref<IInterface> entry(static_cast<IControllerDelegate*>(delegate.get()));
  // The table holds the delegate's copy of the name, kept once per spelling, where it is the same
  // text: every object with events would copy each of its events' names.
  const auto* made = detail::CastTo<TControllerDelegate>(delegate.get());
  if (made && made->SharedEventName().str() == eventName)
    delegates_->PutShared(made->SharedEventName(), entry);
  else
    delegates_->Put(eventName, entry);
}

Ref<IControllerDelegate> TEventedObject::DelegateFor(const std::string& eventName) {
  if (Ref<IControllerDelegate> existing = Get_Delegate(eventName)) return existing;
  Ref<IControllerDelegate> delegate = CreateDelegateForEvent(eventName);
  InstallDelegate(eventName, delegate);
  return delegate;
}

void TEventedObject::ConnectController(const std::string& eventName,
                                       const Ref<IController>& controller) {
  if (!controller)
    throw EIllegalArgumentException(ClassName(), "Пустой обработчик события " + eventName,
                                    "ConnectController");
  DelegateFor(eventName)->AddListener(controller);
}

Ref<IController> TEventedObject::ConnectController1(const std::string& eventName,
                                                    const Ref<IController>& controller,
                                                    const std::string& mappingText,
                                                    const Ref<IControllerConnectionDef>& def,
                                                    const Ref<IInterface>& owner) {
  if (!CallerFactory())
    throw ENotImplemented(ClassName(), "Не установлена фабрика вызывающих объектов",
                          "ConnectController1");
  Ref<IController> caller = CallerFactory()(owner, mappingText, controller, def);
  ConnectController(eventName, caller);
  return caller;
}

void TEventedObject::DisconnectController(const std::string& eventName,
                                          const Ref<IController>& controller) {
  if (Ref<IControllerDelegate> delegate = Get_Delegate(eventName))
    delegate->RemoveListener(controller);
}

void TEventedObject::AddAspect(const Ref<IObject>& aspect) {
  if (!aspect) throw EIllegalArgumentException(ClassName(), "Пустой аспект", "AddAspect");
  aspects_.push_back(aspect);
}

void TEventedObject::RemoveAspect(const Ref<IObject>& aspect) {
  for (auto it = aspects_.begin(); it != aspects_.end(); ++it)
    if (*it == aspect) {
      aspects_.erase(it);
      return;
    }
}

void TEventedObject::DisableEvents(const std::string& eventNames) {
  for (const auto& name : Text::CommaTextSplit(eventNames)) {
    if (name.empty()) continue;
    ++disabled_[Text::FoldCase(name)];
    if (Ref<IControllerDelegate> delegate = Get_Delegate(name)) delegate->Set_Disabled(true);
  }
}

void TEventedObject::EnableEvents(const std::string& eventNames) {
  for (const auto& name : Text::CommaTextSplit(eventNames)) {
    if (name.empty()) continue;
    auto it = disabled_.find(Text::FoldCase(name));
    if (it == disabled_.end()) continue;  // enabling what was never disabled changes nothing
    if (--it->second > 0) continue;
    disabled_.erase(it);
    if (Ref<IControllerDelegate> delegate = Get_Delegate(name)) delegate->Set_Disabled(false);
  }
}

void TEventedObject::FireEvent(const std::string& eventName, const Ref<IParamValues>& params) {
  if (lastFired_.Name != eventName) {
    // Another event than the last one: its slot starts empty (the name keeps its storage).
    lastFired_.Name = eventName;
    TDelegateSlot& slot = lastFired_;
    slot = {};
  }
  FireEvent(eventName, params, lastFired_);
}

void TEventedObject::FireEvent(const std::string& eventName, const Ref<IParamValues>& params,
                               TDelegateSlot& slot) {
  if (!SlotDelegate(eventName, slot) || (EventDisabled(eventName) && !RunsGuards(*slot.Delegate)))
    return;
  // Listeners may finalize the object; the firing holds it until the run ends. The delegate
  // holds itself while it runs (it is held here until then).
  Ref<IConnectionPoints> self(this);
  IControllerDelegate& delegate = *slot.Delegate;
  if (params)
    delegate.Perform(params);
  else
    delegate.Perform(Ref<IParamValues>(MakeRef<TParamValues>()));
}

void TEventedObject::FireEventHeld(const std::string& eventName, const Ref<IParamValues>& params,
                                   TDelegateSlot& slot) {
  if (!SlotDelegate(eventName, slot) || (EventDisabled(eventName) && !RunsGuards(*slot.Delegate)))
    return;
  slot.Delegate->PerformHeld(params);
}

void TEventedObject::AddDelegateForEvent(const std::string& eventName,
                                         const std::string& delegateName) {
  Ref<IParamValues> params = TParamValues::Create({{"ИмяСобытия", Variant(eventName)}});
  Ref<IControllerDelegate> delegate;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IControllerDelegate>(delegateName, delegate,
                                                                             params))
    throw EClassNotSupported(delegateName);
  if (Ref<IControllerDelegate> old = Get_Delegate(eventName))
    for (int i = 0; i < old->Get_ListenerCount(); ++i) delegate->AddListener(old->Get_Listener(i));
  InstallDelegate(eventName, delegate);
}

void TEventedObject::CopyConnectionsFrom(const Ref<IConnectionPoints>& source) {
  // An object already has its own connections: copying them onto themselves would add to the
  // very lists being walked.
  if (!source || detail::CastTo<TEventedObject>(source.get()) == this) return;
  Ref<IStringKeyMap> table = source->Get_ConnectionPoints();
  // Room for the source's events at once (a table holds the events that were given listeners).
  delegates_->Reserve(static_cast<size_t>(delegates_->Size() + table->Size()));
  // While the table holds only what this copy put into it, an event of the source is new here
  // (the source's names differ even in letter case): its delegate is made without a look-up. A
  // new object copying its prototype's events, as every detail layer does, is that case.
  int installed = 0;
  for (int i = 0; i < table->Size(); ++i) {
    Ref<IControllerDelegate> delegate = Supports<IControllerDelegate>(table->ValueAt(i));
    if (!delegate) continue;
    // The listeners as they stand: a list that grows while it is copied is not walked further.
    const int count = delegate->Get_ListenerCount();
    if (count == 0) continue;
    const std::string eventName = table->KeyAt(i);
    Ref<IControllerDelegate> own;
    if (delegates_->Size() == installed) {
      own = CreateDelegateForEvent(eventName);
      if (own) {
        InstallDelegate(eventName, own);
        ++installed;
      }
    } else {
      installed = -1;
    }
    if (!own) {
      // A class without that event decides through its own ConnectController.
      for (int k = 0; k < count; ++k) ConnectController(eventName, delegate->Get_Listener(k));
      continue;
    }
    if (auto* made = detail::CastTo<TControllerDelegate>(own.get()))
      made->ReserveListeners(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      Ref<IController> listener = delegate->Get_Listener(k);
      if (!listener)
        throw EIllegalArgumentException(ClassName(), "Пустой обработчик события " + eventName,
                                        "ConnectController");
      own->AddListener(listener);
    }
  }
}

void TEventedObject::DoFinalize() {
  lastFired_ = {};
  delegates_->Clear();
  aspects_.clear();
  TBaseObject::DoFinalize();
}
