#include "platform/events/AssignParamsController.h"

void TAssignParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ОписаниеПередачи"});
  Ref<IAssignParamsEvent> event = params->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи");
  if (!event) throw EInvalidCast();
  Handle(event);
}

void TAssignParamsController::Handle(const Ref<IAssignParamsEvent>&) {}

void TAbstractValueParserController::Perform(const Ref<IParamValues>& params) {
  Variant result;
  Parse(params->Get_AsString("Значение"), params->Get_AsItf("ИсходныйОбъект"), result);
  params->Set_Value("Результат", result);
}

void TAbstractValueParserController::Parse(const std::string&, const Ref<IInterface>&, Variant&) {
  throw ENotImplemented(ClassName(), "", "Parse");
}
