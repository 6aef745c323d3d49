// Shrinking the failing sequence of a seeded randomized test: steps are left out one at a time
// while the sequence keeps failing, so that what is printed is a short sequence that fails.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Utesting {

//! The steps with every step left out whose absence keeps `run` failing (`run` answers "" for a
//! sequence that passes, else its failure), trying at most `maxRuns` sequences. `failure` is the
//! failure of the sequence answered.
template <typename TStep>
std::vector<TStep> ShrinkSteps(std::vector<TStep> steps,
                               const std::function<std::string(const std::vector<TStep>&)>& run,
                               std::string& failure, int maxRuns = 150) {
  for (bool fewer = true; fewer && maxRuns > 0;) {
    fewer = false;
    for (size_t i = 0; i < steps.size() && maxRuns > 0; --maxRuns) {
      std::vector<TStep> without = steps;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      if (std::string f = run(without); !f.empty()) {
        steps = std::move(without);
        failure = std::move(f);
        fewer = true;
      } else {
        ++i;
      }
    }
  }
  return steps;
}

}  // namespace Utesting
