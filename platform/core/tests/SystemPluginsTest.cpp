// The loader of the system's own plug-ins (the windows, the script engine): where it looks and
// what it says when a plug-in cannot serve.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/Exceptions.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/SystemPlugins.h"

namespace {

namespace fs = std::filesystem;

constexpr Usystemplugins::TPluginName kName{"библиотеку проверки", "Библиотека проверки"};

TEST(SystemPlugins, TheProgramsFolderComesFirstThenTheFolderOfThePlatformLibrary) {
  const std::vector<std::string> folders = Usystemplugins::Folders();
  ASSERT_EQ(folders.size(), 2u);  // the build tree keeps the test programs apart from it
  EXPECT_EQ(folders[0], TInitializationLibraries::ProgramDir());
  EXPECT_TRUE(fs::exists(fs::path(folders[1]) / "libplatform.so")) << folders[1];
}

TEST(SystemPlugins, APluginThatCannotServeIsRefusedNamingItsFile) {
  // A module beside the program that exports no table of the system's (the extension loader's
  // test plug-in without InitModule).
  const std::string foreign = fs::path(QUILLON_TEST_NOINIT_PLUGIN).filename();
  struct TCase {
    std::string File;
    std::string Message;
  };
  const std::string path = TInitializationLibraries::ProgramDir() + "/" + foreign;
  auto loaded = [&] {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  };
  const bool loadedBefore = loaded();  // the extension loader's tests may keep it
  const std::vector<TCase> cases{
      {"libquillon_none.so",
       "Не удалось загрузить библиотеку проверки libquillon_none.so: файл "
       "не найден (искали в папках: " +
           Usystemplugins::Folders()[0] + ", "},
      {foreign, "Библиотека проверки " + TInitializationLibraries::ProgramDir() + "/" + foreign +
                    " другой сборки"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    try {
      Usystemplugins::LoadTable(c.File, "QuillonTestTable", 1, kName);
      ADD_FAILURE() << "loaded";
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << e.what();
    }
  }
  // The refused module is not kept loaded.
  EXPECT_EQ(loaded(), loadedBefore);
}

}  // namespace
