/*
 * Lets the entity managers make and open layers through a running layers manager, reached through
 * a handle that may outlive it. Each request therefore looks the manager up again, and NewLayer,
 * ResolveDataVersion and IsKeyRoleField do nothing or answer nil or false without one. Opening and
 * the entity list work on the concrete layer object behind the interface.
 * InstallEntityLayerFactory puts such a factory in place once a manager is registered.
 */
#include "layer-runtime/layer/EntityLayerFactory.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerSetUp.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/HostInterfaces.h"

namespace {
// The layer object behind an entity layer; raises for anything else.
TLayer& LayerObject(const Ref<IEntityLayer>& layer) {
  // A nil layer casts to nullptr as well, so it raises the same error as a foreign object.
  auto* object = dynamic_cast<TLayer*>(layer.get());
  if (!object) throw EBaseException("TEntityLayerFactory: объект не является слоем");
  return *object;
}
}  // namespace

TEntityLayerFactory::TEntityLayerFactory(Ref<TLayersManagerHandle> handle)
    : handle_(std::move(handle)) {}

TLayersManager* TEntityLayerFactory::Manager() const {
  return handle_ ? handle_->Manager() : nullptr;
}

bool TEntityLayerFactory::Ready() {
  return Manager() != nullptr;
}

Ref<IEntityLayer> TEntityLayerFactory::NewLayer(const std::string& alias, uint8_t options,
                                                bool system) {
  TLayersManager* manager = Manager();
  if (!manager) return nullptr;
  Ref<ILayer> layer = system ? manager->CreateSystemLayer(Variant(alias))
                             : manager->CreateLayer(Variant(alias), options);
  return Supports<IEntityLayer>(layer);
}

void TEntityLayerFactory::OpenLayer(const Ref<IEntityLayer>& layer, const Ref<IVariables>& vars) {
  LayerObject(layer).Open(Ref<IInterface>(vars), true);
}

void TEntityLayerFactory::OpenLayerEmpty(const Ref<IEntityLayer>& layer) {
  LayerObject(layer).OpenEmpty();
}

void TEntityLayerFactory::ResolveDataVersion(const std::string& alias,
                                             const Ref<IVariables>& vars) {
  TLayersManager* manager = Manager();
  // Under the old scheme a layer's version is no context parameter: nothing to resolve.
  const Ref<ILayerDataVersions>& versions = Ulayersetup::DataVersions();
  // The context variables are where the resolved version goes, so without them there is nothing to
  // resolve into.
  if (!manager || !vars || !versions || !versions->NewScheme()) return;
  Ref<ILayer> prototype;
  try {
    prototype = manager->GetPrototype(Variant(alias));
  } catch (const EBaseException&) {
    // An alias without a prototype is reported when its layer is made.
    return;
  }
  Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
  if (description && description->UseVersions()) versions->ResolveLayerDataVersion(prototype, vars);
}

bool TEntityLayerFactory::IsKeyRoleField(const std::string& alias, const std::string& fieldName) {
  TLayersManager* manager = Manager();
  if (!manager) return false;
  Ref<ILayer> prototype;
  try {
    prototype = manager->GetPrototype(Variant(alias));
  } catch (const EBaseException&) {
    // An alias without a prototype is reported when its layer is made.
    return false;
  }
  auto* object = dynamic_cast<TLayer*>(prototype.get());
  // Calculated data has no key roles to report, and a prototype that is nil or not a TLayer ends
  // here too.
  if (!object || object->IsCalcData()) return false;
  Ref<ILayerDescription> description = prototype->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  // FieldRole takes no name: it answers for the field that Find has just located, so the two calls
  // must stay together in this order.
  if (!fields || !fields->Find(fieldName)) return false;
  const int role = fields->FieldRole();
  return role == 3 || role == 4;
}

Ref<TLayerEntityList> TEntityLayerFactory::EntityListOf(const Ref<IEntityLayer>& layer) {
  return LayerObject(layer).GetEntityList();
}

namespace Ulayersmanager {

Ref<IEntityLayerFactory> InstallEntityLayerFactory() {
  Ref<IEntityLayerFactory> installed = Uentitymanager::GetEntityLayerFactory();
  // An installed factory stays only while its manager runs. One whose manager has ended is
  // replaced below, or is still the answer when no new manager is registered, so callers should
  // test Ready.
  if (installed && installed->Ready()) return installed;
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  if (!handle || !handle->Manager()) return installed;
  Ref<IEntityLayerFactory> factory = MakeRef<TEntityLayerFactory>(handle);
  Uentitymanager::SetEntityLayerFactory(factory);
  return factory;
}

}  // namespace Ulayersmanager
