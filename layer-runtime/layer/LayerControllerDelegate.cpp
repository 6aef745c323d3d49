/*
 * Carries layer events to the connected controllers in one parameter set, and collects the
 * controllers' votes on whether a field may be edited. The Fire methods first ask Heard, build a
 * set only if it says yes, and hand it to Perform, which completes the set and passes it to the
 * base class. The field question takes its own path: it goes through the listeners itself and
 * merges their answers instead of calling the base Perform.
 */
#include "layer-runtime/layer/LayerControllerDelegate.h"

#include "platform/core/Text.h"
#include "platform/events/Logging.h"

namespace {
//! The parameter that tells controllers not to log.
constexpr const char* kDisableLog = "$Платформа.DisableLog";
}  // namespace

TLayerControllerDelegate::TLayerControllerDelegate(std::string eventName, int logLevel,
                                                   ILayer* layer)
    : TControllerDelegate(std::move(eventName), 1), logLevel_(logLevel), layer_(layer) {}

void TLayerControllerDelegate::Perform(const Ref<IParamValues>& given) {
  if (!Active()) return;
  const Ref<IParamValues> params = given ? given : Ref<IParamValues>(MakeRef<TParamValues>());
  // The caller's own set is filled, not a copy, so what the controllers write into it can be read
  // by the caller afterwards.
  params->Set_AsItf("Слой", Ref<IInterface>(GetLayer()));
  params->Set_AsString("$EventName", Get_EventName());
  // With logLevel_ 4 and a layer log level of 3, the controllers get the flag and nothing is
  // logged here; at level 4 the event is logged. Heard compares the same two values, so an event
  // due for the log is not dropped for want of listeners.
  if (Ulogitf::LayerLogLevel() < logLevel_) {
    params->Set_AsBoolean(kDisableLog, true);
  } else {
    Ulogitf::Log("", 1);
    Ulogitf::Log("Событие датасета " + Get_EventName(), 5);
  }
  TControllerDelegate::Perform(params);
}

bool TLayerControllerDelegate::Heard() {
  if (Get_Disabled()) return Active();
  return Get_ListenerCount() > 0 || Ulogitf::LayerLogLevel() >= logLevel_ ||
         (LogLevel() > 0 && Ulogitf::LogLevelEnabled(LogLevel()));
}

void TLayerControllerDelegate::FireForLayer() {
  if (!Heard()) return;
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(GetLayer()));
  Perform(params);
}

void TLayerControllerDelegate::FireForPumpedRecord(int64_t data, int recordIndex, int recordCount) {
  if (!Heard()) return;
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(GetLayer()));
  params->Set_Value("Данные", Variant(static_cast<long long>(data)));
  params->Set_AsInteger("ИндексЗаписи", recordIndex);
  params->Set_AsInteger("КоличествоЗаписей", recordCount);
  Perform(params);
}

void TCanModifyFieldDelegate::Perform(const Ref<IParamValues>& params) {
  if (!params) return;
  const bool isCurrent = params->Get_AsBoolean("ЭтоТекущаяЗапись");
  const std::string fieldName = params->Get_AsString("ИмяПоля");
  params->Set_AsBoolean("Результат", CanModify(GetLayer(), fieldName, isCurrent));
}

bool TCanModifyFieldDelegate::CanModify(const Ref<ILayer>& layer, const std::string& fieldName,
                                        bool isCurrentRecord) {
  if (Get_Disabled()) return true;
  bool answer = true;
  // A copy: a party may disconnect itself while it is asked.
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const auto& listener : listeners) {
    // After a no, parties of this kind are no longer asked, while the plain controllers below
    // still run but cannot turn the answer back to yes.
    if (Ref<ICanModifyField> direct = Supports<ICanModifyField>(listener)) {
      if (answer) answer = direct->CanModify(layer, fieldName, isCurrentRecord);
      continue;
    }
    // A fresh set for each controller keeps one controller's "Результат" from being read as the
    // answer of the next.
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_AsItf("Слой", Ref<IInterface>(layer));
    params->Set_AsString("ИмяПоля", fieldName);
    params->Set_AsBoolean("ЭтоТекущаяЗапись", isCurrentRecord);
    if (Ulogitf::LayerLogLevel() < 4) params->Set_AsBoolean(kDisableLog, true);
    listener->Perform(params);
    if (answer && params->Exists("Результат")) answer = params->Get_AsBoolean("Результат");
  }
  return answer;
}

void TCanModifyFieldDelegate::GetLockReason(const Ref<ILayer>& layer, const std::string& fieldName,
                                            std::string& text) {
  text.clear();
  if (Get_Disabled()) return;
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const auto& listener : listeners) {
    Ref<IModifyLockReason> party = Supports<IModifyLockReason>(listener);
    if (!party) continue;
    std::string reason;
    party->GetLockReason(layer, fieldName, reason);
    reason = Text::Trim(reason);
    if (reason.empty()) continue;
    if (!text.empty()) text += "\r\n";
    text += reason;
  }
}
