// What a subsystem above the layer runtime hangs on layer prototypes: a connector registered by
// name in the object registry at start-up, asked by the layers manager for every prototype it
// makes (a layer made from the prototype copies what it connected). A process without the
// connector connects nothing. The floors of the layer runtime above the manager (versions, the
// solver) hand theirs over the same way, installed by the start-up when libquillon.so loads,
// before any manager starts.
#pragma once

#include <map>
#include <string>

#include "platform/core/GlobalVars.h"
#include "platform/core/Interface.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/LayerInterfaces.h"

//! Connects controllers to a layer prototype.
class IPrototypeConnector : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9B4D2E71-6C08-4A5F-8E13-C7A05F2D9B46}");
  virtual void ConnectToPrototype(const Ref<ILayer>& prototype) = 0;
};

namespace Uprototypeconnector {
//! The check of document moves in the saves of layers bound to a workflow scheme.
inline constexpr const char* kTransitionSaveGuard =
    "Платформа.Состояния.КонтрольСохраненияПереходов";
//! The restriction of every ordinary layer to the facial accounts of its user (the service
//! "FacialAccsRightInfoProvider" connects it).
inline constexpr const char* kFacialAccRights = "FacialAccsRightInfoProvider";
//! The listeners of data versions (layer-runtime/versions).
inline constexpr const char* kVersionListeners = "System.Layers.VersionListeners";
//! The description of a layer's calculation pipeline (layer-runtime/solver).
inline constexpr const char* kCalcPipe = "System.Layers.CalcPipe";
//! The fixed lines and the positional-code cascade of stored layer data (layer-runtime/solver).
inline constexpr const char* kFixedLines = "System.Layers.FixedLines";
//! The handlers that show a layer of layer data its base rows only unless its context asks for
//! amendment rows (layer-runtime/modifications). Every layers manager needs it: without it the
//! manager refuses to make a prototype rather than read amendment rows as base rows.
inline constexpr const char* kModificationHandlers = "System.Layers.ModificationHandlers";

//! The connectors installed by the start-up, by name.
inline std::map<std::string, Ref<IPrototypeConnector>>& Installed() {
  static std::map<std::string, Ref<IPrototypeConnector>> connectors;
  return connectors;
}
//! Installs a connector under `name` (the start-up does, once per process).
inline void Install(const char* name, Ref<IPrototypeConnector> connector) {
  Installed()[name] = std::move(connector);
}
//! The connector installed or registered under `name`; nil in a process without one.
inline Ref<IPrototypeConnector> Registered(const char* name) {
  auto installed = Installed().find(name);
  if (installed != Installed().end()) return installed->second;
  return Uglobalvars::ObjectFactory()->GetSingletonAs<IPrototypeConnector>(name);
}
}  // namespace Uprototypeconnector
