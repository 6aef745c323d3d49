// The script engine is a plug-in of the system, libquillon_script.so: it alone brings the Python
// interpreter into the process, and it is loaded at the first script (Uscriptengine's functions
// load it), so commands that run no script never map Python. It links libplatform.so and takes
// the platform (and what the program's start-up registered) from the process.
// Shared by libplatform.so, which loads the module, and the module.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ScriptLibrary.h"

namespace Uscriptengine {

//! The module's file name, looked for as the system's plug-ins are (Usystemplugins::Folders).
inline constexpr const char* kModuleFile = "libquillon_script.so";
//! The exported function that answers the module's entry table.
inline constexpr const char* kModuleEntry = "QuillonScriptEngine";
//! Changes whenever the entry table changes: a module of another build is refused.
inline constexpr int kModuleVersion = 1;

//! The module's entry table: the engine's functions of ScriptExecutor.h that need the
//! interpreter.
struct TEngineModule {
  int Version;
  Variant (*RunText)(const std::string& text, const std::string& display, Variant& arguments,
                     int runMode, const std::string& procedure, std::vector<std::string>* debugLog);
  const TScriptLibrarySet& (*ScriptLibraries)();
  std::vector<std::string> (*MissingLibraries)();
  void (*UnloadLibraries)();
  void (*Shutdown)();
};

//! What the host set before (or after) the module loaded, kept by libplatform.so for it: the
//! libraries to make (none: the ini setting or the nine) and where quillon.layers_manager()
//! takes the facade from.
const std::optional<std::vector<std::string>>& LibraryNamesSetting();
const std::function<Ref<IDispatch>()>& LayersManagerSource();

}  // namespace Uscriptengine
