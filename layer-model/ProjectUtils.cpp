/*
 * Gives the process its link to the host: most calls start at the layers manager singleton, take
 * the host project from it and query that project for the interface they need. User settings are
 * read through GetUserSettingNode and written through UserEntryForWriting, both below the path
 * that GetUserRegistryPath builds from the root name and the logon name. Without a settings
 * registry, reads give defaults and entry writes do nothing, while script calls without their
 * executor throw. The root name follows the host's workplace mode and not the system type byte,
 * which serves only the type query, its published name and the server test.
 */
#include "layer-model/ProjectUtils.h"

#include "layer-model/LayersManagerLink.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostSystem.h"
#include "platform/host/KeyState.h"

namespace Uprojectutils {

namespace {

uint8_t systemType = 0;

// The function-local static is built on first use, so the slot is ready even for a call made
// during static initialization. It is returned by reference because the setter assigns through it.
Ref<IInterface>& EntityManagerSlot() {
  static Ref<IInterface> manager;
  return manager;
}

//! The layers manager registered in the object registry, or nil.
Ref<ILayersManagerLink> LayersManager() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName);
}

//! The project's settings registry, or nil.
Ref<IRegistry> HostRegistry() {
  return Supports<IRegistry>(GetHostApplication());
}

//! The stored entry `name` of the user's node (no sub-path), or nil.
Ref<IRegistryEntry> UserEntry(const std::string& name) {
  Ref<IRegistryEntry> entry;
  GetUserSettingNode(name, "", entry);
  return entry;
}

//! The entry `name` of the user's node, created when absent; nil without a settings registry.
Ref<IRegistryEntry> UserEntryForWriting(const std::string& name) {
  // Unlike GetUserSettingNode, this path makes no test of Exists or HasValue, so a name not stored
  // yet still gives an entry to fill. Callers set the kind and then the value.
  Ref<IRegistry> registry = HostRegistry();
  if (!registry) return nullptr;
  return registry->GetRootNode()->GetNode(GetUserRegistryPath())->GetValue(name);
}

//! Replaces the first occurrence of `macro` in `text`, letter case ignored; answers whether one
//! was found.
bool ReplaceFirstIgnoreCase(std::string& text, const std::string& macro, const std::string& value) {
  // Positions count from 1, and 0 means not found. For "%root%\A" the position is 1: the part
  // before is empty, and the rest is copied from 1 + 6 = 7, which is "\A".
  long long pos = Text::PosText(macro, text);
  if (pos == 0) return false;
  text = Text::Copy(text, 1, pos - 1) + value + Text::CopyFrom(text, pos + Text::Length(macro));
  return true;
}

//! The workplace path of GenerateIdentifier: the generator read from the database.
int32_t SelectSharedIdentifier() {
  Ref<ILayersManagerLink> manager = LayersManager();
  Ref<IInterface> queryManager = manager ? manager->GetQueryManagerObject() : nullptr;
  auto set = MakeRef<TStaticSet>();
  set->SetQueryManager(queryManager);
  set->SetSQL("select Gen_Id(G_Shared, 1) Gen from Single");
  set->Open();
  // Gen_Id is evaluated for each row of Single, so one row stands for one step of the generator.
  // No row or several rows are refused, and GenerateIdentifier adds its own text to the error.
  if (set->RecordCount() != 1)
    throw EBaseException("uProjectUtils.GenerateIdentifier: RecordCount <> 1");
  return set->FieldByName("Gen")->AsInteger();
}

//! The host path of GenerateIdentifier: the generator asked of the project's IGEN.
int32_t NextSharedIdentifier() {
  Ref<IGEN> generator = Supports<IGEN>(GetHostApplication());
  if (!generator) throw EBaseException("Не могу получить интерфейс IGEN");
  Variant values;
  generator->GetNextValues("G_Shared", 1, values);
  // One value is requested and the last element is taken, so the result does not depend on the
  // array's lower bound.
  return values[values.ArrayHighBound()].AsInteger();
}

}  // namespace

// ---- System type ----------------------------------------------------------------------------

uint8_t GetSystemType() {
  return systemType;
}

// A value outside 1 to 3 is stored as it is and published as an empty name.
void SetSystemType(uint8_t value) {
  systemType = value;
  Uglobalvars::SystemProperties()->Set("ТипСистемы", SystemTypeName(value));
}

std::string SystemTypeName(uint8_t value) {
  switch (value) {
    case stBudget:
      return "Бюджет";
    case stWorkplace:
      return "УРМ";
    case stWorkplaceServer:
      return "СерверУРМ";
    default:
      return "";
  }
}

Ref<IInterface> SystemEntityManager() {
  return EntityManagerSlot();
}

// The reference is moved into the slot in place of the previous one, and the slot holds it until
// the next call.
void SetSystemEntityManager(Ref<IInterface> manager) {
  EntityManagerSlot() = std::move(manager);
}

// ---- Process identity -----------------------------------------------------------------------

bool IsWorkplaceProcess() {
  return Uhostsystem::IsWorkplaceMode();
}

bool IsWorkplaceExecutable() {
  return IsWorkplaceProcess();
}

// Independent of IsWorkplaceProcess, which asks the host's mode: setting the type changes this
// answer but neither that one nor the root name. False until SetSystemType is called with 3.
bool IsWorkplaceServer() {
  // The configured type, never the property text: what a script or a stored property writes
  // cannot lift the rights checks the workplace server goes without.
  return systemType == stWorkplaceServer;
}

std::string GetSystemRootName() {
  return IsWorkplaceProcess() ? "УРМ" : "Бюджет";
}

// Later occurrences stay as text: in the workplace "%root%\A\%root%" becomes "УРМ\A\%root%". Text
// without the macro comes back unchanged.
std::string ExpandRootMacro(const std::string& text) {
  std::string result = text;
  ReplaceFirstIgnoreCase(result, "%root%", GetSystemRootName());
  return result;
}

// ---- Host project and services --------------------------------------------------------------

Ref<IInterface> GetHostApplication() {
  // Without a layers manager there is no project to give (rather than a fault).
  Ref<ILayersManagerLink> manager = LayersManager();
  return manager ? manager->GetProject() : nullptr;
}

Ref<IInterface> GetHostProgress() {
  return Ref<IInterface>(Supports<IHostProgress>(GetHostApplication()));
}

int32_t GenerateIdentifier() {
  // Both paths run inside one try, so a std::exception from either is rethrown with the
  // generator's name in front and its own message kept at the end.
  try {
    return IsWorkplaceProcess() ? SelectSharedIdentifier() : NextSharedIdentifier();
  } catch (const std::exception& e) {
    throw EBaseException(
        "uProjectUtils.GenerateIdentifier: ошибка получения значения генератора G_Shared. " +
        std::string(e.what()));
  }
}

void ExecABL(const std::string& Path, const std::string& Name, const Variant& Arguments,
             bool Debug) {
  // The keys can only switch debugging on; a true passed by the caller stays true without them.
  if (Ukeystate::IsShiftDown() && Ukeystate::IsControlKeyDown()) Debug = true;
  Ref<IInterface> project = GetHostApplication();
  Ref<IABLScriptExecutor> executor = Supports<IABLScriptExecutor>(project);
  if (!executor)
    throw EBaseException("uProjectUtils.ExecABL: Не могу получить интерфейс IABLScriptExecutor");
  Ref<IABLScriptExecutor2> executor2 = Supports<IABLScriptExecutor2>(executor);
  if (!executor2)
    throw EBaseException("uProjectUtils.ExecABL: Не могу получить интерфейс IABLScriptExecutor2");

  // Anything but an array counts as no arguments.
  const int count = Arguments.IsArray() ? Arguments.ArrayCount() : 0;
  const int low = Arguments.IsArray() ? Arguments.ArrayLowBound() : 0;
  // The bounds are inclusive, so the array has count + 1 elements: element 0 holds the number 0
  // and the arguments start at 1. The lower bound of the input is evened out: with bounds 5 to 6,
  // count is 2 and low is 5, so args[1] takes Arguments[5] and args[2] takes Arguments[6].
  Variant args = Variant::CreateArray(0, count);
  args[0] = Variant(0);
  for (int i = 1; i <= count; ++i) args[i] = Arguments[low + i - 1];

  const int runMode = Debug ? armDebug : armNormal;
  executor2->RunScript(Variant(ExpandRootMacro(Path) + "\\" + Name), args, runMode);
}

void EnsureABLMacroElement(const std::string& FolderPath, const std::string& Name,
                           const Ref<IController>& Initializer, Ref<IRegistryEntry>& Entry) {
  // Cleared first, so the caller holds nil if anything below throws.
  Entry = nullptr;
  Ref<IRegistry> registry = HostRegistry();
  if (!registry)
    throw EBaseException("uProjectUtils.EditABLMacros: Не могу получить интерфейс IRegistry");
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode(FolderPath);
  // A stored entry is returned untouched: its kind is not set again and the initializer is not
  // run, so existing scripts keep their content.
  if (node->Exists() && node->HasValue(Name)) {
    Entry = node->GetValue(Name);
    return;
  }
  Ref<IRegistryEntry> created = node->GetValue(Name);
  // The kind is set before the initializer runs, so the initializer receives an entry that is
  // already a script.
  created->SetKind(rekScript);
  if (Initializer) {
    auto params = MakeRef<TParamValues>();
    params->Set_Value("АБЛЭлемент", Variant(Ref<IInterface>(created)));
    Initializer->Perform(params);
  }
  // Handed out only after the initializer has returned; if it throws, Entry remains nil although
  // the kind has already been set.
  Entry = created;
}

void EditABLMacros(const std::string& Path, const std::string& Name,
                   const Ref<IController>& Initializer, bool CreateIfMissing) {
  // Tested before the executor is asked for, so a blank name raises no error even without a host.
  // The trimmed copy serves this test only.
  if (Text::Trim(Name).empty()) return;
  Ref<IABLScriptExecutor> executor = Supports<IABLScriptExecutor>(GetHostApplication());
  if (!executor)
    throw EBaseException(
        "uProjectUtils.EditABLMacros: Не могу получить интерфейс IABLScriptExecutor");
  // Expanded once here because EnsureABLMacroElement takes its folder literally; creation, opening
  // and the error text then all use the same path.
  const std::string folder = ExpandRootMacro(Path);
  if (CreateIfMissing) {
    Ref<IRegistryEntry> entry;
    EnsureABLMacroElement(folder, Name, Initializer, entry);
  }
  executor->Open(folder, Name);
  // Only Run is inside the try: what Open throws passes on unchanged, while a std::exception from
  // Run is reported with the full script path and its own message in brackets.
  try {
    executor->Run(armEdit);
  } catch (const std::exception& e) {
    throw EBaseException("Не найден указанный макрос: \"" + folder + "\\" + Name + "\": [" +
                         e.what() + "]");
  }
}

bool ExpandContextMacros(std::string& Text, const Ref<IInterface>& Context) {
  return Uglobalvars::ExpandContextMacros(Text, Supports<IParamValues>(Context));
}

// ---- User settings --------------------------------------------------------------------------

std::string GetLogonUserName() {
  // The host hands out the user it logged on; a project without rights information leaves the
  // operating system's name.
  if (Ref<IRightInfo> rights = Supports<IRightInfo>(GetHostApplication()))
    if (std::string login = rights->GetCurrentUserLogin(); !login.empty()) return login;
  // Reached without rights information and also when the login it reports is empty.
  return Uhostsystem::GetLogonUserName();
}

std::string GetUserRegistryPath() {
  // A "\" of the name would open further registry levels: the name stays one node.
  std::string user = GetLogonUserName();
  for (char& c : user)
    if (c == '\\') c = '_';
  return GetSystemRootName() + "\\Пользователи\\" + user;
}

void GetUserSettingNode(const std::string& Name, const std::string& SubPath,
                        Ref<IRegistryEntry>& Entry) {
  Entry = nullptr;
  std::string path = GetUserRegistryPath();
  if (!SubPath.empty()) path += "\\" + SubPath;
  Ref<IRegistry> registry = HostRegistry();
  if (!registry) return;
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode(path);
  // The value is fetched only when it is stored, so a nil Entry tells callers to use their default
  // and reading does not ask for an absent value.
  if (node->Exists() && node->HasValue(Name)) Entry = node->GetValue(Name);
}

std::string GetUserContextText() {
  Ref<IRegistryEntry> entry = UserEntry("Контекст");
  return entry ? entry->GetText() : "";
}

std::string GetUserText(const std::string& Name) {
  Ref<IRegistryEntry> entry = UserEntry(Name);
  return entry ? entry->GetText() : "";
}

void SaveUserText(const std::string& Name, const std::string& Text) {
  Ref<IRegistryEntry> entry = UserEntryForWriting(Name);
  if (!entry) return;
  entry->SetKind(rekText);
  entry->SetText(Text);
}

void SaveUserContextText(const std::string& Text) {
  Ref<IRegistryEntry> entry = UserEntryForWriting("Контекст");
  if (!entry) return;
  entry->SetKind(rekText);
  entry->SetText(Text);
}

int32_t GetCurrentBudgetID() {
  Ref<IRegistryEntry> entry = UserEntry("ТекущийБюджет");
  // A stored -1 reads the same as an absent entry.
  return entry ? entry->GetInteger() : -1;
}

void SetCurrentBudget(int32_t BudgetID, int32_t ExternalID) {
  // Without a settings registry only this step is skipped; the properties and the layers manager
  // still receive the new budget.
  if (Ref<IRegistryEntry> entry = UserEntryForWriting("ТекущийБюджет")) {
    entry->SetKind(rekInteger);
    entry->SetInteger(BudgetID);
  }
  Ref<ISystemProperties> props = Uglobalvars::SystemProperties();
  // Both identifiers are published as decimal text. The external one goes only to its property and
  // is not kept in the user's settings.
  props->Set("Платформа.ТекущийБюджет", Text::IntToStr(BudgetID));
  props->Set("Платформа.ТекущийБюджетВнешнийИД", Text::IntToStr(ExternalID));
  // Called last, so the system properties already hold the new budget when the manager is told of
  // it.
  if (Ref<ILayersManagerLink> manager = LayersManager()) manager->SetCurrentBudget(BudgetID);
}

bool IsDBCompatibilityMode() {
  Ref<IRegistryEntry> entry = UserEntry("РежимСовместимостиБД");
  return entry && entry->GetBoolean();
}

bool AreLockHintsEnabled() {
  Ref<IRegistryEntry> entry = UserEntry("ПодсказкиБлокировок");
  return entry && entry->GetBoolean();
}

int32_t GetLogLevel(bool& ShowParameters) {
  // Assigned before any lookup, so the output is defined even without a stored entry. The flag and
  // the level are read independently, and either may be absent.
  ShowParameters = false;
  if (Ref<IRegistryEntry> show = UserEntry("УровеньЛогаПоказатьПараметры"))
    ShowParameters = show->GetBoolean();
  Ref<IRegistryEntry> level = UserEntry("УровеньЛога");
  return level ? level->GetInteger() : 0;
}

bool GetUserBoolSetting(const std::string& Name, const std::string& SubPath) {
  Ref<IRegistryEntry> entry;
  GetUserSettingNode(Name, SubPath, entry);
  return entry && entry->GetBoolean();
}

void ReadRegistryValue(const std::string& Path, const std::string& Name, Variant& Value) {
  // Set first, so each early return below, and a kind the switch does not handle, leaves Null.
  Value = Variant::Null();
  std::string path = Path;
  if (!path.empty()) {
    // Done before the macros are replaced, so the inserted root and user names keep their own
    // letter case while the rest of the path is in capitals.
    path = Text::UpperCase(path);
    // The tests stop at the first macro found, so at most one is expanded, in the order project,
    // options, settings. For user ivan of the budget system "%опции%\окно" gives
    // "Бюджет\Пользователи\ivan\ОКНО".
    if (!ReplaceFirstIgnoreCase(path, "%ПРОЕКТ%", GetSystemRootName()) &&
        !ReplaceFirstIgnoreCase(path, "%ОПЦИИ%", GetUserRegistryPath()))
      ReplaceFirstIgnoreCase(path, "%НАСТРОЙКИ%", GetSystemRootName() + "\\Настройки");
  }
  Ref<IRegistry> registry = HostRegistry();
  if (!registry) return;
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode(path);
  if (!node->Exists()) return;
  Ref<IRegistryEntry> entry = node->GetValue(Name);
  // The entry is tested apart from its node, because an existing node may lack this name.
  if (!entry->Exists()) return;
  switch (entry->GetKind()) {
    case rekInteger:
      Value = Variant(entry->GetInteger());
      break;
    case rekReal:
      Value = Variant(entry->GetReal());
      break;
    case rekText:
    case rekText8:
      Value = Variant(entry->GetText());
      break;
    case rekBoolean:
      Value = Variant(entry->GetBoolean());
      break;
    // Other kinds, a script entry among them, leave the value Null.
    default:
      break;
  }
}

// ---- Files, server, keys --------------------------------------------------------------------

std::unique_ptr<TIniFile> OpenExeIniFile() {
  return Uhostsystem::OpenExeIniFile();
}

bool IsOracleLikeServer(const Ref<IInterface>& Obj) {
  Ref<IDBServ> server = Supports<IDBServ>(Obj);
  // An object that does not offer IDBServ answers false, as does a server of another kind than 1.
  return server && server->GetServerKind() == 1;
}

bool IsControlKeyDown() {
  return Ukeystate::IsControlKeyDown();
}

}  // namespace Uprojectutils
