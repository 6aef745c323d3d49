/*
 * Works out whether a lock fired by putting the question to the connected controllers in turn and
 * joining their answers with AND. TLockCtrls forwards the question to the delegate it created
 * last. That delegate can be asked directly through IsLocked or by named parameters through
 * DoPerform, which unpacks them, calls IsLocked and writes the answer back.
 */
#include "workflow/LockCtrls.h"

#include "platform/events/Logging.h"

bool TLockControllerDelegate::IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer,
                                       bool& noCache) {
  noCache = false;
  bool result = true;
  // A copy: a controller may change the delegate's listeners.
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const Ref<IController>& listener : listeners) {
    if (Ref<ILockController> lock = Supports<ILockController>(listener)) {
      if (result) result = lock->IsLocked(layer, mainLayer, noCache);
      continue;
    }
    // New parameters for each listener, so that one controller's result is not read as the answer
    // of the next.
    Ref<TParamValues> params = TParamValues::Create();
    params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
    params->Set_Value("ГлавныйСлой", Variant(Ref<IInterface>(mainLayer)));
    if (Ulogitf::LayerLogLevel() < 4) params->Set_Value("$Платформа.DisableLog", Variant(true));
    listener->Perform(params);
    // A controller that leaves no result abstains: true, none, false gives false, while true, none
    // gives true.
    if (params->Exists("Результат")) result = result && params->Get_AsBoolean("Результат");
    if (params->Exists("ЗапретитьКэшированиеРезультата") &&
        params->Get_AsBoolean("ЗапретитьКэшированиеРезультата"))
      noCache = true;
  }
  return result;
}

void TLockControllerDelegate::DoPerform(const Ref<IParamValues>& params) {
  bool noCache = false;
  const bool locked = IsLocked(params->Get_AsItf<ILayer>("Слой"),
                               params->Get_AsItf<ILayer>("ГлавныйСлой"), noCache);
  params->Set_Value("Результат", Variant(locked));
  if (noCache) params->Set_Value("ЗапретитьКэшированиеРезультата", Variant(true));
}

bool TLockCtrls::IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) {
  noCache = false;
  return delegate_ ? delegate_->IsLocked(layer, mainLayer, noCache) : false;
}

Ref<IControllerDelegate> TLockCtrls::CreateDelegateForEvent(const std::string& eventName) {
  delegate_ = MakeRef<TLockControllerDelegate>(eventName, 4);
  return Ref<IControllerDelegate>(delegate_);
}

void TLockCtrls::DoFinalize() {
  // From here on IsLocked finds no delegate and answers false.
  delegate_ = nullptr;
  TEventedObject::DoFinalize();
}
