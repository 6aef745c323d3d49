/*
 * Stamps the current user's ID into a record being added. The form is held through a guarded
 * pointer, so an event that arrives after the form is destroyed ends quietly.
 */
#include "interface-forms/layers-linear/LayersLinearControllers.h"

#include "interface-forms/layers-linear/LayersLinear.h"
#include "platform/dataset/StaticSet.h"

TLayersLinearController::TLayersLinearController(TaxLayersLinear* form) : form_(form) {}

TLayersLinearController::~TLayersLinearController() = default;

TaxLayersLinear* TLayersLinearController::Form() const {
  return qobject_cast<TaxLayersLinear*>(form_.data());
}

void TLayersLinearNewRecordController::Perform(const Ref<IParamValues>& params) {
  TaxLayersLinear* form = Form();
  if (!form || !params) return;
  const Variant given = params->Get_Value("Слой");
  // A value that is no interface, or lacks ILayer, gives null and ends the call.
  Ref<ILayer> layer = given.IsInterface() ? Supports<ILayer>(given.AsInterface()) : nullptr;
  if (!layer) return;
  Ref<TStaticSet> data = layer->GetData();
  if (!data) return;
  TField* owner = data->FindField("OwnerUser");
  TField* executer = data->FindField("ExecuterUser");
  // GetRightInfo raises without rights information, so layers lacking both fields leave first.
  if (!owner && !executer) return;
  const int32_t user = form->GetRightInfo().GetCurrentUserID();
  if (owner) owner->SetValue(Variant(user));
  if (executer) executer->SetValue(Variant(user));
}
