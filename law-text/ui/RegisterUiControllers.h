// The rows of the law-text controllers' table that need a widget (tree, dialog, frame and
// check-list controllers): libscrivel_ui.so registers them, the rest libscrivel.so.
#pragma once

#include "law-text/RegisterControllers.h"

namespace Uregisteruicontrollers {

//! A new instance of the class of a widget row (by its number); nil while it is not built.
Ref<IController> CreateUiController(int number);
//! Registers one instance of each built widget row, in the table's order.
void RegisterUiControllers();

}  // namespace Uregisteruicontrollers
