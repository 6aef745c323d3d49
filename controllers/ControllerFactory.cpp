/*
 * Resolves controllers by name, from those registered in code and from the stored definitions. A
 * name that is not registered is looked up in the definition list: a stored pipeline is built once
 * and then registered, while a stored script gets a new controller on each lookup. The names of
 * pipelines under construction and of those built on demand are kept in the factory, the first to
 * stop recursion, the second so that a refresh can drop them. The free functions set up the shared
 * factory and fill it from rows of controllers.
 */
#include "controllers/ControllerFactory.h"

#include <algorithm>

#include "controllers/ABLController.h"
#include "controllers/NamedFormula.h"
#include "controllers/Pipeline.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace Ucontrollerfactory {

// Returns null when there is no system entity manager, so callers must be ready for an empty
// definition.
Ref<IControllerDef> FindDefinition(const std::string& name) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return nullptr;
  Ref<TLayerEntityList> list;
  try {
    list = manager->GetEntityList(Ucontrollerdefs::kControllersAlias);
  } catch (const EBaseException& e) {
    throw EControllerDefinitionError("Описания контроллеров \"" +
                                     std::string(Ucontrollerdefs::kControllersAlias) +
                                     "\" не прочитаны: " + e.what());
  }
  Ref<IControllerDef> def;
  // The lookup stands outside the try block: only a failure to get the list is reported as unread
  // definitions.
  list->FindByKey("Наименование", Variant(name), def);
  return def;
}

// A child of another class under this name does not count as known, and a new factory is then
// registered under the same name.
Ref<TControllerFactory> ControllersFactory() {
  auto root = Uglobalvars::ObjectFactory();
  Ref<IObjectFactory> child = root->GetChild(Ucontrollersitf::ControllersFactoryName);
  if (Ref<TControllerFactory> known(dynamic_cast<TControllerFactory*>(child.get())); known)
    return known;
  Ref<TControllerFactory> factory = MakeRef<TControllerFactory>();
  root->RegisterChild(Ucontrollersitf::ControllersFactoryName, Ref<IObjectFactory>(factory));
  root->SetChildCaption(Ucontrollersitf::ControllersFactoryName, "Контроллеры");
  return factory;
}

Ref<IClassRegistrator> ControllersRegistrator() {
  // A registry a host or a test installed under the name serves as it is.
  Ref<IObjectFactory> child =
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName);
  // The test is for the interface, not for TControllerFactory, because ControllersFactory would
  // register its own factory over a foreign one.
  if (Ref<IDynamicObjectFactory> installed = Supports<IDynamicObjectFactory>(child))
    return installed->Registrator();
  return ControllersFactory()->Registrator();
}

void RegisterControllersDefs() {
  ControllersFactory();
  Unamedformula::RegisterNamedFormulaFactories();
  Ucontrollerdefs::RegisterDefinitionLists();
  // The lookup runs when the source is called, not at registration.
  TPipeDefLoaderController::SetDefinitionSource(
      [](const std::string& name) { return FindDefinition(name); });
}

void RegisterRows(const std::vector<TControllerRow>& rows) {
  Ref<IClassRegistrator> registrator = Ucontrollerfactory::ControllersRegistrator();
  for (const TControllerRow& row : rows) {
    // A class takes precedence: Make is not called for such a row, and its Prototype flag is
    // ignored.
    if (row.Class) {
      registrator->RegisterClass(row.Name, row.Class);
      continue;
    }
    if (!row.Prototype) {
      registrator->RegisterInstance(row.Name, row.Make());
      continue;
    }
    Ref<IObject> prototype = Supports<IObject>(row.Make());
    // The exception ends the loop, and the rows before this one stay registered.
    if (!prototype) throw EInvalidCast();
    registrator->RegisterPrototype(row.Name, prototype);
  }
}

TRegisteredNames NamesOf(const std::vector<TControllerRow>& rows) {
  TRegisteredNames names;
  for (const TControllerRow& row : rows)
    names.push_back({Ucontrollersitf::ControllersFactoryName, row.Name});
  return names;
}

TCatalogueRow PendingRow(int number, std::string name) {
  // The name is copied here because the next line moves it away.
  TControllerRow row{name, nullptr};
  return {number, std::move(name), std::move(row)};
}

std::vector<TControllerRow> BuiltRowsOf(const std::vector<TCatalogueRow>& rows) {
  std::vector<TControllerRow> built;
  for (const TCatalogueRow& row : rows)
    if (row.Built()) built.push_back(row.Row);
  return built;
}

TRegisteredNames ControllersDefsNames() {
  TRegisteredNames names = {{"", Ucontrollersitf::ControllersFactoryName},
                            {"", Unamedformula::kNamedFormulaFactoryName},
                            {"", Unamedformula::kNamedFormulaTaskFactoryName}};
  for (TRegisteredName& name : Ucontrollerdefs::DefinitionListNames()) names.push_back(name);
  return names;
}

}  // namespace Ucontrollerfactory

Ref<IObjectFactory> TControllerFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  Ref<IControllerDef> def = Ucontrollerfactory::FindDefinition(name);
  if (Ref<IPipelineDef> pipeline = Supports<IPipelineDef>(def)) {
    const std::string what = "Описание контроллера " + Supports<IObject>(def)->ToString();
    // Case is folded so that a step naming the pipeline in other letters still counts as the same
    // one. If A calls B and B calls A, building_ holds both keys when A is asked for again, and
    // that request throws.
    std::string key = Text::FoldCase(name);
    // A pipeline whose steps lead back to it would be built without end.
    if (std::find(building_.begin(), building_.end(), key) != building_.end())
      throw EControllerDefinitionError(what + ": конвейер вызывает сам себя");
    building_.push_back(key);
    Ref<TPipeline2> built;
    {
      // The name stops being built however the building ends.
      struct TBuildingMark {
        std::vector<std::string>& building;
        const std::string& key;
        ~TBuildingMark() { building.erase(std::find(building.begin(), building.end(), key)); }
      } mark{building_, key};
      try {
        built = MakeRef<TPipeline2>(pipeline->Get_Structure(), nullptr);
      } catch (const EControllerDefinitionError&) {
        // An error of a nested pipeline already names its definition, so outer pipelines add no
        // prefix of their own.
        throw;
      } catch (const EBaseException& e) {
        // Errors without a message (an unresolved reference) say it in their sender.
        std::string reason = *e.what() ? std::string(e.what()) : e.Sender();
        throw EControllerDefinitionError(what + ": " + reason);
      }
    }
    Ref<IObjectFactory> single =
        MakeRef<TSingletoneBasedFactory>(Ref<IInterface>(Ref<IController>(built)), true);
    // Reached only after a successful build, so a failed pipeline is tried again on the next
    // request. From here on FindChild answers for the name.
    RegisterClass(name, single);
    onDemand_.push_back(name);
    return single;
  }
  if (Ref<IABLControllerDef> script = Supports<IABLControllerDef>(def))
    return MakeRef<TSingletoneBasedFactory>(
        Ref<IInterface>(Ref<IController>(TABLController::FromDefinition(script))));
  // Stored definitions that are neither pipeline nor script end here too: their controllers are
  // made in code and have to be registered.
  throw EClassNotSupported(name);
}

// Nothing is built here, so true does not promise that GetChild will succeed: a pipeline with a
// broken step is still supported.
bool TControllerFactory::ClassSupported(const std::string& name) {
  if (FindChild(name)) return true;
  try {
    Ref<IControllerDef> def = Ucontrollerfactory::FindDefinition(name);
    return Supports<IPipelineDef>(def) || Supports<IABLControllerDef>(def);
  } catch (const EBaseException&) {
    // Resolution reports the error when the name is asked for.
    return false;
  }
}

Ref<ISet> TControllerFactory::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>();
  Ref<ISet> registered = TDynamicObjectFactory::GetSupportedClassNames();
  names->AddAll(registered);
  if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager()) {
    Ref<TLayerEntityList> list = manager->GetEntityList(Ucontrollerdefs::kControllersAlias);
    // Stored names are added whatever their kind.
    for (int i = 0; i < list->Size(); ++i)
      if (Ref<IControllerDef> def = Supports<IControllerDef>(list->Get(i)))
        names->Add(Ref<IInterface>(MakeRef<TStringValue>(def->Get_Name())));
  }
  return names;
}

void TControllerFactory::Refresh() {
  // Pipelines built on demand are dropped so that the next request builds them from the current
  // definitions; controllers registered in code are not in this list.
  for (const std::string& name : onDemand_) UnregisterClass(name);
  onDemand_.clear();
  TDynamicObjectFactory::Refresh();
}

void TControllerFactory::GetController(const std::string& name, Ref<IController>& controller) {
  // Cleared first, so the caller is not left with an old controller when the request fails.
  controller = nullptr;
  if (!CreateObjectGetItf<IController>(name, controller) || !controller)
    throw EControllerNotRegistered(name);
}
