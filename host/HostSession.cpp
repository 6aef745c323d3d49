#include "host/HostSession.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "layer-model/LinkedFieldInfoFactory.h"
#include "layer-runtime/layer/DatabaseSystemLayerSource.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/core/UserFolders.h"
#include "platform/core/VisibleText.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/ClsSelect.h"
#include "platform/host/HostServices.h"
#include "platform/host/HostSystem.h"
#include "platform/host/InterfaceServices.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/FbClient.h"
#include "workflow/UserAndGroupsManager.h"

namespace Uhostsession {

namespace {

//! Whether the file starts with a database header page (page type 1, at least the smallest
//! page); anything else is refused before the server is asked.
bool LooksLikeDatabase(const std::string& path) {
  constexpr std::uintmax_t kSmallestPage = 1024;
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) < kSmallestPage || ec) return false;
  std::ifstream in(path, std::ios::binary);
  char pageType = 0;
  return in.get(pageType) && pageType == 1;
}

//! The facade of the running host and the project offering it (both nil before Start and after
//! Stop).
std::pair<Ref<THostProject>, Ref<IProjectItem>>& RunningFacade() {
  static std::pair<Ref<THostProject>, Ref<IProjectItem>> running;
  return running;
}

//! Whether the host took its use of the layers manager.
bool& HostHoldsManager() {
  static bool holds = false;
  return holds;
}

void WriteHostNote(const std::string& line) {
  std::cerr << "quillon: " << line << std::endl;
  Ulogging::Log(line);
}

//! Whether the environment names a server password (ISC_PASSWORD or QUILLON_PASSWORD_FILE).
bool PasswordGiven() {
  for (const char* name : {"ISC_PASSWORD", "QUILLON_PASSWORD_FILE"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

//! Whether an embedded attach failed because another process holds the database file: the
//! engine reports the lock on the file it could not take.
bool IsHeldByAnotherProgram(const EDatabaseError& e) {
  constexpr int64_t kIoError = 335544344;      // isc_io_error
  constexpr int64_t kLockTimeout = 335544510;  // isc_lock_timeout
  const std::string text = e.what();
  return (e.ErrorCode() == kIoError || e.ErrorCode() == kLockTimeout) &&
         (text.find("already opened") != std::string::npos ||
          text.find("\"lock\" operation") != std::string::npos);
}

//! Why the database file cannot be read, and what the user can do: its owner and permissions,
//! and the account asking.
std::string UnreadableFileMessage(const std::string& path, int error) {
  // getpwuid answers in one static record: each name is copied before the next call.
  auto account = [](uid_t uid) {
    const struct passwd* entry = ::getpwuid(uid);
    return entry ? std::string(entry->pw_name) : std::to_string(uid);
  };
  std::string text = "файл базы данных \"" + Text::VisibleText(path) + "\" не открывается (" +
                     (error == EACCES ? std::string("нет прав на чтение") : std::strerror(error)) +
                     ")";
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    std::string mode(9, '-');
    for (int bit = 0; bit < 9; ++bit)
      if (info.st_mode & (0400 >> bit)) mode[static_cast<size_t>(bit)] = "rwxrwxrwx"[bit];
    const std::string owner = account(info.st_uid);
    text += ": права файла " + mode + ", владелец " + owner + ", программа работает как " +
            account(::geteuid());
  }
  return text +
         "; попросите владельца дать вам права на чтение и запись файла (chmod, chown) или "
         "работайте с копией, доступной вам";
}

//! The running program's file ("" when the system does not tell).
std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : program;
}

}  // namespace

std::string ServerStartCommand(const std::filesystem::path& program) {
  const std::filesystem::path script =
      (program.parent_path().parent_path() / "share" / "quillon" / "server.sh").lexically_normal();
  std::error_code ec;
  if (!program.empty() && std::filesystem::is_regular_file(script, ec))
    return script.string() + " start";
  return "share/quillon/server.sh start из папки установки программы";
}

std::string DefaultDatabaseFileName() {
  return (Uuserfolders::DataFolder() / "quillon.fdb").string();
}

std::string DatabaseFileName(const std::string& given) {
  if (!given.empty()) return given;
  if (const char* env = std::getenv("QUILLON_DATABASE"); env && *env) return env;
  return DefaultDatabaseFileName();
}

std::string SettingsFileName(const std::string& given, const std::string& database) {
  return given.empty() ? Uhostsystem::SettingsFileNameFor(database) : given;
}

Ref<TQueryManager> Attach(const std::string& path) {
  if (path.empty())
    throw EUserError("не указана база данных (--database ПУТЬ или переменная QUILLON_DATABASE)");
  // A server's database ("host:path", "host/port:path") is checked by the server; a file here.
  const bool remote = Ufbclient::IsRemoteName(path);
  if (!remote && !std::filesystem::is_regular_file(path))
    throw EUserError("база данных \"" + Text::VisibleText(path) + "\" не найдена");
  if (!remote) {
    // A file the user may not read is no file of another kind: say whose it is and what it allows.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) throw EUserError(UnreadableFileMessage(path, errno));
  }
  if (!remote && !LooksLikeDatabase(path))
    throw EUserError("\"" + Text::VisibleText(path) + "\" не является базой данных");
  Ref<TQueryManager> db = MakeRef<TQueryManager>();
  try {
    db->Connect(path);
  } catch (const EDatabaseError& e) {
    // isc_bad_db_format: the file is there but holds no database; other refusals (rights, a
    // lock, a newer on-disk structure, a server that does not answer or refuses the login) are
    // passed on as the server words them, with the server and the database named.
    constexpr int64_t kBadDbFormat = 335544323;
    if (e.ErrorCode() == kBadDbFormat)
      throw EUserError("\"" + Text::VisibleText(path) + "\" не является базой данных");
    // isc_login: the server knows no such user or password; without a password given that is
    // the missing password.
    constexpr int64_t kLogin = 335544472;
    if (remote && e.ErrorCode() == kLogin && !PasswordGiven())
      throw EUserError("нет пароля для базы данных " + Ufbclient::DatabaseTitle(path) +
                       ": задайте его в ISC_PASSWORD или в файле, названном в "
                       "QUILLON_PASSWORD_FILE (доступном только вам)");
    // The embedded engine keeps a database file to one program at a time.
    if (!remote && IsHeldByAnotherProgram(e))
      throw EUserError("база данных \"" + Text::VisibleText(path) +
                       "\" открыта другой программой; для работы нескольких пользователей "
                       "запустите сервер (" +
                       ServerStartCommand(ProgramPath()) + ") и укажите его базу (host:путь)");
    throw EUserError(e.what());
  }
  return db;
}

//! The database connection as the project offers it: its login is the one the server knows the
//! connection by.
class TDataBaseConnect : public TInterfacedObject, public IDataBaseConnect {
 public:
  explicit TDataBaseConnect(Ref<TQueryManager> db) : db_(std::move(db)) {}
  std::string GetLogin() override {
    if (login_.empty()) {
      Ref<TStaticSet> rows = db_->OpenQuery("select CURRENT_USER as UserLogin from RDB$DATABASE");
      rows->First();
      if (!rows->Eof()) login_ = Text::Trim(rows->Fields(0)->AsString());
    }
    return login_;
  }

 private:
  Ref<TQueryManager> db_;
  std::string login_;
};

//! The credentials of the database connection: its login, and the password it was made with
//! (the environment's, as the connection took it; "" for an embedded database).
class TDBConnectInfo : public TInterfacedObject, public IDBConnectInfo {
 public:
  TDBConnectInfo(Ref<TDataBaseConnect> connection, bool remote)
      : connection_(std::move(connection)), remote_(remote) {}
  std::string GetUserName() override { return connection_->GetLogin(); }
  std::string GetPassword() override {
    return remote_ ? Ufbclient::EnvironmentPassword() : std::string();
  }

 private:
  Ref<TDataBaseConnect> connection_;
  bool remote_;
};

Ref<TGenerator> DatabaseGenerator(const Ref<TQueryManager>& db) {
  return MakeRef<TGenerator>([db](const std::string& name, int count) {
    // The generator advances by `count` at once; its new value is the last of the values.
    const int64_t last = db->GetGenValue(name, count);
    std::vector<int64_t> values;
    for (int64_t v = last - count + 1; v <= last; ++v) values.push_back(v);
    return values;
  });
}

Ref<THostProject> CreateProject(const Ref<TQueryManager>& db,
                                const Ref<TSettingsRegistry>& settings) {
  Ref<THostProject> project =
      THostProject::CreateStandard(Ref<IRegistry>(settings), Uhostsystem::GetLogonUserName());
  // On a server the user (the owner of new records too) is the connection's login.
  if (Ufbclient::IsRemoteName(db->DatabaseName()))
    if (auto* rights = dynamic_cast<TRightInfo*>(project->GetService(IRightInfo::IID).get()))
      rights->SetUserIdSource([] {
        Ref<IUserAndGroupsManager> users =
            Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
                Uusers::kUserAndGroupsManagerName);
        auto* manager = dynamic_cast<TUserAndGroupsManager*>(users.get());
        return manager ? manager->CurrentUserID() : Uusers::kNoUserID;
      });
  // The rights on layers are the database's tables of rights (what the layer-description
  // editor grants), for the user named above.
  if (auto* rights = dynamic_cast<TRightInfo*>(project->GetService(IRightInfo::IID).get()))
    rights->SetTableRights(std::make_shared<const TTableRights>(
        [db](const std::string& sql, const std::vector<std::pair<std::string, Variant>>& values) {
          TSqlParams params;
          for (const auto& [name, value] : values) params.SetParam(name, value);
          return db->OpenQuery(sql, params);
        }));
  Ref<TGenerator> generator = DatabaseGenerator(db);
  project->Offer<IGEN>(Ref<IGEN>(generator));
  project->Offer<IGenIDObject>(Ref<IGenIDObject>(generator));
  project->Offer<IHostProgress>(Ref<IHostProgress>(MakeRef<TConsoleProgress>(std::cerr)));
  project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(db)));
  Ref<TDataBaseConnect> connection = MakeRef<TDataBaseConnect>(db);
  project->Offer<IDataBaseConnect>(Ref<IDataBaseConnect>(connection));
  project->Offer<IDBConnectInfo>(Ref<IDBConnectInfo>(
      MakeRef<TDBConnectInfo>(connection, Ufbclient::IsRemoteName(db->DatabaseName()))));
  // The host's modal forms: the layers and the users reference books over this database.
  Ref<THostModalForms> forms = MakeRef<THostModalForms>();
  auto query = [db](const std::string& sql) { return db->OpenQuery(sql); };
  Umodalformx::RegisterLayerHandbooks(*forms, query);
  Umodalformx::RegisterUserHandbooks(*forms, query);
  forms->SetProject(Ref<IInterface>(project));
  project->Offer<IModalFormX>(Ref<IModalFormX>(forms));
  // What configured interfaces ask of the project: the handbooks, the service a form holds while
  // open, the current interface, access, the classifier locator and classifier service, the
  // application server (the user's own connection) and the maker of their linked fields
  // (liblayers.so holds no copy of the layer model).
  project->Offer<IHandBookCollection>(Ref<IHandBookCollection>(MakeRef<THandBookCollection>()));
  project->Offer<IFormHostService>(Ref<IFormHostService>(MakeRef<TFormHostService>()));
  project->Offer<IProjectInfo>(Ref<IProjectInfo>(MakeRef<TProjectInfo>()));
  project->Offer<IAxAccess>(Ref<IAxAccess>(MakeRef<TAxAccess>()));
  project->Offer<IClsLocate>(Ref<IClsLocate>(MakeRef<TClsLocate>(Ref<IInterface>(project))));
  project->Offer<IClsSelect>(Ref<IClsSelect>(MakeRef<TClsSelect>(Ref<IInterface>(project))));
  project->Offer<IAppServer>(Ref<IAppServer>(MakeRef<TAppServer>(db->DatabaseName())));
  project->Offer<ILinkedFieldMaker>(
      Ref<ILinkedFieldMaker>(MakeRef<TLinkedFieldMaker>(TLinkedFieldInfoFactory())));
  return project;
}

TLibraryLoadResult LoadLawTextPlugin() {
  if (!Text::Trim(TInitializationLibraries::ConfiguredModules()).empty()) return {};
  return TInitializationLibraries::LoadModule(kLawTextPlugin,
                                              TInitializationLibraries::ProgramDir());
}

void InstallHostLog() {
  ObjectFactoryLog::SetSink(&WriteHostNote);
}

THost Start(const Ref<TQueryManager>& db, const std::string& settingsFile) {
  InstallHostLog();
  THost host;
  host.Database = db;
  host.Settings = TSettingsRegistry::Open(settingsFile);
  Usettingsregistry::SetServedDatabase(Ufbclient::DatabaseTitle(db->DatabaseName()));
  host.Project = CreateProject(db, host.Settings);
  Ulayersmanager::SetSystemLayerSource(
      Ref<ISystemLayerSource>(MakeRef<TDatabaseSystemLayerSource>(db)));
  host.Manager = GetLayersManager(Ref<IInterface>(host.Project));
  if (!HostHoldsManager()) {
    host.Manager->AddRef();
    HostHoldsManager() = true;
  }
  Stop();
  Ulayersman::RegisterComServer();
  Ref<IInterface> object = Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan);
  Ref<IProjectItem> item = Supports<IProjectItem>(object);
  if (!item) throw EInvalidCast();
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(item->Set_Project(Ref<IInterface>(host.Project)));
  Variant initialised;
  Ucomerr::OleCheck(item->ExecAction(paInit, Variant(0), initialised));
  host.Facade = Supports<IDispatch>(object);
  host.Project->SetService(ILayersMan::IID, object);
  RunningFacade() = {host.Project, item};
  Uscriptengine::SetLayersManagerSource([] { return Supports<IDispatch>(RunningFacade().second); });
  return host;
}

void Stop() {
  auto [project, item] = std::exchange(RunningFacade(), {});
  if (!item) return;
  if (project) project->SetService(ILayersMan::IID, nullptr);
  Variant done;
  if (Failed(item->ExecAction(paDone, Variant(0), done)))
    if (auto info = Ucomerr::TakeErrorInfo()) WriteHostNote(info->Description);
  item->Set_Project(nullptr);
}

}  // namespace Uhostsession
