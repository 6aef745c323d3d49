// The host's script executor: scripts are Python 3 texts kept as kind-7 entries of the settings
// registry, run by one embedded interpreter per process (created on first use). The interpreter
// comes with the engine's plug-in (ScriptEngineModule.h), which the first script loads: the
// functions of Uscriptengine load it, a process that runs no script never maps Python.
//
// A script sees: `args` (the argument array as a list; what it leaves there is read back),
// `result` (None before the run; its value after the run is the result), `run_mode` and
// `debug`. Host variables objects arrive as `quillon.Variables` (get/set by name, item and
// attribute access, Cyrillic names allowed); other objects as `quillon.Object`s.
//
// Each script library is the global of its name (`CoreBase.СоздатьСписок()`). An object of a
// script type answers the names its type and parents declare, across libraries (NFKC, letter
// case ignored), then the late-bound names of its automation face; assignable properties are
// attributes, an assignable member with parameters an indexer (`e.Атрибут["Сумма"] = 5`);
// collections iterate; `CoreBase.Список(x)` casts. A failed call raises `quillon.Error`.
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ScriptLibrary.h"

//! A script that could not be found, compiled or run: the message names the script and, where
//! known, the line.
class EScriptError : public EBaseException {
 public:
  EScriptError(std::string script, int line, const std::string& message)
      : EBaseException("TScriptExecutor", message, "Run"),
        script_(std::move(script)),
        line_(line) {}
  //! The script ("folder\name", or "<текст скрипта>" for a loaded text).
  const std::string& Script() const noexcept { return script_; }
  //! The line of the script where it failed; 0 when not known.
  int Line() const noexcept { return line_; }
  QUILLON_EXCEPTION_CLASS_NAME(EScriptError)

 private:
  std::string script_;
  int line_;
};

//! The executor (IABLScriptExecutor and IABLScriptExecutor2) over a settings registry.
class TScriptExecutor : public TInterfacedObject,
                        public IABLScriptExecutor,
                        public IABLScriptExecutor2 {
 public:
  //! An executor reading scripts from `registry` (nil: only loaded texts can run).
  explicit TScriptExecutor(Ref<IRegistry> registry);

  void SetArguments(const Variant& arguments) override;
  Variant GetArguments() override;
  void Open(const std::string& folder, const std::string& name) override;
  void SetScriptName(const std::string& name) override;
  void SetScriptNode(const Variant& node) override;
  void LoadScriptText(const std::string& text) override;
  void Run(int runMode) override;
  Variant GetResult() override;
  void Reset() override;

  Variant RunScript(const Variant& path, Variant& arguments, int runMode) override;

  //! Scripts opened for editing (run mode 1), as "folder\name", in order (headless: the
  //! request is recorded, no editor opens).
  const std::vector<std::string>& EditRequests() const { return editRequests_; }
  //! Lines logged by debug runs: one per run and one per call of a procedure of the script.
  const std::vector<std::string>& DebugLog() const { return debugLog_; }

 private:
  struct TSource {
    std::string display;
    std::string name;
    std::string text;
  };
  TSource ResolveScript();

  Ref<IRegistry> registry_;
  Variant arguments_;
  Variant result_;
  std::string folder_;
  std::string name_;
  std::string procedure_;
  Ref<IRegistryEntry> entry_;
  std::string text_;
  bool hasText_ = false;
  std::vector<std::string> editRequests_;
  std::vector<std::string> debugLog_;
};

namespace Uscriptengine {
//! Runs a Python text in the process interpreter with the given globals-to-be and answers the
//! value of `resultName` afterwards (used by the executor; exposed for tests of the bridge).
//! Raises EScriptError naming `display` and the line on a syntax error or an exception.
Variant RunText(const std::string& text, const std::string& display, Variant& arguments,
                int runMode, const std::string& procedure, std::vector<std::string>* debugLog);
//! Sets the libraries the engine makes on its first run, each "Name" of the nine of the system
//! or "Name={class identifier}" (by default the host's ini setting, section "Scripts" key
//! "Libraries", else the nine). Takes effect only before the first run of the process.
void SetLibraryNames(std::vector<std::string> names);
//! The libraries made (made now when no script ran yet).
const TScriptLibrarySet& ScriptLibraries();
//! The names of the libraries that could not be made.
std::vector<std::string> MissingLibraries();
//! Unloads the script libraries (before the engine is loaded: a later first script finds them
//! unloaded): first the threads scripts started end as the interpreter's own
//! shutdown ends them (non-daemon threads joined; one still running after a wait is stopped),
//! then the library objects are released and every later call of a script into the system
//! raises quillon.Error "библиотека выгружена". Once per process.
void UnloadLibraries();
//! The program's end (called by quillon before it returns, and at exit): UnloadLibraries, then
//! the interpreter lock stays held, so that a daemon thread still running stops at its next turn
//! instead of reaching objects the program's end frees.
void Shutdown();
//! Sets where `quillon.layers_manager()` takes the host's layers-manager facade from (nil
//! source: the function answers None).
void SetLayersManagerSource(std::function<Ref<IDispatch>()> source);
}  // namespace Uscriptengine
