#include "platform/core/CallDepth.h"

#include <vector>

namespace {
//! The calls this thread is in, outermost first.
thread_local std::vector<std::string> callChain;

//! The chain for the message: the loop (from the latest call of the name that would be
//! entered again) when there is one, else the whole chain.
std::string ChainText(const std::string& next) {
  size_t from = 0;
  for (size_t i = callChain.size(); i-- > 0;)
    if (callChain[i] == next) {
      from = i;
      break;
    }
  std::string text;
  for (size_t i = from; i < callChain.size(); ++i) text += callChain[i] + " -> ";
  return text + next;
}
}  // namespace

bool Ucalldepth::IsDepthMessage(const std::string& message) {
  return message.starts_with(kMessagePrefix);
}

TCallDepthGuard::TCallDepthGuard(const std::string& what) {
  if (callChain.size() >= Ucalldepth::kLimit)
    throw ECallDepthError(std::string(Ucalldepth::kMessagePrefix) + " (более " +
                          std::to_string(Ucalldepth::kLimit) + "): " + ChainText(what));
  callChain.push_back(what);
}

TCallDepthGuard::~TCallDepthGuard() {
  callChain.pop_back();
}
