/*
 * Opens connections to other registered databases on behalf of local users and hands out the data
 * access for them. The pool loads a database's description and its users from the system layers on
 * first request, caches both under the lower-case name, and gives each user an adapter. The
 * adapter connects only when its data access is first asked for: it picks the kind of application
 * server by driver, builds the login text, activates the server and takes its query manager.
 * Ownership runs from pool to description to user to adapter, so clearing the pool ends them all.
 */
#include "exchange/MultiDb.h"

#include <utility>
#include <vector>

#include "layer-model/LayersEntityManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/Logging.h"

namespace {

//! Lines of name=value items with the list rules of the login parameters: names compare
//! ignoring case, setting a value replaces the line in place or appends one, and setting an
//! empty value removes the line.
class TNameValueLines {
 public:
  explicit TNameValueLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  void SetValue(const std::string& name, const std::string& value) {
    const int index = IndexOfName(name);
    if (value.empty()) {
      if (index >= 0) lines_.erase(lines_.begin() + index);
      return;
    }
    if (index >= 0)
      lines_[index] = name + "=" + value;
    else
      lines_.push_back(name + "=" + value);
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  // Gives the first match or -1, so with a repeated name SetValue changes or removes only the
  // first line.
  int IndexOfName(const std::string& name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string itemName, value;
      Text::SplitNameValue(lines_[i], itemName, value);
      if (Text::SameText(itemName, name)) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<std::string> lines_;
};

//! Comma text items; an empty text has none.
//! A value of a connection string as its rule writes it: in double quotes, inner double quotes
//! doubled, when it holds a separator, an equals sign, a quote or a blank at either end.
std::string ConnectionStringValue(const std::string& value) {
  // The emptiness test guards front() and back(); an empty value comes back unquoted.
  const bool quoted = value.find_first_of(";=\"'") != std::string::npos ||
                      (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quoted) return value;
  // For example, a;b"c becomes "a;b""c", so its semicolon no longer ends the attribute.
  return "\"" + Text::StringReplace(value, "\"", "\"\"") + "\"";
}

std::vector<std::string> CommaItems(const std::string& text) {
  if (text.empty()) return {};
  return Text::CommaTextSplit(text);
}

//! The entity manager the system layers are read through (the object "LayersEntityManager").
Ref<ILayersEntityManager> EntityManager() {
  // Stays null when the factory supplies no manager; LoadDataBase checks for that and logs it.
  Ref<ILayersEntityManager> manager;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                     manager);
  return manager;
}

// info.Params can carry login attributes, so keep it out of this message.
void LogUnavailable(const TMDbInfo& info, const std::string& reason) {
  Ulogging::Log("База данных \"" + info.Name + "\" (" + info.DriverName + "): " + reason);
}

}  // namespace

// ---- Records and lists ------------------------------------------------------------------------

Ref<IList> TMDbMetaRec::GetUsers() {
  // The users are the rows whose reference field holds this record's ID, passed as text.
  return SelectRelated(Umultidb::kUsersAlias, "СсылкаНаБазуДанных", Text::IntToStr(Get_ID()));
}

// LoadDataBase asks the records of this list for IMDbMetaRec, so the adapter made here has to
// provide it.
Ref<TRecordAdapter> TMDbMetaRecList::NewRecordAdapter(TRecordBuffer record) {
  return MakeRef<TMDbMetaRec>(this, record);
}

Ref<TRecordAdapter> TMDbUsersMetaRecList::NewRecordAdapter(TRecordBuffer record) {
  return MakeRef<TMDbUsersMetaRec>(this, record);
}

// ---- Cached descriptions ----------------------------------------------------------------------

TMDbUsersInfo::~TMDbUsersInfo() = default;

// The map keeps ownership; the pointer lasts as long as this description does.
TMDbUsersInfo* TMDbInfo::FindUser(const std::string& localUserName) {
  auto found = users_.find(localUserName);
  return found == users_.end() ? nullptr : found->second.get();
}

bool TMDbInfo::AddUser(std::unique_ptr<TMDbUsersInfo> user) {
  // The key is copied out because user is moved from in the same call that needs the name. If the
  // name is taken, try_emplace keeps the earlier entry, the new one is destroyed on return, and
  // the result is false.
  const std::string key = user->LocalUserName;
  return users_.try_emplace(key, std::move(user)).second;
}

// ---- The adapter ------------------------------------------------------------------------------

TMDbAdapterImpl::~TMDbAdapterImpl() {
  // The data access does not own its query manager: the connection goes first.
  if (dataAccess_) dataAccess_->SetQueryManager(nullptr);
  queryManager_ = nullptr;
  dataAccess_.reset();
}

// A failed attempt is not remembered: dataAccess_ stays empty, null is returned, and the next call
// tries to connect again. The adapter keeps ownership of the result.
TLayerDataAccess* TMDbAdapterImpl::GetDataAccess() {
  if (!dataAccess_) {
    Ref<TQueryManager> queryManager;
    std::unique_ptr<TLayerDataAccess> access = CreateDataAccess(queryManager);
    if (access) {
      // The access holds only a bare pointer to the query manager, so this reference has to live
      // as long as dataAccess_ does.
      queryManager_ = queryManager;
      dataAccess_ = std::move(access);
    }
  }
  return dataAccess_.get();
}

// Returns null with the reason logged for the ABL and SERVICEPORT drivers and for a failed
// connection. The query manager goes out through the parameter because the caller must keep it
// alive beside the access.
std::unique_ptr<TLayerDataAccess> TMDbAdapterImpl::CreateDataAccess(
    Ref<TQueryManager>& queryManager) {
  const std::string& driver = info_.DriverName;
  if (Text::SameText(driver, "ABL")) {
    LogUnavailable(info_, "сервер сценариев недоступен, доступ к данным не создан");
    return nullptr;
  }
  if (Text::SameText(driver, "SERVICEPORT")) {
    LogUnavailable(info_, "служебный порт недоступен, доступ к данным не создан");
    return nullptr;
  }
  // Both conditions are needed: ORACLE with type REMOTEDB goes to the remote kind, while ORACLE
  // with another type, or another driver with REMOTEDB, goes to Own.
  const bool remote = (Text::SameText(driver, "ORACLE") || Text::SameText(driver, "INTRBASE") ||
                       Text::SameText(driver, "MSSQL")) &&
                      Text::SameText(info_.DbType, "REMOTEDB");
  queryManager =
      ConnectAppServer(remote ? TMDbAppServerKind::RemoteDataBase : TMDbAppServerKind::Own);
  if (!queryManager) return nullptr;
  auto access = std::make_unique<TLayerDataAccess>();
  access->SetQueryManager(queryManager.get());
  return access;
}

Ref<TQueryManager> TMDbAdapterImpl::ConnectAppServer(TMDbAppServerKind kind) {
  Ref<IMDbAppServer> server = Umultidb::CreateAppServer({kind, info_.DriverName, info_.Name});
  if (!server) {
    LogUnavailable(info_, "нет сервера приложений для этого вида базы, доступ к данным не создан");
    return nullptr;
  }
  // The login text has to be set before activation, and the query manager is asked for only once
  // the server is active.
  server->SetLoginParams(BuildAppServerLoginParams());
  server->SetActive(true);
  Ref<TQueryManager> queryManager = server->GetQueryManager();
  if (!queryManager)
    LogUnavailable(info_, "сервер приложений не дал соединения, доступ к данным не создан");
  return queryManager;
}

// Starts from the stored remote login and runs the login controller when the user is marked to be
// asked or has no remote name. The stored values are what it starts with, and they stand if no
// controller is available.
void TMDbAdapterImpl::ResolveLogin(std::string& userName, std::string& password) {
  userName = user_.RemoteUserName;
  password = user_.RemotePassword;
  if (user_.AskLogin || userName.empty()) Umultidb::RunStandardLogin(info_, userName, password);
}

// Two formats come out. Params naming SQLOLEDB give a connection string with ";" between
// attributes; others give name=value lines, each ended by CR LF.
std::string TMDbAdapterImpl::BuildAppServerLoginParams() {
  std::string params = info_.Params;
  std::string userName, password;
  if (params.find("SQLOLEDB") != std::string::npos) {
    // The stored attributes are rewritten as a comma list (blanks as "$") to edit them as lines.
    // The user name and password must not pass through that rewriting: a "$" of the password
    // became a blank and a "," a ";", which corrupted it and let a ";" add attributes. They go in
    // as markers found nowhere in the text and are put in last, each quoted as a value.
    params = Text::StringReplace(params, ";", ",");
    // For example, "Provider=SQLOLEDB;User ID=sa" becomes "Provider=SQLOLEDB,User$ID=sa". That is
    // why the name is set below as USER$ID: it matches the stored line ignoring case and replaces
    // it in place.
    params = Text::StringReplace(params, " ", "$");
    TNameValueLines lines(CommaItems(params));
    ResolveLogin(userName, password);
    std::string marker = "LoginValue";
    while (params.find(marker) != std::string::npos) marker += "X";
    const std::string userMarker = marker + "U", passwordMarker = marker + "P";
    // An empty value removes a stored attribute instead of leaving a marker; the search for it
    // then finds nothing and the replacement skips it.
    lines.SetValue("USER$ID", userName.empty() ? "" : userMarker);
    lines.SetValue("PASSWORD", password.empty() ? "" : passwordMarker);
    std::string text = Text::CommaTextJoin(lines.Lines());
    text = Text::StringReplace(text, "$", " ");
    text = Text::StringReplace(text, ",", ";");
    // Both places are found before either value goes in, the later first, so no value is searched.
    std::pair<size_t, std::string> places[] = {
        {text.find(userMarker), ConnectionStringValue(userName)},
        {text.find(passwordMarker), ConnectionStringValue(password)}};
    // With the user name at 30 and the password at 55, the password goes in first and position 30
    // stays valid. A missing marker has position npos, the largest value, so it sorts first and is
    // skipped. Both markers have the same length, so one size serves for either.
    if (places[0].first < places[1].first) std::swap(places[0], places[1]);
    for (const auto& [at, value] : places)
      if (at != std::string::npos) text.replace(at, userMarker.size(), value);
    return text;
  }
  TNameValueLines lines(CommaItems(params));
  // Each call takes a new number from the pool, so two connections built from the same Params get
  // different database names.
  lines.SetValue("DATABASENAME",
                 "KestiDb" + Text::IntToStr(GetDataBasePool()->NextDatabaseNumber()));
  lines.SetValue("DRIVERNAME", info_.DriverName);
  ResolveLogin(userName, password);
  lines.SetValue("USER NAME", userName);
  lines.SetValue("PASSWORD", password);
  std::string text;
  for (const std::string& line : lines.Lines()) text += line + "\r\n";
  return text;
}

// ---- The pool ---------------------------------------------------------------------------------

TDataBasePool::TDataBasePool() {
  // The list classes must be registered before LoadDataBase asks the entity manager for these
  // layers, or their records would not come as the adapters it expects.
  Umultidb::RegisterMultiDbLists();
}

TDataBasePool::~TDataBasePool() = default;

// Gives null for an empty name, an unregistered database or a user not registered for it. The pool
// owns the adapter, and repeated calls for the same pair return the same one until Clear.
TMDbAdapterImpl* TDataBasePool::GetDataBase(const std::string& DataBaseName,
                                            const std::string& UserName) {
  const std::string name = Text::LowerCase(DataBaseName);
  if (name.empty() || UserName.empty()) return nullptr;
  auto found = databases_.find(name);
  TMDbInfo* info = found == databases_.end() ? nullptr : found->second.get();
  if (!info) {
    std::unique_ptr<TMDbInfo> loaded = LoadDataBase(name);
    if (!loaded) return nullptr;
    info = loaded.get();
    // The raw pointer taken above stays valid, since moving the unique_ptr does not move the
    // description. A failed load is not cached, so the next request reads the layers again; a
    // loaded one does not pick up later changes to its users until Clear.
    databases_.emplace(name, std::move(loaded));
  }
  TMDbUsersInfo* user = info->FindUser(UserName);
  if (!user) return nullptr;
  if (!user->Adapter) user->Adapter = std::make_unique<TMDbAdapterImpl>(*info, *user);
  return user->Adapter.get();
}

// Only the first matching record is used. Null means no manager, list, match or suitable record.
std::unique_ptr<TMDbInfo> TDataBasePool::LoadDataBase(const std::string& lowerName) {
  Ref<ILayersEntityManager> manager = EntityManager();
  if (!manager) {
    Ulogging::Log("TDataBasePool.GetDataBase: нет менеджера сущностей LayersEntityManager");
    return nullptr;
  }
  Ref<TLayerEntityList> list = manager->GetEntityList(Umultidb::kConnectionsAlias);
  if (!list) return nullptr;
  Ref<IList> found = list->Select("ИмяБазыДанных = " + Text::QuotedStr(lowerName, '"'));
  if (!found || found->Size() == 0) return nullptr;
  Ref<IMDbMetaRec> record = Supports<IMDbMetaRec>(found->Get(0));
  if (!record) return nullptr;
  auto info = std::make_unique<TMDbInfo>();
  info->Name = record->Get_DataBaseName();
  info->DriverName = record->Get_DriverName();
  info->Params = record->Get_Params();
  info->Note = record->Get_Note();
  info->DbType = record->Get_DbType();
  Ref<IList> users = record->GetUsers();
  // A missing user list counts as empty: the description is still returned, but GetDataBase then
  // finds no user in it.
  const int count = users ? users->Size() : 0;
  for (int i = 0; i < count; ++i) {
    Ref<IMDbUsersMetaRec> rec = Supports<IMDbUsersMetaRec>(users->Get(i));
    if (!rec) continue;
    auto user = std::make_unique<TMDbUsersInfo>();
    user->LocalUserName = rec->Get_LocalUserName();
    if (info->FindUser(user->LocalUserName)) continue;  // the first registration wins
    user->RemoteUserName = rec->Get_RemoteUserName();
    user->RemotePassword = rec->Get_RemotePassword();
    user->AskLogin = rec->Get_AskLogin();
    info->AddUser(std::move(user));
  }
  return info;
}

// True means only that the database and user are registered. The access can still be null when the
// connection fails, so callers check both.
bool TDataBasePool::DataAccessOf(const std::string& dataBaseName, const std::string& userLogin,
                                 TLayerDataAccess*& access) {
  TMDbAdapterImpl* adapter = GetDataBase(dataBaseName, userLogin);
  access = adapter ? adapter->GetDataAccess() : nullptr;
  return adapter != nullptr;
}

// Destroys the adapters and their data access too, so pointers obtained earlier from GetDataBase
// or DataAccessOf must not be used afterwards.
void TDataBasePool::Clear() {
  databases_.clear();
}

int32_t TDataBasePool::NextDatabaseNumber() {
  return ++counter_;
}

// The first call creates the pool and registers it with the root factory; later calls find it
// there by name.
Ref<TDataBasePool> GetDataBasePool() {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  if (Ref<IInterface> existing = root->GetSingleton(Umultidb::kPoolName))
    if (auto* pool = dynamic_cast<TDataBasePool*>(existing.get())) return Ref<TDataBasePool>(pool);
  Ref<TDataBasePool> pool = MakeRef<TDataBasePool>();
  root->RegisterSingleton(Umultidb::kPoolName, Ref<IInterface>(pool), true);
  return pool;
}

namespace Umultidb {

// Both strings are input and output: the controller receives them as starting values. Without a
// controller they are left as they were.
void RunStandardLogin(const TMDbInfo& info, std::string& userName, std::string& password) {
  Ref<IController> controller;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IController>(kStandardLoginController,
                                                                     controller) ||
      !controller)
    return;
  Ref<TParamValues> params = TParamValues::Create({{"ИмяБазыДанных", Variant(info.Name)},
                                                   {"Примечание", Variant(info.Note)},
                                                   {"ТипБазыДанных", Variant(info.DbType)},
                                                   {"ИмяТипаБазыДанных", Variant(info.DriverName)},
                                                   {"ИмяПользователя", Variant(userName)},
                                                   {"ПарольПользователя", Variant(password)}});
  // The answers come back in the same params object, so it is read only after Perform has
  // returned.
  controller->Perform(Ref<IParamValues>(params));
  userName = VarToStr(params->Get_Value("ИмяПользователя"));
  password = VarToStr(params->Get_Value("ПарольПользователя"));
}

void RegisterMultiDbLists() {
  Uentitymanager::RegisterEntityListClass<TMDbMetaRecList>(kConnectionsAlias);
  Uentitymanager::RegisterEntityListClass<TMDbUsersMetaRecList>(kUsersAlias);
}

}  // namespace Umultidb
