// The generation of the process-wide cache of system layers.
#pragma once

#include <cstdint>

namespace Ulayer {
//! Grows with every reset of the process-wide cache of system layers (the layers manager's cache
//! refresh, a reload, a save of a system layer): what was built from system layers before the
//! number changed is stale.
uint64_t SystemLayerGeneration();
}  // namespace Ulayer
