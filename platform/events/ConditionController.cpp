#include "platform/events/ConditionController.h"

#include "platform/core/ParamValues.h"

void TConditionController::Perform(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("ОписаниеОграничений"))
    throw EBaseException("TConditionController.Perform: Params[ОписаниеОграничений] = nil");
  Ref<IConditionEvent> event = params->Get_AsItf<IConditionEvent>("ОписаниеОграничений");
  if (!event)
    throw EBaseException(
        "TConditionController.Perform: Params[ОписаниеОграничений] <> IConditionEvent");
  Ref<IDocCondition> condition;
  GetCondition(event, condition);
  params->Set_AsItf("Результат", Ref<IInterface>(condition));
}
