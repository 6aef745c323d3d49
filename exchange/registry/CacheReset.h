// "Платформа.Слои.СброситьКэш" as the exchange serves it: the process's caches of components and
// system layers are made to reload.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! Refreshes the object registry, then the entity manager "LayersEntityManager". Raises nothing:
//! each failure is logged with the object that failed.
class TLayerEntityManagerCacheThrowDownController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerEntityManagerCacheThrowDownController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.СброситьКэш";
  //! The class whose earlier registration of the name this one replaces (the layer controllers'
  //! row; in the workplace server this row does not run and that class answers).
  static constexpr const char* ReplacedClass = "TLayerManagerCacheThrowDownController";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ucachereset {
//! Registers the controller in "System.Controllers" in place of ReplacedClass's registration of
//! the name; raises when the name is served by any other class, so that no registration of it is
//! replaced unawares.
void RegisterLayerCacheResetController();
//! What RegisterLayerCacheResetController registers.
TRegisteredNames LayerCacheResetControllerNames();
}  // namespace Ucachereset
