/*
 * Keeps the process-wide key state behind a mutex and answers the Shift and Control questions from
 * whichever provider is installed.
 */
#include "platform/host/KeyState.h"

#include <mutex>

bool THeadlessKeyState::IsKeyDown(int virtualKey) {
  return down_.count(virtualKey) != 0;
}

void THeadlessKeyState::PressKey(int virtualKey) {
  down_.insert(virtualKey);
  if (virtualKey == vkLControl) down_.insert(vkControl);
}

void THeadlessKeyState::ReleaseKey(int virtualKey) {
  down_.erase(virtualKey);
  if (virtualKey == vkControl) down_.erase(vkLControl);
}

void THeadlessKeyState::ReleaseAll() {
  down_.clear();
}

namespace {
std::mutex stateMutex;
Ref<IKeyState>& Current() {
  static Ref<IKeyState> state;
  return state;
}
}  // namespace

namespace Ukeystate {

Ref<IKeyState> GetKeyState() {
  std::lock_guard lock(stateMutex);
  // A nil left by SetKeyState is replaced here at the next request, so callers can use the result
  // without a check, and the new headless state starts with no key held.
  if (!Current()) Current() = MakeRef<THeadlessKeyState>();
  return Current();
}

Ref<IKeyState> SetKeyState(Ref<IKeyState> state) {
  std::lock_guard lock(stateMutex);
  Ref<IKeyState> previous = Current();
  Current() = std::move(state);
  return previous;
}

bool IsShiftDown() {
  return GetKeyState()->IsKeyDown(vkShift);
}

bool IsControlKeyDown() {
  return GetKeyState()->IsKeyDown(vkControl);
}

}  // namespace Ukeystate
