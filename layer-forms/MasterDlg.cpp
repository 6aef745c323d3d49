/*
 * Runs a modal wizard whose steps are put one after another into the frame of a single form. The
 * steps lie in a map keyed by name but are reached by number, and current_ holds the number shown,
 * 0 meaning none. A click on a step's button runs the command controller, which calls back into
 * the wizard to move on, go back, cancel or finish; the last two set the form's modal result, and
 * that ends ShowMasterModal. Events around these moves pass handlers a parameter bag holding the
 * wizard. The controllers further down offer the same operations to metadata, and adding a step
 * retunes the buttons of the others.
 */
#include "layer-forms/MasterDlg.h"

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "controllers/StdControllerCaller.h"
#include "layer-forms/LayerMasterControllers.h"
#include "layer-forms/MasterDlgDefs.h"
#include "layer-forms/ParamModelControllers.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/ControllerNames.h"
#include "views/LayoutInterfaces.h"
#include "views/ViewTypes.h"

namespace Umasterdlg {
//! A button view named `name` with the caption (MasterDlgDefs.cpp); `sender` names who raises.
Ref<IView> NewButton(const std::string& sender, const std::string& name,
                     const std::string& caption);
}  // namespace Umasterdlg

namespace {

constexpr const char* kShowModalForm = Ucontrollernames::kShowFormModal;
constexpr const char* kSetModalResult = Ucontrollernames::kSetModalResult;
constexpr const char* kInstallInterface = TInstallInterface::RegisteredName;
constexpr const char* kUninstallInterface = TUninstallInterface::RegisteredName;

// Gives null alike for a null bag, a missing name, a value that is no interface and an object
// without I, so a caller that must tell these apart has to check for itself. RequiredItf turns all
// of them into one error.
template <class I>
Ref<I> ParamItf(const Ref<IParamValues>& params, const char* name) {
  if (!params || !params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  return value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
}

//! A required parameter as I; raises naming the controller and the parameter.
template <class I>
Ref<I> RequiredItf(const std::string& controller, const Ref<IParamValues>& params, const char* name,
                   const char* face) {
  Ref<I> value = ParamItf<I>(params, name);
  if (!value)
    throw EInvalidCast(controller + ": параметр \"" + name + "\" не поддерживает " + face);
  return value;
}

// The bag goes both ways: a controller's results are read from the same `params` afterwards, as
// ShowMasterModal does with "МодальныйРезультат".
void Run(const char* controller, const Ref<IParamValues>& params) {
  Ucontrollersitf::CreateController(controller)->Perform(params);
}

Variant Itf(const Ref<IInterface>& object) {
  return Variant(object);
}

//! The value at a path from a user interface.
Variant ReadAt(const Ref<IUserInterface>& ui, const std::string& path) {
  return Uobjectpath::GetValueByPath(Itf(ui), path, Supports<IObjectPropsAccessor>(ui));
}

void WriteAt(const Ref<IUserInterface>& ui, const std::string& path, const Variant& value) {
  Uobjectpath::SetValueByPath(Itf(ui), path, value, Supports<IObjectPropsAccessor>(ui));
}

//! Gives a button view's control the parent (0: none).
void SetButtonParent(const Ref<IObject>& button, intptr_t parent) {
  // Objects lacking either interface are passed over, because a step's cache takes a value under
  // any name its setter does not know, not just buttons.
  if (Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(button))
    if (Supports<ILayoutControl>(button)) props->SetValue("Parent", Variant::FromPointer(parent));
}

//! The close event of the wizard's form, for a wizard it does not keep alive.
class TWizardClosing : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TWizardClosing, TBaseObject)
  explicit TWizardClosing(const Ref<IMasterDlg>& wizard) : wizard_(wizard) {}
  // Once the wizard is gone Lock gives null, the cast of null gives null too, and the closing
  // passes without an event.
  void Perform(const Ref<IParamValues>&) override {
    Ref<IMasterDlg> wizard = wizard_.Lock();
    if (auto* dlg = dynamic_cast<TMasterDlg*>(wizard.get())) dlg->FormClosing();
  }

 private:
  WeakRef<IMasterDlg> wizard_;
};

// Ends the object now, even if others still hold references to it; anything that is not an IObject
// is left to its reference count.
void FinalizeObject(const Ref<IInterface>& object) {
  if (Ref<IObject> o = Supports<IObject>(object)) o->Finalize();
}

}  // namespace

// ---- TMasterDlgStep ----------------------------------------------------------------------------

TMasterDlgStep::TMasterDlgStep(std::string name, int number, std::string help)
    : name_(std::move(name)),
      number_(number),
      help_(std::move(help)),
      buttons_(MakeRef<TObjectCache>()) {}

// An exception leaving a destructor would end the process, so whatever clearing the buttons raises
// is swallowed.
TMasterDlgStep::~TMasterDlgStep() {
  try {
    if (buttons_) buttons_->Clear();
  } catch (...) {
  }
}

// The step ends the interface it was given as well as its buttons, so an interface handed to a
// step must not be needed after the step is finalised.
void TMasterDlgStep::DoFinalize() {
  TEventedObject::DoFinalize();
  if (buttons_) buttons_->Clear();
  FinalizeObject(ui_);
  ui_ = nullptr;
}

// The four fixed names are tried first and everything else is looked up among the buttons, so a
// button stored as "Имя" or "Номер" cannot be reached this way.
Variant TMasterDlgStep::Get_PropValue(const std::string& name) {
  if (Text::SameText(name, "Интерфейс")) return Itf(ui_);
  if (Text::SameText(name, "Имя")) return Variant(name_);
  if (Text::SameText(name, "Номер")) return Variant(number_);
  if (Text::SameText(name, "Помощь")) return Variant(help_);
  return buttons_ ? buttons_->Get(name) : Variant::Null();
}

// A value that is not a user interface clears the step's interface instead of raising. Unknown
// names are stored in the button cache, which is how a button can be given to a step as a
// property.
void TMasterDlgStep::Set_PropValue(const std::string& name, const Variant& value) {
  if (Text::SameText(name, "Интерфейс")) {
    ui_ = value.IsInterface() ? Supports<IUserInterface>(value.AsInterface()) : nullptr;
  } else if (Text::SameText(name, "Имя")) {
    name_ = value.AsString();
  } else if (Text::SameText(name, "Номер")) {
    number_ = value.AsInteger();
  } else if (Text::SameText(name, "Помощь")) {
    help_ = value.AsString();
  } else if (buttons_) {
    buttons_->Put(name, value, true);
  }
}

// Lists the fixed properties after the inherited ones; the buttons are not added, although
// Get_PropValue answers for them by name.
Ref<IList> TMasterDlgStep::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  auto add = [&](const char* name, int type, const Variant& value) {
    list->Add(Ref<IInterface>(Uviewtypes::PropRecord(name, type, value)));
  };
  add("Интерфейс", 5, Itf(ui_));
  add("Имя", 3, Variant(name_));
  add("Номер", 2, Variant(number_));
  add("Помощь", 3, Variant(help_));
  return list;
}

// ---- TMasterDlg --------------------------------------------------------------------------------

const std::vector<std::string>& TMasterDlg::EventNames() {
  // The one list of the wizard's own events: both EnumConnectionPoints and CreateDelegateForEvent
  // work from it, so a new event has to be added here to be announced and to get its delegate.
  static const std::vector<std::string> names = {"ПередСледующимШагом",
                                                 "ПослеСледующегоШага",
                                                 "ПередПредыдущимШагом",
                                                 "ПослеПредыдущегоШага",
                                                 "ДоПоказа",
                                                 "ПередОтменой",
                                                 "ПослеОтмены",
                                                 "ДоЗакрытия",
                                                 "ПослеЗакрытия",
                                                 "ДобавлениеСистемныхКнопок",
                                                 "ПередЗавершением",
                                                 "ПослеЗавершения"};
  return names;
}

TMasterDlg::TMasterDlg()
    : steps_(MakeRef<TStringKeyMap>()),
      connections_(MakeRef<TArrayList>()),
      cache_(MakeRef<TObjectCache>()) {}

TMasterDlg::~TMasterDlg() {
  // The last holder let go: what the wizard connected and built goes with it. DoFinalize makes
  // no reference to the wizard itself (its count is spent).
  try {
    Finalize();
  } catch (...) {
  }
}

// The controllers are disconnected first, while the objects they hang on still exist; then the
// steps end, and only then the form interface they were shown in. The members are emptied or set
// to null, and the checks on them let a second pass find nothing left to do.
void TMasterDlg::DoFinalize() {
  if (connections_) Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  TEventedObject::DoFinalize();
  if (steps_) {
    for (int i = 0; i < steps_->Size(); ++i) FinalizeObject(steps_->ValueAt(i));
    steps_->Clear();
  }
  FinalizeObject(ui_);
  if (cache_) cache_->Clear();
  connections_ = nullptr;
  ui_ = nullptr;
  panel_ = nullptr;
  cache_ = nullptr;
  weakSelf_ = nullptr;
}

// Made once and then shared. The wizard holds its steps, the steps their buttons and the buttons
// their click listeners, so a listener holding the wizard strongly would close a circle that
// reference counting cannot free.
Ref<IInterface> TMasterDlg::WeakSelf() {
  if (!weakSelf_)
    weakSelf_ = Ref<IInterface>(
        Ref<IWeakContainer>(MakeRef<TWeakContainer>(Ref<IInterface>(Ref<IMasterDlg>(this)))));
  return weakSelf_;
}

// Copies the entries through AddConnections, so connections on the wizard itself are left out here
// too and the caller's list is not held.
void TMasterDlg::Set_Connections(const Ref<IList>& connections) {
  connections_ = MakeRef<TArrayList>();
  AddConnections(connections);
}

void TMasterDlg::AddConnections(const Ref<IList>& made) {
  // A connection keeps its target: one hung on the wizard itself would keep the wizard alive,
  // and its handlers end with the wizard's events anyway.
  const Ref<IConnectionPoints> self(this);
  // A null list adds nothing. An entry that is no IControllerConnection has no target to compare
  // and is kept as it is.
  for (int i = 0; made && i < made->Size(); ++i) {
    Ref<IControllerConnection> connection = Supports<IControllerConnection>(made->Get(i));
    if (connection && connection->Get_Target() == self) continue;
    connections_->Add(made->Get(i));
  }
}

// Names are unique: a different step already stored under this name is finalised, along with its
// interface and buttons. Putting the same object again must not end it, hence the comparison.
void TMasterDlg::PutStep(const Ref<IMasterDlgStep>& step) {
  Ref<IInterface> replaced = steps_->Put(step->Get_Name(), Ref<IInterface>(step));
  if (replaced && !(replaced == Ref<IInterface>(step))) FinalizeObject(replaced);
}

// The values join the wizard's cache, where Get_PropValue finds them after its built-in names.
void TMasterDlg::AddParams(const Ref<IParamValues>& params) {
  if (params && cache_) cache_->PutAll(params);
}

// A new bag on each call, so what a handler writes for one event does not leak into another unless
// the caller reuses the bag on purpose. It refers to the wizard strongly and should not be stored
// inside it.
Ref<IParamValues> TMasterDlg::WizardParams() {
  return TParamValues::Create({{"Мастер", Itf(Ref<IMasterDlg>(this))}});
}

// Searches all steps, since the map is ordered by its name keys and not by number. If two steps
// share a number the first one in the map answers; a number nobody has gives null, which ShowStep
// and HideStep accept.
Ref<IMasterDlgStep> TMasterDlg::GetStep(int number) {
  for (int i = 0; steps_ && i < steps_->Size(); ++i) {
    Ref<IMasterDlgStep> step = Supports<IMasterDlgStep>(steps_->ValueAt(i));
    if (step && step->Get_Number() == number) return step;
  }
  return nullptr;
}

// Moves the counter alone: no step is hidden or shown and no event is raised. A number above the
// step count is ignored.
void TMasterDlg::Set_CurrentStep(int number) {
  if (number <= StepCount()) current_ = number;
}

Ref<IInterface> TMasterDlg::Frame() {
  const Variant frame = ReadAt(ui_, "Фрейм");
  return frame.IsInterface() ? frame.AsInterface() : nullptr;
}

// Returns the modal result, where 1 means finished. It is 0 when the form left no result, and also
// when the view is no IViewControl; in that case nothing is shown and no event follows "ДоПоказа".
int TMasterDlg::ShowMasterModal() {
  // 1.
  Ref<IParamValues> before = WizardParams();
  // Raised before the form is built or its settings are read, so a handler can still change the
  // wizard's properties or put values into `before`, which is consulted again below.
  FireEvent("ДоПоказа", before);
  // 2. The wizard interface and its button panel, made once.
  if (!ui_) {
    Ref<IUserInterface> ui;
    bool made = false;
    try {
      // Failure can come as an exception, as false or as a null interface; all three end in the
      // same message naming the interface.
      made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
                 Umasterdlg::kWizardInterfaceName, ui) &&
             ui;
    } catch (const EClassNotSupported&) {
      made = false;
    }
    if (!made)
      throw EBaseException(
          ClassName(),
          std::string("Интерфейс \"") + Umasterdlg::kWizardInterfaceName + "\" не найден",
          "ShowMasterModal");
    ui_ = ui;
    const Variant panel = ReadAt(ui_, "Фрейм.Элемент[ПанельУправления]");
    // An empty value or a null interface means there is no panel. A value of another kind passes
    // here and is reported by the next check, with its own message.
    if (panel.IsClear() || (panel.IsInterface() && !panel.AsInterface()))
      throw EBaseException(ClassName(), "Панель управления мастера не найдена", "ShowMasterModal");
    panel_ = panel.IsInterface() ? Supports<IView>(panel.AsInterface()) : nullptr;
    if (!panel_)
      throw EBaseException(ClassName(), "Панель управления не поддерживает интерфейс IView",
                           "ShowMasterModal");
    // Connected inside the block that runs once, so showing the wizard again adds no second
    // listener. The form belongs to the wizard, which is why the listener holds it weakly.
    if (Ref<IConnectionPoints> form = Supports<IConnectionPoints>(ui_->GetView()))
      form->ConnectController("ЗакрытиеФормы",
                              Ref<IController>(MakeRef<TWizardClosing>(Ref<IMasterDlg>(this))));
  }
  // 3.
  Ref<IView> view = ui_->GetView();
  if (!Supports<IViewControl>(view)) return 0;
  // 4. The form, from what "ДоПоказа" left, else the wizard's own settings.
  Ref<IObjectPropsAccessor> form = Supports<IObjectPropsAccessor>(view);
  Ref<ILayoutControl> bounds = Supports<ILayoutControl>(view);
  // What counts is that the name is present: if a handler put "Ширина" = 800 into the bag, 800 is
  // used and width_ is not looked at. The two offsets have no setting of their own and fall back
  // to 100.
  auto given = [&](const char* name, const Variant& otherwise) {
    return before->Exists(name) ? before->Get_Value(name) : otherwise;
  };
  if (bounds) {
    bounds->SetTop(given("ОтступСверху", Variant(100)).AsInteger());
    bounds->SetLeft(given("ОтступСлева", Variant(100)).AsInteger());
  }
  form->SetValue("Заголовок", given("Заголовок", Variant(caption_)));
  form->SetValue("Высота", given("Высота", Variant(height_)));
  form->SetValue("Ширина", given("Ширина", Variant(width_)));
  const bool sizeable = given("Граница", Variant(resizable_)).AsBoolean();
  // The form's border styles: 1 single (fixed), 2 sizeable.
  form->SetValue("BorderStyle", Variant(sizeable ? 2 : 1));
  // 5–6.
  if (Ref<ILayoutContainer> container = Supports<ILayoutContainer>(view)) container->DoLayout();
  // Must come before the modal call, which returns only after the form closes. With current_ at 0
  // this shows step 1; if a handler has set it to 2, the wizard opens at step 3. Without steps
  // nothing happens here and the form opens with an empty frame.
  NextStep();
  // 7–8.
  Ref<IParamValues> shown = TParamValues::Create({{"Форма", Itf(ui_)}});
  Run(kShowModalForm, shown);
  // Any result other than 1 counts as cancelling, including 0 when none was set.
  const int result =
      shown->Exists("МодальныйРезультат") ? shown->Get_AsInteger("МодальныйРезультат") : 0;
  FireEvent(result == 1 ? "ПослеЗавершения" : "ПослеОтмены", shown);
  // End has already done this when a button closed the form; here it covers a form closed in
  // another way, so that the next showing starts from the first step again.
  current_ = 0;
  FireEvent("ПослеЗакрытия", shown);
  return result;
}

// On the last step it returns before any event: with three steps and current_ at 3 nothing
// happens. Steps are expected to be numbered 1, 2, 3 and so on without gaps, as a missing number
// is still counted and shows nothing.
void TMasterDlg::NextStep() {
  if (StepCount() < 1 || current_ >= StepCount()) return;
  Ref<IParamValues> params = WizardParams();
  FireEvent("ПередСледующимШагом", params);
  // current_ is read only after the event, so a handler that moved it through Set_CurrentStep
  // decides which step is hidden and which one follows.
  if (current_ != 0) HideStep(GetStep(current_));
  ++current_;
  Ref<IMasterDlgStep> step = GetStep(current_);
  ShowStep(step);
  // The bag of the first event is reused, so handlers can pass values from before the move to
  // after it. The new step is in it only for the second event.
  params->Set_Value("Шаг", Itf(step));
  FireEvent("ПослеСледующегоШага", params);
}

// From step 3 it hides 3 and shows 2. Unlike NextStep it puts no "Шаг" into the bag, so handlers
// have to ask the wizard for the current step. On step 1 the back button is disabled by
// TMasterDlgTuneSysBtns.
void TMasterDlg::PrevStep() {
  if (current_ <= 0) return;
  Ref<IParamValues> params = WizardParams();
  FireEvent("ПередПредыдущимШагом", params);
  HideStep(GetStep(current_));
  --current_;
  ShowStep(GetStep(current_));
  FireEvent("ПослеПредыдущегоШага", params);
}

// The event comes first, while the step is still installed and current_ still names it, so
// handlers can read the step's fields. Next the step is taken out of the frame and the counter
// reset, and the modal result is set last because it ends the form's modal run.
void TMasterDlg::End(const char* eventName, const char* result) {
  FireEvent(eventName, WizardParams());
  HideStep(GetStep(current_));
  current_ = 0;
  Run(kSetModalResult,
      TParamValues::Create({{"Представление", Itf(ui_ ? ui_->GetView() : nullptr)},
                            {"МодальныйРезультат", Variant(std::string(result))}}));
}

void TMasterDlg::Cancel() {
  End("ПередОтменой", "Отмена");
}

// The result text is "ОК" in capitals, while the command that leads here is "Ок"; each is matched
// as written, so they must not be swapped.
void TMasterDlg::Finish() {
  End("ПередЗавершением", "ОК");
}

// The interface goes into the frame first, then the step's own buttons onto the shared panel. A
// null step, as for current_ 0, changes nothing.
void TMasterDlg::ShowStep(const Ref<IMasterDlgStep>& step) {
  if (!step) return;
  Run(kInstallInterface, TParamValues::Create({{"Подложка", Itf(Frame())},
                                               {"Интерфейс", Itf(step->Get_Interface())},
                                               {"СвойстваРаскладки", Variant("Подложка")}}));
  Ref<IObjectCache> buttons = step->Get_Buttons();
  // The panel is asked for its control only if the step has something in its cache, so a step
  // without buttons does not raise here.
  if (buttons && buttons->GetValues()->Count() > 0) {
    Ref<IViewControl> panel = Supports<IViewControl>(panel_);
    if (!panel)
      throw EBaseException(
          ClassName(), "Не удалось получить интерфейс IViewControl от fBtnsContainer", "ShowStep");
    const auto parent = reinterpret_cast<intptr_t>(panel->GetControl());
    for (int i = 0; i < buttons->GetOwnedCount(); ++i)
      SetButtonParent(buttons->GetOwnedObject(i), parent);
  }
  // Written even when the help is empty; otherwise the text of the previous step would stay on
  // display.
  WriteAt(ui_, "Фрейм.Элемент[Справка].Текст", Variant(step->Get_Help()));
}

// Undoes ShowStep and so needs the step to still have the interface it was shown with. Taking the
// buttons off the panel matters because each step has a set of its own at the same positions, and
// two sets would lie on top of each other.
void TMasterDlg::HideStep(const Ref<IMasterDlgStep>& step) {
  if (!step) return;
  Run(kUninstallInterface, TParamValues::Create({{"Подложка", Itf(Frame())},
                                                 {"Интерфейс", Itf(step->Get_Interface())}}));
  if (Ref<IObjectCache> buttons = step->Get_Buttons())
    for (int i = 0; i < buttons->GetOwnedCount(); ++i)
      SetButtonParent(buttons->GetOwnedObject(i), 0);
}

// Goes over every step, not just the newest, because what the buttons allow depends on the step
// count. With two steps, step 2 is the last and can finish; once step 3 is added, step 2 has to
// offer the next button instead, so the event is raised for it again.
void TMasterDlg::AddSystemButtons() {
  static const std::pair<const char*, const char*> standard[] = {
      {Umasterdlg::kOkButton, "Ок"},
      {Umasterdlg::kCancelButton, "Отмена"},
      {Umasterdlg::kNextButton, "Вперед>"},
      {Umasterdlg::kBackButton, "<Назад"}};
  for (int i = 0; steps_ && i < steps_->Size(); ++i) {
    Ref<IMasterDlgStep> step = Supports<IMasterDlgStep>(steps_->ValueAt(i));
    if (!step) continue;
    Ref<IObjectCache> buttons = step->Get_Buttons();
    // A button already stored under a standard name is kept, so one defined for the step takes
    // precedence over the default and repeated calls create no duplicates.
    for (const auto& [name, caption] : standard)
      if (!buttons->Contains(name))
        buttons->Put(name, Itf(Umasterdlg::NewButton(ClassName(), name, caption)), true);
    // With "Кнопки" and "Шаг" added, the bag holds just the parameters TMasterDlgTuneSysBtns
    // requires, so that controller can serve as the handler of this event.
    Ref<IParamValues> params = WizardParams();
    params->Set_Value("Кнопки", Itf(buttons));
    params->Set_Value("Шаг", Itf(step));
    FireEvent("ДобавлениеСистемныхКнопок", params);
  }
}

// Called by TWizardClosing for the form's "ЗакрытиеФормы", not by the wizard's own commands.
void TMasterDlg::FormClosing() {
  FireEvent("ДоЗакрытия", WizardParams());
}

// "Шаг" gives the whole map of steps, not the current one. After finalising the cache is null, and
// an unknown name gives Null.
Variant TMasterDlg::Get_PropValue(const std::string& name) {
  if (Text::SameText(name, "Шаг")) return Itf(steps_);
  if (Text::SameText(name, "Заголовок")) return Variant(caption_);
  if (Text::SameText(name, "Ширина")) return Variant(width_);
  if (Text::SameText(name, "Высота")) return Variant(height_);
  if (Text::SameText(name, "Изменяемый")) return Variant(resizable_);
  // The wizard in its own cache would keep itself alive: it answers for itself.
  if (Text::SameText(name, "Мастер")) return Itf(Ref<IMasterDlg>(this));
  return cache_ ? cache_->Get(name) : Variant::Null();
}

// Size and caption take effect at the next ShowMasterModal, which copies them to the form; a form
// already open is not touched. Other names go into the cache, next to the values from AddParams.
void TMasterDlg::Set_PropValue(const std::string& name, const Variant& value) {
  if (Text::SameText(name, "Заголовок")) {
    caption_ = value.AsString();
  } else if (Text::SameText(name, "Ширина")) {
    width_ = value.AsInteger();
  } else if (Text::SameText(name, "Высота")) {
    height_ = value.AsInteger();
  } else if (Text::SameText(name, "Изменяемый")) {
    resizable_ = value.AsBoolean();
  } else if (cache_) {
    cache_->Put(name, value, true);
  }
}

Ref<IList> TMasterDlg::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  auto add = [&](const char* name, int type, const Variant& value) {
    list->Add(Ref<IInterface>(Uviewtypes::PropRecord(name, type, value)));
  };
  add("Шаг", 13, Itf(steps_));
  add("Заголовок", 3, Variant(caption_));
  add("Ширина", 2, Variant(width_));
  add("Высота", 2, Variant(height_));
  add("Изменяемый", 4, Variant(resizable_));
  return list;
}

Ref<IList> TMasterDlg::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  for (const std::string& name : EventNames()) list->Add(ConnectionPointRecord(name));
  return list;
}

// The delegate gets the spelling from the list, not the caller's, so one event is known under one
// name. Events not listed are left to the base class.
Ref<IControllerDelegate> TMasterDlg::CreateDelegateForEvent(const std::string& eventName) {
  for (const std::string& name : EventNames())
    if (Text::SameText(name, eventName)) return MakeRef<TControllerDelegate>(name, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// ---- Controllers -------------------------------------------------------------------------------

void TMasterDlgCreate::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяМастера"});
  const std::string name = params->Get_AsString("ИмяМастера");
  Ref<IMasterDlg> wizard;
  bool made = false;
  try {
    // An empty name does not reach the factory and is reported like an unregistered one.
    made = !name.empty() &&
           Uglobalvars::ObjectFactory()->CreateObjectGetItf<IMasterDlg>(name, wizard) && wizard;
  } catch (const EClassNotSupported&) {
    made = false;
  }
  // Set before raising, so a caller that catches the error finds a nil wizard and not one left in
  // the bag by an earlier call.
  params->Set_Value("Мастер", made ? Itf(wizard) : Variant::NilInterface());
  if (!made)
    throw EBaseException(Text::Format("Мастер с именем \"%s\" не зарегистрирован", {name}));
  wizard->AddParams(ParamItf<IParamValues>(params, "Параметры"));
}

// Returns only after the wizard has closed; the result is put into the caller's bag.
void TMasterDlgShow::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Мастер"});
  Ref<IMasterDlg> wizard = RequiredItf<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  params->Set_AsInteger("МодальныйРезультат", wizard->ShowMasterModal());
}

// The commands are compared exactly and must match the texts in the rows of TMasterDlgTuneSysBtns.
// An unknown one raises and leaves the wizard as it was.
void TMasterDlgCommandExec::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Мастер", "Команда"});
  Ref<IMasterDlg> wizard = RequiredItf<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  const std::string command = params->Get_AsString("Команда");
  if (command == "СледующийШаг")
    wizard->NextStep();
  else if (command == "ПредыдущийШаг")
    wizard->PrevStep();
  else if (command == "Отмена")
    wizard->Cancel();
  else if (command == "Ок")
    wizard->Finish();
  else
    throw EBaseException("Неверная команда мастера: " + command);
}

void TMasterDlgTuneSysBtns::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кнопки", "Шаг", "Мастер"});
  Ref<IObjectCache> buttons =
      RequiredItf<IObjectCache>(ClassName(), params, "Кнопки", "IObjectCache");
  Ref<IMasterDlgStep> step =
      RequiredItf<IMasterDlgStep>(ClassName(), params, "Шаг", "IMasterDlgStep");
  Ref<IMasterDlg> wizard = RequiredItf<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  // A TMasterDlg lends its one shared weak container; another implementation of IMasterDlg gets a
  // new one for this call. Either way the buttons do not keep the wizard alive.
  auto* dlg = dynamic_cast<TMasterDlg*>(wizard.get());
  const Ref<IInterface> container =
      dlg ? dlg->WeakSelf()
          : Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(Ref<IInterface>(wizard))));
  // With three steps, step 1 has only next and cancel enabled, step 2 back, next and cancel, and
  // step 3 back, cancel and finish. A single step is both first and last, leaving cancel and
  // finish. This relies on the highest step number being equal to the step count.
  const int number = step->Get_Number(), last = wizard->StepCount();
  // Each row gives left edges for buttons 80 wide: back covers 5 to 85, next 90 to 170, cancel 185
  // to 265, finish starts at 270. The gaps are thus 5, 15 and 5, and a change of width has to be
  // carried into these offsets.
  struct TRow {
    const char* name;
    int left;
    bool enabled;
    const char* command;
  };
  // Each button apart from the next, so each reads as a button of its own: the steps' pair
  // close together, cancelling and finishing further on.
  const TRow rows[] = {{Umasterdlg::kBackButton, 5, number != 1, "ПредыдущийШаг"},
                       {Umasterdlg::kNextButton, 90, number != last, "СледующийШаг"},
                       {Umasterdlg::kCancelButton, 185, true, "Отмена"},
                       {Umasterdlg::kOkButton, 270, number == last, "Ок"}};
  for (const TRow& row : rows) {
    // A step may lack a standard button and the rest are still tuned, but an object stored under
    // such a name that is no view raises.
    if (!buttons->Contains(row.name)) continue;
    const Variant value = buttons->Get(row.name);
    Ref<IInterface> button = value.IsInterface() ? value.AsInterface() : nullptr;
    Ref<ILayoutControl> control = Supports<ILayoutControl>(button);
    Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(button);
    if (!control || !props)
      throw EInvalidCast(ClassName() + ": кнопка \"" + row.name + "\" не является представлением");
    props->SetValue("Visible", Variant(true));
    control->SetLeft(row.left);
    control->SetTop(12);
    control->SetHeight(25);
    // As wide as the style's least push button, so the layout does not widen it into the next.
    control->SetWidth(80);
    props->SetValue("Enabled", Variant(row.enabled));
    // No controller stays connected to the button.
    if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(button)) {
      // This controller can run many times for one button, as adding a step raises the event for
      // all steps. Without the clearing, a button tuned three times would carry three listeners
      // and one click would run its command three times. Listener 0 is removed repeatedly because
      // the list shrinks. Handlers that other code put on the button earlier go as well, on every
      // connection point.
      Ref<IStringKeyMap> delegates = points->Get_ConnectionPoints();
      for (int i = 0; delegates && i < delegates->Size(); ++i)
        if (Ref<IControllerDelegate> delegate =
                Supports<IControllerDelegate>(delegates->ValueAt(i)))
          while (delegate->Get_ListenerCount() > 0)
            delegate->RemoveListener(delegate->Get_Listener(0));
      // The text supplies the two parameters TMasterDlgCommandExec requires: the wizard out of the
      // weak container and the command as a constant. For the next button it ends in
      // "Команда<Константа:СледующийШаг".
      points->ConnectController(
          "Клик",
          Ref<IController>(MakeRef<TStdControllerCaller>(
              container, std::string("Мастер<Контейнер:Мастер,Команда<Константа:") + row.command,
              Ucontrollersitf::CreateController(TMasterDlgCommandExec::RegisteredName))));
    }
  }
}

void TMasterDlgAddStep::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Мастер", "Интерфейс", "Номер", "Имя"});
  Ref<IMasterDlg> wizard = RequiredItf<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  const int number = params->Get_AsInteger("Номер");
  const std::string name = params->Get_AsString("Имя");
  // Read leniently, unlike "Мастер": a value that is no IUserInterface leaves the step without an
  // interface and does not raise.
  Ref<IUserInterface> ui = ParamItf<IUserInterface>(params, "Интерфейс");
  // The number decides whether this adds or updates: a step already holding it keeps its object
  // and buttons and receives the new name and interface.
  Ref<IMasterDlgStep> step = wizard->GetStep(number);
  if (!step) {
    step = Ref<IMasterDlgStep>(MakeRef<TMasterDlgStep>(name, number, std::string()));
    // PutStep also finalises a step displaced under the same name; a wizard of another class
    // offers only its map, so there the entry is simply stored.
    if (auto* dlg = dynamic_cast<TMasterDlg*>(wizard.get()))
      dlg->PutStep(step);
    else
      wizard->Get_Steps()->Put(name, Ref<IInterface>(step));
  }
  step->Set_Name(name);
  step->Set_Number(number);
  step->Set_Interface(ui);
  // Help is replaced only when given, so updating a step without it keeps the earlier text.
  if (params->Exists("Помощь")) step->Set_Help(params->Get_AsString("Помощь"));
  // Has to come last: tuning the buttons compares this step's number with the step count, and both
  // are settled only now.
  wizard->AddSystemButtons();
}

// ---- Start-up ----------------------------------------------------------------------------------

namespace Umasterdlg {

namespace {
// Used for registering and for MasterDlgNames alike, so the reported names cannot differ from the
// registered lists.
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  using Uentitymanager::ListRow;
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TMasterDlgDefList>(Umasterdlgdefs::kWizardsAlias),
      ListRow<TMasterDlgStepDefList>(Umasterdlgdefs::kStepsAlias),
      ListRow<TMasterDlgBtnDefList>(Umasterdlgdefs::kButtonsAlias)};
  return rows;
}
const std::vector<Ucontrollerfactory::TControllerRow>& ControllerRows() {
  using Ucontrollerfactory::Row;
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = [] {
    std::vector<Ucontrollerfactory::TControllerRow> all = {
        Row<TMasterDlgCreate>(), Row<TMasterDlgShow>(), Row<TMasterDlgCommandExec>(),
        Row<TMasterDlgTuneSysBtns>(), Row<TMasterDlgAddStep>()};
    // Ulayermaster::ControllerRows returns its vector by value, so moving the rows out empties
    // only a temporary that lives until the loop ends.
    for (Ucontrollerfactory::TControllerRow& row : Ulayermaster::ControllerRows())
      all.push_back(std::move(row));
    for (Ucontrollerfactory::TControllerRow& row : Uparammodel::ControllerRows())
      all.push_back(std::move(row));
    return all;
  }();
  return rows;
}
}  // namespace

// Whatever is registered here, namely the entity lists, the wizard factory and the controllers,
// must also be reported by MasterDlgNames; the lists and controllers follow by themselves through
// the shared tables.
void RegisterMasterDlg() {
  Uentitymanager::RegisterEntityLists(ListRows());
  Uglobalvars::ObjectFactory()->RegisterChild(Umasterdlgdefs::kFactoryName,
                                              Ref<IObjectFactory>(MakeRef<TMasterDlgFactory>()));
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

TRegisteredNames MasterDlgNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(ListRows());
  // The factory is in neither table, so its name is added by hand and has to follow any change to
  // the RegisterChild call.
  names.push_back({"", Umasterdlgdefs::kFactoryName});
  for (TRegisteredName& name : Ucontrollerfactory::NamesOf(ControllerRows()))
    names.push_back(std::move(name));
  return names;
}

}  // namespace Umasterdlg
