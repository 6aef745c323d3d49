// The one table of the layer designer's 32 controllers ("Платформа.Слои.Интерфейс." names), in
// its order, and the start-up procedure that registers its built rows in "System.Controllers".
#pragma once

#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/GlobalVars.h"

namespace Ulayersinterface {

//! The prefix of every name of the table.
inline constexpr const char* kPrefix = "Платформа.Слои.Интерфейс.";

//! The 32 rows, numbered 1..32; a row whose class is not built is listed, not registered.
const std::vector<Ucontrollerfactory::TCatalogueRow>& LayersInterfaceControllerTable();

//! Registers one instance of each built row under its name, in the table's order; row 12 is
//! registered as a class, so that each lookup makes a new controller.
void RegisterLayersInterfaceControllers();
//! What RegisterLayersInterfaceControllers registers.
TRegisteredNames LayersInterfaceControllerNames();

}  // namespace Ulayersinterface
