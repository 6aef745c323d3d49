// The start-up of the user interface: each library of controls and forms adds its registration
// row when the program loads it (a static row object of the library), and the row's procedure
// runs at once, so every class is registered before the program's main begins, never on first
// use. The rows list the class names they register; the start-up test checks each of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Uuistartup {

//! One registration row of a UI library.
struct TUiRegistration {
  //! The procedure's name, for messages.
  std::string Name;
  //! Registers the library's control and form classes.
  std::function<void()> Procedure;
  //! The class names the procedure registers.
  std::function<std::vector<std::string>()> Names;
};

//! Adds a row and runs its procedure; a procedure that fails is reported on stderr and the row is
//! kept (the start-up test then names its missing classes). Answers the row's position.
size_t AddUiRegistration(TUiRegistration row);
//! The rows added so far, in load order.
const std::vector<TUiRegistration>& UiRegistrations();

//! A row added when the library holding this object is loaded.
struct TUiStartupRow {
  explicit TUiStartupRow(TUiRegistration row) { AddUiRegistration(std::move(row)); }
};

}  // namespace Uuistartup
