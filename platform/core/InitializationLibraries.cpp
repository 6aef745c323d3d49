/*
 * Loads extension libraries by name and runs the InitModule function of each at most once per
 * process. The names come from an ini file, from an explicit list or from the window modules, and
 * all of them end in LoadModule, which turns failures into a result instead of an exception. A
 * process-wide set of resolved paths remembers what was initialised. Window modules wait in a
 * second shared list until WindowsLoaded is called; after that, new ones load as they are added.
 */
#include "platform/core/InitializationLibraries.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>

#include "platform/core/Interface.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"

namespace {

//! Real paths of the modules whose InitModule ran in this process.
std::set<std::string>& InitializedModules() {
  // Entries are realpath results, so two spellings of one file's path count as the same module.
  static std::set<std::string> modules;
  return modules;
}

//! The window modules (file name, folder) and whether the window plug-in loaded.
struct TWindowModules {
  // Guards both fields below; it is held only to read or change them, not while a module loads.
  std::mutex guard;
  std::vector<std::pair<std::string, std::string>> modules;
  bool windowsLoaded = false;
};

TWindowModules& WindowModuleList() {
  static TWindowModules list;
  return list;
}

//! The value of `key` in `[section]` of an ini file ("" when absent); names ignore case.
std::string ReadIniValue(const std::string& file, const std::string& section,
                         const std::string& key) {
  std::ifstream in(file);
  if (!in) return "";
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = Text::Trim(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
    // A line that passes both tests has at least two characters, so the length given to substr
    // cannot wrap below zero.
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      inSection = Text::SameText(Text::Trim(trimmed.substr(1, trimmed.size() - 2)), section);
      continue;
    }
    if (!inSection) continue;
    std::string name, value;
    // The first matching key wins; a section that appears twice is searched in both places.
    if (Text::SplitNameValue(trimmed, name, value) && Text::SameText(Text::Trim(name), key))
      return Text::Trim(value);
  }
  return "";
}

//! Whether a configured module name stays inside its folder (no absolute path, no "..").
bool StaysInFolder(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  // Walks the parts between slashes and refuses only a part that is exactly "..": "a/../b.so"
  // fails, "a..b.so" passes.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

TInitializationLibraries::TInitializationLibraries(const std::string& name) : name_(name) {
  // With a non-empty name nothing is loaded and the results stay empty.
  if (name.empty()) results_ = LoadModules(ConfiguredModules(), ProgramDir());
}

TInitializationLibraries::TInitializationLibraries(const std::string& name,
                                                   const std::string& modules,
                                                   const std::string& baseDir)
    : name_(name) {
  results_ = LoadModules(modules, baseDir.empty() ? ProgramDir() : baseDir);
}

std::string TInitializationLibraries::ProgramDir() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the text is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string TInitializationLibraries::ConfiguredModules() {
  std::string ini;
  // A variable that is set but empty counts as unset.
  if (const char* env = getenv("QUILLON_INI"); env && *env) {
    ini = env;
  } else {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return "";
    // The suffix is appended, not exchanged: "/opt/app/host" gives "/opt/app/host.ini".
    ini = std::string(buffer, static_cast<size_t>(n)) + ".ini";
  }
  return ReadIniValue(ini, "Layers", "Extensions");
}

bool TInitializationLibraries::IsInitialized(const std::string& path) {
  char real[PATH_MAX];
  // A path that does not resolve now answers false, even if the module was initialised before its
  // file went away.
  if (!realpath(path.c_str(), real)) return false;
  return InitializedModules().count(real) > 0;
}

TLibraryLoadResult TInitializationLibraries::LoadModule(const std::string& fileName,
                                                        const std::string& baseDir) {
  TLibraryLoadResult result;
  result.FileName = fileName;
  // Every failure leaves through here: the text is logged and returned, with Loaded still false.
  auto fail = [&](const std::string& error) {
    result.Error = error;
    ObjectFactoryLog::Write(error);
    return result;
  };
  if (!StaysInFolder(fileName))
    return fail("Библиотека расширения " + fileName +
                " должна находиться в папке программы (указан недопустимый путь)");
  result.Path = (baseDir.empty() ? ProgramDir() : baseDir) + "/" + fileName;
  char real[PATH_MAX];
  if (!realpath(result.Path.c_str(), real))
    return fail("Не удалось загрузить библиотеку расширения " + result.Path + ": файл не найден");
  std::string key = real;
  // Only a regular file is opened: a FIFO or a device would block the loader or read without
  // end.
  struct stat st {};
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode))
    return fail("Библиотека расширения " + result.Path + " не является обычным файлом");
  if (InitializedModules().count(key)) {
    // This also answers for a module whose InitModule threw earlier, because its key is stored
    // before the call.
    result.Loaded = true;  // a module is initialised once per process
    return result;
  }
  // Clears any older error, so that the text read after a failed dlopen belongs to this call.
  dlerror();
  // RTLD_NOW makes missing functions fail here rather than at some later call; RTLD_LOCAL keeps
  // the module's symbols from resolving those of libraries loaded later.
  void* handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    return fail("Не удалось загрузить библиотеку расширения " + result.Path + ": " +
                (reason ? reason : "неизвестная ошибка"));
  }
  using TInitModule = void (*)();
  auto init = reinterpret_cast<TInitModule>(dlsym(handle, "InitModule"));
  if (!init) {
    dlclose(handle);
    ForgetCastResults();  // its static objects may have been cast
    return fail("Библиотека расширения " + result.Path + " не содержит функцию InitModule");
  }
  // From here the library stays loaded: what InitModule registers lives in its code. It counts
  // as initialised even when InitModule fails, so that the rows it registered are not
  // registered twice.
  InitializedModules().insert(key);
  try {
    // Lives only inside the try block, so the extension origin ends with InitModule, also when it
    // throws.
    TRegistrationOriginScope origin(TRegistrationOrigin::Extension);
    init();
  } catch (const std::exception& e) {
    return fail("Ошибка инициализации библиотеки расширения " + result.Path + ": " + e.what());
  } catch (...) {
    return fail("Ошибка инициализации библиотеки расширения " + result.Path);
  }
  result.Loaded = true;
  return result;
}

std::vector<TLibraryLoadResult> TInitializationLibraries::LoadModules(const std::string& modules,
                                                                      const std::string& baseDir) {
  std::vector<TLibraryLoadResult> results;
  size_t start = 0;
  // Empty items are skipped: "a.so; ;b.so" loads a.so, then b.so.
  while (start <= modules.size()) {
    size_t end = modules.find(';', start);
    if (end == std::string::npos) end = modules.size();
    std::string name = Text::Trim(modules.substr(start, end - start));
    if (!name.empty()) results.push_back(LoadModule(name, baseDir));
    start = end + 1;
  }
  return results;
}

std::string TInitializationLibraries::ErrorText() const {
  std::string text;
  for (const TLibraryLoadResult& r : results_)
    if (!r.Error.empty()) {
      if (!text.empty()) text += "\n";
      text += r.Error;
    }
  return text;
}

TLibraryLoadResult TInitializationLibraries::AddWindowModule(const std::string& fileName,
                                                             const std::string& baseDir) {
  TWindowModules& list = WindowModuleList();
  bool now = false;
  {
    std::lock_guard<std::mutex> lock(list.guard);
    // A repeated pair of name and folder is not loaded again; the answer has Loaded false and no
    // error.
    for (const auto& module : list.modules)
      if (module.first == fileName && module.second == baseDir) {
        TLibraryLoadResult result;
        result.FileName = fileName;
        return result;
      }
    list.modules.emplace_back(fileName, baseDir);
    // Read under the same lock as the insertion: a module is either in the list WindowsLoaded
    // copies or sees the flag set, so it is neither missed nor handed over twice.
    now = list.windowsLoaded;
  }
  // Runs after the lock is released, since an InitModule that adds a window module would otherwise
  // block on the same mutex.
  if (now) return LoadModule(fileName, baseDir);
  TLibraryLoadResult waiting;
  waiting.FileName = fileName;
  return waiting;
}

std::vector<TLibraryLoadResult> TInitializationLibraries::WindowsLoaded() {
  TWindowModules& list = WindowModuleList();
  std::vector<std::pair<std::string, std::string>> modules;
  {
    std::lock_guard<std::mutex> lock(list.guard);
    if (list.windowsLoaded) return {};
    // Set before any module loads, so modules added meanwhile load directly, and a second call
    // returns an empty list.
    list.windowsLoaded = true;
    modules = list.modules;
  }
  std::vector<TLibraryLoadResult> results;
  for (const auto& [fileName, baseDir] : modules) results.push_back(LoadModule(fileName, baseDir));
  return results;
}

std::vector<std::string> TInitializationLibraries::WindowModules() {
  TWindowModules& list = WindowModuleList();
  std::lock_guard<std::mutex> lock(list.guard);
  std::vector<std::string> names;
  for (const auto& module : list.modules) names.push_back(module.first);
  return names;
}
