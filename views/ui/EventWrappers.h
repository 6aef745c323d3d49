// Event wrappers: delegates that turn one event of a control into a parameter set, run the
// controllers connected to them and write their answers back into the event. A wrapper installs
// itself on its control either as the control's one handler of that event (the On... slots of
// the control platform) or as an event filter (mouse, key, hint, context menu and drag events);
// a new wrapper of the same event of the same control replaces the previous one. Each
// controller gets its own copy of the event's parameters; their answers are folded: "Обработано"
// is true when any says so, a refusal ("Принять", "Разрешить" false; "Клавиша" 0; "Символ"
// empty) wins, any other answer is the last one given. An exception of a controller is shown as
// the application's error and never leaves Qt's event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/events/ControllerDelegate.h"

//! The standard events of controls.
enum class TStdEventKind {
  Click,
  DblClick,
  MouseDown,
  MouseUp,
  MouseMove,
  KeyDown,
  KeyUp,
  KeyPress,
  DragDrop,
  HintShow,
  ContextPopup,
  DragOver,
};

//! The fixed parameter names of control events.
namespace Ueventparams {
inline constexpr const char* Object = "Объект";  //!< the control's address
inline constexpr const char* Button = "Кнопка";  //!< 0 left, 1 right, 2 middle
inline constexpr const char* X = "X";
inline constexpr const char* Y = "Y";
inline constexpr const char* Shift = "Shift";  //!< 1 Shift, 2 Alt, 4 Ctrl, 8/16/32 buttons
inline constexpr const char* Key = "Клавиша";  //!< the key's virtual code; 0 swallows it
inline constexpr const char* Char = "Символ";  //!< the typed character; "" swallows it
inline constexpr const char* Handled = "Обработано";
inline constexpr const char* Accept = "Принять";
inline constexpr const char* Hint = "Подсказка";
inline constexpr const char* Source = "Источник";  //!< the dragged object's address
}  // namespace Ueventparams

class TEventWrapperFilter;

//! Runs a wrapper's controllers with an event's parameters, holding the wrapper meanwhile; an
//! exception is shown as the application's error and answers false.
bool FireShowingErrors(TControllerDelegate& wrapper, const Ref<IParamValues>& params) noexcept;

//! The base of the wrappers: the connected controllers run on copies of the parameters and
//! their answers are folded into the event's set.
class TEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TEventWrapper, TControllerDelegate)
  TEventWrapper(TStdEventKind kind, std::string eventName);
  ~TEventWrapper() override;

  //! The event this wrapper turns into parameters.
  TStdEventKind Kind() const { return kind_; }
  //! Installs the wrapper on `control`, replacing the handler of its event there.
  void ConnectTo(QWidget* control);
  //! Runs the controllers with the event's parameters; an exception is shown as the
  //! application's error, and answers false then.
  bool Fire(const Ref<IParamValues>& params) noexcept;
  //! The event's parameters with "Объект" set to the control.
  Ref<IParamValues> NewParams() const;

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;

 private:
  friend class TEventWrapperFilter;
  //! Whether the control has its own slot for the event (then the wrapper takes it).
  bool TakeSlot(QWidget* control);
  //! Answers a filtered event; true swallows it.
  bool Filter(QObject* watched, class QEvent* event);

  TStdEventKind kind_;
  QPointer<QWidget> control_;
  std::unique_ptr<TEventWrapperFilter> filter_;
};

//! The wrapper of click, double click, mouse, key, key press, drag drop and hint events.
class TDelegateStdEventWrapper : public TEventWrapper {
 public:
  QUILLON_CLASS(TDelegateStdEventWrapper, TEventWrapper)
  using TEventWrapper::TEventWrapper;
  //! A wrapper of `kind` for `eventName`; `delegate` receives its delegate interface.
  static Ref<TDelegateStdEventWrapper> CreateEx(TStdEventKind kind, const std::string& eventName,
                                                Ref<IControllerDelegate>& delegate);
};

//! The wrapper of the context popup: "Обработано" true keeps the control's own menu away.
class TDelegatePopupMenuEventWrapper : public TEventWrapper {
 public:
  QUILLON_CLASS(TDelegatePopupMenuEventWrapper, TEventWrapper)
  explicit TDelegatePopupMenuEventWrapper(std::string eventName = {})
      : TEventWrapper(TStdEventKind::ContextPopup, std::move(eventName)) {}
  static Ref<TDelegatePopupMenuEventWrapper> CreateEx(TStdEventKind kind,
                                                      const std::string& eventName,
                                                      Ref<IControllerDelegate>& delegate);
};

//! The wrapper of drag over, whose answer "Принять" accepts or refuses the drop.
class TDelegateStdWithVarParamEventWrapper : public TEventWrapper {
 public:
  QUILLON_CLASS(TDelegateStdWithVarParamEventWrapper, TEventWrapper)
  explicit TDelegateStdWithVarParamEventWrapper(std::string eventName = {})
      : TEventWrapper(TStdEventKind::DragOver, std::move(eventName)) {}
  static Ref<TDelegateStdWithVarParamEventWrapper> CreateEx(TStdEventKind kind,
                                                            const std::string& eventName,
                                                            Ref<IControllerDelegate>& delegate);
};

//! The delegate row of an adapter's event table for a standard event: a wrapper of `kind`
//! connected to the view's control.
class TControlView;
Ref<IControllerDelegate> WireStdEvent(TControlView& view, TStdEventKind kind,
                                      const std::string& eventName);
