/*
 * Resets caches held by other objects, which are reached through interface queries and, for the
 * layers, a call by method name. A standard exception from a reset is logged and goes no further,
 * while a missing layers manager is raised to the caller.
 */
#include "interface-forms/LayersCache.h"

#include "com-face/LayersTypeLibrary.h"
#include "platform/com/Dispatch.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Logging.h"

namespace Ulayerscache {

namespace {
void LogResetFailure(const std::string& form, const char* what, const std::exception& e) {
  Ulogging::Log(form + ": " + what + " не сброшен: " + e.what());
}
}  // namespace

void RefreshSettings(const std::string& form) {
  try {
    if (Ref<IRefreshable> factory = Supports<IRefreshable>(Uglobalvars::ObjectFactory()))
      factory->Refresh();
  } catch (const std::exception& e) {
    LogResetFailure(form, "кэш объектов", e);
  }
  // Has its own try block so that a failed factory refresh does not skip the entities; it also
  // covers a failure to create the manager.
  try {
    if (Ref<IRefreshable> entities = Supports<IRefreshable>(
            Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager")))
      entities->Refresh();
  } catch (const std::exception& e) {
    LogResetFailure(form, "кэш сущностей", e);
  }
}

void RefreshLayers(const Ref<IInterface>& project, const std::string& form,
                   const std::string& noManager) {
  Ref<IInterface> answer;
  Ref<IDispatch> manager;
  if (project && Ucomobj::QueryInterface(project, Ulayerstlb::IID_ILayersMan, answer) == 0)
    manager = Supports<IDispatch>(answer);
  // Thrown outside the try below, so it is not swallowed into the log; a null project ends here
  // too.
  if (!manager) throw EBaseException(form, noManager, "RefreshCache");
  try {
    Ucomobj::CallMethod(manager, "RefreshCache");
  } catch (const std::exception& e) {
    LogResetFailure(form, "кэш слоёв", e);
  }
}

}  // namespace Ulayerscache
