/*
 * Binds a form to the view and controller system by name. A view factory call wraps a TForm in a
 * TFormView, which translates property and event names through static tables and falls back to the
 * composite base for names the tables lack. An event name leads to a row whose maker creates a
 * delegate already attached to the form, so controllers connected later run from Qt signals, a
 * close callback or an event filter. The controllers work on one parameter set, reading inputs and
 * writing results back by name. A static row at the end hands the registration to the UI startup.
 */
#include "views/ui/FormView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <memory>

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"
#include "views/ViewRegistries.h"
#include "views/ViewTypes.h"
#include "views/ui/BorderLayout.h"
#include "views/ui/EventWrappers.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/ViewKinds.h"
#include "views/ui/ViewResources.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

// ---- Form events -------------------------------------------------------------------------------

//! The form events that no standard wrapper carries.
enum class TFormEvent { Hide, Show, Close, Activate, CloseQuery, Destroy, Deactivate, Resize };

// The filter and the delegate need each other, so the body of eventFilter stands below the
// delegate, where Watches and Fire are known.
class TFormEventDelegate;

//! Watches the form for its delegate; it lives as long as the delegate, so nothing it connects
//! outlives it.
class TFormEventFilter : public QObject {
 public:
  // The filter gets no Qt parent: the delegate's unique_ptr is its single owner, and a parent
  // would delete it a second time.
  TFormEventFilter(TFormEventDelegate* owner) : owner_(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TFormEventDelegate* owner_;  // owns this filter
};

//! The delegate of one form event: the connected controllers run with "Объект" (the form);
//! a close query's "Разрешить" answers whether the form may close. An exception of a controller
//! is shown as the application's error.
class TFormEventDelegate : public TControllerDelegate {
 public:
  QUILLON_CLASS(TFormEventDelegate, TControllerDelegate)
  TFormEventDelegate(TFormEvent kind, std::string eventName)
      : TControllerDelegate(std::move(eventName), 1), kind_(kind) {}
  // Only the close callback needs clearing by hand. The signal connections and the installed event
  // filter go when filter_ is destroyed, because Qt drops both with the receiving object. The test
  // of form_ covers a form that was destroyed before its delegate.
  ~TFormEventDelegate() override {
    if (kind_ == TFormEvent::CloseQuery && form_) form_->OnCloseQuery = nullptr;
  }

  // Picks one of three routes by kind: a signal, the form's close callback or an event filter. The
  // form itself holds no strong reference to the delegate on any of them, so whoever keeps the
  // delegate decides how long the event is served.
  void ConnectTo(TForm* form) {
    form_ = form;
    filter_ = std::make_unique<TFormEventFilter>(this);
    switch (kind_) {
      case TFormEvent::Close:
        // Passing filter_ as the context object makes the captured raw this valid: the connection
        // ends with the filter, which is a member of this delegate.
        QObject::connect(form, &TForm::Closed, filter_.get(), [this] { Fire(); });
        break;
      case TFormEvent::Destroy:
        QObject::connect(form, &QObject::destroyed, filter_.get(), [this] { Fire(); });
        break;
      case TFormEvent::CloseQuery: {
        // The callback is stored in the form, so it holds a weak reference; a strong one would
        // keep the delegate alive as long as the form. Locking it also keeps the delegate alive
        // while its controllers run. When the lock fails, canClose stays as the form set it.
        WeakRef<TFormEventDelegate> weak(Ref<TFormEventDelegate>(this));
        form->OnCloseQuery = [weak](QObject*, bool& canClose) {
          if (Ref<TFormEventDelegate> self = weak.Lock()) canClose = self->Ask(canClose);
        };
        break;
      }
      // Hide, Show, Activate, Deactivate and Resize arrive as ordinary Qt events; Watches must
      // know each kind that is routed here, or it never fires.
      default:
        form->installEventFilter(filter_.get());
    }
  }

  //! Whether the event is this delegate's.
  bool Watches(QEvent::Type type) const {
    switch (kind_) {
      case TFormEvent::Hide:
        return type == QEvent::Hide;
      case TFormEvent::Show:
        return type == QEvent::Show;
      case TFormEvent::Activate:
        // Activation of the window, not keyboard focus, is what counts: moving the focus between
        // controls inside the form does not fire this kind.
        return type == QEvent::WindowActivate;
      case TFormEvent::Deactivate:
        return type == QEvent::WindowDeactivate;
      case TFormEvent::Resize:
        return type == QEvent::Resize;
      // Close, Destroy and CloseQuery come through a signal or the callback and must not fire a
      // second time from the filter.
      default:
        return false;
    }
  }

  // The answer is dropped, since only a close query has one.
  void Fire() noexcept { Run(true); }
  bool Ask(bool canClose) noexcept { return Run(canClose); }

 private:
  Ref<IParamValues> NewParams() const {
    return TParamValues::Create(
        {{"Объект", Variant::FromPointer(reinterpret_cast<intptr_t>(form_.data()))}});
  }
  //! Runs the controllers; answers "Разрешить" (`allow` when no controller changed it).
  bool Run(bool allow) noexcept {
    // This runs inside Qt's event and signal dispatch and is noexcept, so an escaping exception
    // would end the program. A failed close query answers with the value it was asked with: asked
    // with true and interrupted by an exception, it still lets the form close.
    try {
      Ref<IParamValues> params = NewParams();
      if (kind_ == TFormEvent::CloseQuery) params->Set_AsBoolean("Разрешить", allow);
      Perform(params);
      // The short circuit matters: "Разрешить" is put into the set only for a close query, so
      // other kinds must not read it. For a query asked with true whose controller sets
      // "Разрешить" to false, the result is false and the callback writes that into canClose.
      return kind_ != TFormEvent::CloseQuery || params->Get_AsBoolean("Разрешить");
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
      return allow;
    }
  }

  TFormEvent kind_;
  QPointer<TForm> form_;
  std::unique_ptr<TFormEventFilter> filter_;
};

bool TFormEventFilter::eventFilter(QObject* watched, QEvent* event) {
  // The controllers run before the form handles the event itself. The base call then answers
  // false, so the event is never swallowed here and the form still shows, hides or resizes as
  // usual.
  if (owner_->Watches(event->type())) owner_->Fire();
  return QObject::eventFilter(watched, event);
}

//! A delegate wired to the form for one of its own events.
TViewEventRow FormRow(const char* name, TFormEvent kind) {
  return {name, [kind](TControlView& view, const std::string& eventName) {
            auto delegate = MakeRef<TFormEventDelegate>(kind, eventName);
            // For a control that is no TForm the delegate is still returned, just without a source
            // of events, so the caller gets an object to connect controllers to in either case.
            if (auto* form = qobject_cast<TForm*>(view.Control())) delegate->ConnectTo(form);
            return Ref<IControllerDelegate>(delegate);
          }};
}

TViewEventRow StdRow(const char* name, TStdEventKind kind) {
  return {name, [kind](TControlView& view, const std::string& eventName) {
            return WireStdEvent(view, kind, eventName);
          }};
}

//! The 25 events of a form view, in order; rows without a maker are plain delegates.
const std::vector<TViewEventRow>& FormEvents() {
  // EnumConnectionPoints lists the events in this order and CreateDelegateForEvent looks names up
  // in the same table, so a row added here is both listed and creatable.
  static const std::vector<TViewEventRow> rows = {
      StdRow("Клик", TStdEventKind::Click),
      StdRow("НажатиеКнопкиМыши", TStdEventKind::MouseDown),
      StdRow("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp),
      StdRow("ПеремещениеМыши", TStdEventKind::MouseMove),
      StdRow("ОтпусканиеКнопки", TStdEventKind::KeyUp),
      StdRow("НажатиеКнопки", TStdEventKind::KeyDown),
      StdRow("ПечатьСимвола", TStdEventKind::KeyPress),
      StdRow("ДвойнойКлик", TStdEventKind::DblClick),
      StdRow("ВызовМеню", TStdEventKind::ContextPopup),
      {"Изменение", nullptr},
      FormRow("СкрытиеФормы", TFormEvent::Hide),
      FormRow("ОтображениеФормы", TFormEvent::Show),
      FormRow("ЗакрытиеФормы", TFormEvent::Close),
      FormRow("ПолучениеФокуса", TFormEvent::Activate),
      {"ВозможностьИмененияРазмеров", nullptr},
      FormRow("ЗапросНаЗакрытие", TFormEvent::CloseQuery),
      {"ИзменениеРазмеровЭлементов", nullptr},
      // The form exists before its view: its creation has passed when anyone connects.
      {"ПриСоздании", nullptr},
      FormRow("ПриУдалении", TFormEvent::Destroy),
      FormRow("ПотереяФокуса", TFormEvent::Deactivate),
      {"КолесоМыши", nullptr},
      {"НажатиеНаКолесоМыши", nullptr},
      {"ОтпусканиеКолесаМыши", nullptr},
      {"Отрисовка", nullptr},
      FormRow("ИзменениеРазмеров", TFormEvent::Resize),
  };
  return rows;
}

const std::vector<TViewPropRow>& FormProps() {
  // Maps outside names to the internal ones that Get_PropValue and Set_PropValue compare with.
  // "Control" and "Position" get special treatment there; the others go on to the base under their
  // internal names.
  static const std::vector<TViewPropRow> rows = {
      {"Заголовок", "Caption"}, {"Представление", "Control"}, {"ПозицияНаЭкране", "Position"},
      {"Высота", "Height"},     {"Ширина", "Width"},          {"МодальныйРезультат", "ModalResult"},
  };
  return rows;
}

// ---- Parameters --------------------------------------------------------------------------------

template <class I>
Ref<I> ParamItf(const Ref<IParamValues>& params, const char* name) {
  // A missing parameter, a value that is no interface and an interface of another type all give
  // null. Each caller decides whether that is an error or a reason to stop quietly.
  if (!params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  return value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
}

//! The root view of a user interface.
Ref<IView> RootView(const Ref<IUserInterface>& ui) {
  return ui ? ui->GetView() : nullptr;
}

//! Moves a window to the centre of its screen's available area.
void CentreOnScreen(QWidget* form) {
  // A widget without a screen falls back to the primary one; with no screen at all the window
  // stays where it is.
  QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // frameGeometry includes the title bar and borders, and move() places the frame's corner too, so
  // the two fit together. An 800 by 600 frame on an available area of 1920 by 1040 at the origin
  // gets its centre at (959, 519) and its corner at (560, 220).
  QRect frame = form->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  form->move(frame.topLeft());
}

}  // namespace

// ---- TFormView ---------------------------------------------------------------------------------

TFormView::TFormView(QWidget* control, bool owns) : TControlCompositeView(control, owns) {
  // A control of another class, or none, is refused here. Set_PropValue relies on this check when
  // it uses the form pointer without testing it.
  if (!qobject_cast<TForm*>(control)) throw EInvalidCast();
  if (Ref<ILayoutContainer> container =
          Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(control, true)))
    container->SetLayout(MakeRef<TBorderLayout>());
}

// Used for writing only: reading the position goes to the base class and is not translated back to
// one of these names.
const std::vector<std::pair<const char*, int>>& TFormView::PositionNames() {
  static const std::vector<std::pair<const char*, int>> names = {
      {"Разработка", TForm::poDesigned},
      {"ПоУмолчанию", 1},
      {"ПоУмолчаниюТолькоПозиция", 2},
      {"ПоУмолчаниюТолькоРазмер", 3},
      {"ЦентрЭкрана", TForm::poScreenCenter},
      {"ЦентрРабочегоСтола", 5},
      {"ПоЦентруГлавнойФормы", 7},
      {"ПоЦентруФормыВладельца", TForm::poOwnerFormCenter},
  };
  return names;
}

std::string TFormView::MapPropName(const std::string& name) {
  // An empty result means that the table has no such name, and the base class gets its turn. A
  // name already in internal form, such as "Caption", also takes that path.
  std::string internal = MapFromTable(FormProps(), name);
  return internal.empty() ? TControlCompositeView::MapPropName(name) : internal;
}

QWidget* TFormView::Embedded() {
  // Only direct children are searched; a marked control deeper in the tree is not found. The mark
  // is the "Tag" property that Set_PropValue writes.
  for (QObject* child : Control()->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && Ucontrolclasses::GetControlProperty(widget, "Tag").AsInteger() == kEmbeddedTag)
      return widget;
  }
  return nullptr;
}

Variant TFormView::Get_PropValue(const std::string& name) {
  const std::string internal = MapPropName(name);
  // The control travels as a plain address without ownership; with nothing embedded the address is
  // zero.
  if (internal == "Control") return Variant::FromPointer(reinterpret_cast<intptr_t>(Embedded()));
  return TControlCompositeView::Get_PropValue(internal);
}

void TFormView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  auto* form = qobject_cast<TForm*>(Control());
  if (internal == "Control") {
    // Only an address is taken as a control; other values are ignored.
    if (!value.IsNumeric() || value.IsBoolean()) return;
    auto* control = reinterpret_cast<QWidget*>(value.AsPointer());
    // A zero address is ignored as well, so writing it does not take an embedded control out of
    // the form.
    if (!control) return;
    // Both steps are needed for Embedded to find the control: the parent makes it a child of the
    // form, the tag tells it from the other children.
    Ucontrolclasses::SetControlProperty(control, "Parent",
                                        Variant::FromPointer(reinterpret_cast<intptr_t>(form)));
    Ucontrolclasses::SetControlProperty(control, "Tag", Variant(kEmbeddedTag));
    return;
  }
  // Only text is looked up by name. A number skips this branch and reaches the base class as
  // "Position", without the centring below.
  if (internal == "Position" && value.IsString()) {
    // A name of a position; other texts change nothing.
    for (const auto& [text, position] : PositionNames())
      if (value.AsString() == text) {
        // The position is stored first and the window moved after it. "ЦентрРабочегоСтола", for
        // example, calls SetPosition(5) and then centres the form; "Разработка" only stores its
        // position.
        form->SetPosition(position);
        // The centres of the screen and of the desktop are one place here: the screen's
        // available area.
        if (position == TForm::poScreenCenter || position == 5) CentreOnScreen(form);
        return;
      }
    return;
  }
  // The base class receives the mapped name, not the one the caller used.
  TControlCompositeView::Set_PropValue(internal, value);
}

Ref<IList> TFormView::EnumProps() {
  // Extends the base class's list with three more properties. Their values are read now, so the
  // records are a snapshot and do not follow later changes of the form.
  Ref<IList> list = TControlCompositeView::EnumProps();
  list->Add(
      Ref<IInterface>(Uviewtypes::PropRecord("Заголовок", ptString, Get_PropValue("Заголовок"))));
  list->Add(Ref<IInterface>(
      Uviewtypes::PropRecord("Представление", ptNativeObject, Get_PropValue("Представление"))));
  list->Add(Ref<IInterface>(Uviewtypes::PropRecord("МодальныйРезультат", ptInteger,
                                                   Get_PropValue("МодальныйРезультат"))));
  return list;
}

Ref<IList> TFormView::EnumConnectionPoints() {
  Ref<IList> list = TControlCompositeView::EnumConnectionPoints();
  AppendEvents(list, FormEvents());
  return list;
}

Ref<IControllerDelegate> TFormView::CreateDelegateForEvent(const std::string& eventName) {
  // The form's own table comes first, so for a name known to both, the form's delegate wins over
  // the base class's.
  if (Ref<IControllerDelegate> delegate = CreateFromTable(FormEvents(), eventName)) return delegate;
  return TControlCompositeView::CreateDelegateForEvent(eventName);
}

// ---- Form and interface controllers ------------------------------------------------------------

void TShowModalForm::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Форма"});
  Ref<IUserInterface> ui = ParamItf<IUserInterface>(params, "Форма");
  // The two kinds of failure differ: a "Форма" that is no user interface, or a control that is no
  // TForm, raises, while a root view without a control interface ends the call quietly and leaves
  // "МодальныйРезультат" unwritten.
  if (!ui) throw EInvalidCast();
  Ref<IViewControl> view = Supports<IViewControl>(RootView(ui));
  if (!view) return;
  auto* form = qobject_cast<TForm*>(view->GetControl());
  if (!form) throw EInvalidCast();
  // The interface must be handed over before ShowModal, which returns only when the modal run is
  // over. The form may keep just a weak reference, so the local ui is what holds the interface
  // during the run.
  if (auto* shows = dynamic_cast<IInterfaceShowingForm*>(form)) shows->SetUserInterface(ui);
  params->Set_AsInteger("МодальныйРезультат", form->ShowModal());
}

void TInterfaceCreate::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяИнтерфейса"});
  const std::string name = params->Get_AsString("ИмяИнтерфейса");
  // "Параметры" is optional; without it the factory gets a null set.
  Ref<IParamValues> creation = ParamItf<IParamValues>(params, "Параметры");
  Ref<IUserInterface> ui;
  bool made = false;
  // An unknown name may show itself as an exception, as a false answer or as an empty result; all
  // three end in the one error below. Other exceptions from the creation pass through unchanged.
  try {
    made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(name, ui, creation);
  } catch (const EClassNotSupported&) {
    made = false;
  }
  if (!made || !ui)
    throw EBaseException(ClassName(), "Интерфейс с именем \"" + name + "\" не зарегистрирован",
                         "Perform");
  params->Set_Value("Представление", Variant(Ref<IInterface>(ui)));
}

void TSetFormCaption::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Форма", "Заголовок"});
  Ref<IView> view = RootView(ParamItf<IUserInterface>(params, "Форма"));
  // A user interface without a root view also gets here, so the parameter's own object is tried as
  // a view before the error is raised.
  if (!view) view = ParamItf<IView>(params, "Форма");
  if (!view)
    throw EBaseException(ClassName(),
                         "Не могу установить заголовок формы: параметр \"Форма\" не является "
                         "ни интерфейсом, ни представлением",
                         "Perform");
  Ref<IViewControl> control = Supports<IViewControl>(view);
  // A view without a control interface has no caption to set and is skipped without an error.
  if (!control) return;
  auto* form = qobject_cast<TForm*>(control->GetControl());
  if (!form)
    throw EBaseException(
        ClassName(), "Переданный параметр \"Форма\" не является потомком класса TForm", "Perform");
  form->SetCaption(FromUtf8(params->Get_AsString("Заголовок")));
}

void TAspectConnection::Perform(const Ref<IParamValues>& params) {
  // Without a list of aspects there is nothing to do, so "Интерфейс" is not even demanded in that
  // case.
  if (!params->Exists("СписокАспектов")) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Интерфейс"});
  const Variant owner = params->Get_Value("Интерфейс");
  // The object stays null when "Интерфейс" holds no interface or one that is no IObject; the binds
  // are then given that null.
  const Ref<IObject> object =
      owner.IsInterface() ? Supports<IObject>(owner.AsInterface()) : nullptr;
  const std::vector<std::string> names =
      Text::CommaTextSplit(params->Get_AsString("СписокАспектов"));
  // The output is overwritten even for an empty list, so binds left from an earlier call cannot be
  // taken for the result of this one.
  if (names.empty()) {
    params->Set_Value("СписокПодключенныхАспектов", Variant());
    return;
  }
  auto connected = MakeRef<TArrayList>();
  // The list is handed out also when a bind fails, so that those connected can go again.
  params->Set_Value("СписокПодключенныхАспектов", Variant(Ref<IInterface>(Ref<IList>(connected))));
  // For names A, B and C with B unknown, A is connected and listed, B raises and C is not tried;
  // the caller can still pass the list with A to TAspectDisconnection.
  for (const std::string& name : names) {
    Ref<IObjectsBind> bind;
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectsBind>(name, bind))
      throw EClassNotSupported(name);
    // The object is set before connecting, so that Connect already finds it. The bind joins the
    // list only after Connect has returned, so the list holds no bind whose connection failed.
    bind->Set_Obj("Объект", object);
    bind->Connect();
    connected->Add(Ref<IInterface>(bind));
  }
}

void TAspectDisconnection::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СписокПодключенныхАспектов"});
  Ref<IList> binds = ParamItf<IList>(params, "СписокПодключенныхАспектов");
  // The null test sits in the loop condition: a parameter that holds no list makes the loop run
  // zero times instead of raising.
  for (int i = 0; binds && i < binds->Size(); ++i) {
    Ref<IInterface> item = binds->Get(i);
    // Disconnecting comes before finalizing, while the bind is still whole. The local item holds a
    // reference across both calls. The list itself is not emptied.
    if (Ref<IObjectsBind> bind = Supports<IObjectsBind>(item)) bind->Disconnect();
    if (Ref<IObject> object = Supports<IObject>(item)) object->Finalize();
  }
}

int TReturnModalResult::ModalResultOf(const std::string& text) {
  static const std::vector<std::pair<const char*, int>> names = {
      {"ОК", mrOK},     {"OK", mrOK},        {"Отмена", mrCancel}, {"Прервать", 3},
      {"Повторить", 4}, {"Игнорировать", 5}, {"Да", mrYes},        {"Нет", mrNo},
  };
  // The comparison is exact, including case: "Повторить" gives 4, while "повторить" or the text
  // "4" raises.
  for (const auto& [name, result] : names)
    if (text == name) return result;
  throw EBaseException("TReturnModalResult",
                       "Неверное значение для свойства \"МодальныйРезультат\": " + text, "Perform");
}

void TReturnModalResult::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Представление", "МодальныйРезультат"});
  Ref<IViewControl> view = ParamItf<IViewControl>(params, "Представление");
  // This test comes before the name is translated, so without a control even a wrong result name
  // passes without an error.
  if (!view || !view->GetControl()) return;
  const int result = ModalResultOf(params->Get_AsString("МодальныйРезультат"));
  // The climb ends at the widget that has no parent, not at the nearest form on the way. For a
  // button on a panel on a form it goes button, panel, form, and the form receives the result.
  QWidget* top = view->GetControl();
  while (top->parentWidget()) top = top->parentWidget();
  auto* form = qobject_cast<TForm*>(top);
  if (!form) throw EInvalidCast("Представление не находится на форме");
  form->SetModalResult(result);
}

namespace {
//! The hint of a child view: its view name, or its internal name when `reverse`.
void SetHint(const Ref<IView>& child, bool reverse) {
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(child);
  if (!props) return;
  std::string hint;
  // The two directions treat an empty name differently: an empty view name leaves the present hint
  // alone, whereas in reverse the internal name is written even when it is empty.
  if (reverse) {
    Ref<IObject> object = Supports<IObject>(child);
    hint = object ? object->GetInternalObjectName() : std::string();
  } else {
    hint = child->GetName();
    if (hint.empty()) return;
  }
  props->SetValue("Hint", Variant(hint));
  // Qt shows every hint; a control that switches them has "ShowHint".
  if (Ref<IViewControl> control = Supports<IViewControl>(child))
    if (control->GetControl() &&
        control->GetControl()->metaObject()->indexOfProperty("ShowHint") >= 0)
      props->SetValue("ShowHint", Variant(true));
}

void ReplaceHints(const Ref<ICompositeView>& form, bool reverse) {
  // Elements() belongs to this class, so the children of any other composite are not visited; the
  // composite itself still gets its hint from the caller's loop.
  auto* composite = dynamic_cast<TControlCompositeView*>(form.get());
  if (!composite) return;
  // A copy: a child may change the list.
  const std::vector<Ref<IView>> children = composite->Elements();
  for (const Ref<IView>& child : children) {
    if (Ref<ICompositeView> inner = Supports<ICompositeView>(child)) {
      // Children are handled before the composite that contains them. The form passed in at the
      // top gets no hint of its own, because only children reach SetHint.
      ReplaceHints(inner, reverse);
      SetHint(child, reverse);
    } else if (Supports<IViewControl>(child)) {
      SetHint(child, reverse);
    }
  }
}
}  // namespace

void TInterfaceReplaceHints::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Форма"});
  Ref<ICompositeView> form = ParamItf<ICompositeView>(params, "Форма");
  // "Форма" has to be a composite view here; a parameter of another type changes nothing and
  // raises nothing.
  if (!form) return;
  ReplaceHints(form, params->Exists("Обратить") && params->Get_AsBoolean("Обратить"));
}

// ---- Dialogs -----------------------------------------------------------------------------------

void TShowDirDialog::Perform(const Ref<IParamValues>& params) {
  // "Путь" is optional: without it the dialog starts from an empty folder, and the parameter is
  // written only after a choice.
  std::string folder = params->Exists("Путь") ? params->Get_AsString("Путь") : std::string();
  const bool chosen = Umodalhost::DirDialog("Выбор каталога", folder);
  if (chosen) params->Set_Value("Путь", Variant(folder));
  params->Set_AsBoolean("Подтверждено", chosen);
}

void TShowOpenFileDialog::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"РасширениеПоУмолчанию", "Фильтр", "НачальнаяДиректория", "ЗаголовокОкна",
       "ФайлДолженСуществовать", "МножественныйВыбор"});
  // The options carry data both ways: the settings go in, and the chosen files and the filter
  // index come back in the same object, which must therefore outlive the dialog call.
  TFileDialogOptions options;
  options.DefaultExt = params->Get_AsString("РасширениеПоУмолчанию");
  options.InitialDir = params->Get_AsString("НачальнаяДиректория");
  options.MustExist = params->Get_AsBoolean("ФайлДолженСуществовать");
  options.MultiSelect = params->Get_AsBoolean("МножественныйВыбор");
  std::string fileName;
  const bool chosen =
      Umodalhost::FileDialog(TModalKind::OpenFile, params->Get_AsString("ЗаголовокОкна"),
                             params->Get_AsString("Фильтр"), fileName, &options);
  // Written before the early return, so the caller can read the answer after a cancel too.
  params->Set_AsBoolean("Подтверждено", chosen);
  if (!chosen) return;
  // The files as a list of texts.
  auto files = MakeRef<TArrayList>();
  // The list holds interfaces, so each path is wrapped in a string value object. "ИмяФайла"
  // carries the separate single name that the dialog returned.
  for (const std::string& file : options.Files)
    files->Add(Ref<IInterface>(Ref<IStringValue>(MakeRef<TStringValue>(file))));
  params->Set_AsInteger("НомерПримененногоФильтра", options.FilterIndex);
  params->Set_Value("ИмяФайла", Variant(fileName));
  params->Set_Value("СписокФайлов", Variant(Ref<IInterface>(Ref<IList>(files))));
}

// ---- Registration ------------------------------------------------------------------------------

namespace Uformview {

// Both Register and FormViewNames use this table, so a controller added here is registered and
// reported together.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TShowModalForm>(),         Row<TInterfaceCreate>(),     Row<TSetFormCaption>(),
          Row<TAspectConnection>(),      Row<TAspectDisconnection>(), Row<TReturnModalResult>(),
          Row<TInterfaceReplaceHints>(), Row<TShowDirDialog>(),       Row<TShowOpenFileDialog>()};
}

void Register() {
  // The class name "TForm" ties this view kind to form controls and is the same one that
  // RegisteredClasses reports. The maker passes the ownership flag on to the view unchanged.
  Uviewkinds::AddViewKind({kFormViewName, "TForm", [](QWidget* control, bool owns) {
                             return Ref<TControlView>(MakeRef<TFormView>(control, owns));
                           }});
  // As the registration of views does: the view resources, then the controllers.
  Uviewregistries::AddRegistryFiller("Uformview::RegisterControllers", [] {
    Uviewresources::RegisterViewResources();
    Ucontrollerfactory::RegisterRows(ControllerRows());
  });
}

std::vector<std::string> RegisteredClasses() {
  return {"TForm"};
}

TRegisteredNames FormViewNames() {
  // The view kind is reported under two names, with and without the leading underscore, ahead of
  // the controllers' names.
  TRegisteredNames names{{Uviewregistries::kViewsFactoryName, std::string("_") + kFormViewName},
                         {Uviewregistries::kViewsFactoryName, kFormViewName}};
  for (const TRegisteredName& name : Ucontrollerfactory::NamesOf(ControllerRows()))
    names.push_back(name);
  return names;
}

}  // namespace Uformview

namespace {
// A namespace-scope object, built during static initialization: it passes the two functions to the
// startup code without any other code having to name this unit.
const Uuistartup::TUiStartupRow kFormViewRow{
    {"Uformview::Register", &Uformview::Register, &Uformview::RegisteredClasses}};
}  // namespace
