/*
 * Runs the project utility functions against an in-memory host. The fixture registers a fake
 * layers manager in the object factory; the utilities find it there, take the project from it and
 * ask the project for interfaces such as the registry, the identifier generator or the script
 * executor. Tests steer the outcome by offering or withholding those interfaces, then check
 * returned values, registry entries, published properties or the calls kept by recording fakes.
 * System type, workplace mode, key state and the global objects belong to the process and not to a
 * test, so they are set before and reset after each one.
 */
#include "layer-model/ProjectUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "layer-model/AblScriptIterator.h"
#include "layer-model/LayersManagerLink.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/HostSystem.h"
#include "platform/host/KeyState.h"
#include "platform/host/SettingsRegistry.h"

namespace {

using namespace Uprojectutils;

//! Stands for the layers manager: a project, a query manager and the budgets it was told of.
class TFakeLayersManager : public TInterfacedObject, public ILayersManagerLink {
 public:
  Ref<IInterface> GetProject() override { return project; }
  Ref<IInterface> GetQueryManagerObject() override { return queryManager; }
  void SetCurrentBudget(int budgetID) override { budgets.push_back(budgetID); }

  Ref<IInterface> project;
  // Null until a test sets it. In workplace mode GenerateIdentifier gets its rows through this
  // object, so a TRowsLoader is put here.
  Ref<IInterface> queryManager;
  std::vector<int> budgets;
};

//! A script executor that records what it is asked.
class TRecordingExecutor : public TInterfacedObject,
                           public IABLScriptExecutor,
                           public IABLScriptExecutor2 {
 public:
  void SetArguments(const Variant&) override {}
  Variant GetArguments() override { return {}; }
  // The bar marks where the folder ends and the name begins, which a backslash could not show:
  // "Open Бюджет\Макросы|Макрос".
  void Open(const std::string& folder, const std::string& name) override {
    calls.push_back("Open " + folder + "|" + name);
  }
  void SetScriptName(const std::string&) override {}
  void SetScriptNode(const Variant&) override {}
  void LoadScriptText(const std::string&) override {}
  // The call is recorded before the error is thrown, so a failing run still appears in `calls`.
  void Run(int runMode) override {
    calls.push_back("Run " + std::to_string(runMode));
    if (!runError.empty()) throw EBaseException(runError);
  }
  Variant GetResult() override { return {}; }
  void Reset() override {}
  // Keeps only the latest request and does not touch `calls`, which therefore describes the Open
  // and Run route alone.
  Variant RunScript(const Variant& path, Variant& arguments, int runMode) override {
    lastPath = path.AsString();
    lastArguments = arguments;
    lastMode = runMode;
    return {};
  }

  std::vector<std::string> calls;
  // Empty lets Run succeed; any other text becomes the message of the exception it throws.
  std::string runError;
  std::string lastPath;
  Variant lastArguments;
  // -1 differs from both modes the tests expect, so a RunScript that was never reached cannot pass
  // for a run.
  int lastMode = -1;
};

//! An executor without the second interface.
class TFirstOnlyExecutor : public TInterfacedObject, public IABLScriptExecutor {
 public:
  // Empty bodies are enough here: the test that offers this class looks only at the error raised
  // for the absent IABLScriptExecutor2.
  void SetArguments(const Variant&) override {}
  Variant GetArguments() override { return {}; }
  void Open(const std::string&, const std::string&) override {}
  void SetScriptName(const std::string&) override {}
  void SetScriptNode(const Variant&) override {}
  void LoadScriptText(const std::string&) override {}
  void Run(int) override {}
  Variant GetResult() override { return {}; }
  void Reset() override {}
};

//! A controller that keeps the parameters it was performed with.
class TRecordingController : public TInterfacedObject, public IController {
 public:
  // Each call adds one element, so the size of `performed` is the number of calls and the
  // parameters can be examined afterwards.
  void Perform(const Ref<IParamValues>& params) override { performed.push_back(params); }
  std::vector<Ref<IParamValues>> performed;
};

//! A loader that answers every select with `rows` rows of one integer column "Gen".
class TRowsLoader : public TInterfacedObject, public IDataSetLoader {
 public:
  explicit TRowsLoader(int rows) : rows_(rows) {}
  // Ignores the query text and its parameters. The values count up from 100, so one row gives 100
  // and two rows give 100 and 101; with zero rows the set is open but empty.
  void LoadDataSet(TStaticSet& dataSet, const std::string&,
                   const std::map<std::string, Variant>&) override {
    dataSet.CreateField("Gen", ftInteger);
    dataSet.OpenEmpty();
    for (int i = 0; i < rows_; ++i) {
      dataSet.Append();
      dataSet.FieldByName("Gen")->SetAsInteger(100 + i);
      dataSet.Post();
    }
  }

 private:
  int rows_;
};

// A new fixture object is built for each test, so registry, project and manager start afresh. Only
// the process-wide state needs the explicit work in SetUp and TearDown.
class ProjectUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_->project = Ref<IInterface>(project_);
    // The utilities look the manager up by this class name. Without the registration
    // GetHostApplication finds no project, and whatever depends on the project has nothing to work
    // with.
    Uglobalvars::ObjectFactory()->RegisterSingleton(kLayersManagerClassName,
                                                    Ref<IInterface>(manager_));
    Uhostsystem::SetWorkplaceMode(false);
    // Replaces the keyboard with one that has no key held until a test presses it, so ExecABL and
    // IsControlKeyDown do not depend on the machine running the tests.
    keys_ = MakeRef<THeadlessKeyState>();
    Ukeystate::SetKeyState(Ref<IKeyState>(keys_));
  }
  // These settings outlive the fixture. A system type or workplace mode left behind would change
  // the root name or the starting value that the next test counts on.
  void TearDown() override {
    Uglobalvars::FreeGlobalVars();
    Uhostsystem::SetWorkplaceMode(false);
    Ukeystate::SetKeyState(nullptr);
    SetSystemType(0);
  }

  //! The user's settings node.
  Ref<IRegistryNode> UserNode() { return registry_->GetRootNode()->GetNode(GetUserRegistryPath()); }

  // Must stay declared before `project_`: members are initialised in declaration order, and the
  // project is created with this registry.
  Ref<TSettingsRegistry> registry_ = MakeRef<TSettingsRegistry>();
  Ref<THostProject> project_ = THostProject::CreateStandard(Ref<IRegistry>(registry_), "tester");
  Ref<TFakeLayersManager> manager_ = MakeRef<TFakeLayersManager>();
  Ref<THeadlessKeyState> keys_;
};

// ---- System type and process identity -------------------------------------------------------

TEST_F(ProjectUtilsTest, SystemTypeKeepsItsValueAndNamesIt) {
  // Holds only because TearDown puts the type back to 0 after every test.
  EXPECT_EQ(GetSystemType(), 0);
  SetSystemType(3);
  EXPECT_EQ(GetSystemType(), 3);
  EXPECT_EQ(SystemTypeName(1), "Бюджет");
  EXPECT_EQ(SystemTypeName(2), "УРМ");
  EXPECT_EQ(SystemTypeName(3), "СерверУРМ");
  // A type without a name gives empty text instead of an error.
  EXPECT_EQ(SystemTypeName(0), "");
}

TEST_F(ProjectUtilsTest, WorkplaceModeChoosesTheRootNameNotTheSystemType) {
  // Type 2 is the one named "УРМ", yet the root stays "Бюджет" until the workplace mode itself is
  // switched on.
  SetSystemType(2);
  EXPECT_FALSE(IsWorkplaceProcess());
  EXPECT_EQ(GetSystemRootName(), "Бюджет");
  Uhostsystem::SetWorkplaceMode(true);
  EXPECT_TRUE(IsWorkplaceProcess());
  EXPECT_TRUE(IsWorkplaceExecutable());
  EXPECT_EQ(GetSystemRootName(), "УРМ");
  // The user's path begins with the root name, so switching the workplace mode also moves the
  // place where user settings are looked up.
  EXPECT_EQ(GetUserRegistryPath(), "УРМ\\Пользователи\\" + GetLogonUserName());
}

TEST_F(ProjectUtilsTest, TheWorkplaceServerIsTheConfiguredTypeNotThePropertyText) {
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  SetSystemType(stBudget);
  EXPECT_EQ(properties->Get("ТипСистемы"), "Бюджет") << "the configured type is published";
  // Whatever text the property is given, the configured type decides.
  for (const char* text : {"СерверУРМ", "серверурм", "УРМ", ""}) {
    // Overwrites the published text behind the back of SetSystemType. Publishing goes one way,
    // from type to property, so even the exact server name leaves the answer at false.
    properties->Set("ТипСистемы", text);
    EXPECT_FALSE(IsWorkplaceServer()) << text;
  }
  SetSystemType(stWorkplaceServer);
  EXPECT_TRUE(IsWorkplaceServer());
  // Setting the type again replaces the text the loop left in the property.
  EXPECT_EQ(properties->Get("ТипСистемы"), "СерверУРМ");
  properties->Set("ТипСистемы", "Бюджет");
  EXPECT_TRUE(IsWorkplaceServer());
  SetSystemType(stWorkplace);
  EXPECT_FALSE(IsWorkplaceServer());
}

TEST_F(ProjectUtilsTest, RootMacroExpandsOnlyItsFirstOccurrence) {
  struct Case {
    const char* text;
    const char* expanded;
  };
  // The macro is found in any letter case and at any position, not just at the start. In the first
  // case the leading %root% becomes "Бюджет" and the second one stays as written.
  for (const Case& c : std::vector<Case>{{"%root%\\А\\%root%", "Бюджет\\А\\%root%"},
                                         {"%ROOT%\\Объекты", "Бюджет\\Объекты"},
                                         {"Пре%Root%", "ПреБюджет"},
                                         {"без макроса", "без макроса"},
                                         {"", ""}}) {
    EXPECT_EQ(ExpandRootMacro(c.text), c.expanded) << c.text;
  }
}

// ---- Host project and services --------------------------------------------------------------

TEST_F(ProjectUtilsTest, HostApplicationIsTheManagersProject) {
  EXPECT_TRUE(GetHostApplication() == Ref<IInterface>(project_));
  EXPECT_TRUE(GetHostProgress());
  // From here on the project no longer answers for this interface, although the project itself is
  // still found.
  project_->Withhold<IHostProgress>();
  EXPECT_FALSE(GetHostProgress());
  // Two separate ways to have no project are checked: a manager that holds none, and then no
  // registered manager at all.
  manager_->project = nullptr;
  EXPECT_FALSE(GetHostApplication());
  Uglobalvars::ObjectFactory()->UnregisterClass(kLayersManagerClassName);
  EXPECT_FALSE(GetHostApplication()) << "no layers manager means no project, not a fault";
}

TEST_F(ProjectUtilsTest, GenerateIdentifierOutsideTheWorkplaceAsksTheHostGenerator) {
  // The generator of a newly created project starts at 1, so these numbers depend on the fixture
  // building a new project for each test.
  EXPECT_EQ(GenerateIdentifier(), 1);
  EXPECT_EQ(GenerateIdentifier(), 2);
  project_->Withhold<IGEN>();
  try {
    GenerateIdentifier();
    FAIL() << "a project without IGEN must be refused";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "uProjectUtils.GenerateIdentifier: ошибка получения значения генератора "
                 "G_Shared. Не могу получить интерфейс IGEN");
  }
}

TEST_F(ProjectUtilsTest, GenerateIdentifierWrapsEveryWorkplaceFailure) {
  // Workplace mode takes the number from a query result instead of IGEN, and that result must have
  // exactly one row.
  Uhostsystem::SetWorkplaceMode(true);
  const std::string prefix =
      "uProjectUtils.GenerateIdentifier: ошибка получения значения генератора G_Shared. ";
  struct Case {
    const char* name;
    Ref<IInterface> loader;
    std::string message;
  };
  // The inner error text follows the outer prefix, so the function name appears twice in the
  // message. An absent query manager ends in the same RecordCount error as an empty result.
  std::vector<Case> cases = {
      {"two rows", Ref<IInterface>(MakeRef<TRowsLoader>(2)),
       prefix + "uProjectUtils.GenerateIdentifier: RecordCount <> 1"},
      {"no rows", Ref<IInterface>(MakeRef<TRowsLoader>(0)),
       prefix + "uProjectUtils.GenerateIdentifier: RecordCount <> 1"},
      {"no query manager", nullptr, prefix + "uProjectUtils.GenerateIdentifier: RecordCount <> 1"},
  };
  for (const Case& c : cases) {
    manager_->queryManager = c.loader;
    try {
      GenerateIdentifier();
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EBaseException& e) {
      // Only the beginning is compared; the message may carry further text after it.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.name;
    }
  }
  manager_->queryManager = Ref<IInterface>(MakeRef<TRowsLoader>(1));
  // The single row holds 100, the first value TRowsLoader produces.
  EXPECT_EQ(GenerateIdentifier(), 100);
}

TEST_F(ProjectUtilsTest, ExecABLPassesALeadingZeroAndTheArguments) {
  auto executor = MakeRef<TRecordingExecutor>();
  project_->Offer<IABLScriptExecutor>(Ref<IABLScriptExecutor>(executor));

  // An argument that is not an array still yields an array, holding just the leading 0. The folder
  // macro is expanded and the name is joined to it with a backslash.
  ExecABL("%root%\\Скрипты", "Имя", Variant(), false);
  EXPECT_EQ(executor->lastPath, "Бюджет\\Скрипты\\Имя");
  ASSERT_TRUE(executor->lastArguments.IsArray());
  EXPECT_EQ(executor->lastArguments.ArrayLowBound(), 0);
  EXPECT_EQ(executor->lastArguments.ArrayCount(), 1);
  EXPECT_EQ(executor->lastArguments[0].AsInteger(), 0);
  EXPECT_EQ(executor->lastMode, 0x1000);

  // The caller's elements move up by one behind the leading 0: [а, 2] arrives as [0, а, 2].
  ExecABL("П", "С", Variant::ArrayOf({Variant("а"), Variant(2)}), false);
  ASSERT_EQ(executor->lastArguments.ArrayCount(), 3);
  EXPECT_EQ(executor->lastArguments[0].AsInteger(), 0);
  EXPECT_EQ(executor->lastArguments[1].AsString(), "а");
  EXPECT_EQ(executor->lastArguments[2].AsInteger(), 2);

  // The source array starts at index 1, so copying has to go by its own low bound. "x" must still
  // land at index 1 of a zero-based result of two elements.
  ExecABL("П", "С", Variant::ArrayOf({Variant("x")}, 1), false);
  ASSERT_EQ(executor->lastArguments.ArrayCount(), 2) << "an array with another low bound";
  EXPECT_EQ(executor->lastArguments[1].AsString(), "x");
}

TEST_F(ProjectUtilsTest, ExecABLRunsInDebugModeWhenAskedOrWithShiftAndCtrlHeld) {
  auto executor = MakeRef<TRecordingExecutor>();
  project_->Offer<IABLScriptExecutor>(Ref<IABLScriptExecutor>(executor));
  struct Case {
    bool debug;
    bool shift;
    bool ctrl;
    int mode;
  };
  // Either the flag or both keys together give 0x1300; Shift alone or Ctrl alone leaves 0x1000.
  for (const Case& c : std::vector<Case>{{false, false, false, 0x1000},
                                         {true, false, false, 0x1300},
                                         {false, true, true, 0x1300},
                                         {false, true, false, 0x1000},
                                         {false, false, true, 0x1000}}) {
    // The key state is shared by all cases, so keys pressed for the previous one must be released
    // first.
    keys_->ReleaseAll();
    if (c.shift) keys_->PressKey(vkShift);
    if (c.ctrl) keys_->PressKey(vkControl);
    ExecABL("П", "С", Variant(), c.debug);
    EXPECT_EQ(executor->lastMode, c.mode) << c.debug << c.shift << c.ctrl;
  }
}

TEST_F(ProjectUtilsTest, ExecABLNamesTheMissingExecutorInterface) {
  project_->Withhold<IABLScriptExecutor>();
  EXPECT_THROW(
      {
        try {
          ExecABL("П", "С", Variant(), false);
        } catch (const EBaseException& e) {
          EXPECT_STREQ(e.what(),
                       "uProjectUtils.ExecABL: Не могу получить интерфейс IABLScriptExecutor");
          // Rethrown so that EXPECT_THROW sees it: the inner handler checks the text, the outer
          // macro checks that an error was raised at all.
          throw;
        }
      },
      EBaseException);
  // This executor satisfies the first lookup, so the error must now name the second interface.
  project_->Offer<IABLScriptExecutor>(Ref<IABLScriptExecutor>(MakeRef<TFirstOnlyExecutor>()));
  try {
    ExecABL("П", "С", Variant(), false);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "uProjectUtils.ExecABL: Не могу получить интерфейс IABLScriptExecutor2");
  }
}

TEST_F(ProjectUtilsTest, EnsureABLMacroElementCreatesAScriptEntryOnce) {
  auto initializer = MakeRef<TRecordingController>();
  Ref<IRegistryEntry> entry;
  EnsureABLMacroElement("%root%\\Макросы", "Новый", Ref<IController>(initializer), entry);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetKind(), rekScript);
  // The node is literally called "%root%" here. EditABLMacros, in contrast, expands the macro
  // before it uses the folder.
  auto node = registry_->GetRootNode()->GetNode("%root%\\Макросы");
  EXPECT_TRUE(node->HasValue("Новый")) << "the folder path is used without expansion";
  ASSERT_EQ(initializer->performed.size(), 1u);
  // The initializer receives the new entry itself under "АБЛЭлемент", so it can fill the script
  // before anyone opens it.
  auto given =
      Supports<IRegistryEntry>(initializer->performed[0]->Get_Value("АБЛЭлемент").AsInterface());
  ASSERT_TRUE(given);
  EXPECT_EQ(given->GetName(), "Новый");

  EnsureABLMacroElement("%root%\\Макросы", "Новый", Ref<IController>(initializer), entry);
  EXPECT_TRUE(entry);
  EXPECT_EQ(initializer->performed.size(), 1u) << "an existing entry is not initialised again";

  project_->Withhold<IRegistry>();
  try {
    // `entry` still refers to the entry found above, so the check in the handler proves that it is
    // cleared even when the call throws.
    EnsureABLMacroElement("П", "С", nullptr, entry);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "uProjectUtils.EditABLMacros: Не могу получить интерфейс IRegistry");
    EXPECT_FALSE(entry);
  }
}

TEST_F(ProjectUtilsTest, EditABLMacrosOpensTheScriptForEditing) {
  auto executor = MakeRef<TRecordingExecutor>();
  project_->Offer<IABLScriptExecutor>(Ref<IABLScriptExecutor>(executor));
  EditABLMacros("%root%\\Макросы", "Макрос", nullptr, true);
  // Open has to come before Run, and it gets the folder with its macro already expanded.
  EXPECT_EQ(executor->calls, (std::vector<std::string>{"Open Бюджет\\Макросы|Макрос", "Run 1"}));
  EXPECT_EQ(registry_->GetRootNode()->GetNode("Бюджет\\Макросы")->GetValue("Макрос")->GetKind(),
            rekScript);

  executor->runError = "нет такого";
  try {
    // With the last argument false no entry is created for a missing macro. The text thrown by Run
    // ends up in square brackets behind the full path.
    EditABLMacros("%root%\\Макросы", "Другой", nullptr, false);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не найден указанный макрос: \"Бюджет\\Макросы\\Другой\": [нет такого]");
  }
  EXPECT_FALSE(registry_->GetRootNode()->GetNode("Бюджет\\Макросы")->HasValue("Другой"));
}

TEST_F(ProjectUtilsTest, EditABLMacrosWithABlankNameAsksNothing) {
  // With the executor gone, any attempt to use it would throw. The blank name passes because it is
  // turned away before that lookup, while a real name runs into the error.
  project_->Withhold<IABLScriptExecutor>();
  EXPECT_NO_THROW(EditABLMacros("П", "   ", nullptr, true));
  try {
    EditABLMacros("П", "Имя", nullptr, true);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "uProjectUtils.EditABLMacros: Не могу получить интерфейс IABLScriptExecutor");
  }
}

TEST_F(ProjectUtilsTest, ScriptIteratorYieldsOnlyScriptEntries) {
  auto node = registry_->GetRootNode()->GetNode("Бюджет\\Скрипты");
  node->GetValue("Число")->SetInteger(1);
  node->GetValue("Первый")->SetKind(rekScript);
  node->GetValue("Текст")->SetText("т");
  node->GetValue("Второй")->SetKind(rekScript);

  auto it = MakeRef<TAblScriptIterator>("%root%\\Скрипты");
  std::vector<std::string> names;
  // HasNext is what moves the iterator, and Next only returns the current entry. An extra HasNext
  // inside the loop would skip a script.
  while (it->HasNext()) {
    names.push_back(Supports<IStringValue>(it->Next())->GetValue());
    EXPECT_EQ(Supports<IStringValue>(it->Next())->GetValue(), names.back()) << "Next does not move";
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Первый", "Второй"}));
  EXPECT_FALSE(it->HasNext());
  EXPECT_THROW(it->Remove(), ENotImplemented);

  // A missing folder and a missing registry both give an iterator with nothing in it, not an
  // error.
  EXPECT_FALSE(MakeRef<TAblScriptIterator>("%root%\\Нет")->HasNext());
  project_->Withhold<IRegistry>();
  EXPECT_FALSE(MakeRef<TAblScriptIterator>("%root%\\Скрипты")->HasNext());
}

TEST_F(ProjectUtilsTest, ContextMacrosTable) {
  Uglobalvars::ContextualProperties()->SetProperty("Имя", "Значение");
  struct Case {
    const char* text;
    const char* expanded;
    bool seen;
  };
  // The result tells whether a "<" was met, not whether anything was replaced: "а<б" gives true
  // and stays unchanged. Unknown names keep their brackets, and an unclosed "<Имя" is left alone
  // after the closed one before it was expanded.
  for (const Case& c : std::vector<Case>{{"без скобок", "без скобок", false},
                                         {"а<б", "а<б", true},
                                         {"x<Неизвестно>y", "x<Неизвестно>y", true},
                                         {"[<Имя>]", "[Значение]", true},
                                         {"<Имя><Имя", "Значение<Имя", true}}) {
    std::string text = c.text;
    EXPECT_EQ(ExpandContextMacros(text, nullptr), c.seen) << c.text;
    EXPECT_EQ(text, c.expanded) << c.text;
  }
}

// ---- User settings --------------------------------------------------------------------------

TEST_F(ProjectUtilsTest, AbsentUserSettingsGiveTheirDefaults) {
  // Starts as true so that the false below can only come from GetLogLevel writing it.
  bool show = true;
  EXPECT_EQ(GetLogLevel(show), 0);
  EXPECT_FALSE(show);
  EXPECT_EQ(GetCurrentBudgetID(), -1);
  EXPECT_EQ(GetUserContextText(), "");
  EXPECT_FALSE(IsDBCompatibilityMode());
  EXPECT_FALSE(AreLockHintsEnabled());
  EXPECT_FALSE(GetUserBoolSetting("Флаг", "Раздел"));
}

TEST_F(ProjectUtilsTest, UserSettingsAreReadFromTheUsersNode) {
  auto node = UserNode();
  node->GetValue("УровеньЛога")->SetInteger(3);
  node->GetValue("УровеньЛогаПоказатьПараметры")->SetBoolean(true);
  node->GetValue("ТекущийБюджет")->SetInteger(42);
  node->GetValue("РежимСовместимостиБД")->SetBoolean(true);
  node->GetValue("ПодсказкиБлокировок")->SetBoolean(true);
  node->GetNode("Раздел")->GetValue("Флаг")->SetBoolean(true);
  bool show = false;
  EXPECT_EQ(GetLogLevel(show), 3);
  EXPECT_TRUE(show);
  EXPECT_EQ(GetCurrentBudgetID(), 42);
  EXPECT_TRUE(IsDBCompatibilityMode());
  EXPECT_TRUE(AreLockHintsEnabled());
  EXPECT_TRUE(GetUserBoolSetting("Флаг", "Раздел"));
  EXPECT_FALSE(GetUserBoolSetting("Флаг", "")) << "the sub-path is part of the address";

  Ref<IRegistryEntry> entry;
  GetUserSettingNode("Флаг", "Раздел", entry);
  EXPECT_TRUE(entry);
  // `entry` is still set from the previous lookup, so a setting that is not found has to clear it.
  GetUserSettingNode("Нет", "", entry);
  EXPECT_FALSE(entry);
}

TEST_F(ProjectUtilsTest, ContextTextAndCurrentBudgetAreStored) {
  SaveUserContextText("Контекст1");
  EXPECT_EQ(GetUserContextText(), "Контекст1");
  EXPECT_EQ(UserNode()->GetValue("Контекст")->GetKind(), rekText);

  // The first number goes to the user's node, to a property and to the layers manager; the second
  // is only expected in its own property.
  SetCurrentBudget(7, 700);
  EXPECT_EQ(GetCurrentBudgetID(), 7);
  EXPECT_EQ(UserNode()->GetValue("ТекущийБюджет")->GetKind(), rekInteger);
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджет"), "7");
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджетВнешнийИД"), "700");
  EXPECT_EQ(manager_->budgets, std::vector<int>{7});
}

TEST_F(ProjectUtilsTest, WithoutASettingsRegistryNothingIsReadOrSaved) {
  // Written directly to the registry object, which stays alive. The -1 below therefore shows that
  // settings are reached through the project's interface and not by another way.
  UserNode()->GetValue("ТекущийБюджет")->SetInteger(5);
  project_->Withhold<IRegistry>();
  EXPECT_EQ(GetCurrentBudgetID(), -1);
  EXPECT_NO_THROW(SaveUserContextText("т"));
  // Without a registry the properties are still updated, while the stored budget keeps its old
  // value 5.
  SetCurrentBudget(9, 90);
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджет"), "9");
  EXPECT_EQ(UserNode()->GetValue("ТекущийБюджет")->GetInteger(), 5);
  EXPECT_FALSE(UserNode()->HasValue("Контекст"));
  Variant value;
  ReadRegistryValue("Бюджет\\Пользователи", "ТекущийБюджет", value);
  EXPECT_TRUE(value.IsNull());
}

TEST_F(ProjectUtilsTest, ReadRegistryValueByKind) {
  auto node = registry_->GetRootNode()->GetNode("Раздел");
  node->GetValue("Целое")->SetInteger(12);
  node->GetValue("Вещественное")->SetReal(1.5);
  node->GetValue("Текст")->SetText("т");
  auto text8 = node->GetValue("Текст8");
  text8->SetText("т8");
  // The kind is set after the text, so the entry ends up as rekText8 whatever kind SetText gives
  // it.
  text8->SetKind(rekText8);
  node->GetValue("Логическое")->SetBoolean(true);
  node->GetValue("Скрипт")->SetKind(rekScript);

  struct Case {
    const char* name;
    Variant expected;
  };
  for (const Case& c : std::vector<Case>{{"Целое", Variant(12)},
                                         {"Вещественное", Variant(1.5)},
                                         {"Текст", Variant("т")},
                                         {"Текст8", Variant("т8")},
                                         {"Логическое", Variant(true)},
                                         {"Скрипт", Variant::Null()},
                                         {"Нет", Variant::Null()}}) {
    // Filled beforehand so that a call which leaves the output untouched is noticed, above all in
    // the two cases that expect Null.
    Variant value = Variant("прежнее");
    // The path is in lower case while the node was created as "Раздел": lookup ignores letter
    // case, for Cyrillic too.
    ReadRegistryValue("раздел", c.name, value);
    if (c.expected.IsNull())
      EXPECT_TRUE(value.IsNull()) << c.name;
    else
      EXPECT_TRUE(value == c.expected) << c.name << ": " << VarToStr(value);
  }
}

TEST_F(ProjectUtilsTest, ReadRegistryValueExpandsTheFirstMacroOnly) {
  registry_->GetRootNode()->GetNode("Бюджет\\Общее")->GetValue("А")->SetInteger(1);
  UserNode()->GetValue("Б")->SetInteger(2);
  registry_->GetRootNode()->GetNode("Бюджет\\Настройки")->GetValue("В")->SetInteger(3);
  // A node whose real name is the macro text. "%ПРОЕКТ%\%ОПЦИИ%" must become "Бюджет\%ОПЦИИ%" and
  // find the 4 here; expanding the second macro as well would miss it.
  registry_->GetRootNode()->GetNode("Бюджет\\%ОПЦИИ%")->GetValue("Г")->SetInteger(4);
  struct Case {
    const char* path;
    const char* name;
    // Zero is free to mean Null because none of the stored values is 0.
    int expected;  // 0: Null
  };
  for (const Case& c : std::vector<Case>{{"%проект%\\Общее", "А", 1},
                                         {"%ОПЦИИ%", "Б", 2},
                                         {"%НАСТРОЙКИ%", "В", 3},
                                         {"%ПРОЕКТ%\\%ОПЦИИ%", "Г", 4},
                                         {"", "А", 0}}) {
    Variant value;
    ReadRegistryValue(c.path, c.name, value);
    if (c.expected == 0)
      EXPECT_TRUE(value.IsNull()) << c.path;
    else
      EXPECT_EQ(VarToStr(value), std::to_string(c.expected)) << c.path;
  }
}

// ---- Files, server, keys --------------------------------------------------------------------

TEST_F(ProjectUtilsTest, IniFileOfTheHost) {
  const std::string path = testing::TempDir() + "project_utils_test.ini";
  {
    // The stream lives in its own block so that the text is flushed and the file closed before it
    // is opened as an ini file.
    std::ofstream out(path);
    out << "[Layers]\nSenderSaveXML=1\n";
  }
  // This environment variable decides which file OpenExeIniFile reads, and it is consulted on each
  // call, as the second path below shows.
  setenv("QUILLON_INI", path.c_str(), 1);
  auto ini = OpenExeIniFile();
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->ReadString("Layers", "SenderSaveXML", ""), "1");
  setenv("QUILLON_INI", (path + ".missing").c_str(), 1);
  ini = OpenExeIniFile();
  ASSERT_TRUE(ini) << "a missing file gives an ini object without a file";
  EXPECT_FALSE(ini->SectionExists("Layers"));
  // The environment belongs to the whole process, so the variable is removed to keep later tests
  // from seeing this path.
  unsetenv("QUILLON_INI");
  std::remove(path.c_str());
}

TEST_F(ProjectUtilsTest, OracleLikeServerAndControlKey) {
  EXPECT_TRUE(IsOracleLikeServer(Ref<IInterface>(MakeRef<TDBServ>(1))));
  EXPECT_FALSE(IsOracleLikeServer(Ref<IInterface>(MakeRef<TDBServ>(0))));
  // An object that is no database server, and a null reference, count as not Oracle-like instead
  // of raising an error.
  EXPECT_FALSE(IsOracleLikeServer(Ref<IInterface>(MakeRef<TRecordingController>())));
  EXPECT_FALSE(IsOracleLikeServer(nullptr));

  EXPECT_FALSE(IsControlKeyDown());
  keys_->PressKey(vkControl);
  EXPECT_TRUE(IsControlKeyDown());
}

}  // namespace
