// The rights users and groups hold on layers, as the layer runtime needs them: the controllers
// that restrict and guard every prototype and a restriction event answered by rights alone (a
// join's restriction comes through Ujoinrestrictions). The rights are kept by the users-and-rights
// subsystem above the layer runtime, which registers this service in the object registry at
// start-up; a process without it restricts nothing by rights.
#pragma once

#include <string>

#include "platform/core/GlobalVars.h"
#include "platform/core/Interface.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/events/DocCondition.h"
#include "platform/events/LayerInterfaces.h"

class ILayerDescription;

//! The rights of layers (registered as Ulayerrightsservice::kName).
class ILayerRightsService : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E0B7C2A-81D4-4F3B-9A66-2D47C1E8B305}");
  //! Connects to a prototype the controllers by which its layers restrict their rows to those the
  //! user may see and refuse saves of rows he may not change.
  virtual void ConnectRightsControllers(const Ref<ILayer>& prototype) = 0;
  //! Answers the parameters of a layer's restriction event ("ОписаниеОграничений") with the
  //! current user's restriction by rights only, in "Результат".
  virtual void RestrictByRights(const Ref<IParamValues>& ask) = 0;
};

namespace Ulayerrightsservice {
//! The name the service is registered under in the object registry.
inline constexpr const char* kName = "Платформа.Права.ПраваНаСлои";
//! The registered service; nil in a process without one.
inline Ref<ILayerRightsService> Registered() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<ILayerRightsService>(kName);
}
}  // namespace Ulayerrightsservice
