// The controllers of filter parameters under their registered names, in one table in the order
// of registration. A row whose class is not built yet has no maker: it is listed, not
// registered.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"

namespace Uconstraintparams {
//! One row of the table: its number, its name and how its controller is made (none: not built).
using TParamsControllerRow = Ucontrollerfactory::TCatalogueRow;
//! Every row, in order.
const std::vector<TParamsControllerRow>& ConstraintParamsControllerTable();
//! Registers the built rows in "System.Controllers" in the table's order (rows 24 and 25 as
//! classes: a new object per use), the amendment parameters' controllers between rows 58 and 59.
void RegisterConstraintParamsControllers();
//! What RegisterConstraintParamsControllers registers.
TRegisteredNames ConstraintParamsControllersNames();
//! The amendment parameters' controllers: none built yet.
void RegisterModificationsConstraintParamsControllers();
}  // namespace Uconstraintparams
