/*
 * Serves views and layout managers by name from two registries kept under the root object factory,
 * and lists the names each can answer for. A view name is looked up among the registered children
 * first and otherwise goes to the factory of declared views; a view that has a stored description
 * then gets its default values. Libraries leave fillers in one process-wide list, which
 * RegisterLayerViews runs each time it has made the layout registry. RegisterViewDefs has to come
 * before it, because the fillers wait until both registries exist.
 */
#include "views/ViewRegistries.h"

#include <iostream>
#include <set>
#include <utility>
#include <vector>

#include "layer-model/LayersEntityManager.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "views/ViewDefs.h"

// ---- TViewsFactory -----------------------------------------------------------------------------

Ref<IEntity> TViewsFactory::FindDescription(const std::string& name) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return nullptr;
  Ref<TLayerEntityList> list;
  try {
    list = manager->GetEntityList(Uviewregistries::kViewDefsAlias);
  } catch (const EBaseException&) {
    // No layer of descriptions (a process without a database): nothing is described.
    return nullptr;
  }
  // Outside the catch above: an error of the look-up itself reaches the caller. ClassSupported
  // turns it into false, while CreateObjectGetItf lets it through.
  return list->FindByKey(Uviewregistries::kViewDefsKey, Variant(name));
}

Ref<IObjectFactory> TViewsFactory::GetChild(const std::string& name) {
  // A registered entry wins over a description of the same name. FindChild is asked because this
  // method itself throws for a name it cannot serve.
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  if (!declared_) throw EClassNotSupported(name);
  return declared_;
}

bool TViewsFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                       Ref<IInterface>& object, const Ref<IParamValues>&) {
  if (!TDynamicObjectFactory::CreateObjectGetItf(name, iid, object, nullptr)) return false;
  Ref<IView> view = Supports<IView>(object);
  // Only views take property defaults; any other object made under the name is complete as it is,
  // which counts as success.
  if (!view) return true;
  Ref<IViewDef> description = Supports<IViewDef>(Ref<IInterface>(FindDescription(name)));
  // The stored record itself has to answer IViewDef. Without a record, or with one that lacks that
  // interface, the view stays as it was built.
  if (!description) return true;
  Ref<IViewStyleInstaller> installer;
  // The installer is asked for only once there is a description to apply, so undescribed views can
  // be made without it. For a described view a missing installer is an error, not a view that
  // quietly lacks its defaults.
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IViewStyleInstaller>(
          Uviewregistries::kViewStyleInstallerName, installer))
    throw EClassNotSupported(Uviewregistries::kViewStyleInstallerName);
  installer->ApplyDefaultValues(view, description);
  return true;
}

bool TViewsFactory::ClassSupported(const std::string& name) {
  if (FindChild(name)) return true;
  // Matches GetChild, which throws for an unregistered name when there is no factory of declared
  // views; a description alone cannot build anything.
  if (!declared_) return false;
  try {
    return static_cast<bool>(FindDescription(name));
  } catch (const EBaseException&) {
    return false;
  }
}

Ref<ISet> TViewsFactory::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>();
  // Keys are case-folded while the names keep their spelling: with "Grid" registered, a record
  // named "GRID" folds to the same key and is not listed again.
  std::set<std::string> seen;  // folded
  Ref<ISet> registered = TDynamicObjectFactory::GetSupportedClassNames();
  for (Ref<IIterator> it = registered->Iterator(); it->HasNext();) {
    Ref<IInterface> item = it->Next();
    if (Ref<IStringValue> text = Supports<IStringValue>(item))
      seen.insert(Text::FoldCase(text->GetValue()));
    // An item without a string value is still listed, only it leaves no key in `seen`.
    names->Add(item);
  }
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return names;
  Ref<TLayerEntityList> list;
  try {
    list = manager->GetEntityList(Uviewregistries::kViewDefsAlias);
  } catch (const EBaseException&) {
    return names;  // no layer of descriptions: the registered names alone
  }
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IEntity> record = Supports<IEntity>(list->Get(i));
    if (!record) continue;
    Variant value;
    record->GetFieldValue(Uviewregistries::kViewDefsKey, value);
    const std::string name = value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
    // insert().second is true only for a key not seen before. Records with a null or empty name
    // share the empty key, so together they add at most one empty name.
    if (seen.insert(Text::FoldCase(name)).second)
      names->Add(Ref<IInterface>(MakeRef<TStringValue>(name)));
  }
  return names;
}

void TViewsFactory::DoFinalize() {
  // Released before the base class finalizes; from here on GetChild answers an unregistered name
  // with EClassNotSupported.
  declared_ = nullptr;
  TDynamicObjectFactory::DoFinalize();
}

// ---- TLayoutManagerPrototype -------------------------------------------------------------------

Ref<IInterface> TLayoutManagerPrototype::CreateObject(const std::string& name,
                                                      const Ref<IParamValues>&) {
  throw ECreateObjectNotSupported(name);
}

bool TLayoutManagerPrototype::CreateObjectGetItf(const std::string&, const TInterfaceQuery& iid,
                                                 Ref<IInterface>& object,
                                                 const Ref<IParamValues>&) {
  // The name and the parameters play no part, as this object stands for one registered layout.
  // When NewInstance gives nothing, `object` is cleared and the result is false, just as for a
  // missing interface.
  Ref<ILayoutManager> manager = manager_->NewInstance();
  object = manager ? iid.Query(Ref<IInterface>(manager)) : nullptr;
  return static_cast<bool>(object);
}

// ---- TLayoutFactoryWrapper ---------------------------------------------------------------------

void TLayoutFactoryWrapper::RegisterLayout(const std::string& name,
                                           const Ref<ILayoutManager>& manager) {
  // Wrapped in a prototype so that requests end in NewInstance and no two containers share one
  // manager's state.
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
  // A registered prototype is answered without the inherited check, the part that can throw.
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
// One library's registration. Fill does the work, Name only labels its error message, and Names
// may be empty.
struct TFiller {
  std::string Name;
  std::function<void()> Fill;
  std::function<TRegisteredNames()> Names;
};

// A function-local static is built on first use, so a library can add its filler during static
// initialization, whatever the order of the translation units.
std::vector<TFiller>& Fillers() {
  static std::vector<TFiller> fillers;
  return fillers;
}

// An exception derived from std::exception ends only the filler that threw it; what that filler
// registered before the error is not undone.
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
  // Kept even when it runs at once below, since RegisterLayerViews needs it again for new
  // registries. The list gets a copy, so the local one stays valid if the filler adds others and
  // the vector reallocates.
  Fillers().push_back(filler);
  if (RegistriesExist()) RunFiller(filler);
}

void RegisterViewDefs(Ref<IObjectFactory> declared) {
  Uglobalvars::ObjectFactory()->RegisterChild(
      kViewsFactoryName, Ref<IObjectFactory>(MakeRef<TViewsFactory>(std::move(declared))));
}

TRegisteredNames ViewDefsNames() {
  return {{"", kViewsFactoryName}};
}

void RegisterLayerViews() {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kLayoutsFactoryName, Ref<IObjectFactory>(MakeRef<TLayoutFactoryWrapper>()));
  // An empty data set for metadata that names one; nothing of the system reads it.
  root->Registrator()->RegisterObject(kFictiveDatasetName, Ref<IInterface>(MakeRef<TStaticSet>()));
  // The libraries loaded before the start-up fill the new registries now.
  if (!RegistriesExist()) return;
  // A copy: a filler may add another.
  const std::vector<TFiller> fillers = Fillers();
  // A filler added during this loop is not in the copy; AddRegistryFiller has already run it, as
  // both registries exist by now, so it does not run twice.
  for (const TFiller& filler : fillers) RunFiller(filler);
}

TRegisteredNames LayerViewsNames() {
  // Put together afresh on each call, so the answer grows as libraries add fillers. A filler
  // without Names still runs but is not listed.
  TRegisteredNames names{{"", kLayoutsFactoryName}, {"", kFictiveDatasetName}};
  // The names the loaded libraries' fillers register each time the registries are made.
  for (const TFiller& filler : Fillers())
    if (filler.Names)
      for (TRegisteredName& name : filler.Names()) names.push_back(std::move(name));
  return names;
}

}  // namespace Uviewregistries
