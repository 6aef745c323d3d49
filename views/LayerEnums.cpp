/*
 * Resolves an enumeration name to its values. A child factory registered under the name answers
 * first; otherwise the layers manager's enum store is asked. Creation from a description record
 * ends in the same store lookup, and the manager is fetched anew for each one, not kept.
 */
#include "views/LayerEnums.h"

#include "layer-model/EnumStore.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/StaticSet.h"

namespace {
//! The values of an enumeration from the running layers manager's store.
Ref<IInterface> EnumValues(const std::string& name) {
  TLayersManager* manager = GetLayersManager();
  // The manager is tested first because its store is reached through it; lacking either raises the
  // same error.
  if (!manager || !manager->GetEnumStore())
    throw EBaseException("TEnumsFactory", "Нет менеджера слоев", "CreateObject");
  return Ref<IInterface>(manager->GetEnumStore()->GetEnumValuesByName(name));
}
}  // namespace

TEnumsFactory::TEnumsFactory()
    : TDescriptionLayerFactory(Ulayerenums::kLayerEnumsName, Ulayerenums::kEnumDescriptionsAlias,
                               "Имя") {}

Ref<IInterface> TEnumsFactory::CreateObject(const std::string& name,
                                            const Ref<IParamValues>& params) {
  CheckFactoryName(name, "CreateObject");
  // A registered child receives the params and needs no layers manager here, while the store
  // lookup ignores them.
  if (Ref<IObjectFactory> registered = FindChild(name))
    return registered->CreateObject(name, params);
  return EnumValues(name);
}

bool TEnumsFactory::CreateObjectGetItf(const std::string&, const TInterfaceQuery&,
                                       Ref<IInterface>& object, const Ref<IParamValues>&) {
  // Cleared before the throw, so a caller that catches the exception holds no stale object.
  object = nullptr;
  throw ENotImplemented(ClassName(), "", "CreateObjectGetItf");
}

Ref<IInterface> TEnumsFactory::MakeObject(const Ref<IEntity>& record) {
  Variant name;
  record->GetFieldValue("Имя", name);
  // A null name field is looked up as the empty name.
  return EnumValues(name.IsClear() ? std::string() : name.AsString());
}

namespace Ulayerenums {

void RegisterLayerEnums() {
  Uglobalvars::ObjectFactory()->RegisterChild(kLayerEnumsName,
                                              Ref<IObjectFactory>(MakeRef<TEnumsFactory>()));
}

TRegisteredNames LayerEnumsNames() {
  return {{"", kLayerEnumsName}};
}

}  // namespace Ulayerenums
