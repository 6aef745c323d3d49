// The controllers of the law-text plug-ins: one table of every row, each marked with the module
// that registers it (libscrivel.so, or libscrivel_ui.so for the rows that need a widget) and
// with its class once built. Loading a module registers nothing: its InitModule calls
// RegisterControllers once, which registers one instance per built row of that module, in the
// table's order, in "System.Controllers".
#pragma once

#include <string>
#include <vector>

#include "platform/events/Controller.h"

namespace Uregistercontrollers {

enum class TModule { Core, Ui };

struct TControllerRow {
  int Number;
  const char* Name;
  const char* ClassName;
  TModule Module;
  //! A new instance of the row's class; nil while the class is not built.
  Ref<IController> (*Create)();
  bool Built() const { return Create != nullptr; }
};

//! The 56 rows, in registration order.
const std::vector<TControllerRow>& ControllerTable();
//! Registers one instance of each built row of the module, in order.
void RegisterControllers(TModule module = TModule::Core);

}  // namespace Uregistercontrollers
