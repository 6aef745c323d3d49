// The one table of the developer checks' controllers (the value checks and the layer backups), in
// its order, and the start-up procedure that registers its built rows in "System.Controllers".
#pragma once

#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/GlobalVars.h"

namespace Udeveloperinterface {

//! The ten rows, numbered 1..10; a row whose class is not built is listed, not registered.
const std::vector<Ucontrollerfactory::TCatalogueRow>& DeveloperInterfaceControllerTable();

//! Registers one instance of each built row under its name, in the table's order.
void RegisterDeveloperInterfaceControllers();
//! What RegisterDeveloperInterfaceControllers registers.
TRegisteredNames DeveloperInterfaceControllerNames();

}  // namespace Udeveloperinterface
