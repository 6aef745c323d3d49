// The layer's COM face: the automation adapter the layers-manager facade makes for it, and the
// way back from the face to the layer.
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"

Ref<IInterface> TLayer::GetImplementator() {
  Ref<IInterface> project = layersManager_ ? layersManager_->GetProject() : nullptr;
  Ref<ILayersMan> facade = Supports<ILayersMan>(project);
  if (!facade)
    throw EBaseException(ClassName(),
                         "TLayer.GetImplementator: Не могу получить интерфейс ILayersMan",
                         "GetImplementator");
  Variant face;
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(facade->CreateNewAdapter(Ref<ILayer>(this), face));
  Ref<IDispatch> dispatch = Ucomobj::VarToDispatch(face);
  if (!dispatch) throw EInvalidCast();
  return Ref<IInterface>(dispatch);
}

Ref<IInterface> TLayer::GetNativeObject() {
  return Ref<IInterface>(static_cast<ILayer*>(this));
}
