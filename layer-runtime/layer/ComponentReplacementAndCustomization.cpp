#include "layer-runtime/layer/ComponentReplacementAndCustomization.h"

#include <optional>
#include <vector>

#include "controllers/BlockDescriptors.h"
#include "controllers/ComponentSetup.h"
#include "controllers/StdControllerCaller.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerConnection.h"
#include "platform/sql/QueryManager.h"

namespace {

// Whether a system layer exists: the installed system-layer source answers when there is one,
// else the running layers manager's alias table (reloaded for an unknown alias). Unknown (nullopt)
// while neither can answer: no manager or no database yet. The manager is looked up on every
// call, never kept: it may end before the hook.
std::optional<bool> SystemLayerExists(const std::string& alias) {
  if (Ref<ISystemLayerSource> source = Ulayersmanager::GetSystemLayerSource())
    return source->LayerExists(alias);
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  TLayersManager* manager = handle ? handle->Manager() : nullptr;
  if (!manager || !manager->GetQueryManager()) return std::nullopt;
  return manager->GetLayerIDByAlias(alias, true) != -1;
}

// Builds `kept` from the enabled records of a system layer with `build` (an empty map when the
// layer does not exist). While the layer's existence cannot be told, and while the map is being
// built (reading the layer creates objects by name, which asks the hook again), the answer is an
// empty map that is not kept.
Ref<IStringKeyMap> BuildOnce(Ref<IStringKeyMap>& kept, bool& building, const std::string& alias,
                             void (*build)(const Ref<IList>&, Ref<IStringKeyMap>&)) {
  if (kept) return kept;
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  Ref<IStringKeyMap> map;
  std::optional<bool> exists;
  if (!building && manager) exists = SystemLayerExists(alias);
  if (!exists) {
    build(nullptr, map);
    return map;
  }
  building = true;
  try {
    Ref<IList> records;
    if (*exists)
      records =
          Ublockdescriptors::SelectEnabledForSystemType(Ref<IList>(manager->GetEntityList(alias)));
    build(records, map);
  } catch (...) {
    building = false;
    throw;
  }
  building = false;
  kept = map;
  return kept;
}

}  // namespace

Ref<IStringKeyMap> TComponentReplacementAndCustomization::GetReplacements() {
  return BuildOnce(replacements_, buildingReplacements_, Ublockdescriptors::kReplacementsAlias,
                   &Ublockdescriptors::BuildComponentReplacementsMap);
}

Ref<IStringKeyMap> TComponentReplacementAndCustomization::GetExtensions() {
  return BuildOnce(extensions_, buildingExtensions_, Ublockdescriptors::kExtensionsAlias,
                   &Ublockdescriptors::BuildComponentExtensionsMap);
}

void TComponentReplacementAndCustomization::ReplaceComponentName(const std::string& name,
                                                                 bool& keepOldHandlers,
                                                                 std::string& finalName) {
  finalName = name;
  Ref<IStringKeyMap> replacements = ReplacementsOf(name);
  if (!replacements) return;
  std::vector<std::string> chain{name};
  while (Ref<IComponentReplacement> step =
             Supports<IComponentReplacement>(replacements->Get(finalName))) {
    keepOldHandlers = step->UseOldHandlers();
    finalName = step->ReplacingName();
    // A chain that returns to a name already passed would never end.
    for (const std::string& passed : chain)
      if (Text::SameText(passed, finalName)) {
        std::string text;
        for (const std::string& link : chain) text += link + " -> ";
        throw EBaseException(ClassName(), "Замены компонента образуют цикл: " + text + finalName,
                             "ReplaceComponentName");
      }
    chain.push_back(finalName);
  }
}

void TComponentReplacementAndCustomization::CustomizeComponent(const std::string& name,
                                                               const Ref<IInterface>& component) {
  try {
    Ref<IList> list = ExtensionsOf(name);
    if (!list) return;
    for (int i = 0; i < list->Size(); ++i) {
      Ref<IInterface> extension = list->Get(i);
      Ref<IList> made;
      Ucomponentsetup::SetupComponentObject(nullptr, component, Supports<IComponentDef>(extension),
                                            made);
      if (Ref<IComponentInitialization> init = Supports<IComponentInitialization>(extension))
        RunExtensionControllers(init->InitConnections(), component);
    }
  } catch (const std::exception& e) {
    throw EBaseException(ClassName(),
                         "Ошибка при кастомизации компонента " + name + "\r\n" + e.what(),
                         "CustomizeComponent");
  }
}

void TComponentReplacementAndCustomization::CustomizeCreated(const std::string& requestedName,
                                                             const std::string& finalName,
                                                             const Ref<IInterface>& component,
                                                             bool keepOldHandlers) {
  if (requestedName != finalName) {
    if (keepOldHandlers) CustomizeComponent(requestedName, component);
    CustomizeComponent(finalName, component);
  } else {
    CustomizeComponent(requestedName, component);
  }
}

void TComponentReplacementAndCustomization::RunExtensionControllers(
    const Ref<IList>& connections, const Ref<IInterface>& component) {
  for (int i = 0; connections && i < connections->Size(); ++i) {
    Ref<IControllerConnectionDef> def = Supports<IControllerConnectionDef>(connections->Get(i));
    if (!def) continue;
    auto caller = MakeRef<TStdControllerCaller>(
        nullptr, "", Ucontrollersitf::CreateController(def->Get_ControllerName()));
    caller->AddParamsMapping(def->Get_ParamsMapping());
    if (!Text::Trim(def->Get_Condition()).empty()) caller->AddCondition(def->Get_Condition());
    caller->Perform(TParamValues::Create({{"Компонент", Variant(component)}}));
  }
}

Ref<IStringKeyMap> TComponentReplacementAndCustomization::ReplacementsOf(const std::string& name) {
  if (noReplacement_.count(name)) return nullptr;
  Ref<IStringKeyMap> replacements = GetReplacements();
  if (replacements->ContainsKey(name)) return replacements;
  if (replacements_) RememberMiss(noReplacement_, name);
  return nullptr;
}

Ref<IList> TComponentReplacementAndCustomization::ExtensionsOf(const std::string& name) {
  if (noExtensions_.count(name)) return nullptr;
  Ref<IList> list = Supports<IList>(GetExtensions()->Get(name));
  if (!list && extensions_) RememberMiss(noExtensions_, name);
  return list;
}

bool TComponentReplacementAndCustomization::LeavesAlone(const std::string& name) {
  // A map not kept answers for this call only: no answer that holds. (A remembered miss is of
  // kept maps: both are dropped together with the misses.)
  return !ReplacementsOf(name) && replacements_ && !ExtensionsOf(name) && extensions_;
}

void TComponentReplacementAndCustomization::Refresh() {
  ++generation_;
  replacements_ = nullptr;
  extensions_ = nullptr;
  noReplacement_.clear();
  noExtensions_.clear();
}

void TComponentReplacementAndCustomization::RememberMiss(std::unordered_set<std::string>& misses,
                                                         const std::string& name) {
  constexpr size_t kMaxMisses = 10000;
  if (misses.size() >= kMaxMisses) misses.clear();
  misses.insert(name);
}
