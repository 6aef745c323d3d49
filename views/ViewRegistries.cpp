#include "views/ViewRegistries.h"

#include <iostream>
#include <utility>
#include <vector>

#include "layer-model/LayersEntityManager.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"

// ---- TLayoutManagerPrototype -------------------------------------------------------------------

Ref<IInterface> TLayoutManagerPrototype::CreateObject(const std::string& name,
                                                      const Ref<IParamValues>&) {
  throw ECreateObjectNotSupported(name);
}

bool TLayoutManagerPrototype::CreateObjectGetItf(const std::string&, const TInterfaceQuery& iid,
                                                 Ref<IInterface>& object,
                                                 const Ref<IParamValues>&) {
  Ref<ILayoutManager> manager = manager_->NewInstance();
  object = manager ? iid.Query(Ref<IInterface>(manager)) : nullptr;
  return static_cast<bool>(object);
}

// ---- TLayoutFactoryWrapper ---------------------------------------------------------------------

void TLayoutFactoryWrapper::RegisterLayout(const std::string& name,
                                           const Ref<ILayoutManager>& manager) {
  RegisterClass(name, Ref<IObjectFactory>(MakeRef<TLayoutManagerPrototype>(manager)));
}

Ref<ILayoutManager> TLayoutFactoryWrapper::GetLayoutManager(const std::string& name) {
  Ref<ILayoutManager> manager;
  if (!CreateObjectGetItf<ILayoutManager>(name, manager)) return nullptr;
  return manager;
}

Ref<ISet> TLayoutFactoryWrapper::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>();
  names->AddAll(TDynamicObjectFactory::GetSupportedClassNames());
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return names;
  Ref<TLayerEntityList> list = manager->GetEntityList(Uviewregistries::kLayoutManagersAlias);
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IEntity> record = Supports<IEntity>(list->Get(i));
    if (!record) continue;
    Variant value;
    record->GetFieldValue(Uviewregistries::kLayoutManagersKey, value);
    names->Add(Ref<IInterface>(MakeRef<TStringValue>(
        value.IsNull() || value.IsEmpty() ? std::string() : value.AsString())));
  }
  return names;
}

bool TLayoutFactoryWrapper::ClassSupported(const std::string& name) {
  if (FindChild(name)) return true;
  try {
    return TDynamicObjectFactory::ClassSupported(name);
  } catch (const EBaseException&) {
    return false;
  }
}

// ---- Start-up ----------------------------------------------------------------------------------

namespace Uviewregistries {

namespace {
struct TFiller {
  std::string Name;
  std::function<void()> Fill;
  std::function<TRegisteredNames()> Names;
};

std::vector<TFiller>& Fillers() {
  static std::vector<TFiller> fillers;
  return fillers;
}

void RunFiller(const TFiller& filler) {
  try {
    filler.Fill();
  } catch (const std::exception& e) {
    std::cerr << "quillon: " << filler.Name << ": " << e.what() << "\n";
  }
}
}  // namespace

bool RegistriesExist() {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  return root->GetChild(kViewsFactoryName) && root->GetChild(kLayoutsFactoryName);
}

Ref<ILayoutFactory> Layouts() {
  return Supports<ILayoutFactory>(Uglobalvars::ObjectFactory()->GetChild(kLayoutsFactoryName));
}

void AddRegistryFiller(std::string name, std::function<void()> fill,
                       std::function<TRegisteredNames()> names) {
  TFiller filler{std::move(name), std::move(fill), std::move(names)};
  Fillers().push_back(filler);
  if (RegistriesExist()) RunFiller(filler);
}

void RegisterViewDefs() {
  Uglobalvars::ObjectFactory()->RegisterChild(kViewsFactoryName,
                                              Ref<IObjectFactory>(MakeRef<TViewsFactory>()));
}

TRegisteredNames ViewDefsNames() {
  return {{"", kViewsFactoryName}};
}

void RegisterLayerViews() {
  Uglobalvars::ObjectFactory()->RegisterChild(
      kLayoutsFactoryName, Ref<IObjectFactory>(MakeRef<TLayoutFactoryWrapper>()));
  // The libraries loaded before the start-up fill the new registries now.
  if (!RegistriesExist()) return;
  // A copy: a filler may add another.
  const std::vector<TFiller> fillers = Fillers();
  for (const TFiller& filler : fillers) RunFiller(filler);
}

TRegisteredNames LayerViewsNames() {
  TRegisteredNames names{{"", kLayoutsFactoryName}};
  // The names the loaded libraries' fillers register each time the registries are made.
  for (const TFiller& filler : Fillers())
    if (filler.Names)
      for (TRegisteredName& name : filler.Names()) names.push_back(std::move(name));
  return names;
}

}  // namespace Uviewregistries
