/*
 * Refreshes two shared objects in a fixed order: the object factory itself, then the entity
 * manager which that factory creates by name. The two steps stand in separate try blocks, so a
 * failure of the first is logged and the second still runs. Registration looks up who serves the
 * controller's name now, removes an accepted earlier registration and then adds its own row.
 */
#include "exchange/registry/CacheReset.h"

#include "controllers/ControllerFactory.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Logging.h"

namespace {

constexpr const char* kEntityManagerName = "LayersEntityManager";

void LogFailure(const char* object, const std::string& what) {
  Ulogging::Log(std::string(TLayerEntityManagerCacheThrowDownController::RegisteredName) +
                ": не удалось обновить " + object + ": " + what);
}

const std::vector<Ucontrollerfactory::TControllerRow>& CacheResetRows() {
  // Built on the first call and kept; registration and the list of names both read these rows, so
  // they cannot disagree.
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TLayerEntityManagerCacheThrowDownController>()};
  return rows;
}

}  // namespace

void TLayerEntityManagerCacheThrowDownController::Perform(const Ref<IParamValues>&) {
  try {
    Ref<IRefreshable> registry = Supports<IRefreshable>(Uglobalvars::ObjectFactory());
    // Thrown only to reach the handler below, so a factory without IRefreshable is logged like a
    // failed Refresh.
    if (!registry) throw EBaseException("реестр объектов не обновляется");
    registry->Refresh();
  } catch (const std::exception& e) {
    LogFailure("реестр объектов", e.what());
  }
  try {
    Ref<IRefreshable> manager;
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IRefreshable>(kEntityManagerName,
                                                                        manager) ||
        !manager)
      throw EBaseException("объект не обновляется");
    manager->Refresh();
  } catch (const std::exception& e) {
    LogFailure(kEntityManagerName, e.what());
  }
}

namespace Ucachereset {

void RegisterLayerCacheResetController() {
  using C = TLayerEntityManagerCacheThrowDownController;
  Ref<IController> earlier;
  try {
    Ucontrollerfactory::ControllersFactory()->CreateObjectGetItf<IController>(C::RegisteredName,
                                                                              earlier);
  } catch (const std::exception&) {
    earlier = nullptr;  // not registered yet
  }
  // The cast of a null reference is null too, so a name nobody serves skips both the class check
  // and the unregistering.
  auto* object = dynamic_cast<TBaseObject*>(earlier.get());
  // This class itself is accepted beside the replaced one, so a repeated call registers the row
  // anew instead of raising.
  if (object && object->ClassName() != C::ReplacedClass &&
      object->ClassName() != C::StaticClass()->ClassName())
    throw EBaseException("RegisterLayerCacheResetController",
                         std::string("\"") + C::RegisteredName + "\" уже обслуживает " +
                             object->ClassName() + ", а заменяется только " + C::ReplacedClass,
                         "RegisterLayerCacheResetController");
  // The earlier registration goes first: a declared replacement is no second registration.
  if (object) Ucontrollerfactory::ControllersRegistrator()->UnregisterClass(C::RegisteredName);
  Ucontrollerfactory::RegisterRows(CacheResetRows());
}

TRegisteredNames LayerCacheResetControllerNames() {
  return Ucontrollerfactory::NamesOf(CacheResetRows());
}

}  // namespace Ucachereset
