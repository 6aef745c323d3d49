// The workplace form over the demo metadata of the test database, made by its class identifier
// as the main window makes it, with a window that records what it is told and a scripted modal
// host: the interface shown by name, the closing question, the budgets the user may choose and
// the user's context.
#include "com-face/ui/ViewWafer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <set>

#include "com-face/LayersTypeLibrary.h"
#include "com-face/ui/tests/RecordingWindow.h"
#include "host/ui/HostMainWindow.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/BaseObject.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/Database.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/MasterDetailKeys.h"

namespace {

using Uprojectsectiontest::TRecordingWindow;

// The demo metadata is in the database before any case starts the layers manager.
struct TDemoMetadata : ::testing::Environment {
  void SetUp() override { Udatabase::WriteDemoMetadata(SharedTestDatabase().Path()); }
};
[[maybe_unused]] const auto* const kDemoMetadata =
    ::testing::AddGlobalTestEnvironment(new TDemoMetadata);

//! The user's rights with budget rights of its own: the budgets of Allowed, none else; the
//! user is the project's.
class TBudgetRights : public TInterfacedObject, public IRightInfo {
 public:
  std::set<int64_t> Allowed;
  Ref<IRightInfo> User;
  bool CheckRight(int kind, const Variant& user, int64_t objectID, int objectKind,
                  int flags) override {
    if (objectKind != kBudgetObjectKind)
      return User->CheckRight(kind, user, objectID, objectKind, flags);
    return Allowed.count(objectID) > 0;
  }
  int32_t GetCurrentUserID() override { return User->GetCurrentUserID(); }
  std::string GetCurrentUserLogin() override { return "ivanov"; }
  std::vector<int32_t> GetUserGroups() override { return User->GetUserGroups(); }
  static constexpr int kBudgetObjectKind = 13000000;
};

//! A model whose "ЕстьИзменения" answers Changes.
class TModel : public TBaseObject {
 public:
  QUILLON_CLASS(TModel, TBaseObject)
  bool Changes = false;
  Variant Get_PropValue(const std::string& name) override {
    return name == "ЕстьИзменения" ? Variant(Changes) : Variant::Null();
  }
};

//! A project's database version record.
class TVersionInfo : public TInterfacedObject, public IDatabaseVersionInfo {
 public:
  explicit TVersionInfo(std::string version) : version_(std::move(version)) {}
  Variant GetVersionValue(const std::string& name) override {
    return name == "DBVer" ? Variant(version_) : Variant::Null();
  }

 private:
  std::string version_;
};

//! A handler that fails, as a script's handler with an error does.
class TFailing : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFailing, TBaseObject)
  void Perform(const Ref<IParamValues>&) override {
    throw EBaseException("TFailing", "обработчик не выполнен", "Perform");
  }
};

constexpr const char* kDemoInterface = "Демо.Интерфейс.Расходы";

class ViewWaferTest : public Ucontroltest::LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    // The program holds a use of the manager for its whole run.
    static const bool added =
        (AddBudgetsAndContexts(), Manager->AddRef(),
         Rights->User = Supports<IRightInfo>(Project->GetService(IRightInfo::IID)),
         Project->Offer(Ref<IRightInfo>(Rights)), true);
    (void)added;
    Uglobalvars::SystemProperties()->Set("Платформа.ВключитьМногобюджетность", "1");
    Uprojectutils::SaveUserContextText("");
    Manager->RefreshCache();
    Host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    Scope.emplace(Ref<IModalHost>(Host));
    Window = MakeRef<TRecordingWindow>();
  }
  void TearDown() override {
    if (Face) Exec(paDone);
    Face = nullptr;
    Host->VerifyAllShown();
    Scope.reset();
  }

  void AddBudgetsAndContexts() {
    const int layer = Builder->AddLayer("Платформа.СправочникБюджетов", "Бюджеты");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("NAME", "STRFIELD00", 3, 2));
    Builder->AddField(layer, FieldSpec("CURRENTBUDGET", "INTFIELD00", 1, 2));
    Builder->AddField(layer, FieldSpec("BUDGETLEVEL", "INTFIELD01", 1, 2));
    auto row = [&](const std::string& name) {
      return Builder->AddRow(
          layer,
          {{"STRFIELD00", Variant(name)}, {"INTFIELD00", Variant(0)}, {"INTFIELD01", Variant(1)}});
    };
    First = row("Первый");
    Second = row("Второй");
    Zero = Builder->AddRow(layer, {{"STRFIELD00", Variant(std::string("Нулевой"))},
                                   {"INTFIELD00", Variant(0)},
                                   {"INTFIELD01", Variant(0)}});
    Builder->AddEnum("Платформа.Контексты", {{1, "Город"}, {2, "Село"}});
  }

  //! The form made by class identifier, named, handed the window and initialised.
  TaxViewWafer& Open(const std::string& name) {
    Ref<IProjectItem> item =
        Supports<IProjectItem>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_ViewWafer));
    EXPECT_TRUE(item);
    Face = item;
    Exec(paInterfaceName, name);
    EXPECT_EQ(Face->Set_Project(Ref<IInterface>(static_cast<IProjectManager*>(Window.get()))), 0);
    Exec(paInit);
    auto* form = qobject_cast<TaxViewWafer*>(Supports<IViewControl>(Face)->GetControl());
    EXPECT_TRUE(form);
    return *form;
  }
  Variant Exec(int code, const Variant& param = 0) {
    Variant result;
    EXPECT_EQ(Face->ExecAction(code, param, result), 0) << code;
    return result;
  }
  static std::vector<std::string> Captions(TMenuItem* menu) {
    std::vector<std::string> captions;
    for (int i = 0; i < menu->Count(); ++i)
      captions.push_back(Ucontrolclasses::ToUtf8(menu->Items(i)->Caption()) +
                         (menu->Items(i)->Checked() ? "*" : ""));
    return captions;
  }
  static std::string CurrentBudgetProperty() {
    return VarToStr(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджет"));
  }

  static inline Ref<TBudgetRights> Rights = MakeRef<TBudgetRights>();
  static inline int First = 0, Second = 0, Zero = 0;
  Ref<TScriptedModalHost> Host;
  std::optional<TModalHostScope> Scope;
  Ref<TRecordingWindow> Window;
  Ref<IProjectItem> Face;
};

TEST_F(ViewWaferTest, ShowsTheInterfaceOfItsNameAndAsksItBeforeClosing) {
  Rights->Allowed = {First, Second};
  // The name is taken before the project; an empty or Null one keeps it.
  Ref<IProjectItem> item =
      Supports<IProjectItem>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_ViewWafer));
  ASSERT_TRUE(item);
  bool allowed = false;
  EXPECT_EQ(item->CanAction(paInterfaceName, Variant(), allowed), 0);
  EXPECT_TRUE(allowed);
  Variant result;
  EXPECT_EQ(item->ExecAction(paInterfaceName, std::string(kDemoInterface), result), 0);
  EXPECT_EQ(result, Variant(std::string(kDemoInterface)));
  item->ExecAction(paInterfaceName, std::string(), result);
  item->ExecAction(paInterfaceName, Variant::Null(), result);
  auto* made = qobject_cast<TaxViewWafer*>(Supports<IViewControl>(item)->GetControl());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->InterfaceName(), kDemoInterface);
  EXPECT_EQ(made->objectName(), "axViewWafer");
  item = nullptr;

  const int uses = Manager->UsageCount();
  TaxViewWafer& form = Open(kDemoInterface);
  EXPECT_EQ(Manager->UsageCount(), uses + 1);
  ASSERT_TRUE(form.CurrentInterface());
  // The interface's control fills the panel.
  Ref<IViewControl> view = Supports<IViewControl>(form.CurrentInterface()->GetView());
  ASSERT_TRUE(view && view->GetControl());
  EXPECT_EQ(view->GetControl()->parentWidget(), form.Panel());

  auto model = MakeRef<TModel>();
  form.CurrentInterface()->SetProperty("Модель", Variant(Ref<IInterface>(Ref<IObject>(model))));
  EXPECT_EQ(Exec(paCanClose), Variant(std::string()));
  model->Changes = true;
  EXPECT_EQ(Exec(paCanClose), Variant(std::string("Нельзя закрыть интерфейс")));
  // A question that fails keeps the form open: its changes are not lost unasked.
  model->Changes = false;
  auto* evented = dynamic_cast<TEventedObject*>(form.CurrentInterface().get());
  ASSERT_TRUE(evented);
  evented->ConnectController("ПолучитьНаличиеИзменений", Ref<IController>(MakeRef<TFailing>()));
  EXPECT_EQ(Exec(paCanClose), Variant(std::string("Нельзя закрыть интерфейс")));

  Exec(paDone);
  EXPECT_EQ(Manager->UsageCount(), uses);
  EXPECT_FALSE(form.CurrentInterface());
  QWidget* control = view->GetControl();
  EXPECT_TRUE(!control || control->parentWidget() != form.Panel());
  Face = nullptr;
}

TEST_F(ViewWaferTest, DoneGivesTheInterfacesAndTheManagerBackAlsoWhenRemovingOneFails) {
  Rights->Allowed = {First, Second};
  const int uses = Manager->UsageCount();
  TaxViewWafer& form = Open(kDemoInterface);
  auto* evented = dynamic_cast<TEventedObject*>(form.CurrentInterface().get());
  ASSERT_TRUE(evented);
  evented->ConnectController("ДоУдаления", Ref<IController>(MakeRef<TFailing>()));
  Host->ExpectShowMessage("Ошибка финализации интерфейса: обработчик не выполнен");
  Exec(paDone);
  EXPECT_EQ(Manager->UsageCount(), uses);
  EXPECT_FALSE(form.CurrentInterface());
  Face = nullptr;
}

TEST_F(ViewWaferTest, AnUnknownInterfaceIsShownAsAnInitialisationError) {
  Rights->Allowed = {First, Second};
  Host->ExpectShowMessage(
      "Ошибка инициализации интерфейса: Интерфейс с именем Нет не зарегистрирован");
  TaxViewWafer& form = Open("Нет");
  EXPECT_TRUE(form.Initialized());
  EXPECT_FALSE(form.CurrentInterface());
}

TEST_F(ViewWaferTest, BuildsTheBudgetMenuFromTheBudgetsTheUserMayChoose) {
  // No budget: the property tells every layer so, and the user is told.
  Rights->Allowed = {};
  Host->ExpectShowMessage(
      "Ошибка инициализации интерфейса: Перечень бюджетов пуст для текущего пользователя!");
  Open("");
  EXPECT_EQ(CurrentBudgetProperty(), "2147483647");
  Exec(paDone);
  Face = nullptr;

  // One budget: nothing to choose; it is the current one.
  Manager->RefreshCache();
  Rights->Allowed = {Second};
  TaxViewWafer& single = Open("");
  EXPECT_FALSE(single.BudgetMenu()->Visible());
  EXPECT_EQ(single.ToolButtonList(), nullptr);
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), Second);
  Exec(paActivate);
  EXPECT_EQ(std::count(Window->Calls.begin(), Window->Calls.end(), "AddToolButtons"), 0);
  Exec(paDone);
  Face = nullptr;

  // Multi-budget mode off: no menu, the property -1.
  Uglobalvars::SystemProperties()->Set("Платформа.ВключитьМногобюджетность", "0");
  TaxViewWafer& off = Open("");
  EXPECT_FALSE(off.BudgetMenu()->Visible());
  EXPECT_EQ(CurrentBudgetProperty(), "-1");
}

TEST_F(ViewWaferTest, ChoosesABudgetOnlyWithTheUsersConsentToLoseChanges) {
  Rights->Allowed = {First, Second};
  Uprojectutils::SetCurrentBudget(First, First);
  TaxViewWafer& form = Open(kDemoInterface);
  Exec(paActivate);
  EXPECT_TRUE(form.BudgetMenu()->Visible());
  EXPECT_EQ(Captions(form.BudgetMenu()), (std::vector<std::string>{"Первый*", "Второй"}));
  EXPECT_EQ(form.BudgetButton()->Caption(), "Первый");
  EXPECT_EQ(form.ToolButtonList(), Window->Buttons.back().data());
  Window->Calls.clear();

  // The checked budget: nothing happens.
  form.SelectBudget(form.BudgetMenu()->Items(0));
  EXPECT_TRUE(Window->Calls.empty());

  // Unsaved changes and the answer No: the budget stays.
  auto model = MakeRef<TModel>();
  model->Changes = true;
  form.CurrentInterface()->SetProperty("Модель", Variant(Ref<IInterface>(Ref<IObject>(model))));
  const std::string question = std::string("На интерфейсе ") + kDemoInterface +
                               " есть несохранённые изменения, которые будут утрачены. Все "
                               "равно продолжить?";
  Host->ExpectMessageBox(question, mrNo);
  form.SelectBudget(form.BudgetMenu()->Items(1));
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), First);
  EXPECT_TRUE(Window->Calls.empty());

  // Yes: the budget is chosen, the window is asked to show the interface anew.
  Host->ExpectMessageBox(question, mrYes);
  form.SelectBudget(form.BudgetMenu()->Items(1));
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), Second);
  EXPECT_EQ(Captions(form.BudgetMenu()), (std::vector<std::string>{"Первый", "Второй*"}));
  EXPECT_EQ(Window->Calls.front(), "PerformAction 6");

  // The tool button offers the same budgets; choosing there chooses in the menu.
  model->Changes = false;
  Host->ExpectPopupMenu({"Первый", "Второй"}, 0);
  form.BudgetButtonClick(true);
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), First);
  EXPECT_FALSE(form.BudgetButton()->Down());

  // An interface that cannot say whether it has changes is taken to have them: the user is asked.
  auto* evented = dynamic_cast<TEventedObject*>(form.CurrentInterface().get());
  ASSERT_TRUE(evented);
  evented->ConnectController("ПолучитьНаличиеИзменений", Ref<IController>(MakeRef<TFailing>()));
  Host->ExpectMessageBox(question, mrNo);
  form.SelectBudget(form.BudgetMenu()->Items(1));
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), First);
}

TEST_F(ViewWaferTest, ShowsTheLevelZeroBudgetsOnlyToAnOldDatabase) {
  Rights->Allowed = {First, Second, Zero};
  struct TCase {
    const char* Version;  // nil: the project keeps no version record
    std::vector<std::string> Budgets;
  };
  for (const TCase& c : {TCase{nullptr, {"Первый", "Второй"}}, TCase{"10.25", {"Первый", "Второй"}},
                         TCase{"10.15", {"Первый", "Второй", "Нулевой"}}}) {
    SCOPED_TRACE(c.Version ? c.Version : "none");
    Manager->RefreshCache();
    if (c.Version)
      Project->Offer(Ref<IDatabaseVersionInfo>(MakeRef<TVersionInfo>(c.Version)));
    else
      Project->Withhold<IDatabaseVersionInfo>();
    TaxViewWafer& form = Open("");
    std::vector<std::string> captions = Captions(form.BudgetMenu());
    for (std::string& caption : captions)
      if (caption.ends_with("*")) caption.pop_back();
    EXPECT_EQ(captions, c.Budgets);
    Exec(paDone);
    Face = nullptr;
  }
  Project->Withhold<IDatabaseVersionInfo>();
}

TEST_F(ViewWaferTest, IsTheHostWindowOfTheGridsOfItsInterface) {
  Rights->Allowed = {First, Second};
  TaxViewWafer& form = Open(kDemoInterface);
  QList<TCoolGrid*> grids = form.findChildren<TCoolGrid*>();
  ASSERT_FALSE(grids.isEmpty());
  EXPECT_EQ(Umasterdetail::HostWindow(grids.front()), &form);
}

//! The action of a caption in a menu tree (nullptr when none).
QAction* FindAction(const QList<QAction*>& actions, const QString& caption) {
  for (QAction* action : actions) {
    if (action->text() == caption) return action;
    if (action->menu())
      if (QAction* found = FindAction(action->menu()->actions(), caption)) return found;
  }
  return nullptr;
}

TEST_F(ViewWaferTest, TheMainWindowShowsTheFormsMenuAndButtonAndSendsTheirChoicesBack) {
  Rights->Allowed = {First, Second};
  Uprojectutils::SetCurrentBudget(First, First);
  const int uses = Manager->UsageCount();
  TWorkplaceWindow window;
  window.OpenForm(Ulayerstlb::CLSID_ViewWafer, kDemoInterface);
  EXPECT_EQ(Manager->UsageCount(), uses + 1);
  const std::string menu =
      "Меню Слои: Сбросить кэш, -, Сбросить кэш слоев, Сбросить кэш настроек, Выбрать контекст ";
  EXPECT_EQ(window.MenuLines(),
            (std::vector<std::string>{menu + "(По умолчанию*, Город, Село), Текущий бюджет "
                                             "(Первый*, Второй)"}));
  ASSERT_EQ(window.ToolBar()->actions().size(), 1);
  EXPECT_EQ(window.ToolBar()->actions().front()->text(), "Первый");

  // A menu item chosen in the window runs in the form (after the menu's signal has returned).
  QAction* village = FindAction(window.menuBar()->actions(), "Село");
  ASSERT_TRUE(village);
  village->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Uprojectutils::GetUserContextText(), "Село");
  EXPECT_EQ(window.MenuLines(),
            (std::vector<std::string>{menu + "(По умолчанию, Город, Село*), Текущий бюджет "
                                             "(Первый*, Второй)"}));

  // The budget button offers the budgets; the one chosen names the button.
  Host->ExpectPopupMenu({"Первый", "Второй"}, 1);
  window.ToolBar()->actions().front()->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), Second);
  ASSERT_EQ(window.ToolBar()->actions().size(), 1);
  EXPECT_EQ(window.ToolBar()->actions().front()->text(), "Второй");

  // Closing: refused while the interface holds changes, then the form is finished.
  auto* form = qobject_cast<TaxViewWafer*>(Supports<IViewControl>(window.Form())->GetControl());
  ASSERT_TRUE(form);
  auto model = MakeRef<TModel>();
  model->Changes = true;
  form->CurrentInterface()->SetProperty("Модель", Variant(Ref<IInterface>(Ref<IObject>(model))));
  Host->ExpectShowMessage("Нельзя закрыть интерфейс");
  EXPECT_FALSE(window.CloseForm());
  EXPECT_TRUE(window.Form());
  model->Changes = false;
  QPointer<TaxViewWafer> gone(form);
  EXPECT_TRUE(window.CloseForm());
  EXPECT_FALSE(window.Form());
  EXPECT_FALSE(gone);
  EXPECT_EQ(Manager->UsageCount(), uses);
  EXPECT_TRUE(window.menuBar()->actions().isEmpty());
  EXPECT_TRUE(window.ToolBar()->actions().isEmpty());
}

TEST_F(ViewWaferTest, ChoosesTheUsersContext) {
  Rights->Allowed = {First, Second};
  TaxViewWafer& form = Open("");
  EXPECT_EQ(Captions(form.ContextMenu()),
            (std::vector<std::string>{"По умолчанию*", "Город", "Село"}));
  Window->Calls.clear();
  form.SelectContext(form.ContextMenu()->Items(0));
  EXPECT_TRUE(Window->Calls.empty());

  form.SelectContext(form.ContextMenu()->Items(2));
  EXPECT_EQ(Uprojectutils::GetUserContextText(), "Село");
  EXPECT_EQ(Captions(form.ContextMenu()),
            (std::vector<std::string>{"По умолчанию", "Город", "Село*"}));
  EXPECT_EQ(Window->Calls.front(), "PerformAction 6");
}

}  // namespace
