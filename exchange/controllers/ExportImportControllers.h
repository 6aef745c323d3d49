// The export and import controllers under their registered names: one table of thirty rows in
// the order of registration. A row whose class is not built yet has no maker: it is listed, not
// registered.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"

namespace Uexportimport {
//! Every row, in order.
const std::vector<Ucontrollerfactory::TCatalogueRow>& ExportImportControllerTable();
//! Registers the built rows in "System.Controllers" in the table's order.
void RegisterExportImportControllers();
//! What RegisterExportImportControllers registers.
TRegisteredNames ExportImportControllersNames();
}  // namespace Uexportimport
