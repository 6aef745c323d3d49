// The workplace form over the demo metadata of the test database, made by its class identifier
// as the main window makes it, with a window that records what it is told and a scripted modal
// host: the interface shown by name, the closing question, the budgets the user may choose and
// the user's context.
#include "com-face/ui/ViewWafer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/ui/tests/RecordingWindow.h"
#include "designer/fields/FieldGridControllers.h"
#include "host/ui/HostMainWindow.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/BaseObject.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/host/FormDataSets.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/MasterDetailKeys.h"
#include "platform/ui/StdControls.h"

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
    // Each case starts with the user allowed the two budgets (a case that needs others says so),
    // whatever the case before it left.
    Rights->Allowed = {First, Second};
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
  // The window is asked first about the edits of its other forms (a window that does not
  // answer leaves the question to the form).
  Host->ExpectMessageBox(question, mrNo);
  form.SelectBudget(form.BudgetMenu()->Items(1));
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), First);
  EXPECT_EQ(Window->Calls, (std::vector<std::string>{"PerformAction 7"}));

  // Yes: the budget is chosen, the window is asked to show the interface anew.
  Window->Calls.clear();
  Host->ExpectMessageBox(question, mrYes);
  form.SelectBudget(form.BudgetMenu()->Items(1));
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), Second);
  EXPECT_EQ(Captions(form.BudgetMenu()), (std::vector<std::string>{"Первый", "Второй*"}));
  ASSERT_GE(Window->Calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(Window->Calls.begin(), Window->Calls.begin() + 2),
            (std::vector<std::string>{"PerformAction 7", "PerformAction 6"}));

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
  // The captioned budget button is drawn as a button (framed), not as a flat caption.
  auto* budgetButton = qobject_cast<QToolButton*>(
      window.ToolBar()->widgetForAction(window.ToolBar()->actions().front()));
  ASSERT_TRUE(budgetButton);
  EXPECT_FALSE(budgetButton->autoRaise());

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

  // Closing: the user is asked while the interface holds changes (cancelled here), then the form
  // is finished.
  auto* form = qobject_cast<TaxViewWafer*>(Supports<IViewControl>(window.Form())->GetControl());
  ASSERT_TRUE(form);
  auto model = MakeRef<TModel>();
  model->Changes = true;
  form->CurrentInterface()->SetProperty("Модель", Variant(Ref<IInterface>(Ref<IObject>(model))));
  Host->ExpectMessageBox(std::string("На интерфейсе «") + kDemoInterface +
                             "» есть несохранённые изменения. Сохранить их?",
                         mrCancel);
  EXPECT_FALSE(window.CloseForm());
  EXPECT_TRUE(window.Form());
  model->Changes = false;
  QPointer<TaxViewWafer> gone(form);
  EXPECT_TRUE(window.CloseForm());
  EXPECT_FALSE(window.Form());
  EXPECT_FALSE(gone);
  EXPECT_EQ(Manager->UsageCount(), uses);
  EXPECT_TRUE(window.MenuLines().empty());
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

namespace {

constexpr const char* kDemoList = "Демо.Интерфейс.РабочееМесто";
constexpr const char* kBudgetAlias = "Демо.Бюджет.Расходы";

//! "Сумма2025" of the budget line "Наименование" = `line` as the database holds it now.
double StoredSum(TLayersManager& manager, const std::string& line) {
  Ref<ILayer> made = manager.CreateLayer(Variant(std::string(kBudgetAlias)));
  auto& layer = dynamic_cast<TLayer&>(*made);
  layer.Open();
  Ref<TStaticSet> data = layer.GetData();
  EXPECT_TRUE(data->Locate("Наименование", Variant(line)));
  return data->FieldByName("Сумма2025")->AsFloat();
}

//! Types a sum into the first budget line of the tab's model, as the grid's editor does.
std::string EditFirstLine(TWorkplaceWindow& window, double sum) {
  Ref<TLayer> layer = Uhostmainwindow::ModelLayer(window.Form());
  EXPECT_TRUE(layer);
  Ref<TStaticSet> data = layer->GetData();
  data->First();
  const std::string line = data->FieldByName("Наименование")->AsString();
  data->Edit();
  data->FieldByName("Сумма2025")->SetAsFloat(sum);
  data->Post();
  return line;
}

}  // namespace

TEST_F(ViewWaferTest, EveryEntryOfTheWorkplaceListOpensItsInterfaceInATab) {
  Rights->Allowed = {First, Second};
  TWorkplaceWindow window;
  window.OpenList(kDemoList);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.ListForm());
  QWidget* list = Supports<IViewControl>(window.ListForm())->GetControl();
  TBlockTree* tree = list->findChild<TBlockTree*>();
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->BlockCount(), 11);
  // The first names an interface, the second a layer (its grid form opens, with its own bars);
  // the third, the layer designer, has a case of its own below, and so have the next three,
  // forms of the library of forms; then the bills' texts, the splitting table, the editor of
  // layer descriptions, the request's operations and the configured interface of the
  // enumerations.
  struct TEntry {
    const char* Name;
    int Rows;
  };
  const TEntry entries[] = {{kDemoInterface, 4}, {"Демо.Справочник.КБК", 5}};
  // The first by double-click, the second by Enter, as a user opens them.
  for (int i = 0; i < static_cast<int>(std::size(entries)); ++i) {
    TBlock* block = tree->Blocks(i);
    SCOPED_TRACE(block->Caption().toStdString());
    tree->setCurrentItem(block->Item());
    if (i == 0) {
      const QPoint at = tree->visualItemRect(block->Item()).center();
      // A double-click arrives after the press and release of its first click.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
      tree->setFocus();
      QTest::keyClick(tree, Qt::Key_Return);
    }
    ASSERT_EQ(window.Documents()->count(), i + 1);
    EXPECT_EQ(window.Documents()->currentIndex(), i);
    EXPECT_EQ(window.Documents()->tabText(i), block->Caption());
    EXPECT_EQ(window.DocumentName(i), entries[i].Name);
    ASSERT_TRUE(window.DocumentLayer(i));
    EXPECT_EQ(window.DocumentLayer(i)->GetData()->RecordCount(), entries[i].Rows);
    // The tab carries the grid form's bar with its save button and navigator, and a status bar.
    QToolBar* bar = window.DocumentToolBar(i);
    ASSERT_TRUE(bar);
    bool saves = false;
    for (QAction* action : bar->actions()) {
      auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
      const bool save = action->isVisible() && (action->objectName() == "SaveAction" ||
                                                (button && button->text() == "Сохранить"));
      saves = saves || save;
      // The captioned button reads as a button: drawn in a frame darker than the bar along its
      // left edge, not as a flat caption.
      if (save && button) {
        QApplication::processEvents();
        const QImage picture = button->grab().toImage();
        const int background = bar->palette().color(QPalette::Window).lightness();
        int darkest = 255;
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y)
          for (int x = 0; x < 3; ++x)
            darkest = std::min(darkest, QColor(picture.pixel(x, y)).lightness());
        EXPECT_LT(darkest, background - 40) << "the save button is drawn flat";
      }
    }
    EXPECT_TRUE(saves);
    EXPECT_TRUE(bar->findChild<TDBNavigatorEx*>());
    ASSERT_TRUE(window.DocumentStatusBar(i));
    // The tab shows its grid inside the window (not a window of its own).
    QApplication::processEvents();
    auto* grid = window.Documents()->currentWidget()->findChild<TCoolGrid*>();
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->window(), &window);
    EXPECT_GT(grid->height(), 100);
    if (i == 0) {
      auto* count = window.DocumentStatusBar(i)->findChild<QLabel*>("RecordCount");
      ASSERT_TRUE(count);
      EXPECT_TRUE(count->text().startsWith("Записей: 4")) << count->text().toStdString();
    }
  }
  // The layer's tab asks about its edits before it closes, as an interface's tab does.
  Ref<TStaticSet> codes = window.DocumentLayer(1)->GetData();
  codes->First();
  codes->Edit();
  codes->FieldByName("Наименование")->SetAsString("Изменено");
  codes->Post();
  Host->ExpectMessageBox(
      "На интерфейсе «Справочник КБК» есть несохранённые изменения. Сохранить их?", mrCancel);
  EXPECT_FALSE(window.CloseDocument(1));
  EXPECT_EQ(window.Documents()->count(), 2);
  // Opening an entry again brings its tab forward.
  tree->setCurrentItem(tree->Blocks(0)->Item());
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_EQ(window.Documents()->count(), 2);
  EXPECT_EQ(window.Documents()->currentIndex(), 0);
  // Named alone (workplace --interface), the interface is the tab the list's entry names.
  window.Documents()->setCurrentIndex(1);
  window.OpenForm(TaxViewWafer::ClassID, kDemoInterface);
  EXPECT_EQ(window.Documents()->count(), 2);
  EXPECT_EQ(window.Documents()->currentIndex(), 0);
  window.FinishWithoutSaving();
}

TEST_F(ViewWaferTest, TheLayerDesignerEntryShowsTheTunedFieldGridOfTheCurrentLayer) {
  Rights->Allowed = {First, Second};
  TWorkplaceWindow window;
  window.OpenList(kDemoList);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TBlockTree* tree =
      Supports<IViewControl>(window.ListForm())->GetControl()->findChild<TBlockTree*>();
  ASSERT_TRUE(tree);
  TBlock* designer = nullptr;
  for (int i = 0; i < tree->BlockCount(); ++i)
    if (tree->Blocks(i)->Caption() == "Дизайнер слоёв") designer = tree->Blocks(i);
  ASSERT_TRUE(designer);
  tree->setCurrentItem(designer->Item());
  const QPoint at = tree->visualItemRect(designer->Item()).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(window.Documents()->count(), 1);
  EXPECT_EQ(window.DocumentName(0), "Демо.Интерфейс.ДизайнерСлоев");
  Ref<TLayer> layers = window.DocumentLayer(0);
  ASSERT_TRUE(layers);
  Ref<TStaticSet> described = layers->GetData();
  ASSERT_FALSE(described->Eof());
  const int64_t layerId = described->FieldByName("ID")->AsInteger();
  const std::string table = described->FieldByName("ТаблицаБД")->AsString();
  // The tab shows two grids: the layers, and the fields of the current one.
  QApplication::processEvents();
  TCoolGrid* fieldGrid = nullptr;
  for (TCoolGrid* grid : window.Documents()->currentWidget()->findChildren<TCoolGrid*>())
    if (Ref<TStaticSet> data = grid->Face()->GetDataSet(); data && data->FindField("ИмяПоляБД"))
      fieldGrid = grid;
  ASSERT_TRUE(fieldGrid);
  EXPECT_TRUE(fieldGrid->isVisible());
  EXPECT_GT(fieldGrid->height(), 100);
  // Exactly the fields the database holds for that layer.
  Ref<TStaticSet> fields = fieldGrid->Face()->GetDataSet();
  std::multiset<int64_t> shown, stored;
  for (fields->First(); !fields->Eof(); fields->Next())
    shown.insert(fields->FieldByName("ID")->AsInteger());
  TSqlParams p;
  p.SetParam("layer", layerId);
  Ref<TStaticSet> rows =
      Database->OpenQuery("select ID from LayerFields where RecordIndex = @layer", p);
  for (rows->First(); !rows->Eof(); rows->Next())
    stored.insert(rows->FieldByName("ID")->AsInteger());
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(shown, stored);
  // The designer's controllers tuned its columns when it was made: the DB columns of the layer's
  // table to choose from, the handlers and inclusion types as drop-down lists, the natural key
  // as a check box.
  TGridColumns& columns = *fieldGrid->Face()->GetColumns();
  TGridColumn* dbName = columns.FindByFieldName("ИмяПоляБД");
  ASSERT_TRUE(dbName);
  EXPECT_TRUE(dbName->HasEditStyle(gesPickList));
  Ref<TStaticSet> tableColumns =
      Database->OpenQuery("select * from " + table + " where ID is null", TSqlParams());
  ASSERT_EQ(dbName->PickList().size(), static_cast<size_t>(tableColumns->FieldCount()));
  EXPECT_EQ(dbName->PickList().front().Text, tableColumns->Fields(0)->FieldName());
  TGridColumn* handler = columns.FindByFieldName("ОбработчикРазыменовок");
  ASSERT_TRUE(handler);
  handler->DropDown();
  ASSERT_EQ(handler->PickList().size(), 7u);
  EXPECT_EQ(handler->PickList()[4].Text, "Данные слоя");
  TGridColumn* inclusion = columns.FindByFieldName("ТипВключения");
  ASSERT_TRUE(inclusion);
  EXPECT_EQ(inclusion->EditStyle(), gesPickList);
  TGridColumn* key = columns.FindByFieldName("НатуральныйКлюч");
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->HasEditStyle(gesCheckBox));
  // The record's identifier is not shown; the type and role show their captions.
  TGridColumn* id = columns.FindByFieldName("ID");
  ASSERT_TRUE(id);
  EXPECT_FALSE(id->Shown());
  TGridColumn* type = columns.FindByFieldName("ТипПоля");
  TGridColumn* role = columns.FindByFieldName("РольПоля");
  ASSERT_TRUE(type && role);
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int code = fields->FieldByName("ТипПоля")->AsInteger();
    const std::string caption = Ufieldgrid::FieldTypeCaption(code);
    EXPECT_EQ(type->DisplayText(), caption.empty() ? std::to_string(code) : caption);
    EXPECT_EQ(role->DisplayText(),
              Ufieldgrid::FieldRoleCaption(fields->FieldByName("РольПоля")->AsInteger()));
  }
  // The edit buttons of the natural key and the formula open their editors through the
  // interface's connections; closed without OK, they change nothing.
  fields->First();
  const std::string first = fields->FieldByName("ИмяПоля")->AsString();
  auto cancel = [](const Ref<IInterface>& face) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
    ASSERT_TRUE(adapter && adapter->Form());
    adapter->Form()->SetModalResult(mrCancel);
  };
  Host->ExpectFormAction("\"НатуральныйКлюч\" для \"" + first + "\"", cancel);
  fieldGrid->EditButtonClick(*key);
  Host->ExpectFormAction("Редактор формул", cancel);
  fieldGrid->EditButtonClick(*columns.FindByFieldName("Формула"));
  // The buttons under the field grid open the fetch editor, the conditional-group editor, the
  // formula check and the link editor on the current layer's field rows, in a row left to right.
  int left = -1;
  for (auto [caption, form] :
       {std::pair<const char*, const char*>{"Получить данные из слоя", "Получить данные из слоя"},
        {"Условная группировка", "Редактор формул условной группировки"},
        {"Проверить формулу", nullptr},
        {"Редактор ссылок", "Редактор ссылок"}}) {
    SCOPED_TRACE(caption);
    QPushButton* shown = nullptr;
    for (QPushButton* button : window.Documents()->currentWidget()->findChildren<QPushButton*>())
      if (button->text() == QString::fromUtf8(caption)) shown = button;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    const QPoint place = shown->mapTo(window.Documents()->currentWidget(), QPoint());
    EXPECT_GT(place.x(), left);
    EXPECT_GT(place.y(), fieldGrid->mapTo(window.Documents()->currentWidget(), QPoint()).y() +
                             fieldGrid->height() - 1);
    left = place.x();
    if (form) {
      Host->ExpectFormAction(form, cancel);
      QTest::mouseClick(shown, Qt::LeftButton);
      continue;
    }
    // The check compiles the current row's formula: a good one is answered, a broken one shows
    // the compiler's error; the row stays as it is.
    const Variant formula = fields->FieldByName("Формула")->Value();
    for (auto [text, said] : {std::pair<const char*, std::string>{"1", "Формула корректна"},
                              {"Сложить(", "Ошибка в выражении для вычисления поля " + first +
                                               ": Ошибка в выражении \"Сложить(\": неожиданная "
                                               "лексема \"конец текста\" в позиции 9"}}) {
      SCOPED_TRACE(text);
      fields->Edit();
      fields->FieldByName("Формула")->SetAsString(text);
      fields->Post();
      Host->ExpectMessageBox(said, mrOK);
      QTest::mouseClick(shown, Qt::LeftButton);
      EXPECT_TRUE(Host->VerifyAllShown());
      EXPECT_EQ(window.Documents()->count(), 1);
      EXPECT_EQ(fields->FieldByName("ИмяПоля")->AsString(), first);
      EXPECT_EQ(fields->FieldByName("Формула")->AsString(), text);
    }
    fields->Edit();
    fields->FieldByName("Формула")->SetValue(formula);
    fields->Post();
  }
  EXPECT_TRUE(Host->VerifyAllShown());
  EXPECT_EQ(fields->State(), dsBrowse);
  // Equal natural-key positions stop the save of the field rows before anything is written.
  Ref<ILayer> fieldLayer = layers->GetDetail("Поля", TDetailAccess::OwnObject);
  ASSERT_EQ(fieldLayer->GetData().get(), fields.get());
  std::string names[2];
  fields->First();
  for (std::string& name : names) {
    name = fields->FieldByName("ИмяПоля")->AsString();
    fields->Edit();
    fields->FieldByName("НатуральныйКлюч")->SetAsInteger(7);
    fields->Post();
    fields->Next();
  }
  EXPECT_THROW(dynamic_cast<TLayer&>(*fieldLayer).Save(), std::exception);
  Ref<TStaticSet> sevens = Database->OpenQuery(
      "select count(*) from LayerFields where NaturalKey = 7 and RecordIndex = @layer", p);
  EXPECT_EQ(sevens->Fields(0)->AsInteger(), 0);
  dynamic_cast<TLayer&>(*fieldLayer).CancelUpdates();
  // The value controllers hang on the field layer: a new row's DB column gives its type (the
  // second column of the layer data, "LayerRef", an integer), and a type that takes no mask
  // clears it.
  ASSERT_EQ(table, "LayerData");
  fields->Append();
  fields->FieldByName("ИмяПоля")->SetAsString("Новое");
  fields->FieldByName("Маска")->SetAsString("000");
  fields->FieldByName("ИмяПоляБД")->SetAsString(tableColumns->Fields(1)->FieldName());
  EXPECT_EQ(fields->FieldByName("ТипПоля")->AsInteger(), 1);
  EXPECT_EQ(fields->FieldByName("Маска")->AsString(), "000");
  fields->FieldByName("ТипПоля")->SetAsInteger(13);
  EXPECT_TRUE(fields->FieldByName("Маска")->IsNull());
  fields->Cancel();
  window.FinishWithoutSaving();
}

// The demo's list names the handbook of layers and the enumeration editor by their program
// identifiers: a double-click opens each in a tab of the window, its grids inside it, filled.
TEST_F(ViewWaferTest, TheWorkplaceListOpensTheFormsOfTheLibraryOfForms) {
  // Loaded as the store's entry that `quillon demo` writes has it loaded.
  ASSERT_TRUE(dlopen(QUILLON_LAYERS_LIBRARY, RTLD_NOW | RTLD_GLOBAL)) << dlerror();
  TWorkplaceWindow window;
  window.OpenList(kDemoList);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.ListForm());
  TBlockTree* tree =
      Supports<IViewControl>(window.ListForm())->GetControl()->findChild<TBlockTree*>();
  ASSERT_TRUE(tree);
  struct TEntry {
    const char* Caption;
    const char* Name;
  };
  const TEntry entries[] = {{"Перечисления", "velmar.TaxEnums"},
                            {"Справочник слоёв", "velmar.TaxLayerHandBook"}};
  for (const TEntry& entry : entries) {
    SCOPED_TRACE(entry.Caption);
    TBlock* block = nullptr;
    for (int i = 0; i < tree->BlockCount(); ++i)
      if (tree->Blocks(i)->Caption() == entry.Caption) block = tree->Blocks(i);
    ASSERT_TRUE(block) << "no entry in the list";
    const int tabs = window.Documents()->count();
    tree->setCurrentItem(block->Item());
    const QPoint at = tree->visualItemRect(block->Item()).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(window.Documents()->count(), tabs + 1);
    EXPECT_EQ(window.Documents()->currentIndex(), tabs);
    EXPECT_EQ(window.Documents()->tabText(tabs), entry.Caption);
    EXPECT_EQ(window.DocumentName(tabs), entry.Name);
    // The form of the library: its caption data set read from the database, its grids shown in
    // the tab (not in a window of their own).
    Ref<IFormDataSets> sets = Supports<IFormDataSets>(window.Form());
    ASSERT_TRUE(sets);
    EXPECT_FALSE(sets->DataSet(0)->IsEmpty());
    QApplication::processEvents();
    auto* grid = window.Documents()->currentWidget()->findChild<TCoolGrid*>("cgCaption");
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->window(), &window);
    EXPECT_GT(grid->height(), 100);
  }
  // The enumeration editor shows the values of the demo's enumeration "Вид расходов".
  window.Documents()->setCurrentIndex(0);
  Ref<IFormDataSets> enums = Supports<IFormDataSets>(window.Form());
  ASSERT_TRUE(enums);
  EXPECT_TRUE(enums->DataSet(0)->Locate("NAME", Variant(std::string("Вид расходов"))));
  EXPECT_FALSE(enums->DataSet(1)->IsEmpty());
  window.FinishWithoutSaving();
}

TEST_F(ViewWaferTest, ClosingATabWithEditsAsksToSaveDiscardOrCancel) {
  Rights->Allowed = {First, Second};
  const std::string question =
      "На интерфейсе «Расходы бюджета» есть несохранённые изменения. Сохранить их?";
  struct TCase {
    int Answer;
    bool Closed;
    bool Stored;
  };
  double sum = 1000.25;
  for (const TCase& c :
       {TCase{mrCancel, false, false}, TCase{mrNo, true, false}, TCase{mrYes, true, true}}) {
    SCOPED_TRACE(c.Answer);
    TWorkplaceWindow window;
    window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Расходы бюджета");
    sum += 1;
    const std::string line = EditFirstLine(window, sum);
    const double before = StoredSum(*Manager, line);
    Host->ExpectMessageBox(question, c.Answer);
    EXPECT_EQ(window.CloseForm(), c.Closed);
    EXPECT_EQ(window.Documents()->count(), c.Closed ? 0 : 1);
    EXPECT_DOUBLE_EQ(StoredSum(*Manager, line), c.Stored ? sum : before);
    if (!c.Closed) {
      // Still pending: closing the window asks again; discarding lets it go.
      Host->ExpectMessageBox(question, mrNo);
      EXPECT_TRUE(window.close());
      EXPECT_EQ(window.Documents()->count(), 0);
      EXPECT_DOUBLE_EQ(StoredSum(*Manager, line), before);
    }
  }
}

// A form of the library of forms in a tab: the editor of enumerations asks about a changed value
// that is not applied yet, and saves or drops it through its own apply/cancel bar.
TEST_F(ViewWaferTest, ATabOfTheLibraryOfFormsAsksAboutItsPendingChanges) {
  ASSERT_TRUE(dlopen(QUILLON_LAYERS_LIBRARY, RTLD_NOW | RTLD_LOCAL)) << dlerror();
  const std::string question =
      "На интерфейсе «Перечисления» есть несохранённые изменения. Сохранить их?";
  Ref<TQueryManager> db = Uquerymanager::RegisteredQueryManager();
  ASSERT_TRUE(db);
  {
    // An entry of a workplace list naming the form's program identifier opens it the same way.
    TWorkplaceWindow window;
    window.OpenNamed("velmar.TaxEnums", "Справочник перечислений");
    ASSERT_EQ(window.Documents()->count(), 1);
    EXPECT_EQ(window.Documents()->tabText(0), "Справочник перечислений");
    EXPECT_TRUE(Supports<IFormDataSets>(window.Form()));
    window.FinishWithoutSaving();
  }
  struct TCase {
    int Answer;
    bool Closed;
    int Writes;
  };
  int n = 0;
  std::string original;
  int64_t originalID = 0;
  for (const TCase& c : {TCase{mrCancel, false, 0}, TCase{mrNo, true, 0}, TCase{mrYes, true, 1}}) {
    SCOPED_TRACE(c.Answer);
    TWorkplaceWindow window;
    window.OpenClassForm("velmar.TaxEnums");
    ASSERT_EQ(window.Documents()->count(), 1);
    EXPECT_EQ(window.Documents()->tabText(0), "Перечисления");
    Ref<IFormDataSets> sets = Supports<IFormDataSets>(window.Form());
    ASSERT_TRUE(sets);
    Ref<TStaticSet> values = sets->DataSet(1);
    ASSERT_FALSE(values->IsEmpty()) << "the values of the demo's enumeration";
    values->First();
    if (original.empty()) {
      original = values->FieldByName("NAME")->AsString();
      originalID = values->FieldByName("ID")->AsLargeInt();
    }
    values->Edit();
    const std::string name = "Изменено " + std::to_string(++n);
    values->FieldByName("NAME")->SetAsString(name);
    values->Post();
    int writes = 0;
    db->SetStatementLog([&](const std::string& sql) {
      if (sql.rfind("select", 0) != 0) ++writes;
    });
    Host->ExpectMessageBox(question, c.Answer);
    EXPECT_EQ(window.CloseForm(), c.Closed);
    db->SetStatementLog(nullptr);
    EXPECT_EQ(window.Documents()->count(), c.Closed ? 0 : 1);
    EXPECT_EQ(writes, c.Writes);
    if (!c.Closed) {
      // Cancelled: the tab keeps its change; closing the window asks again.
      EXPECT_TRUE(values->UpdatesPending());
      EXPECT_EQ(values->FieldByName("NAME")->AsString(), name);
      Host->ExpectMessageBox(question, mrNo);
      EXPECT_TRUE(window.close());
    }
  }
  // The demo's value as the other cases know it.
  TSqlParams params;
  params.SetParam("NAME", Variant(original));
  params.SetParam("ID", Variant(originalID));
  EXPECT_TRUE(db->ExecQuery("update ENUMVALUES set NAME = @NAME where ID = @ID", params));
}

TEST_F(ViewWaferTest, TheTabsSaveButtonWritesTheEditAndNothingIsAskedAfterwards) {
  Rights->Allowed = {First, Second};
  TWorkplaceWindow window;
  window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Расходы бюджета");
  const std::string line = EditFirstLine(window, 4321.05);
  auto* count = window.DocumentStatusBar(0)->findChild<QLabel*>("RecordCount");
  ASSERT_TRUE(count);
  EXPECT_TRUE(count->text().contains("несохранённые")) << count->text().toStdString();
  QAction* save = window.DocumentToolBar(0)->findChild<QAction*>("SaveAction");
  ASSERT_TRUE(save);
  save->trigger();
  EXPECT_DOUBLE_EQ(StoredSum(*Manager, line), 4321.05);
  EXPECT_FALSE(count->text().contains("несохранённые")) << count->text().toStdString();
  // Nothing pending: the tab closes without a question (the scripted host fails on any).
  EXPECT_TRUE(window.CloseForm());
}

TEST_F(ViewWaferTest, AChangeOfBudgetAsksAboutTheEditsOfEveryOpenTab) {
  Rights->Allowed = {First, Second};
  Uprojectutils::SetCurrentBudget(First, First);
  TWorkplaceWindow window;
  window.OpenList(kDemoList);
  window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Расходы бюджета");
  const std::string line = EditFirstLine(window, 777.77);
  auto* list = qobject_cast<TaxViewWafer*>(Supports<IViewControl>(window.ListForm())->GetControl());
  ASSERT_TRUE(list);
  const std::string question =
      "На интерфейсе «Расходы бюджета» есть несохранённые изменения. Сохранить их?";
  // Cancel: the budget stays, the edit stays pending.
  Host->ExpectMessageBox(question, mrCancel);
  list->SelectBudget(list->BudgetMenu()->Items(1));
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), First);
  EXPECT_TRUE(Uhostmainwindow::ModelLayer(window.Form())->UpdatesPendingAll());
  // Save: written, then the budget changes.
  Host->ExpectMessageBox(question, mrYes);
  list->SelectBudget(list->BudgetMenu()->Items(1));
  EXPECT_EQ(Uprojectutils::GetCurrentBudgetID(), Second);
  EXPECT_DOUBLE_EQ(StoredSum(*Manager, line), 777.77);
  window.FinishWithoutSaving();
}

TEST_F(ViewWaferTest, ATitleClickInTheTabSortsByTheShownTextOrNumericallyAndKeepsTheRecord) {
  Rights->Allowed = {First, Second};
  TWorkplaceWindow window;
  window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Расходы бюджета");
  window.resize(1280, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Ref<TLayer> layer = Uhostmainwindow::ModelLayer(window.Form());
  ASSERT_TRUE(layer);
  TCoolGrid* grid = nullptr;
  for (TCoolGrid* candidate :
       Supports<IViewControl>(window.Form())->GetControl()->findChildren<TCoolGrid*>())
    if (candidate->DataSet() == layer->GetData()) grid = candidate;
  ASSERT_TRUE(grid);
  auto section = [&](const std::string& title) {
    for (int i = 0; i < grid->Model().columnCount(); ++i)
      if (grid->Model().headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString() ==
          title)
        return i;
    ADD_FAILURE() << "no title " << title;
    return -1;
  };
  auto shown = [&](int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < grid->Model().rowCount(); ++row)
      texts.push_back(grid->Model().index(row, column).data().toString().toStdString());
    return texts;
  };
  // The oracle: the rows as the database holds them, ordered by an ORDER BY of what the column
  // shows; `shownColumn` names the column whose texts are compared (the line's name where the
  // sorted values are unique, the shown value itself where lines share it).
  auto ordered = [&](const char* shownColumn, const char* sortedBy, bool down) {
    std::vector<std::string> texts;
    Ref<TStaticSet> rows = Manager->GetQueryManager()->OpenQuery(
        std::string("SELECT ") + shownColumn +
        " FROM LayerData d JOIN Layers l ON l.ID = d.LayerRef "
        "LEFT JOIN LayerFields f ON f.RecordIndex = l.ID AND f.FieldName = 'Вид' "
        "LEFT JOIN EnumValues e ON e.EnumRef = f.EnumRef AND e.Val = d.INTFIELD01 "
        "WHERE l.Alias = 'Демо.Бюджет.Расходы' ORDER BY " +
        sortedBy + (down ? " DESC" : ""));
    for (rows->First(); !rows->Eof(); rows->Next()) texts.push_back(rows->Fields(0)->AsString());
    return texts;
  };
  Ref<TStaticSet> data = layer->GetData();
  data->First();
  data->Next();
  grid->SyncWithCursor();
  const std::string current = data->FieldByName("Наименование")->AsString();
  const int name = section("Наименование");
  struct TCase {
    const char* Title;
    const char* SortedBy;  // what the column shows: the reference's code, the money value, the
                           // name of the enumeration's value (stored 1 "Текущие", 2 "Капитальные")
    bool Down;
    bool Shared;  // lines share the shown value: the column's own texts are compared
  };
  for (const TCase& c :
       {TCase{"КБК", "d.STRFIELD01", false, false}, TCase{"КБК", "d.STRFIELD01", true, false},
        TCase{"Сумма 2025", "d.FLOATFIELD00", false, false},
        TCase{"Сумма 2025", "d.FLOATFIELD00", true, false}, TCase{"Вид", "e.Name", false, true},
        TCase{"Вид", "e.Name", true, true}}) {
    SCOPED_TRACE(std::string(c.Title) + (c.Down ? " down" : " up"));
    // Clicked as a user clicks: on the title's middle.
    QHeaderView* titles = grid->horizontalHeader();
    const int at = section(c.Title);
    grid->scrollTo(grid->Model().index(0, at));
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(titles->sectionViewportPosition(at) + titles->sectionSize(at) / 2,
                             titles->height() / 2));
    if (c.Shared)
      EXPECT_EQ(shown(at), ordered("e.Name", c.SortedBy, c.Down));
    else
      EXPECT_EQ(shown(name), ordered("d.STRFIELD00", c.SortedBy, c.Down));
    EXPECT_EQ(data->FieldByName("Наименование")->AsString(), current);
    EXPECT_EQ(grid->Model().index(grid->currentIndex().row(), name).data().toString().toStdString(),
              current);
  }
  window.FinishWithoutSaving();
}

// A tab whose interface cannot be made (a kept tab whose interface was removed since) says why,
// once, and goes with it: no empty tab stays, the others stay as they are.
TEST_F(ViewWaferTest, ATabWhoseInterfaceCannotBeMadeSaysWhyAndGoes) {
  Rights->Allowed = {First, Second};
  TWorkplaceWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Расходы бюджета");
  Host->ExpectShowMessage(
      "Ошибка инициализации интерфейса: Интерфейс с именем Нет не зарегистрирован");
  window.OpenNamed("Нет", "Пропавший");
  ASSERT_EQ(window.Documents()->count(), 1);
  EXPECT_EQ(window.Documents()->tabText(0), "Расходы бюджета");
  EXPECT_EQ(window.DocumentName(0), kDemoInterface);
  window.FinishWithoutSaving();
}

TEST_F(ViewWaferTest, TheWindowKeepsItsSizeAndTabsInTheUsersSettings) {
  Rights->Allowed = {First, Second};
  {
    TWorkplaceWindow window;
    window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Расходы бюджета");
    window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Справочник КБК");
    window.resize(1111, 666);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.close());
  }
  TWorkplaceWindow window;
  window.RestoreLayout();
  EXPECT_TRUE(window.SizeKept());
  EXPECT_EQ(window.size(), QSize(1111, 666));
  ASSERT_EQ(window.Documents()->count(), 2);
  EXPECT_EQ(window.Documents()->tabText(0), "Расходы бюджета");
  EXPECT_EQ(window.Documents()->tabText(1), "Справочник КБК");
  EXPECT_EQ(window.DocumentName(1), kDemoInterface);
  window.FinishWithoutSaving();
}

namespace {

//! The kopecks of a money text as the grid shows it ("510 700,00", "-1 234,5").
int64_t KopecksOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '-' || c == ',') digits += c;
  const size_t comma = digits.find(',');
  std::string whole = digits.substr(0, comma), part;
  if (comma != std::string::npos) part = digits.substr(comma + 1);
  part = (part + "00").substr(0, 2);
  const bool negative = !whole.empty() && whole[0] == '-';
  if (negative) whole.erase(0, 1);
  const int64_t kopecks = std::stoll(whole.empty() ? "0" : whole) * 100 + std::stoll(part);
  return negative ? -kopecks : kopecks;
}

}  // namespace

// The budget lines' sums are money their metadata totals: the tab's grid carries one totals row
// under them, captioned, each total the column's stored lines summed to the kopeck by the
// database. A sum typed into a cell moves its total at once; saved, the total is the database's
// sum again; a line added adds its sum, deleted takes it out. The sums read as numbers (right), the
// kinds' names as text (left).
TEST_F(ViewWaferTest, TheTotalsRowUnderTheSumsIsTheSumOfTheLinesToTheKopeck) {
  Rights->Allowed = {First, Second};
  TWorkplaceWindow window;
  window.OpenForm(TaxViewWafer::ClassID, kDemoInterface, "Расходы бюджета");
  window.resize(1280, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Ref<TLayer> layer = Uhostmainwindow::ModelLayer(window.Form());
  ASSERT_TRUE(layer);
  TCoolGrid* grid = nullptr;
  for (TCoolGrid* candidate :
       Supports<IViewControl>(window.Form())->GetControl()->findChildren<TCoolGrid*>())
    if (candidate->DataSet() == layer->GetData()) grid = candidate;
  ASSERT_TRUE(grid);
  // The oracle: the stored lines' sums, exact decimals summed by the database.
  auto stored = [&](const char* column) {
    Ref<TStaticSet> rows = Manager->GetQueryManager()->OpenQuery(
        std::string("SELECT CAST(SUM(CAST(d.") + column +
        " AS NUMERIC(18, 2))) * 100 AS BIGINT) FROM LayerData d JOIN Layers l ON l.ID = "
        "d.LayerRef WHERE l.Alias = 'Демо.Бюджет.Расходы'");
    return rows->Fields(0)->AsLargeInt();
  };
  struct TSum {
    const char* Field;
    const char* Stored;
  };
  const TSum sums[] = {
      {"Сумма2025", "FLOATFIELD00"}, {"Сумма2026", "FLOATFIELD01"}, {"Сумма2027", "FLOATFIELD02"}};
  auto total = [&](const char* field) {
    TGridColumn* column = grid->Columns()->FindByFieldName(field);
    EXPECT_TRUE(column);
    EXPECT_EQ(column ? column->FixedRows().size() : 0u, 1u) << field;
    return column && !column->FixedRows().empty() ? KopecksOf(column->FixedRows()[0].Text)
                                                  : INT64_MIN;
  };
  for (const TSum& sum : sums) EXPECT_EQ(total(sum.Field), stored(sum.Stored)) << sum.Field;
  EXPECT_EQ(grid->BottomLines(), 1);
  EXPECT_EQ(grid->BottomCaption(0), "Итого");
  ASSERT_TRUE(grid->BottomStrip());
  EXPECT_TRUE(grid->BottomStrip()->isVisible());
  // The total fits its column: the column is at least as wide as the bold total.
  TGridColumn* column2025 = grid->Columns()->FindByFieldName("Сумма2025");
  int section = -1;
  for (int i = 0; i < grid->Model().columnCount(); ++i)
    if (grid->ColumnAt(i) == column2025) section = i;
  ASSERT_GE(section, 0);
  QFont bold = grid->font();
  bold.setBold(true);
  EXPECT_GE(grid->columnWidth(section), QFontMetrics(bold).horizontalAdvance(QString::fromStdString(
                                            column2025->FixedRows()[0].Text)));
  // Sums right, the kind's names left.
  auto alignment = [&](const char* title) {
    for (int i = 0; i < grid->Model().columnCount(); ++i)
      if (grid->Model().headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString() ==
          title)
        return grid->Model().index(0, i).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
               Qt::AlignHorizontal_Mask;
    ADD_FAILURE() << "no title " << title;
    return Qt::Alignment();
  };
  EXPECT_EQ(alignment("Сумма 2025"), Qt::AlignRight);
  EXPECT_EQ(alignment("Вид"), Qt::AlignLeft);
  // A sum typed into the first line's cell, as a user types it.
  Ref<TStaticSet> data = layer->GetData();
  data->First();
  const int64_t before = total("Сумма2025");
  const int64_t old = std::llround(data->FieldByName("Сумма2025")->AsFloat() * 100);
  const QModelIndex cell = grid->Model().index(0, section);
  grid->setCurrentIndex(cell);
  grid->setFocus();
  grid->edit(cell);
  // The cell's editor: a line edit in the grid's viewport.
  QLineEdit* editor = nullptr;
  for (QLineEdit* edit : grid->viewport()->findChildren<QLineEdit*>())
    if (edit->isVisible()) editor = edit;
  ASSERT_TRUE(editor) << "no cell editor";
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "1234,56");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(std::llround(data->FieldByName("Сумма2025")->AsFloat() * 100), 123456);
  EXPECT_EQ(total("Сумма2025"), before - old + 123456);
  // Saved: the database sums the same.
  QAction* save = window.DocumentToolBar(0)->findChild<QAction*>("SaveAction");
  ASSERT_TRUE(save);
  save->trigger();
  for (const TSum& sum : sums) EXPECT_EQ(total(sum.Field), stored(sum.Stored)) << sum.Field;
  // A line added (left unsaved) adds its sum; deleted, it takes it out again.
  const int64_t saved = total("Сумма2025");
  data->Append();
  data->FieldByName("Наименование")->SetAsString("Новая строка");
  data->FieldByName("Сумма2025")->SetAsFloat(0.07);
  data->Post();
  EXPECT_EQ(total("Сумма2025"), saved + 7);
  const int count = data->RecordCount();
  data->Delete();
  EXPECT_EQ(data->RecordCount(), count - 1);
  EXPECT_EQ(total("Сумма2025"), saved);
  window.FinishWithoutSaving();
}

// The parameter panel shows below the workplace list when a form works on it: the list keeps room
// for every entry whether the panel came before the window showed (a form opened from the command
// line), after (a form opened from the list), or before the list itself.
TEST_F(ViewWaferTest, TheWorkplaceListKeepsItsEntriesInViewWhenTheParameterPanelShows) {
  Rights->Allowed = {First, Second};
  enum TOrder { kPanelAfterShowing, kPanelBeforeShowing, kPanelBeforeTheList };
  for (TOrder order : {kPanelAfterShowing, kPanelBeforeShowing, kPanelBeforeTheList}) {
    SCOPED_TRACE(order);
    TWorkplaceWindow window;
    auto show = [&] {
      window.resize(1000, 700);
      window.show();
      return QTest::qWaitForWindowExposed(&window);
    };
    if (order == kPanelBeforeTheList) window.PanelObject();
    window.OpenList(kDemoList);
    if (order == kPanelBeforeShowing) window.PanelObject();
    ASSERT_TRUE(show());
    if (order == kPanelAfterShowing) window.PanelObject();
    QApplication::processEvents();
    TBlockTree* tree =
        Supports<IViewControl>(window.ListForm())->GetControl()->findChild<TBlockTree*>();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->BlockCount(), 11);
    for (int i = 0; i < tree->BlockCount(); ++i)
      EXPECT_LE(tree->visualItemRect(tree->Blocks(i)->Item()).bottom(),
                tree->viewport()->height())
          << Ucontrolclasses::ToUtf8(tree->Blocks(i)->Caption()) << " out of view";
    QWidget* panel = window.ParamsPanel()->Inspector();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->height(), tree->height());
    window.FinishWithoutSaving();
  }
}

namespace {

//! The rows of the data grid of the current tab's form (-1: no grid over an open data set).
int FormGridRows(TWorkplaceWindow& window) {
  Ref<IViewControl> view = Supports<IViewControl>(window.Form());
  QWidget* control = view ? view->GetControl() : nullptr;
  if (control)
    for (TCoolGrid* grid : control->findChildren<TCoolGrid*>())
      if (grid->DataSet() && grid->DataSet()->Active()) return grid->DataSet()->RecordCount();
  return -1;
}

}  // namespace

// The list's entry "Слой таблицей" names a form of the library of forms with its input (the
// layer typed into the panel). Kept when the window closes, the tab opens again with that
// input: the form shows the layer's rows, as it did when the entry opened it.
TEST_F(ViewWaferTest, AKeptTabOfAFormWithInputsOpensAgainWithItsLayer) {
  ASSERT_TRUE(dlopen(QUILLON_LAYERS_LIBRARY, RTLD_NOW | RTLD_GLOBAL)) << dlerror();
  // The form reaches the layers manager's automation face through the window's project.
  static const bool offered = [this] {
    Ulayersman::RegisterComServer();
    Ref<IProjectItem> item =
        Supports<IProjectItem>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan));
    Variant result;
    Ucomerr::OleCheck(item->Set_Project(Ref<IInterface>(Project)));
    Ucomerr::OleCheck(item->ExecAction(paInit, Variant(0), result));
    Project->SetService(ILayersMan::IID, Ref<IInterface>(item));
    return true;
  }();
  (void)offered;
  Rights->Allowed = {First, Second};
  Ref<ILayer> stored = Manager->CreateLayer(Variant(std::string(kBudgetAlias)));
  dynamic_cast<TLayer&>(*stored).Open();
  const int rows = dynamic_cast<TLayer&>(*stored).GetData()->RecordCount();
  ASSERT_GT(rows, 0);
  constexpr const char* kEntry = "velmar.TaxLayersLinear $Layer=Демо.Бюджет.Расходы";
  {
    TWorkplaceWindow window;
    window.Project()->SetHostProject(Ref<IInterface>(Project));
    window.OpenList(kDemoList);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TBlockTree* tree =
        Supports<IViewControl>(window.ListForm())->GetControl()->findChild<TBlockTree*>();
    ASSERT_TRUE(tree);
    TBlock* entry = nullptr;
    for (int i = 0; i < tree->BlockCount(); ++i)
      if (tree->Blocks(i)->Caption() == "Слой таблицей") entry = tree->Blocks(i);
    ASSERT_TRUE(entry);
    tree->setCurrentItem(entry->Item());
    const QPoint at = tree->visualItemRect(entry->Item()).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(window.Documents()->count(), 1);
    EXPECT_EQ(window.Documents()->tabText(0), "Слой таблицей");
    EXPECT_EQ(window.DocumentName(0), kEntry);
    EXPECT_EQ(FormGridRows(window), rows);
    EXPECT_TRUE(window.close());
  }
  TWorkplaceWindow window;
  window.Project()->SetHostProject(Ref<IInterface>(Project));
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.RestoreTabs();
  ASSERT_EQ(window.Documents()->count(), 1);
  EXPECT_EQ(window.Documents()->tabText(0), "Слой таблицей");
  EXPECT_EQ(window.DocumentName(0), kEntry);
  EXPECT_EQ(FormGridRows(window), rows);
  EXPECT_EQ(window.ParamsPanel()->FindParam("$Layer")->GetValueText(), "Расходы бюджета");
  window.FinishWithoutSaving();
}

namespace {

//! The IDs of the field rows a layer description has in the database.
std::multiset<int64_t> StoredFieldIDs(TQueryManager& database, int64_t layerId) {
  TSqlParams p;
  p.SetParam("layer", layerId);
  Ref<TStaticSet> rows =
      database.OpenQuery("select ID from LayerFields where RecordIndex = @layer", p);
  std::multiset<int64_t> ids;
  for (rows->First(); !rows->Eof(); rows->Next()) ids.insert(rows->FieldByName("ID")->AsInteger());
  return ids;
}

//! The IDs of the rows a data set holds (its cursor ends after the last).
std::multiset<int64_t> ShownIDs(TStaticSet& data) {
  std::multiset<int64_t> ids;
  for (data.First(); !data.Eof(); data.Next()) ids.insert(data.FieldByName("ID")->AsInteger());
  return ids;
}

}  // namespace

// The designer's field grid follows the cursor of the layer descriptions: moved to the budget
// layer, it shows that layer's fields, tuned as the first ones were (its table's columns to
// choose from, the master field by its name), and the value controllers work on them; moved back,
// the first layer's fields again.
TEST_F(ViewWaferTest, TheLayerDesignersFieldGridFollowsTheDescriptionsCursor) {
  Rights->Allowed = {First, Second};
  TWorkplaceWindow window;
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.OpenNamed("Демо.Интерфейс.ДизайнерСлоев", "Дизайнер слоёв");
  ASSERT_EQ(window.Documents()->count(), 1);
  Ref<TLayer> layers = window.DocumentLayer(0);
  ASSERT_TRUE(layers);
  Ref<TStaticSet> described = layers->GetData();
  QApplication::processEvents();
  TCoolGrid* fieldGrid = nullptr;
  for (TCoolGrid* grid : window.Documents()->currentWidget()->findChildren<TCoolGrid*>())
    if (Ref<TStaticSet> data = grid->Face()->GetDataSet(); data && data->FindField("ИмяПоляБД"))
      fieldGrid = grid;
  ASSERT_TRUE(fieldGrid);
  const int64_t firstId = described->FieldByName("ID")->AsInteger();
  Ref<TStaticSet> firstFields = fieldGrid->Face()->GetDataSet();
  ASSERT_EQ(ShownIDs(*firstFields), StoredFieldIDs(*Database, firstId));
  // To the budget layer.
  ASSERT_TRUE(described->Locate("АлиасСлоя", Variant(std::string(kBudgetAlias))));
  const int64_t budgetId = described->FieldByName("ID")->AsInteger();
  ASSERT_NE(budgetId, firstId);
  Ref<TStaticSet> fields = fieldGrid->Face()->GetDataSet();
  ASSERT_TRUE(fields);
  EXPECT_EQ(ShownIDs(*fields), StoredFieldIDs(*Database, budgetId));
  TGridColumns& columns = *fieldGrid->Face()->GetColumns();
  TGridColumn* dbName = columns.FindByFieldName("ИмяПоляБД");
  ASSERT_TRUE(dbName);
  const std::string table = described->FieldByName("ТаблицаБД")->AsString();
  Ref<TStaticSet> tableColumns =
      Database->OpenQuery("select * from " + table + " where ID is null", TSqlParams());
  EXPECT_EQ(dbName->PickList().size(), static_cast<size_t>(tableColumns->FieldCount()));
  // "КодКБК" depends on "КБК": the master field shows its name, not its number.
  TGridColumn* master = columns.FindByFieldName("ГлавноеПолеИД");
  ASSERT_TRUE(master);
  ASSERT_TRUE(fields->Locate("ИмяПоля", Variant(std::string("КодКБК"))));
  ASSERT_FALSE(fields->FieldByName("ГлавноеПолеИД")->IsNull());
  EXPECT_EQ(master->DisplayText(), "КБК");
  // A new row's DB column gives its type on these fields too.
  fields->Append();
  fields->FieldByName("ИмяПоля")->SetAsString("Новое");
  fields->FieldByName("ИмяПоляБД")->SetAsString(tableColumns->Fields(1)->FieldName());
  EXPECT_EQ(fields->FieldByName("ТипПоля")->AsInteger(), 1);
  fields->Cancel();
  // Back to the first layer: its fields, as they were.
  ASSERT_TRUE(described->Locate("ID", Variant(firstId)));
  EXPECT_EQ(fieldGrid->Face()->GetDataSet().get(), firstFields.get());
  EXPECT_EQ(ShownIDs(*fieldGrid->Face()->GetDataSet()), StoredFieldIDs(*Database, firstId));
  // The key Down in the descriptions' grid moves to the next layer, and its fields show.
  TCoolGrid* layerGrid = nullptr;
  for (TCoolGrid* grid : window.Documents()->currentWidget()->findChildren<TCoolGrid*>())
    if (grid->Face()->GetDataSet() == described) layerGrid = grid;
  ASSERT_TRUE(layerGrid);
  layerGrid->setFocus();
  layerGrid->SyncWithCursor();
  QTest::keyClick(layerGrid, Qt::Key_Down);
  const int64_t nextId = described->FieldByName("ID")->AsInteger();
  ASSERT_NE(nextId, firstId);
  EXPECT_EQ(ShownIDs(*fieldGrid->Face()->GetDataSet()), StoredFieldIDs(*Database, nextId));
  window.FinishWithoutSaving();
}
