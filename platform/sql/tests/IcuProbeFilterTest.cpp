// The engine's search for ICU: names of ICU versions the process is not linked with are refused at
// once, the linked ICU and every other library load as the loader would load them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

//! The file names of the ICU libraries mapped into this process, read from /proc/self/maps.
std::set<std::string> MappedIcuLibraries() {
  std::set<std::string> names;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::string name = line.substr(line.rfind('/') + 1);
    if (name.starts_with("libicuuc.so.") || name.starts_with("libicui18n.so.")) names.insert(name);
  }
  return names;
}

TEST(IcuProbeFilterTest, OtherIcuVersionsAreRefusedWithTheLoadersMessage) {
  const std::set<std::string> mapped = MappedIcuLibraries();
  for (const char* name : {"libicuuc.so.4", "libicuuc.so.4_10", "libicuuc.so.52",
                           "libicui18n.so.7_2", "libicui18n.so.410"}) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(mapped.contains(name));
    EXPECT_EQ(dlopen(name, RTLD_NOW), nullptr);
    const char* error = dlerror();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find(name), std::string::npos) << error;
  }
}

// Even a library that exists under another version's name is not loaded: the process keeps one ICU.
TEST(IcuProbeFilterTest, AnotherVersionIsRefusedEvenWhereItsFileExists) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("quillon-icu-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path impostor = folder / "libicuuc.so.4_10";
  const fs::path plain = folder / "libplain.so";
  Dl_info math{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cbrt)), &math), 0);
  fs::create_symlink(math.dli_fname, impostor);
  fs::create_symlink(math.dli_fname, plain);
  EXPECT_EQ(dlopen(impostor.c_str(), RTLD_NOW), nullptr);
  void* loaded = dlopen(plain.c_str(), RTLD_NOW);
  EXPECT_NE(loaded, nullptr) << dlerror();
  if (loaded) dlclose(loaded);
  fs::remove_all(folder);
}

TEST(IcuProbeFilterTest, TheLinkedIcuAndOtherLibrariesLoadAsBefore) {
  const std::set<std::string> mapped = MappedIcuLibraries();
  ASSERT_EQ(mapped.size(), 2u) << "one common and one collation library are linked";
  for (const std::string& file : mapped) {
    // The file "libicuuc.so.72.1" is asked for by its soname "libicuuc.so.72" too.
    std::vector<std::string> names{file};
    if (const size_t dot = file.find('.', file.find(".so.") + 4); dot != std::string::npos)
      names.push_back(file.substr(0, dot));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      void* loaded = dlopen(name.c_str(), RTLD_NOW);
      ASSERT_NE(loaded, nullptr) << dlerror();
      EXPECT_EQ(loaded, dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD));
      dlclose(loaded);
      dlclose(loaded);
    }
  }
  void* math = dlopen("libm.so.6", RTLD_NOW);
  EXPECT_NE(math, nullptr) << dlerror();
  if (math) dlclose(math);
  EXPECT_EQ(dlopen("libquillon-no-such-library.so", RTLD_NOW), nullptr);
  EXPECT_NE(dlerror(), nullptr);
}

}  // namespace
