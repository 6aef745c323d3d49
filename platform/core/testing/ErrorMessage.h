// The message of what an action raises, for tests that keep it as a value (compare two runs,
// bring it back from a thread, stop a loop on it). A single check of a message uses GoogleTest's
// ThrowsMessage matcher instead.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace Utesting {

//! The message of the exception `action` raises; "" when it raises none.
inline std::string ErrorMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace Utesting
