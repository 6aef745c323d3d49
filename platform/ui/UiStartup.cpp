#include "platform/ui/UiStartup.h"

#include <exception>
#include <iostream>

namespace Uuistartup {

namespace {
std::vector<TUiRegistration>& Rows() {
  static std::vector<TUiRegistration> rows;
  return rows;
}
}  // namespace

size_t AddUiRegistration(TUiRegistration row) {
  // Runs while the libraries load: an exception must not end the process before main.
  try {
    if (row.Procedure) row.Procedure();
  } catch (const std::exception& e) {
    std::cerr << "quillon: " << row.Name << ": " << e.what() << "\n";
  }
  Rows().push_back(std::move(row));
  return Rows().size() - 1;
}

const std::vector<TUiRegistration>& UiRegistrations() {
  return Rows();
}

}  // namespace Uuistartup
