// The value check controller: a separate unit because it reaches the run-time layer's interface.
#include "layer-model/LayerAppliedType.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/events/LayerInterfaces.h"

void TValidateFieldByRegExp::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Поле"});
  auto layer = Supports<ILayer>(params->Get_Value("Слой").AsInterface());
  // The layer passes the field object's reference as an integer; an interface is taken too.
  const Variant value = params->Get_Value("Поле");
  TField* field = value.IsInterface() ? dynamic_cast<TField*>(value.AsInterface().get())
                                      : reinterpret_cast<TField*>(params->Get_AsObject("Поле"));
  if (!layer || !field) return;
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields =
      description->GetFieldsDescription()->FindByName(field->FieldName());
  Uappliedtypes::CheckValueByRegExp(fields->RegExpress(), field->AsString(), fields->FieldFlags(),
                                    fields->FieldTypeRef());
}
