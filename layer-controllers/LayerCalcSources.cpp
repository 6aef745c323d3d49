/*
 * Answers questions about what a layer's calculation depends on, and resets the layer caches.
 * Dependencies are gathered from a prototype's field descriptions and from the solver's
 * information, while the calculation sources come from the layer's own solve context. The solver
 * is reached through a layers manager, taken from the layer where there is one and otherwise from
 * the object registry. Results go back through the same parameters object that brought the
 * request.
 */
#include "layer-controllers/LayerCalcSources.h"

#include <string>
#include <vector>

#include "layer-controllers/LayerParams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerSolveInfo.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/com/Dispatch.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/InterfaceMap.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/DataSetAdapter.h"

using Ulayerparams::RequiredLayer;

namespace {

//! The running layers manager, as the object registry hands it out.
TLayersManager* RegisteredManager() {
  // The cast gives null when the registry's object is of another type, so callers see one null
  // result for every way the manager can be absent.
  Ref<TLayersManagerHandle> handle(dynamic_cast<TLayersManagerHandle*>(
      Uglobalvars::ObjectFactory()->GetSingleton("TLayersManager").get()));
  return handle ? handle->Manager() : nullptr;
}

TLayersManager& ManagerOf(const Ref<ILayer>& layer) {
  // The layer's own manager comes first. Throwing when neither is found is what lets callers use
  // the reference unchecked.
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  if (!manager) manager = RegisteredManager();
  if (!manager) throw EBaseException("Менеджер слоев не доступен");
  return *manager;
}

//! Aliases in the order first met, each once (letter case ignored).
class TAliasList {
 public:
  void Add(const std::string& alias) {
    // The first spelling is kept: adding "Rates" and then "RATES" leaves only "Rates".
    for (const std::string& known : aliases_)
      if (Text::SameText(known, alias)) return;
    aliases_.push_back(alias);
  }
  const std::vector<std::string>& Items() const { return aliases_; }

 private:
  std::vector<std::string> aliases_;
};

}  // namespace

void TGetDependenciesForLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"АлиасСлоя"});
  const std::string alias = VarToStr(params->Get_Value("АлиасСлоя"));
  TLayersManager* manager = RegisteredManager();
  if (!manager) throw EBaseException("Менеджер слоев не доступен");
  Ref<ILayer> prototype = manager->GetPrototype(Variant(alias));
  TAliasList aliases;
  Ref<ILayerFieldsDescription> fields = prototype->GetDescription()->GetFieldsDescription();
  // The description is its own cursor: the getters below read the field it stands on, so nothing
  // in this loop may move it.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    // A field of type 13 without a class name is not dropped; it goes on to the formula test
    // below.
    if (fields->FieldType() == 13 && !fields->ClsName().empty()) {
      aliases.Add(fields->ClsName());
      continue;
    }
    if (!Text::SameText(fields->HandlerName(), "LayerData")) continue;
    const std::string formula = fields->Formula();
    if (formula.empty() || formula[0] != '@') continue;
    const size_t colon = formula.find(':');
    // For "@Rates:Sum" the colon is at 6, so 5 characters from position 1 give "Rates"; without a
    // colon the whole rest is the alias. The "@" at 0 means a colon is at 1 or later, so the
    // subtraction cannot wrap.
    aliases.Add(formula.substr(1, colon == std::string::npos ? std::string::npos : colon - 1));
  }
  // Solver sources follow the field aliases in the result. Without solve information the answer
  // rests on the fields alone.
  if (std::shared_ptr<TLayerSolveInfo> info =
          manager->GetSolver().GetLayerSolveInfo(prototype, false))
    for (int i = 0; i < info->SourceCount(); ++i)
      if (Ref<ILayer> source = info->GetLayer(i))
        if (Ref<ILayerDescription> description = source->GetDescription())
          aliases.Add(description->Alias());
  params->Set_AsString("Результат", Text::CommaTextJoin(aliases.Items()));
}

void TGetLayerCalcSources::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params);
  Ref<ILayerSolveContext> context = layer->GetSolveContext();
  params->Set_Value("Источники",
                    Variant(Ref<IInterface>(context ? context->GetSourceLayers() : nullptr)));
}

void TGetLayerCalcSolveInfo::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params);
  TLayersManager& manager = ManagerOf(layer);
  std::shared_ptr<TLayerSolveInfo> info = manager.GetSolver().GetLayerSolveInfo(layer, false);
  // The operations belong to the solver's cache, which a reset drops: the object gets a copy
  // that lives as long as it does.
  auto operations = MakeRef<TStaticSet>();
  // With no solve information the set stays as constructed, and the caller still receives an
  // adapter over it.
  if (info) operations->Assign(info->Operations);
  params->Set_Value("Алгоритм", Variant(Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(
                                    manager.GetProject(), operations, true))));
}

void TLayerManagerCacheThrowDownController::Perform(const Ref<IParamValues>&) {
  // Declared outside the try so that the pointer survives a throwing RefreshCache: the facade is
  // then still reached through the manager's project. If the lookup itself fails, it stays null
  // and the project below is null too.
  TLayersManager* manager = nullptr;
  try {
    manager = RegisteredManager();
    if (manager) manager->RefreshCache();
  } catch (const std::exception&) {
    // The manager's own reset is best effort; the facade's below is not.
  }
  Ref<IInterface> project = manager ? manager->GetProject() : nullptr;
  Ref<ILayersMan> facade = Supports<ILayersMan>(project);
  if (!facade) throw EBaseException("модуль TaxLayersLinear: не могу получить интерфейс ILayerMan");
  // The method is called by name through IDispatch, so the compiler does not check that the facade
  // has it.
  Ucomobj::CallMethod(Ref<IDispatch>(facade), "RefreshCache");
}
