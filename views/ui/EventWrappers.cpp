/*
 * Turns the native events of a Qt control into controller calls with named parameters, and carries
 * the controllers' answers back to the control. WireStdEvent picks a wrapper for the event kind
 * and connects it, either through the control's own handler slot or, where there is none, through
 * an event filter. On an event, fresh parameters are filled and fired, and DoPerform passes them
 * to the listeners and folds their answers into one set. The filter code then reads that set to
 * decide whether the event still reaches the control. The control holds only a weak reference or a
 * non-owning filter pointer, so the event is served just as long as something else keeps the
 * wrapper.
 */
#include "views/ui/EventWrappers.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <unordered_map>

#include "platform/core/Text.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ui/ControlView.h"

namespace P = Ueventparams;

//! The event filter of one wrapper: owned by the wrapper, so it never outlives it.
class TEventWrapperFilter : public QObject {
 public:
  explicit TEventWrapperFilter(TEventWrapper& owner) : owner_(owner) {}
  // The result follows Qt's rule for filters: true ends the event here, false lets the control
  // handle it as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    return owner_.Filter(watched, event);
  }

 private:
  // A plain reference is enough because the wrapper's destructor takes the filter off the control
  // before handing it to deleteLater, so no event arrives through it afterwards.
  TEventWrapper& owner_;
};

namespace {

//! The dynamic property of a control naming the filter that serves an event kind there.
QByteArray FilterProperty(TStdEventKind kind) {
  // The name differs by kind, so filters of different kinds live side by side on one control,
  // while a new filter of the same kind finds the one it replaces. A kind with the value 3 gives
  // "_eventWrapper3".
  return "_eventWrapper" + QByteArray::number(static_cast<int>(kind));
}

//! The windows virtual code of a key: letters and digits are the same in both; the rest by table;
//! other keys keep Qt's code.
int VirtualKey(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return qtKey;
  // Function keys are consecutive in both numberings, so an offset is enough: F5 is four after F1
  // and gives 112 + 4 = 116.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  static const std::unordered_map<int, int> table = {
      {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},     {Qt::Key_Backtab, 9},  {Qt::Key_Return, 13},
      {Qt::Key_Enter, 13},    {Qt::Key_Shift, 16},  {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},
      {Qt::Key_Pause, 19},    {Qt::Key_Escape, 27}, {Qt::Key_Space, 32},   {Qt::Key_PageUp, 33},
      {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},    {Qt::Key_Home, 36},    {Qt::Key_Left, 37},
      {Qt::Key_Up, 38},       {Qt::Key_Right, 39},  {Qt::Key_Down, 40},    {Qt::Key_Insert, 45},
      {Qt::Key_Delete, 46},
  };
  auto it = table.find(qtKey);
  return it == table.end() ? qtKey : it->second;
}

//! The shift state: 1 Shift, 2 Alt, 4 Ctrl, 8 left, 16 right, 32 middle button, 64 double click.
int ShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton,
               bool dbl = false) {
  // The values are separate bits and add up: Shift and Ctrl with the left button held give 1 + 4 +
  // 8 = 13. Qt leaves the button just released out of the held buttons, so on a release it shows
  // only in the Button parameter.
  int state = 0;
  if (modifiers & Qt::ShiftModifier) state |= 1;
  if (modifiers & Qt::AltModifier) state |= 2;
  if (modifiers & Qt::ControlModifier) state |= 4;
  if (buttons & Qt::LeftButton) state |= 8;
  if (buttons & Qt::RightButton) state |= 16;
  if (buttons & Qt::MiddleButton) state |= 32;
  if (dbl) state |= 64;
  return state;
}

// Right is 1, middle is 2; left and any other button give 0.
int ButtonCode(Qt::MouseButton button) {
  return button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : 0;
}

//! The control's click slot, or nil.
TNotifyHandler* ClickSlot(QWidget* control) {
  // The pointer leads into the control itself, so it is valid only while the control lives. A
  // control of no listed class gives nil, and its clicks are then taken from mouse events by the
  // filter.
  if (auto* c = qobject_cast<TButton*>(control)) return &c->OnClick;
  if (auto* c = qobject_cast<TSpeedButton*>(control)) return &c->OnClick;
  if (auto* c = qobject_cast<TCheckBox*>(control)) return &c->OnClick;
  if (auto* c = qobject_cast<TRadioButton*>(control)) return &c->OnClick;
  if (auto* c = qobject_cast<TToolButton*>(control)) return &c->OnClick;
  if (auto* c = qobject_cast<TListBox*>(control)) return &c->OnClick;
  if (auto* c = qobject_cast<TRadioGroup*>(control)) return &c->OnClick;
  if (auto* c = qobject_cast<TTreeView*>(control)) return &c->OnClick;
  return nullptr;
}

//! The control's double-click slot, or nil.
TNotifyHandler* DblClickSlot(QWidget* control) {
  if (auto* c = qobject_cast<TTreeView*>(control)) return &c->OnDblClick;
  return nullptr;
}

//! How the controllers' answers of one name are folded.
enum class TFold { Last, AnyTrue, RefusalWins };

// Handled needs one listener to say yes. Accept, Key and Char work the other way round: one
// listener's false, 0 or empty text must survive the others' answers. For other names the later
// listener wins.
TFold FoldOf(const std::string& name) {
  if (Text::SameText(name, P::Handled)) return TFold::AnyTrue;
  if (Text::SameText(name, P::Accept) || Text::SameText(name, "Разрешить") ||
      Text::SameText(name, P::Key) || Text::SameText(name, P::Char))
    return TFold::RefusalWins;
  return TFold::Last;
}

//! Whether an answer refuses: false, 0 or an empty text.
bool Refuses(const Variant& value) {
  // A variant without a value counts as a refusal too, while kinds not tested here, such as
  // objects, do not.
  if (value.IsClear()) return true;
  if (value.IsBoolean()) return !value.AsBoolean();
  if (value.IsString()) return VarToStr(value).empty();
  if (value.IsNumeric()) return value.AsInteger() == 0;
  return false;
}

}  // namespace

TEventWrapper::TEventWrapper(TStdEventKind kind, std::string eventName)
    : TControllerDelegate(std::move(eventName), 1), kind_(kind) {}

TEventWrapper::~TEventWrapper() {
  // A wrapper that took a slot has no filter. The closure it left in the control holds only a weak
  // reference and does nothing from now on.
  if (!filter_) return;
  // The filter stops hearing the control now; it is deleted once Qt has left the event that may
  // be running it (a controller may release the wrapper from within its own event).
  if (QWidget* control = control_.data()) {
    control->removeEventFilter(filter_.get());
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
      area->viewport()->removeEventFilter(filter_.get());
  }
  filter_.release()->deleteLater();
}

// Each event gets its own set, so answers to one event do not leak into the next. The control
// travels as an integer made from its pointer, 0 when the control is gone.
Ref<IParamValues> TEventWrapper::NewParams() const {
  return TParamValues::Create(
      {{P::Object, Variant::FromPointer(reinterpret_cast<intptr_t>(control_.data()))}});
}

void TEventWrapper::DoPerform(const Ref<IParamValues>& params) {
  // This is a copy of the list that holds references, so a controller may attach or detach
  // listeners during the run without upsetting the loop.
  const std::vector<Ref<IController>> listeners = Listeners();
  if (listeners.size() == 1) {
    listeners.front()->Perform(params);
    return;
  }
  // Taken before the first call, because params collects the answers as the loop goes. Each
  // listener starts from these values and does not see what the others answered. With no listeners
  // params stays as it came.
  const Ref<IParamValues> original = params->CloneParams();
  for (const Ref<IController>& listener : listeners) {
    Ref<IParamValues> copy = original->CloneParams();
    listener->Perform(copy);
    for (int i = 0; i < copy->Count(); ++i) {
      const std::string name = copy->Get_Name(i);
      const Variant answer = copy->Get_ValueByIndex(i);
      // A value left as it was is no answer; without this test a listener that ignores a parameter
      // would overwrite an earlier listener's change.
      if (original->Exists(name) && original->Get_Value(name) == answer) continue;
      switch (FoldOf(name)) {
        case TFold::AnyTrue:
          // Only true is written, so a later false cannot take back an earlier true.
          if (answer.AsBoolean()) params->Set_Value(name, true);
          break;
        case TFold::RefusalWins:
          // A refusal already in params gives way only to another refusal. With Key 13, a first
          // answer of 0 and a second of 9, the 0 is stored and the 9 is dropped.
          if (!Refuses(params->Get_Value(name)) || Refuses(answer)) params->Set_Value(name, answer);
          break;
        case TFold::Last:
          params->Set_Value(name, answer);
          break;
      }
    }
  }
}

// Exceptions are shown and stopped here, as they must not pass through Qt's event handling. False
// means the run broke off: later listeners were not called and params may hold only part of the
// answers, so callers that read answers check the result first.
bool FireShowingErrors(TControllerDelegate& wrapper, const Ref<IParamValues>& params) noexcept {
  // The run holds the wrapper: a controller may replace the control's handler meanwhile.
  Ref<IControllerDelegate> self(&wrapper);
  try {
    wrapper.Perform(params);
    return true;
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  } catch (...) {
    Ucontrolclasses::ShowException(std::runtime_error("Неизвестная ошибка обработчика события"));
  }
  return false;
}

bool TEventWrapper::Fire(const Ref<IParamValues>& params) noexcept {
  return FireShowingErrors(*this, params);
}

// Returns true when the control has a handler slot of its own for this kind, which is then
// overwritten, replacing the previous handler. On false ConnectTo falls back to the event filter.
bool TEventWrapper::TakeSlot(QWidget* control) {
  // The closure is stored in the control and may outlive the wrapper. A strong reference would
  // keep the wrapper alive as long as the control; the weak one is locked at each event and an
  // empty result is ignored.
  WeakRef<TEventWrapper> weak(this);
  auto fire = [weak] {
    if (Ref<TEventWrapper> self = weak.Lock()) self->Fire(self->NewParams());
  };
  switch (kind_) {
    case TStdEventKind::Click:
      if (TNotifyHandler* slot = ClickSlot(control)) {
        *slot = [fire](QObject*) { fire(); };
        return true;
      }
      return false;
    case TStdEventKind::DblClick:
      if (TNotifyHandler* slot = DblClickSlot(control)) {
        *slot = [fire](QObject*) { fire(); };
        return true;
      }
      return false;
    case TStdEventKind::KeyPress:
      if (auto* edit = qobject_cast<TEdit*>(control)) {
        // The key is passed by reference, so the answer is written back into it and the edit goes
        // on with the changed character.
        edit->OnKeyPress = [weak](QObject*, char32_t& key) {
          Ref<TEventWrapper> self = weak.Lock();
          if (!self) return;
          Ref<IParamValues> params = self->NewParams();
          const std::u32string typed(1, key);
          params->Set_AsString(P::Char, QString::fromUcs4(typed.data(), 1).toStdString());
          // After an error the typed character stays as it was.
          if (!self->Fire(params)) return;
          const QString answer = QString::fromStdString(params->Get_AsString(P::Char));
          // An empty answer gives 0, and of a longer text only the first character counts: "ab"
          // gives "a".
          key = answer.isEmpty() ? 0 : answer.toUcs4().value(0);
        };
        return true;
      }
      return false;
    default:
      return false;
  }
}

void TEventWrapper::ConnectTo(QWidget* control) {
  control_ = control;
  // A taken slot ends the work here; a filter besides it would report the same event a second
  // time.
  if (!control || TakeSlot(control)) return;
  const QByteArray property = FilterProperty(kind_);
  // The previous wrapper of this event stops hearing the control.
  if (auto previous = control->property(property).value<QPointer<QObject>>()) {
    control->removeEventFilter(previous);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
      area->viewport()->removeEventFilter(previous);
  }
  filter_ = std::make_unique<TEventWrapperFilter>(*this);
  control->installEventFilter(filter_.get());
  // Mouse and drag events of a scrolled control reach its viewport.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
    area->viewport()->installEventFilter(filter_.get());
  // Kept as a QPointer, which turns null when the filter is deleted, so the next wrapper of this
  // kind never meets a dangling pointer.
  control->setProperty(property, QVariant::fromValue(QPointer<QObject>(filter_.get())));
  // Without this flag Qt sends the widget no drag or drop events.
  if (kind_ == TStdEventKind::DragOver || kind_ == TStdEventKind::DragDrop)
    control->setAcceptDrops(true);
  // Without tracking Qt reports moves only while a button is held down.
  if (kind_ == TStdEventKind::MouseMove) control->setMouseTracking(true);
}

bool TEventWrapper::Filter(QObject* watched, QEvent* event) {
  QWidget* control = control_.data();
  if (!control) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // A point of the watched widget in the control's coordinates.
  auto local = [&](QPoint p) {
    // Events caught on the viewport carry its coordinates. With the viewport at (1, 1) in the
    // control, its point (10, 5) becomes (11, 6).
    return widget && widget != control ? widget->mapTo(control, p) : p;
  };
  auto point = [&](const Ref<IParamValues>& params, QPoint p) {
    p = local(p);
    params->Set_AsInteger(P::X, p.x());
    params->Set_AsInteger(P::Y, p.y());
  };
  const QEvent::Type type = event->type();
  switch (kind_) {
    case TStdEventKind::Click:
    case TStdEventKind::MouseDown:
    case TStdEventKind::MouseUp:
    case TStdEventKind::MouseMove:
    case TStdEventKind::DblClick: {
      // Click is recognised by the release of the button, as is MouseUp. Qt sends a double click
      // in place of the second press, so that kind waits for its own event type.
      const QEvent::Type wanted = kind_ == TStdEventKind::MouseDown   ? QEvent::MouseButtonPress
                                  : kind_ == TStdEventKind::MouseMove ? QEvent::MouseMove
                                  : kind_ == TStdEventKind::DblClick  ? QEvent::MouseButtonDblClick
                                                                      : QEvent::MouseButtonRelease;
      if (type != wanted) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = local(mouse->position().toPoint());
      // Qt keeps sending mouse events to the widget where the button went down, even outside it,
      // so the position test drops a click whose release happened off the control.
      if (kind_ == TStdEventKind::Click &&
          (mouse->button() != Qt::LeftButton || !control->rect().contains(at)))
        return false;
      Ref<IParamValues> params = NewParams();
      if (kind_ != TStdEventKind::Click && kind_ != TStdEventKind::DblClick) {
        if (kind_ != TStdEventKind::MouseMove)
          params->Set_AsInteger(P::Button, ButtonCode(mouse->button()));
        params->Set_AsInteger(P::Shift, ShiftState(mouse->modifiers(), mouse->buttons(),
                                                   type == QEvent::MouseButtonDblClick));
        point(params, mouse->position().toPoint());
      }
      Fire(params);
      // Mouse events are only observed: whatever the controllers answer, the control still gets
      // them.
      return false;
    }
    case TStdEventKind::KeyDown:
    case TStdEventKind::KeyUp: {
      if (type != (kind_ == TStdEventKind::KeyDown ? QEvent::KeyPress : QEvent::KeyRelease))
        return false;
      auto* key = static_cast<QKeyEvent*>(event);
      Ref<IParamValues> params = NewParams();
      params->Set_AsInteger(P::Key, VirtualKey(key->key()));
      params->Set_AsInteger(P::Shift, ShiftState(key->modifiers()));
      // A key answered 0 does not reach the control.
      return Fire(params) && params->Get_AsInteger(P::Key) == 0;
    }
    case TStdEventKind::KeyPress: {
      if (type != QEvent::KeyPress) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      // Keys without printable text, such as the arrows or Backspace, pass to the control without
      // a call.
      if (key->text().isEmpty() || !key->text().at(0).isPrint()) return false;
      Ref<IParamValues> params = NewParams();
      params->Set_AsString(P::Char, key->text().toStdString());
      // An empty answer stops the key; after an error it goes on to the control.
      return Fire(params) && params->Get_AsString(P::Char).empty();
    }
    case TStdEventKind::HintShow: {
      if (type != QEvent::ToolTip) return false;
      auto* help = static_cast<QHelpEvent*>(event);
      Ref<IParamValues> params = NewParams();
      point(params, help->pos());
      params->Set_AsString(P::Hint, control->toolTip().toStdString());
      params->Set_AsBoolean(P::Handled, false);
      // An error or an unchanged text leaves the hint to Qt, and Handled suppresses it. A changed
      // text is shown here, and true is returned so that Qt does not put the control's own hint in
      // its place.
      if (!Fire(params)) return false;
      if (params->Get_AsBoolean(P::Handled)) return true;
      const QString hint = QString::fromStdString(params->Get_AsString(P::Hint));
      if (hint == control->toolTip()) return false;
      QToolTip::showText(help->globalPos(), hint, control);
      return true;
    }
    case TStdEventKind::ContextPopup: {
      if (type != QEvent::ContextMenu) return false;
      auto* menu = static_cast<QContextMenuEvent*>(event);
      Ref<IParamValues> params = NewParams();
      point(params, menu->pos());
      params->Set_AsBoolean(P::Handled, false);
      // Handled starts false, so the control's usual context menu processing goes on unless a
      // controller sets it to true.
      return Fire(params) && params->Get_AsBoolean(P::Handled);
    }
    case TStdEventKind::DragOver: {
      if (type != QEvent::DragEnter && type != QEvent::DragMove) return false;
      // The cast also holds for DragEnter, since Qt derives the enter event from the move event.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      Ref<IParamValues> params = NewParams();
      params->Set_AsObject(P::Source, reinterpret_cast<intptr_t>(drag->source()));
      point(params, drag->position().toPoint());
      // Starting from true, a drag is accepted unless a controller refuses; an error in the run
      // counts as a refusal.
      params->Set_AsBoolean(P::Accept, true);
      if (Fire(params) && params->Get_AsBoolean(P::Accept))
        drag->acceptProposedAction();
      else
        drag->ignore();
      // The event ends here either way, so the control's own drag handling cannot change the
      // decision.
      return true;
    }
    case TStdEventKind::DragDrop: {
      if (type != QEvent::Drop) return false;
      auto* drop = static_cast<QDropEvent*>(event);
      Ref<IParamValues> params = NewParams();
      params->Set_AsObject(P::Source, reinterpret_cast<intptr_t>(drop->source()));
      point(params, drop->position().toPoint());
      // The result is not used: whether the drop is allowed was settled while dragging, and the
      // drop is accepted even after an error.
      Fire(params);
      drop->acceptProposedAction();
      return true;
    }
  }
  return false;
}

// The same object is returned twice, as the concrete wrapper for connecting and through delegate
// as the interface for the caller; both references share its lifetime.
Ref<TDelegateStdEventWrapper> TDelegateStdEventWrapper::CreateEx(
    TStdEventKind kind, const std::string& eventName, Ref<IControllerDelegate>& delegate) {
  auto wrapper = MakeRef<TDelegateStdEventWrapper>(kind, eventName);
  delegate = Ref<IControllerDelegate>(wrapper);
  return wrapper;
}

// The kind argument is not used, as the constructor takes only the event name; it keeps the call
// the same as for the other wrappers.
Ref<TDelegatePopupMenuEventWrapper> TDelegatePopupMenuEventWrapper::CreateEx(
    TStdEventKind, const std::string& eventName, Ref<IControllerDelegate>& delegate) {
  auto wrapper = MakeRef<TDelegatePopupMenuEventWrapper>(eventName);
  delegate = Ref<IControllerDelegate>(wrapper);
  return wrapper;
}

Ref<TDelegateStdWithVarParamEventWrapper> TDelegateStdWithVarParamEventWrapper::CreateEx(
    TStdEventKind, const std::string& eventName, Ref<IControllerDelegate>& delegate) {
  auto wrapper = MakeRef<TDelegateStdWithVarParamEventWrapper>(eventName);
  delegate = Ref<IControllerDelegate>(wrapper);
  return wrapper;
}

Ref<IControllerDelegate> WireStdEvent(TControlView& view, TStdEventKind kind,
                                      const std::string& eventName) {
  Ref<IControllerDelegate> delegate;
  Ref<TEventWrapper> wrapper;
  if (kind == TStdEventKind::ContextPopup)
    wrapper = TDelegatePopupMenuEventWrapper::CreateEx(kind, eventName, delegate);
  else if (kind == TStdEventKind::DragOver)
    wrapper = TDelegateStdWithVarParamEventWrapper::CreateEx(kind, eventName, delegate);
  else
    wrapper = TDelegateStdEventWrapper::CreateEx(kind, eventName, delegate);
  // Connecting comes after creation, when a counted reference already holds the wrapper, as
  // TakeSlot makes a weak reference to it. With no control the wrapper is still returned but hears
  // nothing.
  wrapper->ConnectTo(view.Control());
  // The caller has to keep this reference, because the control does not own the wrapper and the
  // local one ends here.
  return delegate;
}
