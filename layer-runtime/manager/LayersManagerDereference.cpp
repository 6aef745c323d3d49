// The report dereference object of the layers manager: the host's dereference object wrapped so
// that references to layers are resolved in the parameters a layer passes on.
#include "controllers/VariablesObject.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/TabulonDereferences.h"
#include "platform/core/ParamValues.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"

namespace {
// The path resolver's automation object that dereferences report codes.
constexpr int kDereferenceObject = 4;
}  // namespace

Ref<IDispatch> TLayersManager::GetDereference(const Ref<ILayer>& Layer) {
  Ref<IPather> pather = Supports<IPather>(project_);
  if (!pather) throw EBaseException("TLayersMan.Get_Derefernce: Не могу получить Pather");
  Ref<IDispatch> inner;
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(pather->GetAutomationObject(kDereferenceObject, inner));
  Ref<IVariables> params = Layer ? MakeDereferenceParams(Layer) : nullptr;
  return Ref<IDispatch>(TTabulonDereferences::Create(Ref<IInterface>(inner), params));
}

Ref<IVariables> TLayersManager::MakeDereferenceParams(const Ref<ILayer>& Layer) {
  Ref<IVariables> params = CoVariables::Create();
  Ref<IAssignParamsEvent> event(
      MakeRef<TAssignParamsEvent>(Ref<IInterface>(Layer), 1, params, Layer->GetContextParams()));
  Layer->FireEvent("ПередачаПараметров",
                   TParamValues::Create({{"ОписаниеПередачи", Variant(event)}}));
  return params;
}
