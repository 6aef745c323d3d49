// The start-up list of the layers manager: every subsystem's registration procedure in its row,
// with the names it registers. This folder is the top of the Qt-free floors: it alone includes
// every subsystem, so that none of them includes a folder above it to be registered.
#pragma once

#include <vector>

#include "layer-runtime/manager/RegistrationList.h"

namespace Ustartup {
//! The rows of the start-up list, in order.
std::vector<TRegistrationEntry> StartupList();
//! Gives the layers manager the rows (done once when libquillon.so loads; tests that change
//! rows put them back with it).
void InstallStartupList();
}  // namespace Ustartup
