// Taking part in a running save without being a layer: a writer on the save's query manager
// learns how the save ended, so that it accepts its own edits only after the commit.
#pragma once

#include <cstdint>
#include <functional>

#include "layer-runtime/layer/SystemLayerGeneration.h"
#include "platform/core/CoreBase.h"

class TQueryManager;

namespace Ulayer {
//! Whether a save runs on `queryManager` (its own or one taking part in it).
bool SaveRunsOn(const Ref<TQueryManager>& queryManager);
//! The number of the save running on `queryManager`, unique in the process; 0 when none runs.
//! What holds for one save only is kept under its number.
uint64_t RunningSaveNumber(const Ref<TQueryManager>& queryManager);
//! Something other than a layer wrote inside the save running on `queryManager`: `committed`
//! runs after that save commits (after its layers accepted their records), `rolledBack` after it
//! rolls back. Answers false, keeping neither, when no save runs on it.
bool WhenSaveEnds(const Ref<TQueryManager>& queryManager, std::function<void()> committed,
                  std::function<void()> rolledBack);
}  // namespace Ulayer
