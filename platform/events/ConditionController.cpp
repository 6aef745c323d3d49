#include "platform/events/ConditionController.h"

#include "platform/core/ParamValues.h"

void TConditionController::Perform(const Ref<IParamValues>& params) {
  // The names are made once: every restriction asked of a layer runs this per listener.
  static const std::string kDescription = "ОписаниеОграничений", kResult = "Результат";
  if (!params || !params->Exists(kDescription))
    throw EBaseException("TConditionController.Perform: Params[ОписаниеОграничений] = nil");
  Ref<IConditionEvent> event = params->Get_AsItf<IConditionEvent>(kDescription);
  if (!event)
    throw EBaseException(
        "TConditionController.Perform: Params[ОписаниеОграничений] <> IConditionEvent");
  Ref<IDocCondition> condition;
  GetCondition(event, condition);
  params->Set_AsItf(kResult, Ref<IInterface>(condition));
}
