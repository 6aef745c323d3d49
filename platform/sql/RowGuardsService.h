// The database's guards of layer rows as forms below the users-and-rights subsystem reach them:
// a form that writes layer descriptions itself (not through a layer's save) asks for the guards
// to be made anew once its save has committed. The subsystem registers the service in the object
// registry at start-up; a process without it has no guards to follow.
#pragma once

#include "platform/core/GlobalVars.h"
#include "platform/core/Interface.h"
#include "platform/core/ObjectFactory.h"

class TQueryManager;

//! The guards of layer rows (registered as Urowguardsservice::kName).
class IRowGuardsService : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C4E81A27-6B3D-4F90-8E52-1D7A9B3C6F04}");
  //! Makes the guards anew from the rights, accounts and layer descriptions stored now, when the
  //! connection is an administrator's on a server (nothing otherwise: an embedded database has
  //! no guards). Raises what the regeneration raises.
  virtual void Regenerate(TQueryManager& queryManager) = 0;
};

namespace Urowguardsservice {
//! The name the service is registered under in the object registry.
inline constexpr const char* kName = "Платформа.Права.ОхранаСтрокСлоев";
//! The registered service; nil in a process without one.
inline Ref<IRowGuardsService> Registered() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<IRowGuardsService>(kName);
}
}  // namespace Urowguardsservice
