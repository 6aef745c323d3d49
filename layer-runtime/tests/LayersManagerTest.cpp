/*
 * Checks how the layers manager is started, bound to a project, refreshed and destroyed.
 * GetLayersManager starts it on the first call: it settles the system type, runs the registration
 * list, binds the project, then reads settings and properties, and the results are observed
 * through process-wide registries and property maps. Since that state outlives a single test, the
 * fixture saves or resets it in SetUp and TearDown. Input such as settings nodes, layers and
 * replaced procedures has to be in place before the manager starts. The later tests ask a settings
 * layer directly for its properties, without starting a manager.
 */
#include "layer-runtime/manager/LayersManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerContextualPropertiesSource.h"
#include "layer-runtime/manager/RegistrationList.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "layer-runtime/tests/QueryManagerFixture.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/events/Logging.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/QueryManager.h"

namespace {

using namespace Uprojectutils;

//! An opened data set of text fields holding `rows`.
Ref<TStaticSet> Rows(const std::vector<std::string>& fields,
                     const std::vector<std::vector<std::string>>& rows) {
  // The fields must be created before Open, and each record needs its own Append and Post pair.
  // Every field is text, so numbers in the tests are passed as strings.
  auto set = MakeRef<TStaticSet>();
  for (const std::string& f : fields) set->CreateField(f, ftString, 200);
  set->Open();
  for (const auto& row : rows) {
    set->Append();
    // Values go by position: row[i] lands in the field named fields[i]. A shorter row leaves its
    // remaining fields unassigned, and a row must not be longer than `fields`.
    for (size_t i = 0; i < row.size(); ++i) set->Fields(static_cast<int>(i))->SetAsString(row[i]);
    set->Post();
  }
  return set;
}

//! The names registered in the root registry, in registration order.
std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  Ref<ISet> set = Uglobalvars::ObjectFactory()->GetSupportedClassNames();
  // The list holds what the manager registers for itself as well, so a caller that compares it
  // with the start-up list has to filter those names out first.
  for (Ref<IIterator> it = set->Iterator(); it->HasNext();)
    names.push_back(Supports<IStringValue>(it->Next())->GetValue());
  return names;
}

//! Writes a settings file and points the host's ini file name at it.
class TIniFileScope {
 public:
  // Has to be declared before the manager starts, or start-up would look for its switches
  // elsewhere. The file is written before the variable names it, and the last argument of setenv
  // makes it replace a value already present.
  explicit TIniFileScope(const std::string& text)
      : path_(testing::TempDir() + "layers_manager_test.ini") {
    Write(text);
    setenv("QUILLON_INI", path_.c_str(), 1);
  }
  // Runs at the end of the test body, before TearDown destroys the manager, so the file is already
  // gone during that destruction. The variable ends up unset, whatever it held before.
  ~TIniFileScope() {
    unsetenv("QUILLON_INI");
    std::remove(path_.c_str());
  }
  void Write(const std::string& text) {
    // Truncating makes each call replace the whole file, so a switch left out of the new text is
    // gone. The stream closes on return, so the text is on disk before the manager can read it
    // again.
    std::ofstream out(path_, std::ios::trunc);
    out << text;
  }

 private:
  std::string path_;
};

class LayersManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Type 0 stands for "not decided yet": start-up then picks 1 or 2 from the workplace mode,
    // while another value is kept as it is.
    SetSystemType(0);
    Uhostsystem::SetWorkplaceMode(false);
    // Copies, not references: tests overwrite procedures inside the global list itself, and
    // TearDown needs the original ones to put back.
    savedList_ = Ulayersmanager::RegistrationProcedures();
    savedLayersFactory_ = Ulayersmanager::LayersFactoryRegistration();
    layers_ = MakeRef<TDataSetSystemLayerSource>();
    Ulayersmanager::SetSystemLayerSource(Ref<ISystemLayerSource>(layers_));
    // Whatever the scripted host reports through this callback becomes a test failure without
    // ending the test body. Messages a test does expect are announced with ExpectShowMessage.
    modal_ = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    Umodalhost::SetModalHost(Ref<IModalHost>(modal_));
  }
  void TearDown() override {
    // Goes first, while the layer source, the modal host and the registration list of the test are
    // still installed.
    DestroyManager();
    Ulayersmanager::RegistrationProcedures() = savedList_;
    Ulayersmanager::LayersFactoryRegistration() = savedLayersFactory_;
    Ulayersmanager::ComponentCustomizationCreator() = nullptr;
    SetSystemEntityManager(nullptr);
    // Destroying a manager already frees these, but DestroyManager does nothing in a test that
    // started none, so the variables are freed here for that case too.
    Uglobalvars::FreeGlobalVars();
    Ulayersmanager::SetSystemLayerSource(nullptr);
    Umodalhost::SetModalHost(nullptr);
    Uhostsystem::SetWorkplaceMode(false);
    Ulogitf::SetLayerLogLevel(0);
    Ulogitf::SetLayerLogShowParams(false);
    SetSystemType(0);
  }

  //! The registered manager, or nil.
  static TLayersManager* RegisteredManager() {
    // Only looks the manager up. GetLayersManager() would start a new one when none is registered,
    // which would spoil the checks that it is gone. The result is a plain pointer without a
    // reference, valid only as long as the manager lives.
    Ref<TLayersManagerHandle> handle =
        Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>("TLayersManager");
    return handle ? handle->Manager() : nullptr;
  }
  //! Frees the registered manager the way its last holder does.
  static void DestroyManager() {
    if (TLayersManager* manager = RegisteredManager()) {
      // A release at count 0 frees nothing, so the count is first raised: 0 to 1, then back to 0,
      // and that last step destroys the manager. If a test still holds a reference of its own, the
      // manager survives this call.
      manager->AddRef();
      manager->Release();
    }
  }
  //! A project with every host service and a recording query manager.
  //! The settings node of the projects' user "tester" (the manager reads the user's settings
  //! there).
  static std::string TesterPath() { return GetSystemRootName() + "\\Пользователи\\tester"; }
  Ref<THostProject> NewProject() {
    // All projects of a test share registry_, so settings written there before start-up are seen
    // by each of them. The login has to match the last part of TesterPath, or the manager would
    // read another user's node.
    Ref<THostProject> project = THostProject::CreateStandard(Ref<IRegistry>(registry_), "tester");
    // Binding a project that lacks a query manager raises an exception, so a test that needs a
    // normal start-up must have this set.
    project->SetQueryManager(QueryManagerFixture::NewRecordingProjectQueryManager());
    return project;
  }
  //! Replaces every procedure of the start-up list by one that registers its own name.
  void RecordRegistrations() {
    for (TRegistrationEntry& entry : Ulayersmanager::RegistrationProcedures()) {
      // The name is copied into the closure because the procedure runs long after this loop, from
      // inside the manager's start-up. Order and rule of the entry stay untouched, so the
      // manager's own choice of rows is what gets recorded.
      const std::string name = entry.Name;
      entry.Procedure = [name] {
        Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(
            name, Ref<IInterface>(MakeRef<TStringValue>(name)));
      };
    }
    // The layers factory is not a row of the list but has its own slot, so it needs its own
    // replacement to show up among the recorded names.
    Ulayersmanager::LayersFactoryRegistration() = [] {
      Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(
          "System.Layers", Ref<IInterface>(MakeRef<TStringValue>("Слои")));
    };
  }

  Ref<TSettingsRegistry> registry_ = MakeRef<TSettingsRegistry>();
  // The same object that SetUp installs as the global layer source, so a layer added here before
  // GetLayersManager is found by start-up.
  Ref<TDataSetSystemLayerSource> layers_;
  Ref<TScriptedModalHost> modal_;
  std::vector<TRegistrationEntry> savedList_;
  TRegistrationProcedure savedLayersFactory_;
};

// ---- Start-up -------------------------------------------------------------------------------

TEST_F(LayersManagerTest, FirstCallSetsTheSystemTypeAndPublishesIt) {
  struct Case {
    bool workplace;
    int type;
    const char* published;
  };
  for (const Case& c : std::vector<Case>{{false, 1, "Бюджет"}, {true, 2, "УРМ"}}) {
    // A type other than 0 would be kept, so the 1 left by the first case has to be cleared before
    // the second can arrive at 2.
    SetSystemType(0);
    Uhostsystem::SetWorkplaceMode(c.workplace);
    Ref<THostProject> project = NewProject();
    TLayersManager* manager = GetLayersManager(Ref<IInterface>(project));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetSystemType(), c.type);
    EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы"), c.published);
    EXPECT_TRUE(manager->GetProject() == Ref<IInterface>(project));
    EXPECT_TRUE(GetHostApplication() == Ref<IInterface>(project))
        << "the layer model reaches the project through the registered manager";
    EXPECT_TRUE(manager->GetABLExecutor()) << "outside the workplace server";
    // Without this the next case would get the existing manager back and no start-up would run.
    DestroyManager();
  }
}

TEST_F(LayersManagerTest, APresetSystemTypeStaysAndTheServerTakesNoScriptExecutor) {
  // The workplace mode is off here, which would give type 1 for an undecided type. The preset 3
  // wins over it and is published under its own name.
  SetSystemType(3);
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(GetSystemType(), 3);
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы"), "СерверУРМ");
  EXPECT_TRUE(IsWorkplaceServer());
  EXPECT_FALSE(manager->GetABLExecutor());
}

TEST_F(LayersManagerTest, ASecondCallReturnsTheManagerWithoutRebindingIt) {
  Ref<THostProject> first = NewProject();
  Ref<THostProject> second = NewProject();
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(first));
  // A start-up that ran again would publish the system type over this value.
  Uglobalvars::SystemProperties()->Set("ТипСистемы", "(не публиковался)");
  // The second project is ignored and a call without a project does not unbind the first: once the
  // manager exists, the argument has no effect.
  EXPECT_EQ(GetLayersManager(Ref<IInterface>(second)), manager);
  EXPECT_EQ(GetLayersManager(), manager);
  EXPECT_TRUE(manager->GetProject() == Ref<IInterface>(first));
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы"), "(не публиковался)")
      << "nothing of the start-up runs again";
}

TEST_F(LayersManagerTest, TheStartUpListHasItsRowsInOrder) {
  const auto& list = Ulayersmanager::RegistrationProcedures();
  ASSERT_EQ(list.size(), 76u);
  EXPECT_EQ(list[0].Name, "RegisterLayersEntityManager");
  EXPECT_EQ(list[4].Name, "RegisterBlockDescriptorsDefs");
  EXPECT_EQ(list[5].Name, "RegisterVersionControllers");
  EXPECT_EQ(list[28].Name, "RegisterLongTimePOPControllers");
  EXPECT_EQ(list[29].Name, "RegisterViewDefs");
  EXPECT_EQ(list[74].Name, "RegisterDeveloperInterfaceControllers");
  EXPECT_EQ(list[75].Name, "RegisterNoActionController");
  for (size_t i = 0; i < list.size(); ++i) {
    // The rules are stated with positions counted from 1, the indexes from 0. Position 29 is
    // list[28], for the workplace server only; positions 30 to 75 are list[29] to list[74], for
    // the other types; 1 to 28 and 76 run for each type.
    const int n = static_cast<int>(i) + 1;
    const TRegistrationRule expected = n == 29              ? rrWorkplaceServerOnly
                                       : n >= 30 && n <= 75 ? rrNotWorkplaceServer
                                                            : rrAlways;
    EXPECT_EQ(list[i].Rule, expected) << list[i].Name;
    // Names must be unique because RecordRegistrations uses them as registry keys.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(list[i].Name, list[j].Name);
  }
}

TEST_F(LayersManagerTest, RegistrationsRunInOrderByTheSystemTypeRules) {
  for (int type : {1, 2, 3}) {
    RecordRegistrations();
    // Set before start-up, which keeps a nonzero type, so each pass runs under exactly this one.
    SetSystemType(static_cast<uint8_t>(type));
    GetLayersManager(Ref<IInterface>(NewProject()));

    std::vector<std::string> expected;
    const auto& list = Ulayersmanager::RegistrationProcedures();
    for (size_t i = 0; i < list.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      const bool runs = n == 29 ? type == 3 : (n >= 30 && n <= 75) ? type != 3 : true;
      if (runs) expected.push_back(list[i].Name);
      // The layers factory is registered between the fifth and the sixth row, so a change that
      // moves it is caught by the order of the names.
      if (n == 5) expected.push_back("System.Layers");
    }
    std::vector<std::string> recorded;
    // These two are registered by the manager itself and by the binding of the project, not by a
    // row of the list.
    for (const std::string& name : RegisteredNames())
      if (name != "TLayersManager" && name != "TQueryManager") recorded.push_back(name);
    EXPECT_EQ(recorded, expected) << "system type " << type;
    // For type 3: rows 1 to 28, row 29 and row 76 make 30, and the layers factory makes 31. For
    // types 1 and 2: 28 rows, the 46 rows from 30 to 75 and row 76 make 75, and the factory makes
    // 76.
    EXPECT_EQ(recorded.size(), type == 3 ? 31u : 76u) << "system type " << type;
    DestroyManager();
  }
}

TEST_F(LayersManagerTest, ProceduresSeeTheManagerUnderConstruction) {
  TLayersManager* seenFirst = nullptr;
  bool projectBound = true;
  bool loaderBeforeLast = false;
  bool loaderAtLast = false;
  auto& list = Ulayersmanager::RegistrationProcedures();
  // A nested call from within start-up must return the manager being built. This works only if the
  // manager is registered before its first procedure runs; otherwise the call would begin another
  // start-up. The project passed here is not taken over.
  list[0].Procedure = [&] {
    seenFirst = GetLayersManager(Ref<IInterface>(NewProject()));
    projectBound = static_cast<bool>(seenFirst->GetProject());
  };
  list[74].Procedure = [&] {
    loaderBeforeLast = static_cast<bool>(GetLayersManager()->ExtensionLibraries());
  };
  // These closures hold references to locals of the test and stay in the global list until
  // TearDown restores it, so no manager may be started between the end of the body and that point.
  list[75].Procedure = [&] {
    loaderAtLast = static_cast<bool>(GetLayersManager()->ExtensionLibraries());
  };
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(seenFirst, manager);
  EXPECT_FALSE(projectBound) << "the project is bound after the registrations";
  EXPECT_FALSE(loaderBeforeLast);
  EXPECT_TRUE(loaderAtLast) << "the extension libraries load before the last procedure";
  EXPECT_FALSE(manager->ConnectingHandlers());
}

TEST_F(LayersManagerTest, AFailingRegistrationLeavesNoManagerBehind) {
  // Index 10 is position 11, one of the rows that run for every system type, so the exception is
  // certain to be reached.
  Ulayersmanager::RegistrationProcedures()[10].Procedure = [] {
    throw EBaseException("сбой регистрации");
  };
  EXPECT_THROW(GetLayersManager(Ref<IInterface>(NewProject())), EBaseException);
  EXPECT_EQ(RegisteredManager(), nullptr);
  // Asks for the singleton itself as well, since RegisteredManager would also return nil for a
  // handle that is registered but empty.
  EXPECT_FALSE(Uglobalvars::ObjectFactory()->GetSingleton("TLayersManager"));
  // An entry with a null procedure does not stop start-up, and the failed attempt must leave
  // nothing that blocks a later one.
  Ulayersmanager::RegistrationProcedures()[10].Procedure = nullptr;
  EXPECT_NE(GetLayersManager(Ref<IInterface>(NewProject())), nullptr);
}

// ---- Project and query manager --------------------------------------------------------------

TEST_F(LayersManagerTest, AProjectWithoutAQueryManagerIsRefused) {
  Ref<THostProject> project = THostProject::CreateStandard(Ref<IRegistry>(registry_), "tester");
  try {
    GetLayersManager(Ref<IInterface>(project));
    FAIL() << "the project has no query-manager interface";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayersManager.SetProject: Не могу получить интерфейс IQueryManager");
  }
  // Differs from a failing registration, which removes the manager. Here start-up had got past the
  // registrations, so the manager stays registered and bound, only without a query manager.
  TLayersManager* manager = RegisteredManager();
  ASSERT_NE(manager, nullptr) << "the manager was created before its project was bound";
  EXPECT_TRUE(manager->GetProject() == Ref<IInterface>(project)) << "the project stays bound";
  EXPECT_FALSE(QueryManagerFixture::RegisteredQueryManager());
  EXPECT_FALSE(
      Supports<ILayersManagerLink>(Uglobalvars::ObjectFactory()->GetSingleton("TLayersManager"))
          ->GetQueryManagerObject());
}

TEST_F(LayersManagerTest, TheProjectsQueryManagerIsRegisteredAsTQueryManager) {
  Ref<THostProject> project = NewProject();
  // Fetched before start-up, so the checks below compare with the host's own object rather than
  // with something the manager put in its place.
  Ref<IInterface> projectQueryManager = project->GetService(IID_HostQueryManager);
  GetLayersManager(Ref<IInterface>(project));
  Ref<IInterface> registered = QueryManagerFixture::RegisteredQueryManager();
  ASSERT_TRUE(registered);
  EXPECT_TRUE(QueryManagerFixture::IsFixedQueryManagerOver(registered, projectQueryManager));
  Ref<IInterface> managers =
      Supports<ILayersManagerLink>(Uglobalvars::ObjectFactory()->GetSingleton("TLayersManager"))
          ->GetQueryManagerObject();
  EXPECT_TRUE(managers == registered) << "the main data access uses the registered one";

  QueryManagerFixture::ExecQuery(registered, "update T set A = 1");
  EXPECT_EQ(QueryManagerFixture::RecordedStatements(projectQueryManager),
            std::vector<std::string>{"update T set A = 1"})
      << "statements run on the host's database access";
}

TEST_F(LayersManagerTest, TheLogLevelComesFromTheUsersSettings) {
  // Written before the manager starts, because the levels are expected right after start-up. The
  // values 2 and true differ from the 0 and false that TearDown leaves behind, so a level that was
  // not read would show.
  auto node = registry_->GetRootNode()->GetNode(TesterPath());
  node->GetValue("УровеньЛога")->SetInteger(2);
  node->GetValue("УровеньЛогаПоказатьПараметры")->SetBoolean(true);
  GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(Ulogitf::LayerLogLevel(), 2);
  EXPECT_TRUE(Ulogitf::LayerLogShowParams());
}

TEST_F(LayersManagerTest, CompatibilityModePublishesAMetadataCache) {
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_FALSE(manager->GetMetadataCache());
  EXPECT_FALSE(Ulayerutils::GetMetadataCache());
  // The mode is taken up when a manager starts, so the first manager has to go before the setting
  // can show its effect.
  DestroyManager();

  registry_->GetRootNode()
      ->GetNode(TesterPath())
      ->GetValue("РежимСовместимостиБД")
      ->SetBoolean(true);
  manager = GetLayersManager(Ref<IInterface>(NewProject()));
  // Holding a reference keeps the old cache alive during the refresh. A new cache can therefore
  // not be placed at the same address, and the inequality below really means another object.
  Ref<ILayersMetadataCache> first = manager->GetMetadataCache();
  ASSERT_TRUE(first);
  EXPECT_TRUE(Ulayerutils::GetMetadataCache() == first);
  manager->RefreshCache();
  ASSERT_TRUE(manager->GetMetadataCache());
  EXPECT_FALSE(manager->GetMetadataCache() == first) << "a refresh starts a fresh cache";
  // The manager's cache and the global one must change together, or code using the global would go
  // on with the old cache after a refresh.
  EXPECT_TRUE(Ulayerutils::GetMetadataCache() == manager->GetMetadataCache());
  EXPECT_TRUE(manager->GetEnumStore());
  DestroyManager();
  EXPECT_FALSE(Ulayerutils::GetMetadataCache()) << "the destroyed manager unpublishes its cache";
}

TEST_F(LayersManagerTest, ANilProjectIsKeptAndNothingElseHappens) {
  // Choosing and publishing the system type does not depend on a project; registering a query
  // manager does.
  TLayersManager* manager = GetLayersManager();
  EXPECT_FALSE(manager->GetProject());
  EXPECT_FALSE(QueryManagerFixture::RegisteredQueryManager());
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы"), "Бюджет");
}

// ---- Lifecycle ------------------------------------------------------------------------------

TEST_F(LayersManagerTest, TheLastReleaseFreesTheManager) {
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  // GetLayersManager takes no reference for its caller, so the count is still 0 here. An unmatched
  // release must neither free the manager nor push the count below 0.
  EXPECT_EQ(manager->Release(), 0) << "a release at 0 frees nothing";
  ASSERT_EQ(RegisteredManager(), manager);

  EXPECT_EQ(manager->AddRef(), 1);
  EXPECT_EQ(manager->AddRef(), 2);
  EXPECT_EQ(manager->Release(), 1);
  ASSERT_EQ(RegisteredManager(), manager);
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы"), "Бюджет");

  // The step from 1 to 0 destroys the manager, so `manager` must not be dereferenced from here on.
  EXPECT_EQ(manager->Release(), 0);
  EXPECT_EQ(RegisteredManager(), nullptr);
  EXPECT_FALSE(Uglobalvars::ObjectFactory()->GetSingleton("TLayersManager"));
  EXPECT_FALSE(QueryManagerFixture::RegisteredQueryManager());
  EXPECT_FALSE(Uglobalvars::SystemProperties()->Exists("ТипСистемы"))
      << "the core package's global variables are freed";
  EXPECT_NE(GetLayersManager(Ref<IInterface>(NewProject())), nullptr)
      << "a later call starts a new manager";
}

TEST_F(LayersManagerTest, ALayerThatOutlivesTheManagerNoLongerReachesIt) {
  // The manager ends with its last holder (the host's facade) while a script may still hold a
  // layer: the layer and its customizer answer as without a manager instead of reading it freed.
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  Ref<TLayer> layer = MakeRef<TLayer>();
  layer->Initialize();  // what every layer's creation does first
  // Both links are checked while the manager lives, so the nil results further down come from its
  // destruction and not from a link that was missing all along.
  ASSERT_EQ(layer->GetLayersManager(), manager);
  ASSERT_EQ(layer->Customizer()->GetManager(), manager);
  DestroyManager();
  ASSERT_EQ(RegisteredManager(), nullptr);
  EXPECT_EQ(layer->GetLayersManager(), nullptr);
  EXPECT_EQ(layer->Customizer()->GetManager(), nullptr);
  EXPECT_FALSE(layer->Customizer()->GetHostObject());
  EXPECT_FALSE(layer->Customizer()->GetQueryManager());
  EXPECT_TRUE(layer->RunControl()) << "without a manager there are no rules to break";
  try {
    // Unlike the getters above, which return nil, this call has to raise, and its message has to
    // name the interface that could not be had.
    layer->GetImplementator();
    ADD_FAILURE() << "an automation face without the manager's facade";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("ILayersMan"), std::string::npos) << e.what();
  }
}

TEST_F(LayersManagerTest, DestructionFinalizesTheSystemEntityManager) {
  GetLayersManager(Ref<IInterface>(NewProject()));
  // The test keeps its own reference, so the object can still be asked whether it was finalized
  // after the manager's destruction has cleared the global one.
  auto entityManager = MakeRef<TArrayList>();
  entityManager->Add(Ref<IInterface>(MakeRef<TStringValue>("x")));
  SetSystemEntityManager(Ref<IInterface>(entityManager));
  DestroyManager();
  EXPECT_FALSE(SystemEntityManager());
  EXPECT_TRUE(entityManager->Finalized());
}

//! Counts its refreshes.
class TCountingRefreshable : public TInterfacedObject, public virtual IRefreshable {
 public:
  void Refresh() override { ++count; }
  int count = 0;
};

//! A customization hook that changes nothing.
class TNoCustomization : public TInterfacedObject, public virtual IComponentCustomization {
 public:
  Ref<IStringKeyMap> GetReplacements() override { return MakeRef<TStringKeyMap>(); }
  Ref<IStringKeyMap> GetExtensions() override { return MakeRef<TStringKeyMap>(); }
  // Handing the name back unchanged means no replacement. The flag stays as the caller set it.
  void ReplaceComponentName(const std::string& name, bool&, std::string& finalName) override {
    finalName = name;
  }
  void CustomizeComponent(const std::string&, const Ref<IInterface>&) override {}
  void CustomizeCreated(const std::string&, const std::string&, const Ref<IInterface>&,
                        bool) override {}
};

TEST_F(LayersManagerTest, TheRegistryGetsTheCustomizationHookAndRefreshesTheEntityManager) {
  auto hook = MakeRef<TNoCustomization>();
  Ulayersmanager::ComponentCustomizationCreator() = [hook] {
    return Ref<IComponentCustomization>(hook);
  };
  GetLayersManager(Ref<IInterface>(NewProject()));
  // Start-up has already called the creator, so clearing it now shows that the registry keeps the
  // hook itself and does not ask for it again.
  Ulayersmanager::ComponentCustomizationCreator() = nullptr;
  Ref<IComponentCustomizationSupport> support =
      Supports<IComponentCustomizationSupport>(Uglobalvars::ObjectFactory());
  ASSERT_TRUE(support);
  EXPECT_TRUE(support->GetComponentCustomization() == Ref<IComponentCustomization>(hook));

  auto entityManager = MakeRef<TCountingRefreshable>();
  SetSystemEntityManager(Ref<IInterface>(entityManager));
  // The refresh is sent to the registry, not to the entity manager: the count of 1 shows that it
  // is passed on, and only once.
  Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
  EXPECT_EQ(entityManager->count, 1);
  // Taken out before TearDown, because destroying the manager finalizes the system entity manager
  // that is still set.
  SetSystemEntityManager(nullptr);
}

//! A registered object that asks for the manager when the registry finalizes it.
class TAskingObject : public TBaseObject {
 public:
  // Keeps the address of a variable in the test, so the object must be finalized while that
  // variable exists.
  explicit TAskingObject(TLayersManager** seen) : seen_(seen) {}

 protected:
  // If the manager were unregistered before the registry's objects are finalized, this call would
  // start a new manager in the middle of the destruction.
  void DoFinalize() override { *seen_ = GetLayersManager(); }

 private:
  TLayersManager** seen_;
};

TEST_F(LayersManagerTest, ObjectsFinalizedByTheDestructionSeeTheDyingManager) {
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  TLayersManager* seen = nullptr;
  Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(
      "Спрашивающий", Ref<IInterface>(MakeRef<TAskingObject>(&seen)), 1);
  DestroyManager();
  // The manager is freed by now; only the two pointer values are compared.
  EXPECT_EQ(seen, manager);
  EXPECT_EQ(RegisteredManager(), nullptr) << "no new manager was started while dying";
}

TEST_F(LayersManagerTest, ARegistryRefreshRefreshesTheManagersCaches) {
  TIniFileScope ini("[Layers]\nSenderSaveXML=0\n");
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  // A switch that is off is published as an empty text rather than left out: an absent property
  // would give the default "?".
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Debug.SenderSaveXML", "?"), "");
  // This entry and the property below are put in by hand and have no source to be read from again,
  // so they show whether the refresh really empties both stores.
  manager->Prototypes()->Add(Ref<IInterface>(MakeRef<TStringValue>("прототип")));
  Uglobalvars::ContextualProperties()->SetProperty("Временное", "1");

  ini.Write("[Layers]\nSenderSaveXML=yes\n");
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Debug.SenderSaveXML", "?"), "")
      << "the settings file is kept until a refresh";
  Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
  EXPECT_EQ(manager->Prototypes()->Size(), 0);
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty("Временное", "нет"), "нет");
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Debug.SenderSaveXML"), "1");
  manager->RefreshCache();  // reached twice per refresh: must stay harmless
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Debug.SenderSaveXML"), "1");
}

// ---- Debug switches -------------------------------------------------------------------------

TEST_F(LayersManagerTest, DebugSwitchesOfTheSettingsFile) {
  // Besides 0 and 1 the file holds a 0 between blanks, a number above 1 and words such as yes, x
  // and maybe, so the test covers how loosely a value may be written.
  TIniFileScope ini(
      "[Layers]\nShowDocStateRef=yes\nShowNaturalKey=0\nSenderSaveXML=2\nInterfaceProperties= 0 "
      "\nEDSSaveXML=x\nGatherAllErrors=1\nSolverStack=true\nShowRVersion=maybe\n");
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  struct Case {
    int index;
    const char* expected;  // "null", or the value's text
  };
  // Indexes 0, 15 and -1 give null instead of raising. Index 7 gives the text "1", whereas 1, 11,
  // 13 and 14 give a boolean that reads as True.
  for (const Case& c : std::vector<Case>{{0, "null"},
                                         {1, "True"},
                                         {2, "False"},
                                         {3, "False"},
                                         {7, "1"},
                                         {8, "False"},
                                         {11, "True"},
                                         {12, "False"},
                                         {13, "True"},
                                         {14, "True"},
                                         {15, "null"},
                                         {-1, "null"}}) {
    Variant v = manager->GetDebugOption(c.index);
    if (std::string(c.expected) == "null")
      EXPECT_TRUE(v.IsNull()) << c.index;
    else
      EXPECT_EQ(VarToStr(v), c.expected) << c.index;
  }
  // The file says 2, yet "1" is published: the property tells on from off and does not carry the
  // file's own text.
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Debug.SenderSaveXML"), "1");
}

TEST_F(LayersManagerTest, SwitchesReadOnceChangeOnlyAfterPublishing) {
  TIniFileScope ini("[Layers]\nSolverStack=0\nGatherAllErrors=0\n");
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  // The kept value has three states: -1 for not read, 0 for off and 1 for on. The first
  // GetDebugOption call below turns -1 into 0.
  EXPECT_EQ(Ulayersmanager::KeptDebugOption(14), -1) << "published at start-up: not read yet";
  EXPECT_FALSE(manager->GetDebugOption(14).AsBoolean());
  EXPECT_FALSE(manager->GetDebugOption(11).AsBoolean());
  EXPECT_EQ(Ulayersmanager::KeptDebugOption(14), 0);

  ini.Write("[Layers]\nSolverStack=1\nGatherAllErrors=1\n");
  manager->RefreshCache();  // a new settings file, but the kept values are reset by publishing
  EXPECT_TRUE(manager->GetDebugOption(14).AsBoolean());
  EXPECT_TRUE(manager->GetDebugOption(11).AsBoolean());

  ini.Write("[Layers]\nSolverStack=0\nGatherAllErrors=0\n");
  EXPECT_TRUE(manager->GetDebugOption(14).AsBoolean()) << "kept until published again";
  // Two things are kept: the content of the settings file and the value of each switch. Publishing
  // resets only the switch, which is then read again from the old content and stays 1;
  // RefreshCache also drops the content, so the 0 written above finally shows.
  manager->PublishDebugOptions();
  EXPECT_TRUE(manager->GetDebugOption(14).AsBoolean()) << "the settings file itself is kept";
  manager->RefreshCache();
  EXPECT_FALSE(manager->GetDebugOption(14).AsBoolean());
}

// ---- System properties and contextual sources -------------------------------------------------

TEST_F(LayersManagerTest, ThePropertiesLayerCannotOverwriteThePublishedSystemType) {
  layers_->AddLayer("Платформа.Свойства", Rows({"Ключ", "Значение"}, {{"ТипСистемы", "СерверУРМ"},
                                                                      {"Платформа.А", "1"},
                                                                      {"Платформа.А", "2"}}));
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы"), "Бюджет")
      << "the system type comes from the configuration only";
  EXPECT_EQ(GetSystemType(), 1) << "the system type byte stays";
  EXPECT_FALSE(IsWorkplaceServer());
  // The records are applied in order, so "2" replaces the "1" of the earlier record with the same
  // key.
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Платформа.А"), "2");
  EXPECT_TRUE(manager->GetABLExecutor()) << "the project was bound before the layer was read";
}

TEST_F(LayersManagerTest, WithoutThePropertiesLayerNothingIsRead) {
  GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы"), "Бюджет");
  // The first start had a source that lacked the layer; this second one has no source at all, and
  // start-up must get through both.
  Ulayersmanager::SetSystemLayerSource(nullptr);
  DestroyManager();
  EXPECT_NE(GetLayersManager(Ref<IInterface>(NewProject())), nullptr);
}

TEST_F(LayersManagerTest, BlockDescriptorsInstallTheirSettingsLayers) {
  // Only Б1 and Б3 lead to a source, since an empty settings layer name is skipped. Their layers
  // are read in descriptor order, so "общий" is first "А" and then "Б".
  layers_->AddLayer(
      "Платформа.ДескрипторыБлоков",
      Rows({"Имя", "СлойНастроек"}, {{"Б1", "Настройки.А"}, {"Б2", ""}, {"Б3", "Настройки.Б"}}));
  layers_->AddLayer("Настройки.А", Rows({"Ключ", "Значение"}, {{"а", "1"}, {"общий", "А"}}));
  layers_->AddLayer("Настройки.Б", Rows({"Ключ", "Значение"}, {{"б", "2"}, {"общий", "Б"}}));
  GetLayersManager(Ref<IInterface>(NewProject()));
  Ref<IContextualProperties> props = Uglobalvars::ContextualProperties();
  EXPECT_EQ(props->GetProperty("а"), "1");
  EXPECT_EQ(props->GetProperty("б"), "2");
  EXPECT_EQ(props->GetProperty("общий"), "Б") << "the later source wins";
}

TEST_F(LayersManagerTest, DescriptorsWithoutSettingsLayersInstallNothing) {
  // The field with the settings layer name is missing altogether here, which counts as having no
  // settings layers and is not an error.
  layers_->AddLayer("Платформа.ДескрипторыБлоков", Rows({"Имя"}, {{"Б1"}}));
  layers_->AddLayer("Настройки.А", Rows({"Ключ", "Значение"}, {{"а", "1"}}));
  GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty("а", "нет"), "нет");
}

TEST_F(LayersManagerTest, WithoutTheDescriptorsLayerNoSourceIsInstalled) {
  // A settings layer is not found by its mere presence: without a descriptor that names it, its
  // values stay out of the contextual properties.
  layers_->AddLayer("Настройки.А", Rows({"Ключ", "Значение"}, {{"а", "1"}}));
  GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty("а", "нет"), "нет");
}

//! The text value of `key` in the map of `context`, or "-" when absent.
std::string ValueOf(const Ref<IStringKeyMap>& map, const std::string& context,
                    const std::string& key) {
  // Looks up in two steps, first the context, then the key within it. A missing context and a
  // missing key both give "-", and `map` itself must not be nil, which the callers assert
  // beforehand.
  Ref<IStringKeyMap> inner = Supports<IStringKeyMap>(map->Get(context));
  if (!inner) return "-";
  Ref<IStringValue> value = Supports<IStringValue>(inner->Get(key));
  return value ? value->GetValue() : "-";
}

TEST_F(LayersManagerTest, SettingsLayerMapsByContext) {
  // The four records make two maps: the empty context holds "к" = "3", and "Режим=1" holds "к" =
  // "2" and "м" = "4".
  layers_->AddLayer(
      "Настройки",
      Rows({"Ключ", "Значение", "Контекст"},
           {{"к", "1", ""}, {"к", "2", "Режим=1"}, {"к", "3", ""}, {"м", "4", "Режим=1"}}));
  Ref<IStringKeyMap> map = MakeRef<TLayerContextualPropertiesSource>("Настройки")->GetProperties();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->Size(), 2);
  // The record for the empty context came first, yet its map is added at the end, after the maps
  // of the named contexts.
  EXPECT_EQ(map->KeyAt(1), "") << "the default map comes last";
  EXPECT_EQ(ValueOf(map, "", "к"), "3") << "a later record replaces an earlier one";
  EXPECT_EQ(ValueOf(map, "Режим=1", "к"), "2");
  EXPECT_EQ(ValueOf(map, "Режим=1", "м"), "4");
  // At this level the contexts are kept apart: "м" exists only under "Режим=1" and does not show
  // in the default map.
  EXPECT_EQ(ValueOf(map, "", "м"), "-");
}

TEST_F(LayersManagerTest, SettingsLayerShapes) {
  layers_->AddLayer("ВсеВКонтексте", Rows({"Ключ", "Значение", "Контекст"}, {{"к", "1", "А"}}));
  layers_->AddLayer("БезКонтекста", Rows({"Ключ", "Значение"}, {{"к", "1"}, {"л", "2"}}));
  layers_->AddLayer("Пустой", Rows({"Ключ", "Значение"}, {}));

  Ref<IStringKeyMap> map =
      MakeRef<TLayerContextualPropertiesSource>("ВсеВКонтексте")->GetProperties();
  ASSERT_TRUE(map);
  EXPECT_FALSE(map->ContainsKey("")) << "no default map without a record for it";
  map = MakeRef<TLayerContextualPropertiesSource>("БезКонтекста")->GetProperties();
  ASSERT_TRUE(map);
  // Without a context field all records go to the default map, the one with the empty key.
  EXPECT_EQ(ValueOf(map, "", "л"), "2");
  map = MakeRef<TLayerContextualPropertiesSource>("Пустой")->GetProperties();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->Size(), 0);
  // A layer that does not exist gives nil, whereas the empty layer above gives a map of size 0, so
  // callers can tell the two apart.
  EXPECT_FALSE(MakeRef<TLayerContextualPropertiesSource>("Нет")->GetProperties());
}

TEST_F(LayersManagerTest, ASettingsLayerWithoutKeyOrValueIsReported) {
  layers_->AddLayer("БезКлюча", Rows({"Значение"}, {{"1"}}));
  layers_->AddLayer("БезЗначения", Rows({"Ключ", "Контекст"}, {{"к", ""}}));
  for (const char* alias : {"БезКлюча", "БезЗначения"}) {
    // Announced before the layer is read, because the message comes up during GetProperties. One
    // layer lacks the key field and the other the value field, and both get the same text with
    // their own alias.
    modal_->ExpectShowMessage(std::string("Слой ") + alias +
                              " имеет неверную структуру для слоя настроек (в слоях настроек "
                              "должны быть поля \"Ключ\" и \"Значение\")");
    EXPECT_FALSE(MakeRef<TLayerContextualPropertiesSource>(alias)->GetProperties()) << alias;
  }
  // The callback set in SetUp reports only what goes wrong while messages are shown; this check
  // also catches an announced message that did not appear.
  EXPECT_TRUE(modal_->VerifyAllShown());
}

TEST_F(LayersManagerTest, ABadSettingsLayerYieldsNoPropertiesThroughTheManager) {
  // The bad layer is named first, so "х" can be found only if reading goes on after the report.
  // The bad layer's "к" must not get in, although that record does have a key.
  layers_->AddLayer("Платформа.ДескрипторыБлоков",
                    Rows({"СлойНастроек"}, {{"Плохой"}, {"Хороший"}}));
  layers_->AddLayer("Плохой", Rows({"Ключ"}, {{"к"}}));
  layers_->AddLayer("Хороший", Rows({"Ключ", "Значение"}, {{"х", "1"}}));
  modal_->ExpectShowMessage(
      "Слой Плохой имеет неверную структуру для слоя настроек (в слоях настроек должны быть поля "
      "\"Ключ\" и \"Значение\")");
  GetLayersManager(Ref<IInterface>(NewProject()));
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty("х"), "1");
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty("к", "нет"), "нет");
  EXPECT_TRUE(modal_->VerifyAllShown());
}

}  // namespace
