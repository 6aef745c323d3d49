#include "platform/events/ControllerDelegate.h"

#include <algorithm>

#include "platform/core/Collections.h"
#include "platform/events/Logging.h"

bool IsGuardListener(const Ref<IController>& listener) {
  return Supports<IGuardController>(listener) != nullptr;
}

void TControllerDelegate::Perform(const Ref<IParamValues>& given) {
  if (!Active()) return;
  // Listeners always get a set to read and answer in; the set and the delegate stay alive while
  // they run, even when a listener replaces the firer's set or disconnects the event.
  const Ref<IParamValues> params = given ? given : Ref<IParamValues>(MakeRef<TParamValues>());
  Ref<IControllerDelegate> self(this);
  Run(params);
}

void TControllerDelegate::PerformHeld(const Ref<IParamValues>& params) {
  if (!Active()) return;
  if (!params) {
    Perform(params);
    return;
  }
  Run(params);
}

void TControllerDelegate::Run(const Ref<IParamValues>& params) {
  if (logLevel_ > 0) {
    if (Ulogitf::LogLevelEnabled(logLevel_)) {
      std::string line = "Событие " + eventName_.str();
      if (Ulogitf::LayerLogShowParams()) line += " (" + Ulogitf::ParamsToLogText(params) + ")";
      Ulogitf::LogEvent(line, logLevel_, 2);
    } else {
      // Made once: the name is longer than a short string and most firings pass it.
      static const std::string kDisableLog = "$Платформа.DisableLog";
      params->Set_Value(kDisableLog, Variant(true));
    }
  }
  struct TRunning {
    TControllerDelegate& delegate;
    bool outerGuardsOnly;
    ~TRunning() {
      delegate.guardsOnly_ = outerGuardsOnly;
      if (--delegate.running_ == 0 && !delegate.removed_.empty()) delegate.DropRemoved();
    }
  };
  ++running_;
  TRunning running{*this, guardsOnly_};
  guardsOnly_ = disabled_;
  DoPerform(params);
}

void TControllerDelegate::DoPerform(const Ref<IParamValues>& params) {
  // A run inside a run that removed listeners leaves them out, and a run of the disabled delegate
  // leaves out all but the guards: each performs a copy.
  if (!removed_.empty() || guardsOnly_) {
    for (const auto& listener : Listeners()) listener->Perform(params);
    return;
  }
  // The list is walked in place, without a copy or a hold of each listener: nothing leaves it
  // before the outermost run ends, and listeners connected meanwhile stand after `count`.
  const size_t count = listeners_.size();
  for (size_t i = 0; i < count; ++i) listeners_[i]->Perform(params);
}

std::vector<Ref<IController>> TControllerDelegate::Listeners() const {
  if (removed_.empty() && !guardsOnly_) return listeners_;
  std::vector<Ref<IController>> live;
  live.reserve(listeners_.size() - removed_.size());
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (!Removed(i) && (!guardsOnly_ || IsGuardListener(listeners_[i])))
      live.push_back(listeners_[i]);
  return live;
}

bool TControllerDelegate::Removed(size_t index) const {
  return std::find(removed_.begin(), removed_.end(), index) != removed_.end();
}

void TControllerDelegate::DropRemoved() {
  // The listeners are released after the list is whole again: a listener's end may reach the
  // delegate.
  std::vector<Ref<IController>> dropped;
  dropped.reserve(removed_.size());
  std::vector<Ref<IController>> kept;
  kept.reserve(listeners_.size() - removed_.size());
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (Removed(i) && IsGuardListener(listeners_[i])) --guards_;
    (Removed(i) ? dropped : kept).push_back(std::move(listeners_[i]));
  }
  listeners_ = std::move(kept);
  removed_.clear();
}

void TControllerDelegate::DoFinalize() {
  if (running_ == 0) {
    listeners_.clear();
    guards_ = 0;
    return;
  }
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (!Removed(i)) removed_.push_back(i);
}

void TControllerDelegate::AddListener(const Ref<IController>& listener) {
  if (!listener)
    throw EIllegalArgumentException(ClassName(), "Пустой обработчик события " + eventName_.str(),
                                    "AddListener");
  listeners_.push_back(listener);
  if (IsGuardListener(listener)) ++guards_;
}

bool TControllerDelegate::RemoveListener(const Ref<IController>& listener) {
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i] == listener && !Removed(i)) {
      if (running_ > 0) {
        removed_.push_back(i);  // it may be performing now: it leaves when the runs end
      } else {
        if (IsGuardListener(listeners_[i])) --guards_;
        listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      return true;
    }
  return false;
}

Ref<IController> TControllerDelegate::Get_Listener(int index) {
  if (index < 0 || index >= Get_ListenerCount())
    throw EIndexOutOfBoundsException(ClassName(), index, "Get_Listener");
  if (removed_.empty()) return listeners_[static_cast<size_t>(index)];
  for (size_t i = 0;; ++i)
    if (!Removed(i) && index-- == 0) return listeners_[i];
}

void TBoolResultControllerDelegate::PerformListener(const Ref<IController>& listener,
                                                    const Ref<IParamValues>& params, bool& answered,
                                                    bool& answer) {
  listener->Perform(params);
  Variant value = params->Get_Value(resultName_);
  if (value.IsClear()) {
    // A listener that cleared the parameter must not erase the answers given before it.
    if (answered) params->Set_Value(resultName_, Variant(answer));
    return;
  }
  bool v = VariantToBool(value);
  answer = answered ? (answer && v) : v;
  answered = true;
  params->Set_Value(resultName_, Variant(answer));
}

void TBoolResultControllerDelegate::StartAnswer(const Ref<IParamValues>& params, bool& answered,
                                                bool& answer) {
  Variant start = params->Get_Value(resultName_);
  answered = !start.IsClear();
  answer = answered && VariantToBool(start);
  if (!answered && default_) {
    answered = true;
    answer = *default_;
    params->Set_Value(resultName_, Variant(answer));
  }
}

void TBoolResultControllerDelegate::DoPerform(const Ref<IParamValues>& params) {
  bool answered, answer;
  StartAnswer(params, answered, answer);
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const auto& listener : listeners) PerformListener(listener, params, answered, answer);
}

void TBoolResultAllErrorsControllerDelegate::DoPerform(const Ref<IParamValues>& params) {
  bool answered, answer;
  StartAnswer(params, answered, answer);
  std::string messages;
  bool failed = false;
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const auto& listener : listeners) {
    try {
      PerformListener(listener, params, answered, answer);
    } catch (const std::exception& e) {
      if (failed) messages += "\n";
      messages += e.what();
      failed = true;
      // The fold goes on with the answers of the listeners that did answer.
      if (answered) params->Set_Value(ResultName(), Variant(answer));
    }
  }
  if (failed) throw EBaseException(messages);
}

void TMergeListsControllerDelegate::DoPerform(const Ref<IParamValues>& params) {
  const Variant original = params->Get_Value(listName_);
  const bool existed = params->Exists(listName_);
  Ref<TArrayList> merged = MakeRef<TArrayList>();
  bool answered = false;
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const auto& listener : listeners) {
    params->Set_Value(listName_, Variant::Null());
    listener->Perform(params);
    Ref<IList> list = params->Get_AsItf<IList>(listName_);
    if (!list) continue;
    answered = true;
    for (int i = 0; i < list->Size(); ++i) merged->Add(list->Get(i));
  }
  if (answered)
    params->Set_AsItf(listName_, Ref<IInterface>(static_cast<IList*>(merged.get())));
  else if (existed)
    params->Set_Value(listName_, original);
}
