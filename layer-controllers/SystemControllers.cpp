/*
 * Two controllers that give pipelines a settings lookup and a way to stop with an error.
 */
#include "layer-controllers/SystemControllers.h"

#include "layer-model/ProjectUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

void TGetRegistryValue::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Ветвь", "Имя"});
  Variant value;
  Uprojectutils::ReadRegistryValue(params->Get_AsString("Ветвь"), params->Get_AsString("Имя"),
                                   value);
  // Written even when nothing was found, so an older "Результат" does not survive the call.
  params->Set_Value("Результат", value);
}

void TThrowExceptionController::Perform(const Ref<IParamValues>& params) {
  // Without the text, the error raised is that of the parameter check.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ТекстОшибки"});
  throw EBaseException(params->Get_AsString("ТекстОшибки"));
}
