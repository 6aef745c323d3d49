// The controllers of the presentation side that stored interface metadata names, as one table:
// each row's registered name, its class and whether every use makes a new object. Each row is
// registered into "System.Controllers" by the one library that holds its class (the views
// library's rows when the window plug-in loads); the catalogue checks the table against the
// running registry, listing the rows whose class is not built yet.
#pragma once

#include <vector>

#include "platform/core/ObjectFactory.h"

namespace Ulayerviews {

//! One row of the table.
struct TControllerRow {
  int Row;
  const char* Name;
  const char* ClassName;
  //! A class: every use makes a new object (otherwise one shared instance).
  bool NewPerUse;
};

//! The 131 rows, in registration order.
const std::vector<TControllerRow>& ControllerRows();

//! Registers the rows whose classes this library holds (they need no window): the grid and
//! layer binding controllers, the grid totals, the layer data controllers, the hint and alert
//! controllers. Run with the hub's start-up row.
void RegisterLayerViewControllers();
TRegisteredNames LayerViewControllerNames();

}  // namespace Ulayerviews
