// The layer's COM face: the automation adapter the layers-manager facade makes for it, and the
// way back from the face to the layer.
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"

Ref<IInterface> Ulayer::AutomationFaceOf(TLayersManager* manager, const Ref<ILayer>& layer,
                                         const std::string& className) {
  Ref<IInterface> project = manager ? manager->GetProject() : nullptr;
  Ref<ILayersMan> facade = Supports<ILayersMan>(project);
  if (!facade)
    throw EBaseException(className,
                         "TLayer.GetImplementator: Не могу получить интерфейс ILayersMan",
                         "GetImplementator");
  Variant face;
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(facade->CreateNewAdapter(layer, face));
  Ref<IDispatch> dispatch = Ucomobj::VarToDispatch(face);
  if (!dispatch) throw EInvalidCast();
  return Ref<IInterface>(dispatch);
}

Ref<IInterface> TLayer::GetImplementator() {
  return Ulayer::AutomationFaceOf(GetLayersManager(), Ref<ILayer>(this), ClassName());
}

Ref<IInterface> TLayer::GetNativeObject() {
  return Ref<IInterface>(static_cast<ILayer*>(this));
}
