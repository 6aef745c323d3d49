/*
 * Carries out the command-line actions that read and change the settings, run one script, and keep
 * the store of registered COM servers. The settings and script commands share ParseOptions, which
 * ties the settings file to the chosen database, so both see the settings the database commands
 * see. Each Run function checks its words, does the work and lets helpers throw; its catch block
 * turns the exception into one line on stderr and exit code 1 through Fail. Results go to stdout,
 * apart from the warnings and debug log, so output can be piped.
 */
#include "host/HostCommands.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "com-face/LayersMan.h"
#include "exchange/registry/RegistryExport.h"
#include "host/CommandOptions.h"
#include "host/DatabaseSettings.h"
#include "host/HostSession.h"
#include "platform/com/ComServer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostSystem.h"
#include "platform/host/KeyState.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/Variables.h"
#include "platform/sql/FbClient.h"

namespace Uhostcommands {

namespace {

//! The command line of the settings and script commands: "--settings FILE", "--database PATH"
//! and the command's `own` options. The settings file is the one given, else the one of the
//! database (given, QUILLON_DATABASE or the default), which the other commands use too.
struct TOptions {
  // The resolved file name, filled in even when "--settings" was not given.
  std::string settings;
  std::string database;  //!< the database given with --database ("" when none)
  Ucommandoptions::TCommandLine line;
  std::vector<std::string> rest;
};

// Throws on words the parser refuses, so callers run it inside a try block. Each command passes
// only its `own` options; the database and settings options are joined to them here.
TOptions ParseOptions(const std::vector<std::string>& args,
                      const std::vector<Ucommandoptions::TOption>& own) {
  TOptions o;
  o.line =
      Ucommandoptions::Parse(args, Ucommandoptions::Join(own, Ucommandoptions::DatabaseOptions()));
  o.rest = o.line.Positionals();
  o.database = o.line.Value("--database");
  // The database name is resolved for this call only, and `o.database` keeps what was typed.
  // RunScriptCommand depends on that: an empty `o.database` tells it that no database was asked
  // for, although the settings file may still come from the default one.
  o.settings = Uhostsession::SettingsFileName(o.line.Value("--settings"),
                                              Uhostsession::DatabaseFileName(o.database));
  return o;
}

// A name from the table gives its kind; other text is taken as the kind's number, and text that is
// neither gives -1. The number is not checked against the known kinds here.
int KindOf(const std::string& text) {
  static const std::pair<const char*, int> kNames[] = {
      {"integer", rekInteger}, {"real", rekReal},     {"text", rekText},  {"boolean", rekBoolean},
      {"data", rekData},       {"script", rekScript}, {"text8", rekText8}};
  for (auto& [name, kind] : kNames)
    if (Text::SameText(text, name)) return kind;
  return static_cast<int>(Text::StrToIntDef(text, -1));
}

// Binary data is shown by its size alone, so 16 bytes of it print as "<16 байт>". Kinds without a
// case of their own, scripts among them, are shown as their text.
std::string Show(const Ref<IRegistryEntry>& e) {
  switch (e->GetKind()) {
    case rekInteger:
      return std::to_string(e->GetInteger());
    case rekReal:
      return Text::FloatToStrPoint(e->GetReal());
    case rekBoolean:
      return e->GetBoolean() ? "true" : "false";
    case rekData:
      return Text::Format("<%d байт>", {Variant(static_cast<long long>(e->GetData().size()))});
    default:
      return e->GetText();
  }
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw EBaseException("Не удалось открыть файл \"" + name + "\"");
  std::ostringstream s;
  // Copying an empty file sets the stream's fail bit, because no character was inserted, but
  // `s.str()` still answers an empty string. An empty file is therefore an empty text and not an
  // error.
  s << in.rdbuf();
  return s.str();
}

// Chooses the type a script variable gets. "42" becomes a 32-bit integer, "3000000000" does not
// fit and becomes a 64-bit one, and "1.5" or "abc" stays text, so a script that wants a fraction
// must convert it itself.
Variant ParseValue(const std::string& text) {
  int64_t n = 0;
  if (TryStrToInt64(text, n))
    return n >= INT32_MIN && n <= INT32_MAX ? Variant(int(n)) : Variant(n);
  return Variant(text);
}

int Fail(const std::string& message) {
  std::cerr << "quillon: " << message << "\n";
  return 1;
}

//! "settings export --database-nodes FILE": the nodes the database's metadata names, as the
//! settings hold them, into one settings file. A node the settings lack is told on stderr; none
//! at all is a failure.
int ExportDatabaseNodes(const TOptions& o, const std::string& file) {
  // Resolved again because `o.database` holds only what was typed; without "--database" this gives
  // the same default that ParseOptions used for the settings file.
  const std::string database = Uhostsession::DatabaseFileName(o.database);
  Uhostsession::THost host = Uhostsession::Start(Uhostsession::Attach(database), o.settings);
  const std::vector<Udatabasesettings::TDatabaseNode> named =
      Udatabasesettings::DatabaseNodes(*host.Manager, !Ufbclient::IsRemoteName(database));
  // `named` is what the database asks for, `written` what the settings could supply. The
  // difference between the two is what the warnings below are made of.
  const std::vector<Udatabasesettings::TDatabaseNode> written =
      Udatabasesettings::ExportNodes(*host.Settings, named, file);
  if (written.empty())
    return Fail("в настройках " + o.settings + " нет ни одного узла базы данных " +
                Ufbclient::DatabaseTitle(database));
  // A script of a controller held under no root: the file will not make the database work.
  std::set<std::string> held, told;
  // Cuts the root off a full name, so "ROOT\A\B" gives "\A\B", and a script held under one root
  // counts as present for the other roots too. The name must contain a backslash: without one,
  // find answers npos and substr throws.
  auto belowRoot = [](const std::string& name) { return name.substr(name.find('\\')); };
  for (const auto& node : written) held.insert(Text::FoldCase(belowRoot(node.FullName())));
  // Only nodes with a non-empty Value are warned about. `told` keeps the warning to one per script
  // when the same path is named under several roots. Missing scripts do not change the exit code,
  // which stays 0 once at least one node was written.
  for (const auto& node : named) {
    const std::string key = Text::FoldCase(belowRoot(node.FullName()));
    if (!node.Value.empty() && !held.contains(key) && told.insert(key).second)
      std::cerr << "quillon: в настройках " << o.settings << " нет скрипта контроллера "
                << node.FullName() << "\n";
  }
  for (const auto& node : written) std::cout << node.FullName() << "\n";
  std::cout << "Настройки базы данных " << Ufbclient::DatabaseTitle(database) << " записаны в "
            << file << " (узлов: " << written.size() << ")\n";
  return 0;
}

}  // namespace

const char* Usage() {
  return "  settings get ПУТЬ ИМЯ                   значение из настроек\n"
         "  settings set ПУТЬ ИМЯ ВИД ЗНАЧЕНИЕ      записать значение (вид: integer, real, text,\n"
         "                                          boolean, script, text8 или номер)\n"
         "  settings list [ПУТЬ]                    узлы и значения узла\n"
         "  settings put-script ПУТЬ ИМЯ ФАЙЛ       сохранить скрипт Python из файла\n"
         "  settings export --database-nodes ФАЙЛ   записать в ФАЙЛ настройки, нужные базе\n"
         "                                          данных (скрипты её контроллеров, макросы,\n"
         "                                          наборы картинок; --database ПУТЬ)\n"
         "  settings export УЗЕЛ[,УЗЕЛ...] ФАЙЛ     записать узлы настроек в один ФАЙЛ\n"
         "  settings import ФАЙЛ                    загрузить настройки из ФАЙЛА в настройки\n"
         "                                          пользователя (после восстановления базы\n"
         "                                          или для нового пользователя сервера)\n"
         "  script [--debug] ПАПКА ИМЯ [ИМЯ=ЗНАЧ...] выполнить скрипт с переменными\n"
         "                                          (--settings ФАЙЛ: файл настроек, иначе\n"
         "                                          настройки базы данных --database ПУТЬ;\n"
         "                                          с --database система запускается над базой,\n"
         "                                          и скрипту доступен quillon.layers_manager())\n"
         "  com register|unregister|list            регистрация сервера libquillon.so (той, с\n"
         "                                          которой работает программа) и библиотеки\n"
         "                                          форм liblayers.so рядом с программой в\n"
         "                                          хранилище серверов\n";
}

// An action is recognised by its word together with the number of words after it, so "get" with a
// missing name matches no branch and falls to the general error at the end. A new action needs
// both tests and its own return.
int RunSettingsCommand(const std::vector<std::string>& args) {
  try {
    const TOptions o = ParseOptions(args, {{"--database-nodes", 0}});
    const auto& r = o.rest;
    if (r.empty()) return Fail("не указано действие с настройками");
    auto registry = TSettingsRegistry::Open(o.settings);
    Ref<IRegistryNode> root = registry->GetRootNode();
    if (r[0] == "get" && r.size() == 3) {
      Ref<IRegistryEntry> e = root->GetNode(r[1])->GetValue(r[2]);
      // A value that was never set is a failure with exit code 1, which lets a calling shell
      // script tell it from a value that is set but empty.
      if (!e->Exists()) return Fail("значение \"" + r[1] + "\\" + r[2] + "\" не задано");
      std::cout << Show(e) << "\n";
      return 0;
    }
    if (r[0] == "set" && r.size() == 5) {
      int kind = KindOf(r[3]);
      Ref<IRegistryEntry> e = root->GetNode(r[1])->GetValue(r[2]);
      // The kind is set before the value, and both changes lie inside one update that ends with
      // Commit. A new early return between them would leave without reaching Commit.
      TSettingsUpdate update(*registry);
      e->SetKind(kind);
      // Only a boolean is converted here, through a Variant; for the other kinds the entry is
      // handed the typed text as it is.
      if (kind == rekBoolean)
        e->SetBoolean(VariantToBool(Variant(r[4])));
      else
        e->SetText(r[4]);
      update.Commit();
      return 0;
    }
    if (r[0] == "put-script" && r.size() == 4) {
      Ref<IRegistryEntry> e = root->GetNode(r[1])->GetValue(r[2]);
      // The file is read before the update begins, so a missing or unreadable file fails without
      // starting a change of the settings.
      std::string text = ReadWholeFile(r[3]);
      TSettingsUpdate update(*registry);
      e->SetKind(rekScript);
      e->SetText(text);
      update.Commit();
      return 0;
    }
    // "--database-nodes" takes no value of its own, so the file name stays among the plain words:
    // two words with the option, three without it. Testing the option in both branches keeps a
    // node list from being taken together with it.
    if (r[0] == "export" && r.size() == 2 && o.line.Has("--database-nodes"))
      return ExportDatabaseNodes(o, r[1]);
    if (r[0] == "export" && r.size() == 3 && !o.line.Has("--database-nodes")) {
      const std::vector<std::string> nodes = Text::CommaTextSplit(r[1]);
      Uregistryexport::ExportNodes(Ref<IRegistryExchange>(registry), nodes, r[2]);
      std::cout << "Выгружено узлов: " << nodes.size() << " в " << r[2] << "\n";
      return 0;
    }
    if (r[0] == "import" && r.size() == 2) {
      registry->ImportFromFile(r[1], "12", 0, 0, 1, 0);
      std::cout << "Настройки загружены из " << r[1] << " в " << o.settings << "\n";
      return 0;
    }
    // Child nodes are printed first, each with a trailing backslash that sets it apart from the
    // values. A value line gives the kind as a number, which "settings set" accepts back as the
    // kind.
    if (r[0] == "list" && r.size() <= 2) {
      Ref<IRegistryNode> node = root->GetNode(r.size() == 2 ? r[1] : "");
      if (!node->Exists()) return Fail("узел \"" + node->GetFullPath() + "\" не найден");
      for (auto& child : node->ChildNameList()) std::cout << child << "\\\n";
      for (int i = 0; i < node->GetValueCount(); ++i) {
        Ref<IRegistryEntry> e = node->GetValueByIndex(i);
        std::cout << e->GetName() << " (" << e->GetKind() << ") = " << Show(e) << "\n";
      }
      return 0;
    }
    return Fail("неверные параметры команды settings");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

// The first two plain words name the script and the rest are variables: "script A B N=5 S=abc"
// runs "A\B" with N as an integer and S as text. Every variable is checked before the script runs,
// so one without a value stops the command first.
int RunScriptCommand(const std::vector<std::string>& args) {
  TOptions o;
  try {
    o = ParseOptions(args, {{"--debug", 0}});
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (o.rest.size() < 2) return Fail("укажите папку и имя скрипта");
  try {
    // With a database the system starts over it, and the script reaches its layers through
    // quillon.layers_manager(); without one only the settings are at hand.
    Ref<THostProject> project;
    if (!o.database.empty()) {
      // Only the project is kept from the started host; the other parts of the returned object are
      // released at the end of this statement unless something else holds them.
      project = Uhostsession::Start(Uhostsession::Attach(o.database), o.settings).Project;
    } else {
      // Notes of the start (a script library that cannot be made) go to stderr.
      Uhostsession::InstallHostLog();
      auto registry = TSettingsRegistry::Open(o.settings);
      project =
          THostProject::CreateStandard(Ref<IRegistry>(registry), Uhostsystem::GetLogonUserName());
    }
    Ref<IVariables> vars = CoVariables::Create();
    for (size_t i = 2; i < o.rest.size(); ++i) {
      std::string name, value;
      if (!Text::SplitNameValue(o.rest[i], name, value))
        return Fail("переменная без значения: \"" + o.rest[i] + "\"");
      vars->SetValue(name, ParseValue(value));
    }
    auto executor = Supports<IABLScriptExecutor>(Ref<IInterface>(project));
    auto executor2 = Supports<IABLScriptExecutor2>(executor);
    // Debugging can also be switched on without the option, by holding Shift and Ctrl together at
    // this moment.
    bool debug =
        o.line.Has("--debug") || (Ukeystate::IsShiftDown() && Ukeystate::IsControlKeyDown());
    // The script gets the `vars` object itself, so what it assigns there is seen by the printing
    // loop after the run.
    Variant arguments = Variant::ArrayOf({Variant(0), Variant(vars)});
    executor2->RunScript(Variant(o.rest[0] + "\\" + o.rest[1]), arguments,
                         debug ? armDebug : armNormal);
    // Reached only when RunScript returned: an exception skips both this log and the variables.
    // The log goes to stderr to leave stdout to the NAME=VALUE lines.
    if (debug)
      if (auto concrete = dynamic_cast<TScriptExecutor*>(executor.get()))
        for (auto& line : concrete->DebugLog()) std::cerr << line << "\n";
    for (int i = 0; i < vars->Count(); ++i)
      std::cout << vars->GetName(i) << "=" << VarToStr(vars->GetValueByIndex(i)) << "\n";
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

namespace {

//! Loads the library of forms and runs its registration export (DllRegisterServer or
//! DllUnregisterServer): "" when it answered S_OK, else why not. The library stays loaded.
std::string RunFormsLibraryExport(const std::string& library, const char* exportName) {
  // RTLD_NOW resolves the library's symbols while loading, so a missing one is reported here as
  // text instead of ending the process at a later call. RTLD_LOCAL keeps its symbols out of the
  // lookup of libraries loaded afterwards.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return dlerror();
  using TEntry = HRESULT (*)();
  auto entry = reinterpret_cast<TEntry>(dlsym(handle, exportName));
  if (!entry) return std::string("нет точки входа ") + exportName;
  const HRESULT answer = entry();
  // Only S_OK counts as success; another success code such as S_FALSE is reported as not carried
  // out.
  if (answer != Ucomerr::S_OK) return std::string(exportName) + " не выполнен";
  return {};
}

}  // namespace

// The link /proc/self/exe leads to the running binary, so the answer does not depend on the words
// the program was started with: for /opt/app/quillon it is /opt/app/liblayers.so. The file need
// not exist; RunComCommand tests for it.
std::string FormsLibraryOfProgram() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (program.parent_path() / "liblayers.so").string();
}

// The export writes the store by itself and returns no list, so the entries are read back from the
// store afterwards. They are matched by the exact library path: an entry written under another
// spelling of the same path is left out of the answer.
std::vector<TServerRegistration> RegisterFormsLibrary(const std::string& library) {
  if (const std::string why = RunFormsLibraryExport(library, "DllRegisterServer"); !why.empty())
    throw EBaseException("библиотека форм " + library + ": " + why);
  std::vector<TServerRegistration> entries;
  for (const TServerRegistration& e : Ucomserver::ReadStore(Ucomserver::StoreFileName()))
    if (e.Library == library) entries.push_back(e);
  return entries;
}

// The server is dealt with first and the library of forms second, as separate steps. When the
// second one fails, the exit code is 1 but the change already made for the server stays in the
// store.
int RunComCommand(const std::vector<std::string>& given) {
  try {
    const std::vector<std::string> args = Ucommandoptions::Parse(given, {}).Positionals();
    const std::string store = Ucomserver::StoreFileName();
    if (args.size() == 1 && args[0] == "register") {
      const std::string library = Ulayersman::ServerLibraryOfProgram();
      // Tested before the store is written, so no entries are made for a server library that is
      // not there.
      if (!std::filesystem::is_regular_file(library))
        return Fail("библиотека сервера не найдена: " + library);
      const auto entries = Ulayersman::ServerRegistrations(library);
      Ucomserver::RegisterServer(store, entries);
      for (const TServerRegistration& e : entries)
        std::cout << "Зарегистрирован " << e.ProgID << " " << e.ClassID.ToString() << " ("
                  << e.ThreadingModel << ") в " << store << "\n";
      // The library of forms beside it, when it is there: its own export writes its entries.
      const std::string forms = FormsLibraryOfProgram();
      // A missing library of forms is not an error: the message goes to stdout and the exit code
      // is 0, as the server itself is registered by now.
      if (!std::filesystem::is_regular_file(forms)) {
        std::cout << "Библиотека форм не найдена: " << forms << "\n";
        return 0;
      }
      for (const TServerRegistration& e : RegisterFormsLibrary(forms))
        std::cout << "Зарегистрирован " << e.ProgID << " " << e.ClassID.ToString() << " ("
                  << e.ThreadingModel << ") в " << store << "\n";
      return 0;
    }
    if (args.size() == 1 && args[0] == "unregister") {
      std::vector<TGUID> ids;
      // Entries are removed by class ID alone, so no library path is needed and the server's file
      // may already be gone.
      for (const TServerRegistration& e : Ulayersman::ServerRegistrations(""))
        ids.push_back(e.ClassID);
      Ucomserver::UnregisterServer(store, ids);
      std::cout << "Регистрация сервера снята в " << store << "\n";
      const std::string forms = FormsLibraryOfProgram();
      if (!std::filesystem::is_regular_file(forms)) {
        std::cout << "Библиотека форм не найдена: " << forms << "\n";
        return 0;
      }
      if (const std::string why = RunFormsLibraryExport(forms, "DllUnregisterServer"); !why.empty())
        return Fail("библиотека форм " + forms + ": " + why);
      std::cout << "Регистрация библиотеки форм снята в " << store << "\n";
      return 0;
    }
    if (args.size() == 1 && args[0] == "list") {
      // Fields are separated by tabs, one entry per line, with the library path last. The whole
      // store is listed, not just the entries of this program.
      for (const TServerRegistration& e : Ucomserver::ReadStore(store))
        std::cout << e.ClassID.ToString() << "\t" << e.ProgID << "\t" << e.ThreadingModel << "\t"
                  << e.Library << "\n";
      return 0;
    }
    return Fail("используйте: quillon com register|unregister|list");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace Uhostcommands
