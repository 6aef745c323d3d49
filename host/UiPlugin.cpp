#include "host/UiPlugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/core/Exceptions.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/Interface.h"

namespace Uuiplugin {

namespace {

std::atomic<const TUiPlugin*> loaded{nullptr};

const TUiPlugin& LoadNow() {
  const std::string path = TInitializationLibraries::ProgramDir() + "/" + FileName;
  dlerror();
  // Local symbols: the plug-in takes the platform and the subsystems from the process and adds
  // nothing to the names others resolve. It stays loaded until the process ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    throw EBaseException("Uuiplugin",
                         "Не удалось загрузить библиотеку окон " + path + ": " +
                             (reason ? reason : "неизвестная ошибка"),
                         "Load");
  }
  using TEntry = const TUiPlugin* (*)();
  auto entry = reinterpret_cast<TEntry>(dlsym(handle, EntryName));
  const TUiPlugin* table = entry ? entry() : nullptr;
  if (!table || table->Version != Version) {
    dlclose(handle);
    ForgetCastResults();  // its static objects may have been cast
    throw EBaseException("Uuiplugin", "Библиотека окон " + path + " другой сборки", "Load");
  }
  return *table;
}

}  // namespace

const TUiPlugin& Load() {
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  if (!loaded) loaded = &LoadNow();
  return *loaded;
}

bool Loaded() {
  return loaded != nullptr;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace Uuiplugin
