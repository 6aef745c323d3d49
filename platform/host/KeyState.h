// The key-state provider: which keys are held at the moment of a call. Headless runs hold no
// key; tests press the keys they need.
#pragma once

#include <set>

#include "platform/core/Interface.h"

//! Virtual key codes the system asks about.
enum TVirtualKey : int {
  vkReturn = 13,
  vkShift = 16,
  vkControl = 17,
  vkMenu = 18,
  vkLControl = 162,
};

//! Key state at the moment of the call.
class IKeyState : public virtual IInterface {
 public:
  //! Whether the key with this virtual code is held down.
  virtual bool IsKeyDown(int virtualKey) = 0;
};

//! The headless key state: every key up until pressed.
class THeadlessKeyState : public TInterfacedObject, public IKeyState {
 public:
  bool IsKeyDown(int virtualKey) override;
  //! Holds a key down (the left Control also holds Control).
  void PressKey(int virtualKey);
  //! Lets a key go.
  void ReleaseKey(int virtualKey);
  //! Lets every key go.
  void ReleaseAll();

 private:
  std::set<int> down_;
};

namespace Ukeystate {
//! The process's key state (headless, no key held, until one is set).
Ref<IKeyState> GetKeyState();
//! Installs the process's key state; answers the previous one (nil restores the headless one).
Ref<IKeyState> SetKeyState(Ref<IKeyState> state);
//! Whether Shift is held.
bool IsShiftDown();
//! Whether Ctrl is held.
bool IsControlKeyDown();
}  // namespace Ukeystate

//! Installs a key state for a scope (a test's) and puts the previous one back when it ends.
class TKeyStateScope {
 public:
  explicit TKeyStateScope(Ref<IKeyState> state)
      : previous_(Ukeystate::SetKeyState(std::move(state))) {}
  ~TKeyStateScope() { Ukeystate::SetKeyState(std::move(previous_)); }
  TKeyStateScope(const TKeyStateScope&) = delete;
  TKeyStateScope& operator=(const TKeyStateScope&) = delete;

 private:
  Ref<IKeyState> previous_;
};
