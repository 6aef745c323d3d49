#pragma once
// The depth of nested controller calls on a thread: pipelines, script controllers and the
// scripts' calls of controllers each enter one level. A chain that calls itself stops with one
// clear error naming the chain, well before the C stack ends.
#include <cstddef>
#include <string>

#include "platform/core/Exceptions.h"

//! Raised when nested controller calls go deeper than the limit. Its message names the chain
//! once; a script run that fails with it passes the message on unchanged, so that the error is
//! reported once and not wrapped by every level it crosses.
class ECallDepthError : public EBaseException {
 public:
  explicit ECallDepthError(const std::string& message) : EBaseException(message) {}
  QUILLON_EXCEPTION_CLASS_NAME(ECallDepthError)
};

namespace Ucalldepth {

//! How many nested controller calls a thread may make.
constexpr size_t kLimit = 100;

//! The beginning of the message of ECallDepthError.
constexpr const char* kMessagePrefix = "Слишком глубокая вложенность вызовов контроллеров";

//! Whether a message is that of ECallDepthError (possibly carried through a script's error).
bool IsDepthMessage(const std::string& message);

}  // namespace Ucalldepth

//! One level of nested controller calls, named `what`, for the life of the guard; raises
//! ECallDepthError when the thread is already kLimit levels deep.
class TCallDepthGuard {
 public:
  explicit TCallDepthGuard(const std::string& what);
  ~TCallDepthGuard();
  TCallDepthGuard(const TCallDepthGuard&) = delete;
  TCallDepthGuard& operator=(const TCallDepthGuard&) = delete;
};
