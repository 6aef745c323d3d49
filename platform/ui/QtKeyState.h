// The key state of a program with windows: the modifier keys as Qt last saw them and the keys a
// key event holds down right now (Enter while its press is handled), for the system's code that
// asks IKeyState. Installed as the process's key state when the application object is made.
#pragma once

#include <QFlags>
#include <Qt>
#include <set>

#include "platform/host/KeyState.h"

class QEvent;

//! The Qt key state: IsKeyDown of Shift, Control and Alt reads the application's modifiers; of
//! Return, whether a press of Return or Enter is being handled and not yet released.
class TQtKeyState : public TInterfacedObject, public IKeyState {
 public:
  bool IsKeyDown(int virtualKey) override;
  //! Notes a key event of the application (the event filter calls it).
  void Observe(const QEvent& event);

 private:
  std::set<int> down_;
  Qt::KeyboardModifiers modifiers_;
};

namespace Uqtkeystate {
//! The Qt key state, made with its event filter on the application object (there must be one),
//! and installed as the process's key state.
Ref<TQtKeyState> Install();
}  // namespace Uqtkeystate
