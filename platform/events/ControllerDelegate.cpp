#include "platform/events/ControllerDelegate.h"

#include "platform/core/Collections.h"
#include "platform/events/Logging.h"

void TControllerDelegate::Perform(const Ref<IParamValues>& given) {
  if (disabled_) return;
  // Listeners always get a set to read and answer in.
  const Ref<IParamValues> params = given ? given : Ref<IParamValues>(MakeRef<TParamValues>());
  if (logLevel_ > 0) {
    if (Ulogitf::LogLevelEnabled(logLevel_)) {
      std::string line = "Событие " + eventName_;
      if (Ulogitf::LayerLogShowParams()) line += " (" + Ulogitf::ParamsToLogText(params) + ")";
      Ulogitf::LogEvent(line, logLevel_, 2);
    } else {
      // Made once: the name is longer than a short string and most firings pass it.
      static const std::string kDisableLog = "$Платформа.DisableLog";
      params->Set_Value(kDisableLog, Variant(true));
    }
  }
  // The delegate stays alive while it runs, even when a listener disconnects the event.
  Ref<IControllerDelegate> self(this);
  DoPerform(params);
}

void TControllerDelegate::DoPerform(const Ref<IParamValues>& params) {
  // Listeners may change the list while they run: they are performed from a copy (for the one
  // listener most events have, a hold of it, without copying the list).
  if (listeners_.size() == 1) {
    const Ref<IController> only = listeners_.front();
    only->Perform(params);
    return;
  }
  const std::vector<Ref<IController>> listeners = listeners_;
  for (const auto& listener : listeners) listener->Perform(params);
}

void TControllerDelegate::AddListener(const Ref<IController>& listener) {
  if (!listener)
    throw EIllegalArgumentException(ClassName(), "Пустой обработчик события " + eventName_,
                                    "AddListener");
  listeners_.push_back(listener);
}

bool TControllerDelegate::RemoveListener(const Ref<IController>& listener) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
    if (*it == listener) {
      listeners_.erase(it);
      return true;
    }
  return false;
}

Ref<IController> TControllerDelegate::Get_Listener(int index) {
  if (index < 0 || index >= static_cast<int>(listeners_.size()))
    throw EIndexOutOfBoundsException(ClassName(), index, "Get_Listener");
  return listeners_[index];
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
