#include "platform/events/AssignParamsController.h"

void TAssignParamsController::Perform(const Ref<IParamValues>& params) {
  // Runs for every parameter passing of every layer: the name is made once, and the class's name
  // only for the message.
  static const std::string kTransfer = "ОписаниеПередачи";
  if (!params || !params->Exists(kTransfer))
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {kTransfer});
  Ref<IAssignParamsEvent> event = params->Get_AsItf<IAssignParamsEvent>(kTransfer);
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
