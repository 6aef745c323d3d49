#include "platform/host/ScriptExecutor.h"

#include <atomic>
#include <mutex>

#include "platform/core/SystemPlugins.h"
#include "platform/core/Text.h"
#include "platform/host/ScriptEngineModule.h"
#include "platform/host/SettingsRegistry.h"

// ---- The engine, loaded at the first script -----------------------------------------------

namespace {

std::optional<std::vector<std::string>>& NamesSetting() {
  static std::optional<std::vector<std::string>> names;
  return names;
}

std::function<Ref<IDispatch>()>& ManagerSource() {
  static std::function<Ref<IDispatch>()> source;
  return source;
}

std::atomic<const Uscriptengine::TEngineModule*> loadedEngine{nullptr};
//! The libraries were unloaded (or the program ended) before any script ran: a module loaded
//! later starts unloaded, as the engine itself would have been.
std::atomic<bool> unloadedBeforeLoad{false};

//! Held while the module loads, and by an unload that finds it not loaded yet.
std::mutex engineGuard;

const Uscriptengine::TEngineModule& Engine() {
  std::lock_guard<std::mutex> lock(engineGuard);
  if (!loadedEngine) {
    const auto& table = Usystemplugins::Load<Uscriptengine::TEngineModule>(
        Uscriptengine::kModuleFile, Uscriptengine::kModuleEntry, Uscriptengine::kModuleVersion,
        {"библиотеку скриптов", "Библиотека скриптов"});
    if (unloadedBeforeLoad) table.UnloadLibraries();
    loadedEngine = &table;
  }
  return *loadedEngine;
}

}  // namespace

namespace Uscriptengine {

const std::optional<std::vector<std::string>>& LibraryNamesSetting() {
  return NamesSetting();
}

const std::function<Ref<IDispatch>()>& LayersManagerSource() {
  return ManagerSource();
}

Variant RunText(const std::string& text, const std::string& display, Variant& arguments,
                int runMode, const std::string& procedure, std::vector<std::string>* debugLog) {
  return Engine().RunText(text, display, arguments, runMode, procedure, debugLog);
}

void SetLibraryNames(std::vector<std::string> names) {
  NamesSetting() = std::move(names);
}

const TScriptLibrarySet& ScriptLibraries() {
  return Engine().ScriptLibraries();
}

std::vector<std::string> MissingLibraries() {
  // No script ran: no library was made, none is missing.
  return loadedEngine ? loadedEngine.load()->MissingLibraries() : std::vector<std::string>{};
}

namespace {

//! The loaded module, or nil after recording that the libraries are unloaded: a module that
//! loads later starts unloaded.
const TEngineModule* EngineOrUnloaded() {
  std::lock_guard<std::mutex> lock(engineGuard);
  if (!loadedEngine) unloadedBeforeLoad = true;
  return loadedEngine;
}

}  // namespace

void UnloadLibraries() {
  if (const TEngineModule* engine = EngineOrUnloaded()) engine->UnloadLibraries();
}

void Shutdown() {
  if (const TEngineModule* engine = EngineOrUnloaded()) engine->Shutdown();
}

void SetLayersManagerSource(std::function<Ref<IDispatch>()> source) {
  ManagerSource() = std::move(source);
}

}  // namespace Uscriptengine

// ---- The executor --------------------------------------------------------------------------

TScriptExecutor::TScriptExecutor(Ref<IRegistry> registry) : registry_(std::move(registry)) {}

void TScriptExecutor::SetArguments(const Variant& arguments) {
  if (arguments.IsArray())
    arguments_ = arguments;
  else if (arguments.IsEmpty())
    arguments_ = Variant::ArrayOf({});
  else
    arguments_ = Variant::ArrayOf({arguments});
}

Variant TScriptExecutor::GetArguments() {
  return arguments_;
}

void TScriptExecutor::Open(const std::string& folder, const std::string& name) {
  folder_ = folder;
  name_ = name;
  entry_ = nullptr;
  hasText_ = false;
}

void TScriptExecutor::SetScriptName(const std::string& name) {
  procedure_ = name;
}

void TScriptExecutor::SetScriptNode(const Variant& node) {
  hasText_ = false;
  entry_ = nullptr;
  if (node.IsInterface()) {
    // A folder node: the procedure name selected names the script entry in it.
    if (auto folder = Supports<IRegistryNode>(node.AsInterface())) {
      folder_ = folder->GetFullPath();
      name_.clear();
      return;
    }
    entry_ = Supports<IRegistryEntry>(node.AsInterface());
    if (!entry_)
      throw EScriptError(
          "", 0, "TScriptExecutor.SetScriptNode: узел скрипта не является значением реестра");
    folder_ = entry_->GetNodePath();
    name_ = entry_->GetName();
    return;
  }
  std::string path = VarToStr(node);
  size_t slash = path.rfind('\\');
  folder_ = slash == std::string::npos ? "" : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
}

void TScriptExecutor::LoadScriptText(const std::string& text) {
  text_ = text;
  hasText_ = true;
  entry_ = nullptr;
  folder_.clear();
  name_.clear();
}

TScriptExecutor::TSource TScriptExecutor::ResolveScript() {
  if (hasText_) return TSource{"<текст скрипта>", "", text_};
  if (name_.empty() && !entry_) {
    name_ = procedure_;
    procedure_.clear();
  }
  std::string display = folder_.empty() ? name_ : folder_ + "\\" + name_;
  if (name_.empty()) throw EScriptError(display, 0, "Скрипт не задан");
  Ref<IRegistryEntry> entry = entry_;
  if (!entry) {
    if (!registry_)
      throw EScriptError(display, 0, "Скрипт не найден: \"" + display + "\" (нет реестра)");
    entry = registry_->GetRootNode()->GetNode(folder_)->GetValue(name_);
  }
  if (!entry->Exists()) {
    // A script the database names that the user's settings lack: one message that says what
    // loads it.
    const std::string missing = Usettingsregistry::MissingDatabaseNodeMessage(display);
    throw EScriptError(display, 0,
                       missing.empty() ? "Скрипт не найден: \"" + display + "\"" : missing);
  }
  if (entry->GetKind() != rekScript)
    throw EScriptError(display, 0, "Значение \"" + display + "\" не является скриптом");
  return TSource{display, name_, entry->GetText()};
}

void TScriptExecutor::Run(int runMode) {
  TSource source = ResolveScript();
  result_ = Variant();
  if (runMode == armEdit) {
    editRequests_.push_back(source.display);
    return;
  }
  std::string procedure =
      procedure_.empty() || Text::SameText(procedure_, source.name) ? "" : procedure_;
  // A script may call back into the host and run another script on this executor: the run
  // keeps its own arguments and stores them (and its result) only when it ends.
  Variant arguments = arguments_;
  Variant result = Uscriptengine::RunText(source.text, source.display, arguments, runMode,
                                          procedure, &debugLog_);
  arguments_ = std::move(arguments);
  result_ = std::move(result);
}

Variant TScriptExecutor::GetResult() {
  return result_;
}

void TScriptExecutor::Reset() {
  arguments_ = Variant();
  result_ = Variant();
  folder_.clear();
  name_.clear();
  procedure_.clear();
  entry_ = nullptr;
  text_.clear();
  hasText_ = false;
}

Variant TScriptExecutor::RunScript(const Variant& path, Variant& arguments, int runMode) {
  Reset();
  SetScriptNode(Variant(VarToStr(path)));
  SetArguments(arguments);
  Run(runMode);
  arguments = arguments_;
  return result_;
}
