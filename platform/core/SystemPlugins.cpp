/*
 * Finds a plug-in module, loads it and checks that it fits this build before its table reaches the
 * caller. LoadTable takes the file from the first folder that has it, calls the named entry
 * function and compares the table's leading int with the expected version. Failures raise
 * EBaseException, and a module refused after opening is closed first.
 */
#include "platform/core/SystemPlugins.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/core/Exceptions.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/Interface.h"

namespace Usystemplugins {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> Folders() {
  std::vector<std::string> folders{TInitializationLibraries::ProgramDir()};
  // This function is in libplatform.so: the object holding it names that library's file.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&Folders), &info) && info.dli_fname) {
    std::string folder = FolderOf(info.dli_fname);
    // Both folders may be the same one; it is then searched and reported once.
    if (folder != folders.front()) folders.push_back(std::move(folder));
  }
  return folders;
}

const void* LoadTable(const std::string& fileName, const char* entryName, int version,
                      const TPluginName& name) {
  std::string path;
  const std::vector<std::string> folders = Folders();
  for (const std::string& folder : folders)
    if (access((folder + "/" + fileName).c_str(), F_OK) == 0) {
      // Only existence decides: a file found here that fails to load is an error, and later
      // folders are not tried.
      path = folder + "/" + fileName;
      break;
    }
  if (path.empty()) {
    std::string searched;
    for (const std::string& folder : folders) searched += (searched.empty() ? "" : ", ") + folder;
    throw EBaseException("Usystemplugins",
                         std::string("Не удалось загрузить ") + name.Accusative + " " + fileName +
                             ": файл не найден (искали в папках: " + searched + ")",
                         "Load");
  }
  // Clears an earlier error, so the reason read below belongs to this dlopen.
  dlerror();
  // Local symbols: the plug-in takes the platform and the subsystems from the process and adds
  // nothing to the names others resolve.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    throw EBaseException("Usystemplugins",
                         std::string("Не удалось загрузить ") + name.Accusative + " " + path +
                             ": " + (reason ? reason : "неизвестная ошибка"),
                         "Load");
  }
  using TEntry = const void* (*)();
  auto entry = reinterpret_cast<TEntry>(dlsym(handle, entryName));
  const void* table = entry ? entry() : nullptr;
  // A missing entry function and a null table are reported like a wrong version.
  if (!table || *static_cast<const int*>(table) != version) {
    dlclose(handle);
    ForgetCastResults();  // its static objects may have been cast
    throw EBaseException("Usystemplugins",
                         std::string(name.Nominative) + " " + path + " другой сборки", "Load");
  }
  // The handle stays open on purpose, since the table lives in the module's memory.
  return table;
}

}  // namespace Usystemplugins
