#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/GlobalVars.h"
#include "platform/core/InitializationLibraries.h"

namespace {

namespace fs = std::filesystem;

//! The test plug-ins are built next to this program; their paths come from the build.
const fs::path okPlugin = QUILLON_TEST_PLUGIN;
const fs::path noInitPlugin = QUILLON_TEST_NOINIT_PLUGIN;
const fs::path failingPlugin = QUILLON_TEST_FAILING_PLUGIN;

int PluginInitCount() {
  void* handle = dlopen(okPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return 0;
  auto count = reinterpret_cast<int (*)()>(dlsym(handle, "PluginInitCount"));
  int result = count ? count() : -1;
  dlclose(handle);
  return result;
}

class LoaderTest : public ::testing::Test {
 protected:
  Ref<TDynamicObjectFactory> controllers = MakeRef<TDynamicObjectFactory>();
  fs::path dir;

  void SetUp() override {
    Uglobalvars::FreeGlobalVars();
    Uglobalvars::ObjectFactory()->RegisterChild("System.Controllers", controllers);
    Uglobalvars::ObjectFactory()->SetChildCaption("System.Controllers", "Контроллеры");
    dir = fs::temp_directory_path() /
          ("quillon-loader-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    unsetenv("QUILLON_INI");
    Uglobalvars::FreeGlobalVars();
    fs::remove_all(dir);
  }
  std::string ControllerText(const std::string& name) {
    return Supports<IObject>(Uglobalvars::ObjectFactory()->CreateObject(name))->ToString();
  }
};

// One test drives the whole life of the loader: InitModule runs once per process.
TEST_F(LoaderTest, LoadsConfiguredModulesReportsFailuresAndInitialisesOnce) {
  ASSERT_EQ(okPlugin.parent_path(), fs::path(TInitializationLibraries::ProgramDir()));
  // The system's own registration of a name the plug-in registers too.
  auto systemRow = MakeRef<TBaseObject>();
  controllers->RegisterInstance("РеестрПоправок.ПередачаПараметровФормам", systemRow);

  std::ofstream(dir / "broken.so") << "not a library";
  fs::path ini = dir / "quillon.ini";
  std::ofstream(ini) << "[Other]\nExtensions=wrong.so\n\n[layers]\n; comment\n"
                     << "extensions = missing.so; " << noInitPlugin.filename().string() << ";"
                     << failingPlugin.filename().string() << ";../escape.so;"
                     << okPlugin.filename().string() << ";\n";
  setenv("QUILLON_INI", ini.c_str(), 1);
  EXPECT_NE(TInitializationLibraries::ConfiguredModules().find("missing.so"), std::string::npos);

  auto loader = MakeRef<TInitializationLibraries>("");
  const auto& results = loader->Results();
  ASSERT_EQ(results.size(), 5u);
  struct Expect {
    std::string file;
    bool loaded;
    std::string fragment;
  } expected[] = {
      {"missing.so", false, "файл не найден"},
      {noInitPlugin.filename().string(), false, "не содержит функцию InitModule"},
      {failingPlugin.filename().string(), false, "второй контроллер не создан"},
      {"../escape.so", false, "недопустимый путь"},
      {okPlugin.filename().string(), true, ""},
  };
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(expected[i].file);
    EXPECT_EQ(results[i].FileName, expected[i].file);
    EXPECT_EQ(results[i].Loaded, expected[i].loaded);
    if (expected[i].fragment.empty()) {
      EXPECT_EQ(results[i].Error, "");
    } else {
      EXPECT_NE(results[i].Error.find(expected[i].fragment), std::string::npos) << results[i].Error;
      EXPECT_NE(results[i].Error.find(expected[i].file), std::string::npos) << results[i].Error;
    }
  }
  EXPECT_NE(loader->ErrorText().find("missing.so"), std::string::npos);

  // The plug-in's controller is created by name; its row of a shared name stands.
  EXPECT_EQ(ControllerText("Плагин.Контроллер"), "контроллер плагина");
  EXPECT_EQ(ControllerText("РеестрПоправок.ПередачаПараметровФормам"), "контроллер плагина");
  // The system registering the shared name again does not displace the plug-in's row.
  controllers->RegisterInstance("РеестрПоправок.ПередачаПараметровФормам", systemRow);
  EXPECT_EQ(ControllerText("РеестрПоправок.ПередачаПараметровФормам"), "контроллер плагина");
  // The failing plug-in's rows registered before the failure stay.
  EXPECT_TRUE(controllers->ClassSupported("Сбойный.Первый"));
  EXPECT_EQ(PluginInitCount(), 1);

  // A file that is no library fails with the loader's message naming it.
  TLibraryLoadResult broken = TInitializationLibraries::LoadModule("broken.so", dir.string());
  EXPECT_FALSE(broken.Loaded);
  EXPECT_NE(broken.Error.find("broken.so"), std::string::npos) << broken.Error;
  EXPECT_NE(broken.Error.find("Не удалось загрузить"), std::string::npos) << broken.Error;

  // Loading again (another loader, or the host loading it itself) does not initialise twice.
  TLibraryLoadResult again = TInitializationLibraries::LoadModule(okPlugin.filename().string(), "");
  EXPECT_TRUE(again.Loaded);
  EXPECT_TRUE(TInitializationLibraries::IsInitialized(okPlugin.string()));
  EXPECT_EQ(PluginInitCount(), 1);
}

TEST_F(LoaderTest, AnEntryThatIsNoRegularFileIsRefusedBeforeItIsOpened) {
  // A FIFO nobody writes to would block the loader for good; a folder is no library either. The
  // check runs in a child, so that a loader that waits fails the case instead of hanging it.
  ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.so");
  for (const char* name : {"fifo.so", "folder.so"}) {
    SCOPED_TRACE(name);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(20);
      TLibraryLoadResult result = TInitializationLibraries::LoadModule(name, dir.string());
      _exit(!result.Loaded && result.Error == "Библиотека расширения " + (dir / name).string() +
                                                  " не является обычным файлом"
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the loader waited on the entry";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the entry was not refused with its own message";
  }
}

TEST_F(LoaderTest, NoConfigurationLoadsNothing) {
  setenv("QUILLON_INI", (dir / "absent.ini").c_str(), 1);
  EXPECT_EQ(TInitializationLibraries::ConfiguredModules(), "");
  auto loader = MakeRef<TInitializationLibraries>("");
  EXPECT_TRUE(loader->Results().empty());
  EXPECT_EQ(loader->ErrorText(), "");
  // A named loader does not read the configuration.
  EXPECT_TRUE(MakeRef<TInitializationLibraries>("Другой")->Results().empty());
  auto explicitList = MakeRef<TInitializationLibraries>("Список", " ; ;missing.so", dir.string());
  ASSERT_EQ(explicitList->Results().size(), 1u);
  EXPECT_FALSE(explicitList->Results()[0].Loaded);
}

}  // namespace
