/*
 * Checks the project that answers for the host's services by interface, then the services
 * themselves: configurator, generators, rights, progress, keys and system settings. No database is
 * needed, since the generator takes its values from a function and the rights are read from a
 * settings registry in memory. Environment variables and the workplace mode belong to the whole
 * process, so the tests that set them reset them before they end.
 */
#include "platform/host/HostServices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/Exceptions.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostSystem.h"
#include "platform/host/KeyState.h"
#include "platform/host/SettingsRegistry.h"

namespace {

//! Stands for the query managers' interface, which lives with them.
class IFakeQueryManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6BBA10AF-F419-4920-A77B-B4E054093E43}");
  virtual int RowsAffected() = 0;
};
class TFakeQueryManager : public TInterfacedObject, public IFakeQueryManager {
 public:
  int RowsAffected() override { return 3; }
};

template <class I>
bool Offers(const Ref<THostProject>& project) {
  return static_cast<bool>(Supports<I>(Ref<IInterface>(project)));
}

TEST(HostProjectTest, AnswersEveryServiceAndNothingForAWithheldOne) {
  auto registry = MakeRef<TSettingsRegistry>();
  auto project = THostProject::CreateStandard(Ref<IRegistry>(registry), "tester");
  EXPECT_TRUE(Offers<IRegistry>(project));
  EXPECT_TRUE(Offers<IRegistryExchange>(project));
  EXPECT_TRUE(Offers<IABLScriptExecutor>(project));
  EXPECT_TRUE(Offers<IRightInfo>(project));
  EXPECT_TRUE(Offers<IHostUser>(project));
  EXPECT_TRUE(Offers<IGEN>(project));
  EXPECT_TRUE(Offers<IGenIDObject>(project));
  EXPECT_TRUE(Offers<IHostProgress>(project));
  EXPECT_TRUE(Offers<IDBServ>(project));
  EXPECT_TRUE(Offers<IAlertService>(project));
  EXPECT_TRUE(Offers<IUnkConfigurator>(project));
  EXPECT_FALSE(Offers<IVariables>(project));
  // The project hands out the very registry object it was created with, not a copy.
  EXPECT_TRUE(Supports<IRegistry>(Ref<IInterface>(project)).get() ==
              static_cast<IRegistry*>(registry.get()));

  EXPECT_FALSE(Offers<IFakeQueryManager>(project));
  project->SetQueryManager(Ref<IInterface>(MakeRef<TFakeQueryManager>()));
  auto qm = Supports<IFakeQueryManager>(Ref<IInterface>(project));
  ASSERT_TRUE(qm) << "the query manager set by the program is answered by its identifier";
  EXPECT_EQ(qm->RowsAffected(), 3);

  project->Withhold<IGEN>();
  project->Withhold<IABLScriptExecutor>();
  EXPECT_FALSE(Offers<IGEN>(project));
  EXPECT_FALSE(Offers<IABLScriptExecutor>(project));
  EXPECT_TRUE(Offers<IGenIDObject>(project)) << "withholding one interface keeps the others";
  EXPECT_EQ(Supports<IDBServ>(Ref<IInterface>(project))->GetServerKind(), 0);
}

TEST(ConfiguratorTest, TheTemplatesFolderIsTheIniValueElseTheInstalledOneBesideTheProgram) {
  const std::string ini = Utesting::ScratchPath("configurator.ini").string();
  setenv("QUILLON_INI", ini.c_str(), 1);
  // The configurator is made before the ini file is written, and the file is rewritten between the
  // two calls, so GetTemplatesPath has to read it anew each time.
  TConfigurator configurator;
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // next call reads it.
  std::ofstream(ini) << "[Layers]\nWorkplace=1\n";
  EXPECT_EQ(configurator.GetTemplatesPath(),
            TInitializationLibraries::ProgramDir() + "/law-text/templates");
  std::ofstream(ini) << "[Layers]\nШаблоны=/srv/шаблоны\n";
  EXPECT_EQ(configurator.GetTemplatesPath(), "/srv/шаблоны");
  unsetenv("QUILLON_INI");
}

TEST(GeneratorTest, ValuesArrayEndsWithTheLastValueAndNamesAreChecked) {
  std::vector<std::string> asked;
  // Plays the database: notes the name asked for and answers count values from 100 up, so a count
  // of 3 gives 100, 101 and 102.
  auto gen = MakeRef<TGenerator>([&](const std::string& name, int count) {
    asked.push_back(name);
    std::vector<int64_t> v;
    for (int i = 0; i < count; ++i) v.push_back(100 + i);
    return v;
  });
  Variant values;
  gen->GetNextValues("G_Shared", 3, values);
  ASSERT_TRUE(values.IsArray());
  EXPECT_EQ(values.ArrayLowBound(), 0);
  EXPECT_EQ(values[values.ArrayHighBound()], Variant(102LL));
  EXPECT_EQ(gen->GetIDValue("G_LAYERS", 1), 100);

  // Empty, followed by other text, starting with a digit, quoted, or in Cyrillic letters: each of
  // these names must be refused.
  for (const char* bad : {"", "G;drop table x", "1G", "\"G\"", "Г_Кириллица"})
    EXPECT_THROW(gen->GetNextValues(bad, 1, values), EIllegalArgumentException) << bad;
  EXPECT_THROW(gen->GetNextValues("G_Shared", 0, values), EIllegalArgumentException);
  // The two are the G_Shared and G_LAYERS requests above; neither the bad names nor the count of 0
  // reached the function.
  EXPECT_EQ(asked.size(), 2u) << "refused names never reach the database";

  // A source that returns fewer values than asked for must raise rather than give a made-up ID.
  auto short_ = MakeRef<TGenerator>([](const std::string&, int) { return std::vector<int64_t>{}; });
  EXPECT_THROW(short_->GetIDValue("G", 1), EBaseException);

  auto memory = TGenerator::InMemory();
  // The answer is the last value of the block taken: a count of 2 takes 1 and 2 and answers 2, so
  // the next count of 1 answers 3.
  EXPECT_EQ(memory->GetIDValue("g_shared", 2), 2);
  EXPECT_EQ(memory->GetIDValue("G_SHARED", 1), 3) << "one counter per name, ignoring case";
  EXPECT_EQ(memory->GetIDValue("G_Other", 1), 1);
}

TEST(RightInfoTest, AnswersFromTheGrantsInTheSettings) {
  auto registry = MakeRef<TSettingsRegistry>();
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(registry), "ivanov");
  rights->AddUser("ivanov", 5, "Иванов И.И.", {10, 20});
  rights->AddUser("petrov", 6, "", {});
  // The arguments are login or group, then right kind, object kind and object, where -1 covers
  // every object of the kind.
  rights->AddGrant("ivanov", 0, 4, 13000000, 7);   // budget 7 only
  rights->AddGrant("", 20, 7, 14000000, -1);       // group 20: data of every layer
  rights->AddGrant("petrov", 0, 4, 13000000, -1);  // every budget
  rights->AddGrant("", 99, 6, 14000000, -1);       // a group ivanov is not in

  // A null user means the current one, ivanov; others are given by login, ignoring case, or by ID,
  // as 6 for petrov. Object 0 asks for the right on every object of the kind, so the grant on
  // budget 7 does not satisfy it, while a grant with -1 does. The last case fails because no grant
  // joins right 4 with object kind 14000000.
  struct Case {
    Variant user;
    int kind;
    int64_t object;
    int objectKind;
    bool expected;
  } cases[] = {
      {Variant::Null(), 4, 0, 13000000, false},  // not every budget
      {Variant::Null(), 4, 7, 13000000, true},   {Variant::Null(), 4, 8, 13000000, false},
      {Variant::Null(), 7, 123, 14000000, true},  // through the group
      {Variant::Null(), 7, 0, 14000000, true},   {Variant::Null(), 6, 123, 14000000, false},
      {Variant("PETROV"), 4, 0, 13000000, true}, {Variant(6), 4, 8, 13000000, true},
      {Variant(6), 7, 1, 14000000, false},       {Variant("nobody"), 4, 7, 13000000, false},
      {Variant::Null(), 4, 7, 14000000, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto& c = cases[i];
    EXPECT_EQ(rights->CheckRight(c.kind, c.user, c.object, c.objectKind, 0), c.expected)
        << "case " << i;
  }
  EXPECT_EQ(rights->GetCurrentUserID(), 5);
  EXPECT_EQ(rights->GetCurrentUserLogin(), "ivanov");
  EXPECT_EQ(rights->GetUserGroups(), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(rights->GetUserDisplayName(), "Иванов И.И.");

  // A login absent from the settings gets -1, no groups, and the login itself as display name.
  auto stranger = MakeRef<TRightInfo>(Ref<IRegistry>(registry), "stranger");
  EXPECT_EQ(stranger->GetCurrentUserID(), -1);
  EXPECT_TRUE(stranger->GetUserGroups().empty());
  EXPECT_EQ(stranger->GetUserDisplayName(), "stranger");
}

// The user's ID is asked at every new record of a layer: it is answered from the settings as they
// are at each call, whether the ID changed, the user was removed or the settings were read anew.
TEST(RightInfoTest, TheUsersIDFollowsTheSettings) {
  auto registry = MakeRef<TSettingsRegistry>();
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(registry), "ivanov");
  EXPECT_EQ(rights->GetCurrentUserID(), -1);
  rights->AddUser("ivanov", 5, "", {});
  EXPECT_EQ(rights->GetCurrentUserID(), 5);
  rights->AddUser("ivanov", 9, "", {});
  EXPECT_EQ(rights->GetCurrentUserID(), 9);
  // Saved while the ID is 9, so loading it after the user's contents are dropped must bring 9
  // back.
  const std::string settings = registry->ToXml();
  registry->GetRootNode()->GetNode("Хост\\Права\\Пользователи\\ivanov")->DropContents();
  EXPECT_EQ(rights->GetCurrentUserID(), -1);
  registry->LoadXml(settings, "settings");
  EXPECT_EQ(rights->GetCurrentUserID(), 9);
  // Both objects read one registry, so a user added through the first is seen by the second.
  auto other = MakeRef<TRightInfo>(Ref<IRegistry>(registry), "petrov");
  rights->AddUser("petrov", 6, "", {});
  EXPECT_EQ(other->GetCurrentUserID(), 6);
  EXPECT_EQ(rights->GetCurrentUserID(), 9);
}

TEST(ProgressTest, RecordsCallsAndAnswersTheScriptedCancel) {
  auto progress = MakeRef<TRecordingProgress>();
  progress->Start("Загрузка");
  progress->SetCaption("Слой 1");
  progress->SetPosition(500, 1000);
  EXPECT_FALSE(progress->CancelRequested());
  // CancelRequested answers what SetCancel set, and asking it leaves no entry in Calls.
  progress->SetCancel(true);
  EXPECT_TRUE(progress->CancelRequested());
  EXPECT_TRUE(progress->Active());
  progress->Finish();
  EXPECT_FALSE(progress->Active());
  EXPECT_EQ(progress->Calls(), (std::vector<std::string>{"Start: Загрузка", "Caption: Слой 1",
                                                         "Position: 500/1000", "Finish"}));
}

TEST(ProgressTest, TheConsoleShowsTextCaptionEveryTenthAndTheEnd) {
  std::ostringstream out;
  auto progress = MakeRef<TConsoleProgress>(out);
  progress->Start("Загрузка");
  progress->SetCaption("Слой 1");
  // These 1001 steps print ten marks: a tenth shows once, when it is first reached, and position 0
  // shows none.
  for (int i = 0; i <= 1000; ++i) progress->SetPosition(i, 1000);
  progress->SetPosition(5, 0);  // no total: nothing to show
  progress->Finish();
  progress->Finish();  // a second end adds nothing
  progress->Start("Сохранение");
  // Going straight to the end prints 100% alone, without the tenths that were skipped.
  progress->SetPosition(3, 3);
  progress->Finish();
  EXPECT_EQ(out.str(),
            "Загрузка… Слой 1 10% 20% 30% 40% 50% 60% 70% 80% 90% 100% готово\n"
            "Сохранение… 100% готово\n");
  EXPECT_FALSE(progress->CancelRequested());
}

TEST(KeyStateTest, HeadlessHoldsNoKeyUntilATestPressesOne) {
  EXPECT_FALSE(Ukeystate::IsShiftDown());
  EXPECT_FALSE(Ukeystate::IsControlKeyDown());
  auto keys = MakeRef<THeadlessKeyState>();
  TKeyStateScope scope{Ref<IKeyState>(keys)};
  keys->PressKey(vkLControl);
  EXPECT_TRUE(Ukeystate::IsControlKeyDown()) << "the left Control is a Control";
  EXPECT_FALSE(Ukeystate::IsShiftDown());
  keys->PressKey(vkShift);
  EXPECT_TRUE(Ukeystate::IsShiftDown());
  // Releasing the general Control key also lets go of the left one pressed above.
  keys->ReleaseKey(vkControl);
  EXPECT_FALSE(keys->IsKeyDown(vkLControl));
  keys->ReleaseAll();
  EXPECT_FALSE(Ukeystate::IsShiftDown());
}

TEST(HostSystemTest, LogonNameAndWorkplaceMode) {
  EXPECT_FALSE(Uhostsystem::GetLogonUserName().empty());
  EXPECT_FALSE(Uhostsystem::IsWorkplaceMode());
  const char* plain[] = {"quillon", "script"};
  const char* flagged[] = {"quillon", "--workplace", "script"};
  auto iniOn = TIniFile::FromText("[Layers]\nWorkplace=yes\n");
  auto iniOff = TIniFile::FromText("[Layers]\nWorkplace=0\n");
  // The argument count includes the program's name, and neither an ini value of 0 nor a null ini
  // turns the mode on.
  EXPECT_FALSE(Uhostsystem::InitWorkplaceMode(2, plain, iniOff.get()));
  EXPECT_FALSE(Uhostsystem::InitWorkplaceMode(2, plain, nullptr));
  // The --workplace flag wins over Workplace=0 in the ini file.
  EXPECT_TRUE(Uhostsystem::InitWorkplaceMode(3, flagged, iniOff.get()));
  EXPECT_TRUE(Uhostsystem::IsWorkplaceMode());
  EXPECT_TRUE(Uhostsystem::InitWorkplaceMode(2, plain, iniOn.get()));
  // The mode outlives the test, so it is put back to off for the tests that follow.
  Uhostsystem::SetWorkplaceMode(false);
}

TEST(HostSystemTest, SettingsLiveBesideALocalDatabase) {
  // Names the settings file expected when the database gives no local path: when it is on a server
  // or its name is empty.
  setenv("QUILLON_SETTINGS", "/tmp/default-settings.xml", 1);
  // The extension is replaced in the file name only: budget.fdb gives budget.settings.xml, a name
  // without an extension gets the ending appended, and the dot in the folder db.v2 stays.
  struct Case {
    const char* database;
    const char* settings;
  } cases[] = {{"/var/db/budget.fdb", "/var/db/budget.settings.xml"},
               {"data/budget", "data/budget.settings.xml"},
               {"/var/db.v2/budget.fdb", "/var/db.v2/budget.settings.xml"},
               {"server:/var/db/budget.fdb", "/tmp/default-settings.xml"},
               {"server/3050:budget", "/tmp/default-settings.xml"},
               {"", "/tmp/default-settings.xml"}};
  for (auto& c : cases)
    EXPECT_EQ(Uhostsystem::SettingsFileNameFor(c.database), c.settings) << c.database;
  unsetenv("QUILLON_SETTINGS");
  setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  EXPECT_EQ(Uhostsystem::DefaultSettingsFileName(), "/home/u/.cfg/quillon/settings.xml");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
