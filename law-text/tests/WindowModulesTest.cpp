// libscrivel.so lists libscrivel_ui.so among the window modules: it loads with the windows
// whichever of the two loads first. The loader keeps what it loaded for the process, so each
// order runs in a child process of its own; the child answers with the number of the first check
// that failed (0: all held).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controllers/ControllerFactory.h"
#include "law-text/RegisterControllers.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/InitializationLibraries.h"

namespace {

const std::string kScrivel = QUILLON_SCRIVEL;
const std::string kFolder = kScrivel.substr(0, kScrivel.rfind('/'));
const std::string kScrivelUi = kFolder + "/libscrivel_ui.so";

int PlugInFirst() {
  if (!TInitializationLibraries::LoadModule("libscrivel.so", kFolder).Loaded) return 1;
  if (TInitializationLibraries::WindowModules() != std::vector<std::string>{"libscrivel_ui.so"})
    return 2;
  if (TInitializationLibraries::IsInitialized(kScrivelUi)) return 3;  // no windows: no Qt
  std::vector<TLibraryLoadResult> loaded = TInitializationLibraries::WindowsLoaded();
  if (loaded.size() != 1 || !loaded[0].Loaded) return 4;
  if (!TInitializationLibraries::IsInitialized(kScrivelUi)) return 5;
  if (!TInitializationLibraries::WindowsLoaded().empty()) return 6;
  // The window module registers its built rows, and no other.
  Ref<IObjectFactory> registry =
      Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName);
  std::string served;
  for (const auto& row : Uregistercontrollers::ControllerTable())
    if (row.Module == Uregistercontrollers::TModule::Ui && registry->ClassSupported(row.Name))
      served += " " + std::to_string(row.Number);
  if (served != " 1 3 4 5 6 7 8 9 10 11 12 32 33 34") return 7;
  return 0;
}

int WindowsFirst() {
  if (!TInitializationLibraries::WindowsLoaded().empty()) return 11;
  if (!TInitializationLibraries::LoadModule("libscrivel.so", kFolder).Loaded) return 12;
  if (!TInitializationLibraries::IsInitialized(kScrivelUi)) return 13;
  if (!TInitializationLibraries::LoadModule("libscrivel.so", kFolder).Loaded) return 14;
  if (TInitializationLibraries::WindowModules().size() != 1) return 15;
  return 0;
}

int InChild(int (*order)()) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    Ucontrollerfactory::ControllersFactory();
    _exit(order());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(WindowModulesTest, TheWindowModuleLoadsWithTheWindowsInEitherOrder) {
  EXPECT_EQ(InChild(PlugInFirst), 0);
  EXPECT_EQ(InChild(WindowsFirst), 0);
}

}  // namespace
