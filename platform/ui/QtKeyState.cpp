#include "platform/ui/QtKeyState.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>

namespace {

//! The application's filter that tells the key state about every key press and release.
class TKeyEventFilter : public QObject {
 public:
  TKeyEventFilter(Ref<TQtKeyState> state, QObject* parent)
      : QObject(parent), state_(std::move(state)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
      state_->Observe(*event);
    return QObject::eventFilter(watched, event);
  }

 private:
  Ref<TQtKeyState> state_;
};

void InstallAtStart() {
  Uqtkeystate::Install();
}

}  // namespace

// Every application object of a program that loads the controls gets the Qt key state.
Q_COREAPP_STARTUP_FUNCTION(InstallAtStart)

bool TQtKeyState::IsKeyDown(int virtualKey) {
  // The modifiers of the key event last seen count too: an event sent to a widget directly does
  // not reach the application's own record of them.
  const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers() | modifiers_;
  switch (virtualKey) {
    case vkShift:
      return modifiers.testFlag(Qt::ShiftModifier);
    case vkControl:
    case vkLControl:
      return modifiers.testFlag(Qt::ControlModifier);
    case vkMenu:
      return modifiers.testFlag(Qt::AltModifier);
    default:
      return down_.count(virtualKey) != 0;
  }
}

void TQtKeyState::Observe(const QEvent& event) {
  const auto& key = static_cast<const QKeyEvent&>(event);
  modifiers_ = key.modifiers();
  if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return;
  // An auto-repeated release is followed by another press: the key stays down.
  if (event.type() == QEvent::KeyPress)
    down_.insert(vkReturn);
  else if (!key.isAutoRepeat())
    down_.erase(vkReturn);
}

namespace Uqtkeystate {

Ref<TQtKeyState> Install() {
  Ref<TQtKeyState> state = MakeRef<TQtKeyState>();
  // The filter is a child of the application: it goes with it.
  QCoreApplication::instance()->installEventFilter(
      new TKeyEventFilter(state, QCoreApplication::instance()));
  Ukeystate::SetKeyState(Ref<IKeyState>(state));
  return state;
}

}  // namespace Uqtkeystate
