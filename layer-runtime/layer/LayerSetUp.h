// What every layer runs as it is made, before anything else: the folders above the layer (the
// natural keys, later others) install there what they need once a layer exists. The start-up adds
// the steps when libquillon.so loads; each step installs only what is missing, so that a step
// undone meanwhile (a test's tear-down) is done again by the next layer.
#pragma once

#include <functional>
#include <vector>

namespace Ulayersetup {
//! One step of a layer's set-up.
using TStep = std::function<void()>;
//! The steps, in the order they were added.
std::vector<TStep>& Steps();
//! Adds a step (the start-up does, once per process).
inline void AddStep(TStep step) {
  Steps().push_back(std::move(step));
}
//! Runs every step (TLayer::Initialize does).
inline void RunSteps() {
  for (const TStep& step : Steps()) step();
}
}  // namespace Ulayersetup
