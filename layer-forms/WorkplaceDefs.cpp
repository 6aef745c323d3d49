/*
 * Answers object requests for workplace names from stored records instead of a list of registered
 * classes. RegisterWorkplaceDefs hangs one factory under the global object factory. ClassSupported
 * and GetSupportedClassNames read the entity list of the system entity manager, while
 * CreateObjectGetItf has the layers manager build a new layer and opens it on the requested name.
 * The factory holds no record data, so each answer reflects what those managers return at that
 * moment.
 */
#include "layer-forms/WorkplaceDefs.h"

#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/Variables.h"

using namespace Uworkplacedefs;

// Never returns, which lets methods with a return type consist of this call alone.
void TWorkplaceDefFactory::NotImplemented(const char* operation) const {
  throw ENotImplemented(ClassName(), operation, operation);
}

bool TWorkplaceDefFactory::LayerAvailable() {
  TLayersManager* manager = GetLayersManager();
  // A negative ID means the alias is unknown; a missing manager gives the same answer rather than
  // an error.
  return manager && manager->GetLayerIDByAlias(kWorkplacesAlias, true) >= 0;
}

Ref<IInterface> TWorkplaceDefFactory::CreateObject(const std::string&, const Ref<IParamValues>&) {
  NotImplemented("CreateObject");
}

bool TWorkplaceDefFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                              Ref<IInterface>& object, const Ref<IParamValues>&) {
  // Cleared first and assigned only after Open has succeeded, so the caller holds no half-opened
  // layer when something raises.
  object = nullptr;
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "Менеджер слоёв не создан", "CreateObjectGetItf");
  Ref<ILayer> layer = manager->CreateLayer(Variant(std::string(kWorkplacesAlias)));
  // The interface is queried before opening, so a request the layer cannot serve costs no data
  // access.
  Ref<IInterface> asked = iid.Query(Ref<IInterface>(layer));
  if (!asked) return false;
  auto* run = dynamic_cast<TLayer*>(layer.get());
  if (!run) throw EInvalidCast();
  Ref<IVariables> context = CoVariables::Create();
  // The name travels as a context variable: for "Main" the layer is opened with "$Layer.Имя" =
  // "Main".
  context->SetValue(std::string("$Layer.") + kKeyField, Variant(name));
  run->Open(Ref<IInterface>(context), true);
  object = asked;
  return true;
}

bool TWorkplaceDefFactory::ClassSupported(const std::string& name) {
  // Checked ahead of the entity list, which is asked for by the same alias.
  if (!LayerAvailable()) return false;
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  try {
    return entities &&
           entities->GetEntityList(kWorkplacesAlias)->FindByKey(kKeyField, Variant(name));
  } catch (const EBaseException&) {
    return false;
  }
}

Ref<IObjectFactory> TWorkplaceDefFactory::FindChild(const std::string&) {
  return nullptr;
}

Ref<IObjectFactory> TWorkplaceDefFactory::GetChild(const std::string& name) {
  throw EClassNotSupported(name);
}

void TWorkplaceDefFactory::RegisterClass(const std::string&, ClassRef) {
  NotImplemented("RegisterClass");
}

void TWorkplaceDefFactory::UnregisterClass(const std::string&) {
  NotImplemented("UnregisterClass");
}

Ref<IClassRegistrator> TWorkplaceDefFactory::Registrator() {
  NotImplemented("Registrator");
}

void TWorkplaceDefFactory::Clear() {
  NotImplemented("Clear");
}

Ref<ISet> TWorkplaceDefFactory::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>();
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  // No entity manager yields an empty set, whereas CreateObjectGetItf raises when its layers
  // manager is missing.
  if (!entities) return names;
  Ref<TLayerEntityList> list = entities->GetEntityList(kWorkplacesAlias);
  for (int i = 0; i < list->Size(); ++i) {
    Variant key;
    Supports<IEntity>(list->Get(i))->GetFieldValue(kKeyField, key);
    // A record with an empty key contributes an empty string instead of being left out.
    names->Add(Ref<IInterface>(MakeRef<TStringValue>(key.IsClear() ? "" : key.AsString())));
  }
  return names;
}

namespace Uworkplacedefs {

// Needs the global object factory to exist already. The one instance registered here serves the
// requests that reach this child.
void RegisterWorkplaceDefs() {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kFactoryName, Ref<IObjectFactory>(MakeRef<TWorkplaceDefFactory>()));
}

TRegisteredNames WorkplaceDefsNames() {
  // Has to name the same child that RegisterWorkplaceDefs adds.
  return {{"", kFactoryName}};
}

}  // namespace Uworkplacedefs
