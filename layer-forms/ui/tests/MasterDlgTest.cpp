// Wizards declared in metadata, through the running system (its start-up registers the
// description lists, "System.MasterDlg" and the wizard controllers) on the real widgets,
// offscreen: the demo wizard and rows the cases add built by name, its steps walked by clicking
// the standard buttons inside a scripted modal run, the events in order, the commands, the
// border a handler chooses, steps added by the controller, and the wizard's end.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <set>
#include <string>
#include <vector>

#include "controllers/ControllerDefLists.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "layer-forms/MasterDlg.h"
#include "layer-forms/MasterDlgDefs.h"
#include "layer-forms/UserInterfaceDefs.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/Database.h"
#include "platform/ui/StdControls.h"

namespace Umasterdlgtest {

using namespace Ucontroltest;
using namespace Umasterdlgdefs;

constexpr const char* kDemoWizard = "Демо.Мастер.НоваяСтрока";

Variant S(const std::string& text) {
  return Variant(text);
}

// Runs a controller as the running system would, by its registered name. Results come back in the
// same params object, which is why Create can read "Мастер" from it afterwards; an exception from
// the controller passes straight through to the caller.
void Perform(const char* name, const Ref<IParamValues>& params) {
  Ucontrollersitf::CreateController(name)->Perform(params);
}

//! Writes the event's name (with "+Шаг" when the event carries a step) into a log.
class TEventLog : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TEventLog, TBaseObject)
  TEventLog(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void Perform(const Ref<IParamValues>& params) override {
    // Only the presence of "Шаг" is tested, not its value, so a parameter that exists but is empty
    // would still be logged with the suffix.
    log_->push_back(name_ + (params->Exists("Шаг") ? "+Шаг" : ""));
  }

 private:
  // Not owned. The vector must outlive every event that can still reach this listener, so a test
  // with a shorter-lived log has to disconnect its listeners first.
  std::vector<std::string>* log_;
  std::string name_;
};

//! Writes "Граница" false into the parameters of "ДоПоказа".
class TFixedBorder : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFixedBorder, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override {
    // A handler answers through the event's own parameters: the value written here is what turns
    // bsSizeable into bsSingle in the last test.
    params->Set_Value("Граница", Variant(false));
  }
};

class MasterDlgTest : public LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    // The static initialiser runs once per process, so whichever test comes first adds the rows
    // and later SetUp calls skip it; adding them per test would duplicate the descriptions. It
    // must follow the base SetUp, whose environment AddRows uses. If AddRows throws, the
    // initialisation does not count as done and the next test tries again.
    static const bool added = (AddRows(), true);
    (void)added;
  }

  //! "Тест.Мастер.Двойник" (resizable, two steps named alike, the second with a button of its
  //! own) and "Тест.Мастер.Сбой" (a step naming no interface).
  void AddRows() {
    // The interface row is looked up by name, not created, so the demo interface must already
    // exist. Both steps of the twin wizard point at this one id.
    const int ui =
        RowId(Uuserinterfacedefs::kInterfacesAlias, "STRFIELD00", "Демо.Интерфейс.Расходы");
    // INTFIELD00 is the height and INTFIELD01 the width: 200 and 300 here come back as
    // Get_Height() 200 and Get_Width() 300 in the first test. INTFIELD02 set to 1 makes the wizard
    // resizable. The returned id ties the step rows to the wizard.
    const int twin = Row(kWizardsAlias, {{"STRFIELD00", S("Тест.Мастер.Двойник")},
                                         {"STRFIELD01", S("Двойник")},
                                         {"INTFIELD00", 200},
                                         {"INTFIELD01", 300},
                                         {"INTFIELD02", 1}});
    // A step row holds the wizard id, the interface id, the step number, the name and the help
    // text. Both steps bear the name "Шаг" with numbers 1 and 2, which is what makes them collide.
    Row(kStepsAlias, {{"INTFIELD00", twin},
                      {"INTFIELD01", ui},
                      {"INTFIELD02", 1},
                      {"STRFIELD00", S("Шаг")},
                      {"STRFIELD01", S("первый")}});
    const int second = Row(kStepsAlias, {{"INTFIELD00", twin},
                                         {"INTFIELD01", ui},
                                         {"INTFIELD02", 2},
                                         {"STRFIELD00", S("Шаг")},
                                         {"STRFIELD01", S("второй")}});
    // The geometry fields run width, height, left, top: 90, 22, 300, 7 must give QRect(300, 7, 90,
    // 22) in the first test.
    Row(kButtonsAlias, {{"INTFIELD00", second},
                        {"STRFIELD00", S("Своя")},
                        {"STRFIELD01", S("Своя кнопка")},
                        {"INTFIELD01", 90},
                        {"INTFIELD02", 22},
                        {"INTFIELD03", 300},
                        {"INTFIELD04", 7}});
    const int failing =
        Row(kWizardsAlias, {{"STRFIELD00", S("Тест.Мастер.Сбой")}, {"INTFIELD02", 2}});
    // INTFIELD01 is left out on purpose: the missing interface id is what makes building this
    // wizard fail.
    Row(kStepsAlias, {{"INTFIELD00", failing}, {"INTFIELD02", 1}, {"STRFIELD00", S("Пустой")}});
    // Both calls come after the last row is written; a row added below them would not be covered
    // by the refresh or the reload of the three lists.
    Manager->RefreshCache();
    Uentitymanager::ReloadSystemLayers({kWizardsAlias, kStepsAlias, kButtonsAlias});
  }

  static Ref<IMasterDlg> Create(const std::string& name) {
    Ref<IParamValues> params = TParamValues::Create({{"ИмяМастера", S(name)}});
    Perform(TMasterDlgCreate::RegisteredName, params);
    return params->Get_AsItf<IMasterDlg>("Мастер");
  }

  // Gives null when the step has no such button or the stored value is not an interface, so
  // callers can assert on the result.
  static Ref<IView> Button(const Ref<IMasterDlgStep>& step, const char* name) {
    const Variant value = step->Get_Buttons()->Get(name);
    return value.IsInterface() ? Supports<IView>(value.AsInterface()) : nullptr;
  }

  static QWidget* Control(const Ref<IInterface>& view) {
    Ref<IViewControl> control = Supports<IViewControl>(view);
    return control ? control->GetControl() : nullptr;
  }

  //! Which of "<Назад", "Вперед>", "Отмена", "Ок" of the step are enabled, as "1001".
  static std::string Enabled(const Ref<IMasterDlgStep>& step) {
    // The order of the names fixes the order of the digits: "0110" means back and OK are disabled
    // while next and cancel are enabled, as on the first of two steps. Each control is
    // dereferenced directly, so the step must own all four standard buttons.
    std::string flags;
    for (const char* name : {Umasterdlg::kBackButton, Umasterdlg::kNextButton,
                             Umasterdlg::kCancelButton, Umasterdlg::kOkButton})
      flags += Control(Button(step, name))->isEnabled() ? '1' : '0';
    return flags;
  }

  // The button is taken from the current step, so a step must be showing. QAbstractButton::click()
  // does nothing on a disabled button, so clicking one would show up as missing events. A failed
  // ASSERT_TRUE leaves only this helper; the calling test goes on.
  static void Click(const Ref<IMasterDlg>& wizard, const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(
        Control(Button(wizard->GetStep(wizard->Get_CurrentStep()), name)));
    ASSERT_TRUE(button) << name;
    button->click();
  }

  // Goes to the wizard directly, past the buttons, so a command can be tried even where the
  // matching button is disabled.
  static void Command(const Ref<IMasterDlg>& wizard, const char* command) {
    Perform(TMasterDlgCommandExec::RegisteredName,
            TParamValues::Create(
                {{"Мастер", Variant(Ref<IInterface>(wizard))}, {"Команда", S(command)}}));
  }

  // Connects a separate listener for each event name, since a listener knows its event only by the
  // name given to it. The caller's vector is held by address.
  static void Log(const Ref<IMasterDlg>& wizard, std::vector<std::string>& log) {
    for (const std::string& name : TMasterDlg::EventNames())
      Supports<IConnectionPoints>(wizard)->ConnectController(
          name, Ref<IController>(MakeRef<TEventLog>(&log, name)));
  }

  // Whatever the scripted host complains about becomes a non-fatal test failure, so the modal run
  // can still finish and return.
  static Ref<TScriptedModalHost> Scripted() {
    return MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  }

  // Reads the text through the property path of the built interface, so the cases compare what the
  // help element shows with the step's own help text.
  static std::string Help(const Ref<IMasterDlg>& wizard) {
    return Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(wizard->Get_Interface())),
                                       "Фрейм.Элемент[Справка].Текст",
                                       Supports<IObjectPropsAccessor>(wizard->Get_Interface()))
        .AsString();
  }
};

// ---- Definitions -------------------------------------------------------------------------------

TEST_F(MasterDlgTest, DescriptionsBuildTheirWizardsWithTheStandardButtons) {
  struct Case {
    const char* name;
    bool resizable;
    int steps;
    const char* caption;
    int width, height;
  };
  // The twin wizard has two step rows but is expected to have one step, because the second
  // replaces the first of the same name.
  for (const Case& c : {Case{kDemoWizard, false, 2, "Новая строка расходов", 520, 360},
                        Case{"Тест.Мастер.Двойник", true, 1, "Двойник", 300, 200}}) {
    SCOPED_TRACE(c.name);
    Ref<IMasterDlg> wizard = Create(c.name);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard->Get_Resizable(), c.resizable);
    EXPECT_EQ(wizard->StepCount(), c.steps);
    EXPECT_EQ(wizard->Get_Caption(), c.caption);
    EXPECT_EQ(wizard->Get_Width(), c.width);
    EXPECT_EQ(wizard->Get_Height(), c.height);
    for (int i = 0; i < wizard->StepCount(); ++i) {
      // Steps are fetched by list position, not by number: the twin's only step sits at position 0
      // but has number 2, so GetStep(1) would find nothing.
      Ref<IMasterDlgStep> step = Supports<IMasterDlgStep>(wizard->Get_Steps()->ValueAt(i));
      ASSERT_TRUE(step && step->Get_Interface());
      for (const auto& [name, caption] :
           {std::pair{Umasterdlg::kOkButton, "Ок"}, std::pair{Umasterdlg::kCancelButton, "Отмена"},
            std::pair{Umasterdlg::kNextButton, "Вперед>"},
            std::pair{Umasterdlg::kBackButton, "<Назад"}}) {
        Ref<IView> button = Button(step, name);
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->GetName(), name);
        EXPECT_EQ(Supports<IObjectPropsAccessor>(button)->GetValue("Caption").AsString(), caption);
      }
    }
  }
  // Of two steps named alike the later stays, with its own button where its description put it.
  Ref<IMasterDlg> twin = Create("Тест.Мастер.Двойник");
  Ref<IMasterDlgStep> kept = twin->GetStep(2);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Get_Help(), "второй");
  EXPECT_FALSE(twin->GetStep(1));
  QWidget* own = Control(Button(kept, "Своя"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->geometry(), QRect(300, 7, 90, 22));
  // Four standard buttons plus the step's own one: a described button adds to the standard set and
  // does not replace it.
  EXPECT_EQ(kept->Get_Buttons()->GetOwnedCount(), 5);
}

TEST_F(MasterDlgTest, AReplacedStepIsFinalizedAndTheFactoryNamesEveryDescription) {
  // The names "Шаг" and "шаг" differ only in case, so this also checks that steps are matched
  // without regard to case. The local references keep the replaced step alive, which shows that
  // PutStep itself finalizes it rather than its last release.
  auto wizard = MakeRef<TMasterDlg>();
  auto first = MakeRef<TMasterDlgStep>("Шаг", 1, "");
  auto second = MakeRef<TMasterDlgStep>("шаг", 2, "");
  wizard->PutStep(Ref<IMasterDlgStep>(first));
  wizard->PutStep(Ref<IMasterDlgStep>(second));
  EXPECT_TRUE(first->Finalized());
  EXPECT_FALSE(second->Finalized());
  EXPECT_EQ(wizard->StepCount(), 1);

  Ref<IDynamicObjectFactory> factory =
      Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->FindChild(kFactoryName));
  ASSERT_TRUE(factory);
  std::set<std::string> names;
  Ref<ISet> set = factory->GetSupportedClassNames();
  for (Ref<IIterator> it = set->Iterator(); it->HasNext();)
    if (Ref<IStringValue> name = Supports<IStringValue>(it->Next())) names.insert(name->GetValue());
  // "Тест.Мастер.Сбой" is listed although it cannot be built: the names come from the
  // descriptions, not from successful creation.
  for (const char* name : {kDemoWizard, "Тест.Мастер.Двойник", "Тест.Мастер.Сбой"})
    EXPECT_TRUE(names.count(name)) << name;
  // An empty name and an unknown one must fail alike, with the same message and without returning
  // an object.
  for (const char* name : {"", "Нет.Такого"}) {
    try {
      factory->CreateObject(name);
      ADD_FAILURE() << name;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), kNoDescription);
    }
  }
  // A step naming no interface: the error names the step, nothing is handed out.
  try {
    factory->CreateObject("Тест.Мастер.Сбой");
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("\"Пустой\""), std::string::npos) << e.what();
  }
  Ref<IParamValues> params = TParamValues::Create({{"ИмяМастера", S("Нет.Такого")}});
  EXPECT_THROW(Perform(TMasterDlgCreate::RegisteredName, params), EBaseException);
  // The parameters started with "ИмяМастера" only, so the controller itself put "Мастер" there,
  // empty, before the exception left it. A caller that catches the error finds a null wizard, not
  // a missing parameter.
  EXPECT_TRUE(params->Exists("Мастер"));
  EXPECT_FALSE(params->Get_AsItf<IMasterDlg>("Мастер"));
}

// ---- Runtime -----------------------------------------------------------------------------------

TEST_F(MasterDlgTest, TheStandardButtonsWalkTheStepsAndEveryTransitionIsAnnounced) {
  Ref<IMasterDlg> wizard = Create(kDemoWizard);
  ASSERT_TRUE(wizard);
  std::vector<std::string> log;
  Log(wizard, log);
  // One action and the state expected right after it. The local type hides the Row helper that
  // AddRows uses.
  struct Row {
    const char* action;  // a button clicked, or "=" + a command
    int step;
    std::vector<std::string> events;
    const char* enabled;  // of the current step's standard buttons; "" when none is shown
  };
  // The rows form one continuous walk, each starting where the previous one ended, so they cannot
  // be reordered. The empty action checks what opening the wizard did by itself. At step 2 the
  // next command changes nothing and raises no events, while at step 1 the previous command goes
  // on to 0, where no step is shown, although the back button is disabled there.
  const std::vector<Row> rows = {
      {"", 1, {"ДоПоказа", "ПередСледующимШагом", "ПослеСледующегоШага+Шаг"}, "0110"},
      {Umasterdlg::kNextButton, 2, {"ПередСледующимШагом", "ПослеСледующегоШага+Шаг"}, "1011"},
      {"=СледующийШаг", 2, {}, "1011"},
      {Umasterdlg::kBackButton, 1, {"ПередПредыдущимШагом", "ПослеПредыдущегоШага"}, "0110"},
      {"=ПредыдущийШаг", 0, {"ПередПредыдущимШагом", "ПослеПредыдущегоШага"}, ""},
      {"=Ок", 0, {"ПередЗавершением"}, ""},
  };
  Ref<TScriptedModalHost> script = Scripted();
  // The action is queued before ShowMasterModal because it runs inside that call, which returns
  // only once the wizard has ended.
  script->ExpectFormAction("Новая строка расходов", [&](const Ref<IInterface>& f) {
    TForm* form = dynamic_cast<TFormModalAdapter&>(*f).Form();
    EXPECT_EQ(form->geometry(), QRect(100, 100, 520, 360));
    // The demo description is not resizable, which gives the fixed single border.
    EXPECT_EQ(form->BorderStyle(), TForm::bsSingle);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.action);
      if (row.action[0] == '=')
        Command(wizard, row.action + 1);
      else if (row.action[0])
        Click(wizard, row.action);
      EXPECT_EQ(wizard->Get_CurrentStep(), row.step);
      EXPECT_EQ(log, row.events);
      // Clearing after each row keeps its events apart from the next. It also leaves the log empty
      // after "=Ок", so the check behind the modal run sees only what was raised once the script
      // had finished.
      log.clear();
      // Rows that end at step 0 have no current step, so there are no buttons, help text or
      // content to look at.
      if (row.enabled[0]) {
        Ref<IMasterDlgStep> step = wizard->GetStep(row.step);
        EXPECT_EQ(Enabled(step), row.enabled);
        EXPECT_EQ(Help(wizard), step->Get_Help());
        // The step's interface is in the frame, its buttons on the panel.
        QWidget* content = Control(step->Get_Interface()->GetView());
        EXPECT_TRUE(content->parentWidget() && form->isAncestorOf(content));
        EXPECT_EQ(Control(Button(step, Umasterdlg::kOkButton))->parentWidget(),
                  Control(wizard->Get_ControlPanel()));
        // The standard buttons are push buttons in the style's frames, each apart from the
        // next (buttons touching read as one strip).
        QRect previous;
        for (const char* name : {Umasterdlg::kBackButton, Umasterdlg::kNextButton,
                                 Umasterdlg::kCancelButton, Umasterdlg::kOkButton}) {
          auto* button = qobject_cast<QPushButton*>(Control(Button(step, name)));
          ASSERT_TRUE(button) << name;
          EXPECT_FALSE(button->isFlat()) << name;
          // A default QRect is null, which skips the first button. QRect::right() is x + width -
          // 1, so the bound leaves at least 4 free pixels: a button at x 0 with width 75 has
          // right() 74, and the next may start at 79 or later.
          if (!previous.isNull()) EXPECT_GE(button->x(), previous.right() + 5) << name;
          previous = button->geometry();
        }
      }
    }
  });
  {
    TModalHostScope scope{Ref<IModalHost>(script)};
    EXPECT_EQ(wizard->ShowMasterModal(), mrOK);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"ПослеЗавершения", "ПослеЗакрытия"}));
  log.clear();
  // Shown again: the same interface; "Отмена" ends it as cancelled.
  Ref<IUserInterface> ui = wizard->Get_Interface();
  script->ExpectFormAction("Новая строка расходов", [&](const Ref<IInterface>&) {
    Click(wizard, Umasterdlg::kCancelButton);
  });
  {
    TModalHostScope scope{Ref<IModalHost>(script)};
    EXPECT_EQ(wizard->ShowMasterModal(), mrCancel);
  }
  EXPECT_TRUE(wizard->Get_Interface() == ui);
  // Ending the wizard resets the current step, so a later showing starts from the first step
  // again, as the events below confirm.
  EXPECT_EQ(wizard->Get_CurrentStep(), 0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"ДоПоказа", "ПередСледующимШагом", "ПослеСледующегоШага+Шаг",
                                      "ПередОтменой", "ПослеОтмены", "ПослеЗакрытия"}));
  // A wizard its holders let go ends, with everything it showed and connected.
  WeakRef<IMasterDlg> gone(wizard);
  // Both strong references held by the test must go before the check. The scripted lambdas capture
  // by reference and keep nothing alive, so a wizard that survives here would point to a reference
  // cycle among its steps, buttons, interface or listeners.
  ui = nullptr;
  wizard = nullptr;
  EXPECT_FALSE(gone.Lock());
}

TEST_F(MasterDlgTest, CommandsBorderStepsAddedByTheControllerAndAWizardWithoutSteps) {
  Ref<IMasterDlg> wizard = Create(kDemoWizard);
  ASSERT_TRUE(wizard);
  // Only the four commands as written: "ОК" in Cyrillic letters is none of them.
  try {
    Command(wizard, "ОК");
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Неверная команда мастера: ОК");
  }
  // Every call of AddSystemButtons announces every step again.
  std::vector<std::string> log;
  Supports<IConnectionPoints>(wizard)->ConnectController(
      "ДобавлениеСистемныхКнопок",
      Ref<IController>(MakeRef<TEventLog>(&log, "ДобавлениеСистемныхКнопок")));
  wizard->AddSystemButtons();
  // One event for each of the demo wizard's two steps.
  EXPECT_EQ(log.size(), 2u);
  // An existing number renames that step in place and replaces its interface.
  Ref<IMasterDlgStep> first = wizard->GetStep(1);
  // The second step's interface is borrowed because it surely differs from the first one's, so the
  // identity check below proves that the replacement happened.
  Ref<IUserInterface> other = wizard->GetStep(2)->Get_Interface();
  log.clear();
  Perform(TMasterDlgAddStep::RegisteredName,
          TParamValues::Create({{"Мастер", Variant(Ref<IInterface>(wizard))},
                                {"Интерфейс", Variant(Ref<IInterface>(other))},
                                {"Номер", Variant(1)},
                                {"Имя", S("Новое")},
                                {"Помощь", S("справка")}}));
  EXPECT_TRUE(wizard->GetStep(1) == first);
  EXPECT_EQ(first->Get_Name(), "Новое");
  // Renaming changes the step's own name but not its key in the list, so the old name "Выбор"
  // still stands at position 0.
  EXPECT_EQ(wizard->Get_Steps()->KeyAt(0), "Выбор");
  EXPECT_TRUE(first->Get_Interface() == other);
  EXPECT_EQ(first->Get_Help(), "справка");
  // The log was cleared before the call, so these two events come from adding the step: both steps
  // are announced again, not just the changed one.
  EXPECT_EQ(log.size(), 2u);
  // A new number adds a step with the standard buttons.
  Perform(TMasterDlgAddStep::RegisteredName,
          TParamValues::Create({{"Мастер", Variant(Ref<IInterface>(wizard))},
                                {"Интерфейс", Variant(Ref<IInterface>(other))},
                                {"Номер", Variant(3)},
                                {"Имя", S("Третий")}}));
  // "Помощь" is left out here, which shows that the help text is optional.
  ASSERT_TRUE(wizard->GetStep(3));
  EXPECT_TRUE(Button(wizard->GetStep(3), Umasterdlg::kBackButton));
  EXPECT_EQ(wizard->StepCount(), 3);
  // The steps are numbered 1 to 3, so 4 matches none; the current step then reads 0, the value for
  // no step shown.
  wizard->Set_CurrentStep(4);
  EXPECT_EQ(wizard->Get_CurrentStep(), 0);

  // "Граница" false from "ДоПоказа" fixes the border of a resizable wizard; a wizard without
  // steps shows its interface only.
  auto empty = MakeRef<TMasterDlg>();
  empty->Set_Caption("Пусто");
  empty->Set_Resizable(true);
  Ref<IMasterDlg> bare(empty);
  // The same wizard is shown in both passes, so the TFixedBorder listener is the only difference
  // between the two borders.
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed" : "sizeable");
    if (fixed)
      Supports<IConnectionPoints>(bare)->ConnectController(
          "ДоПоказа", Ref<IController>(MakeRef<TFixedBorder>()));
    std::vector<std::string> events;
    Log(bare, events);
    // Set only inside the script, so a form action that never ran cannot pass the border check by
    // chance.
    int border = -1;
    Ref<TScriptedModalHost> script = Scripted();
    script->ExpectFormAction("Пусто", [&](const Ref<IInterface>& f) {
      TForm* form = dynamic_cast<TFormModalAdapter&>(*f).Form();
      border = form->BorderStyle();
      // Without steps there are no buttons to click, so the form is closed through its modal
      // result.
      form->SetModalResult(mrCancel);
    });
    {
      TModalHostScope scope{Ref<IModalHost>(script)};
      EXPECT_EQ(bare->ShowMasterModal(), mrCancel);
    }
    EXPECT_EQ(border, fixed ? TForm::bsSingle : TForm::bsSizeable);
    // No step events appear, since there is nothing to move to. "ПередОтменой" is absent too: the
    // cancel button raised it in the previous test, but here the form was closed directly.
    EXPECT_EQ(events, (std::vector<std::string>{"ДоПоказа", "ПослеОтмены", "ПослеЗакрытия"}));
    // The listeners hold the address of events, which dies at the end of this pass, so they are
    // all removed before the wizard is shown again. Removal goes from the last index down: in the
    // fixed pass "ДоПоказа" has both TFixedBorder and the log's listener. An event without a
    // delegate ends the inner loop at once.
    for (const std::string& name : TMasterDlg::EventNames())
      while (Ref<IControllerDelegate> d = Supports<IConnectionPoints>(bare)->Get_Delegate(name)) {
        if (d->Get_ListenerCount() == 0) break;
        d->RemoveListener(d->Get_Listener(d->Get_ListenerCount() - 1));
      }
  }
}

}  // namespace Umasterdlgtest
