/*
 * Keeps a named set of further layers in a header layer's context and runs save, cancel or accept
 * over that set. The set is found through JoinedSet, which the add, remove and commit controllers
 * share, so they agree on where it lives and what counts as one. Adding creates the set on first
 * use; removing and committing accept its absence. Committing copies the set into a list of layers
 * first and then works on that list alone.
 */
#include "layer-controllers/JoinedLayers.h"

#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace {

constexpr const char* kJoined = "JoinedLayers";

Ref<IInterface> InterfaceOf(const Variant& value) {
  // A variant that holds no interface gives nil, so callers can cast the result without checking
  // the variant's type themselves.
  if (value.VarType() != varUnknown && value.VarType() != varDispatch) return nullptr;
  return value.AsInterface();
}

Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

//! The layers of the joined set, in its order.
std::vector<Ref<TLayer>> JoinedLayers(const Ref<IVariables>& joined) {
  std::vector<Ref<TLayer>> layers;
  // A nil set gives an empty list. Values that are not a TLayer are skipped, so the list can be
  // shorter than the set.
  for (int i = 0; joined && i < joined->Count(); ++i)
    if (auto* layer = dynamic_cast<TLayer*>(InterfaceOf(joined->GetValueByIndex(i)).get()))
      layers.push_back(Ref<TLayer>(layer));
  return layers;
}

}  // namespace

namespace Ujoinedlayers {

Ref<IVariables> JoinedSet(const Ref<ILayer>& header) {
  Ref<IVariables> context = header ? header->GetContextParams() : nullptr;
  if (!context || !context->Exists(kJoined)) return nullptr;
  return Supports<IVariables>(InterfaceOf(context->GetValue(kJoined)));
}

}  // namespace Ujoinedlayers

void TAddLayerToJoinedController::Perform(const Ref<IParamValues>& params) {
  const bool create = params->Get_AsBoolean("СоздатьСлой");
  if (create)
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"АлиасСлоя", "Заголовок"});
  else
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Заголовок"});
  Ref<ILayer> header = params->Get_AsItf<ILayer>("Заголовок");
  if (!header) throw EBaseException(ClassName(), "Заголовок не является слоем", "Perform");
  // In create mode a passed "Слой" is ignored, so the alias can then come only from "АлиасСлоя".
  // Otherwise an explicit alias wins over the layer's own.
  Ref<ILayer> given = create ? nullptr : params->Get_AsItf<ILayer>("Слой");
  std::string alias = params->Get_AsString("АлиасСлоя");
  if (alias.empty() && given) alias = LayerAliasOf(given);
  if (alias.empty()) throw EBaseException(ClassName(), "Не задан алиас слоя", "Perform");

  Ref<IVariables> context = header->GetContextParams();
  if (!context) throw EBaseException(ClassName(), "У заголовка нет контекста", "Perform");
  Ref<IVariables> joined = Ujoinedlayers::JoinedSet(header);
  // JoinedSet is also nil when the variable holds something other than variables; that value is
  // replaced here. The set is stored before the layer is made, so a failure below leaves it in the
  // context, empty.
  if (!joined) {
    joined = CoVariables::Create();
    context->SetValue(kJoined, Variant(Ref<IInterface>(joined)));
  }
  // An alias already in the set keeps its layer: nothing is created, "СозданСлой" is not set and a
  // given layer is not stored. The answer is therefore read back from the set below.
  if (!joined->Exists(alias)) {
    Ref<ILayer> layer = given;
    if (create) {
      TLayersManager* manager = header->GetLayersManager();
      if (!manager) throw EBaseException(ClassName(), "Менеджер слоев не определен", "Perform");
      layer = manager->CreateLayer(Variant(alias));
      params->Set_AsBoolean("СозданСлой", true);
    }
    if (!layer) throw EBaseException(ClassName(), "Слой \"" + alias + "\" не создан", "Perform");
    joined->SetValue(alias, Variant(AsItf(layer)));
  }
  params->Set_AsItf("Слой", InterfaceOf(joined->GetValue(alias)));
}

void TRemoveLayerFromJoinedController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Заголовок", "АлиасСлоя"});
  Ref<IVariables> joined = Ujoinedlayers::JoinedSet(params->Get_AsItf<ILayer>("Заголовок"));
  const std::string alias = params->Get_AsString("АлиасСлоя");
  if (joined && joined->Exists(alias)) joined->Delete(alias);
}

void TCommitJoinedLayersController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> header = params->Get_AsItf<ILayer>("Слой");
  if (!header) return;
  const int operation = params->Get_AsInteger("Операция");
  // Taken before the joined layers are touched, because the event at the end depends on the
  // header's state on entry.
  const bool headerChanged = header->UpdatesPending();
  if (headerChanged && !params->Get_AsBoolean("Принудительно")) return;

  const std::vector<Ref<TLayer>> layers = JoinedLayers(Ujoinedlayers::JoinedSet(header));
  switch (operation) {
    case 0: {
      if (layers.empty()) break;
      // One unit of work for all of them: a failure of any leaves every one unsaved, its edits
      // pending; only after the commit does each accept its edits as saved.
      Ref<TQueryManager> queryManager;
      // The header's query manager is preferred; the first joined layer's is only a fallback.
      if (auto* run = dynamic_cast<TLayer*>(header.get()); run && run->Customizer())
        queryManager = run->Customizer()->GetQueryManager();
      if (!queryManager && layers.front()->Customizer())
        queryManager = layers.front()->Customizer()->GetQueryManager();
      // With A, B and C joined and only A and C pending, this ends as A, C. If saving C throws,
      // the loop below is never reached and A does not accept its edits either.
      std::vector<Ref<TLayer>> saved;
      Ulayer::SaveAsOne(queryManager, [&] {
        for (const Ref<TLayer>& layer : layers) {
          if (!layer->UpdatesPending()) continue;
          layer->Save(true);
          saved.push_back(layer);
        }
      });
      for (const Ref<TLayer>& layer : saved) layer->CommitUpdates();
      break;
    }
    case 1:
      for (const Ref<TLayer>& layer : layers) layer->Cancel(true);
      break;
    case 2:
      for (const Ref<TLayer>& layer : layers) layer->CommitUpdates();
      break;
    default:
      break;
  }
  // Reached after every operation, also an unknown one or an empty set, but not when an operation
  // throws.
  if (!headerChanged) header->FireEvent("ПослеОтменыИзменений", MakeRef<TParamValues>());
}
