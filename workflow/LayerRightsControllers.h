// The controllers of the rights on layers and operations, registered by name with the service
// through which the layer runtime below applies the rights to every layer
// (ILayerRightsService).
#pragma once

#include "platform/core/ObjectFactory.h"

namespace Ulayerrights {
//! Registers the rights controllers in "System.Controllers", the rights service of layers, then
//! the rights provider of layers (which raises when the service "RightSystemInfoManager" is
//! missing, after every name is registered).
void RegisterLayerRightsControllers();
//! What RegisterLayerRightsControllers registers.
TRegisteredNames LayerRightsControllersNames();
}  // namespace Ulayerrights
