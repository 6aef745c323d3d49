/*
 * Tells whether a layer forbids editing a field, deleting a record or inserting one, by firing the
 * layer's permission event and inverting the handler's reply. The three controllers check their
 * parameters, then give AskBlocked the names of the event and of its answer, and AskBlocked writes
 * "Результат" into the caller's parameters. They keep no state between calls, so one instance can
 * be shared.
 */
#include "views/Painters.h"

#include "controllers/ControllerFactory.h"
#include "platform/dataset/Field.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"

namespace Upainters {

namespace {

//! Fires a permission event of the layer and sets "Результат" to whether a handler refused:
//! false first, the opposite of the answer when the event carries one.
void AskBlocked(const std::string& controller, const Ref<IParamValues>& params,
                const char* eventName, const char* answerName,
                const Ref<IParamValues>& eventParams) {
  // Written before the layer is examined, so a layer without connection points or an event left
  // unanswered reads as not blocked.
  params->Set_AsBoolean("Результат", false);
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(controller, "Параметр Слой не является слоем", "Perform");
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(layer);
  if (!points) return;
  eventParams->Set_AsItf("Слой", Ref<IInterface>(layer));
  points->FireEvent(eventName, eventParams);
  const Variant answer = eventParams->Get_Value(answerName);
  // The events say what is allowed, the controllers what is blocked: an answer of true becomes
  // false and false becomes true.
  if (!answer.IsClear()) params->Set_AsBoolean("Результат", !VariantToBool(answer));
}

std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  // Registration and the name list both read these rows, so a controller added here appears in
  // both.
  return {Row<TIfCellEditBlockedController>(), Row<TIfRecordDeleteBlockedController>(),
          Row<TIfRecordInsertBlockedController>()};
}

}  // namespace

void TIfCellEditBlockedController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Поле"});
  // The field comes as its object's address (or as an interface).
  const Variant value = params->Get_Value("Поле");
  TField* field = value.IsInterface() ? dynamic_cast<TField*>(value.AsInterface().get())
                                      : reinterpret_cast<TField*>(params->Get_AsObject("Поле"));
  if (!field) throw EBaseException(ClassName(), "Параметр Поле не является полем", "Perform");
  Ref<IParamValues> event(MakeRef<TParamValues>());
  // Handlers get the field's name, not the object. "Результат" in this separate set is the
  // handler's answer, not the value returned to the caller.
  event->Set_AsString("ИмяПоля", field->FieldName());
  AskBlocked(ClassName(), params, "МожноРедактироватьПоле", "Результат", event);
}

void TIfRecordDeleteBlockedController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  AskBlocked(ClassName(), params, "МожноУдалить", "УдалениеРазрешено",
             Ref<IParamValues>(MakeRef<TParamValues>()));
}

void TIfRecordInsertBlockedController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  AskBlocked(ClassName(), params, "МожноВставить", "ВставкаРазрешена",
             Ref<IParamValues>(MakeRef<TParamValues>()));
}

void RegisterPainterControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames PainterControllerNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Upainters
