// The standard controllers of start-up: the general-purpose controllers every pipeline, controller
// connection and script can use by name (reading and writing objects by path, the pipeline step
// loader, running a script, connecting controllers and firing events), and the controller that
// does nothing.
#pragma once

#include <vector>

#include "controllers/ControllerFactory.h"

namespace Ustdcontrollers {

//! The standard controllers in their registration order.
const std::vector<Ucontrollerfactory::TControllerRow>& StdControllerRows();
//! Installs the standard caller of controller connections and the settings-registry source of
//! callers, then registers the standard controllers in order and the delayed-connection class.
void RegisterStdControllers();
//! What RegisterStdControllers registers.
TRegisteredNames StdControllerNames();

//! Registers "Платформа.КонтроллерБезДействия", the last registration of start-up.
void RegisterNoActionController();
//! What RegisterNoActionController registers.
TRegisteredNames NoActionControllerNames();

}  // namespace Ustdcontrollers

//! "Платформа.КонтроллерБезДействия": a placeholder handler; performing it does nothing.
class TNoActionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNoActionController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.КонтроллерБезДействия";
  void Perform(const Ref<IParamValues>&) override {}
};
