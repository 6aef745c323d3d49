// The catalogue of layer controllers: the named controllers that stored pipelines, controller
// connections and scripts run by name, one shared instance each for the life of the process.
#pragma once

#include "platform/core/ObjectFactory.h"

namespace Ulayercontrollers {
//! Registers every built controller of the catalogue in "System.Controllers", in catalogue order;
//! the amendment-register form controller only in the workplace server.
void RegisterLayerControllers();
//! What RegisterLayerControllers registers in the running system type.
TRegisteredNames LayerControllersNames();
}  // namespace Ulayercontrollers
