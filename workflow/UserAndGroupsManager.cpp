/*
 * Answers who the current user is and which users and groups are recorded, from lookup maps read
 * out of the users and groups layers. The maps are built on the first question that needs them and
 * kept until Refresh or finalization drops them. The current login is resolved once and cached: on
 * a server it comes from the connection and is matched against the recorded logins, elsewhere it
 * comes from the user ID held by the project. The free functions at the end find the host's
 * database and tell whether it is a server connection, which decides between these two paths.
 */
#include "workflow/UserAndGroupsManager.h"

#include "layer-model/LayersEntityManager.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "workflow/UserDef.h"

namespace {

Ref<IInterface> StringValue(const std::string& value) {
  return Ref<IInterface>(MakeRef<TStringValue>(value));
}

// A value that does not offer IStringValue reads as an empty text instead of raising.
std::string TextOf(const Ref<IInterface>& value) {
  Ref<IStringValue> text = Supports<IStringValue>(value);
  return text ? text->GetValue() : std::string();
}

// A new list with the keys of a map, as string values.
Ref<IList> Keys(const Ref<IStringKeyMap>& map) {
  Ref<TArrayList> keys = MakeRef<TArrayList>();
  for (int i = 0; i < map->Size(); ++i) keys->Add(StringValue(map->KeyAt(i)));
  return keys;
}

// A copy of a list of names kept in a map, so that callers cannot change the map.
Ref<IList> CopyOf(const Ref<IInterface>& list) {
  Ref<TArrayList> copy = MakeRef<TArrayList>();
  if (Ref<IList> names = Supports<IList>(list)) copy->AddAll(names);
  return copy;
}

// The entity must offer IEntity, since the result of the cast is used unchecked. An unset ID gives
// an empty text, which a lookup through std::to_string can never ask for.
std::string IdText(const Ref<IInterface>& entity) {
  Variant id;
  Supports<IEntity>(entity)->GetFieldValue("ID", id);
  return id.IsClear() ? std::string() : id.AsString();
}

}  // namespace

Ref<IInterface> TUserAndGroupsManager::EntityManager() {
  Ref<ILayersEntityManager> manager;
  if (!Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                          manager))
    throw EBaseException(ClassName(), "Не могу получить EntityManager", "GetGroupInfos");
  return Ref<IInterface>(manager);
}

// Fills two maps in one pass: login to group names, and ID text to login. A user with ID 7, login
// IVAN and groups A and B becomes IVAN -> [A, B] and "7" -> IVAN.
void TUserAndGroupsManager::BuildUserMaps() {
  Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(EntityManager());
  Ref<TLayerEntityList> list = manager->GetEntityList(Uuserdefs::kUsersAlias);
  Ref<TStringKeyMap> users = MakeRef<TStringKeyMap>();
  Ref<TStringKeyMap> ids = MakeRef<TStringKeyMap>();
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IInterface> entity = list->Get(i);
    Ref<IUserDef> user = Supports<IUserDef>(entity);
    if (!user) throw EInvalidCast();
    Ref<TArrayList> groupNames = MakeRef<TArrayList>();
    Ref<IList> groups = user->Get_Groups();
    for (int g = 0; g < groups->Size(); ++g)
      groupNames->Add(StringValue(Supports<IUserGroupDef>(groups->Get(g))->Get_GroupName()));
    const std::string login = user->Get_Login();
    users->Put(login, Ref<IInterface>(groupNames));
    ids->Put(IdText(entity), StringValue(login));
  }
  // The fields are set only after the whole list has been read, so an exception in the loop leaves
  // no half-filled map behind. Both are set together, which is why callers test just one of them
  // before using either.
  users_ = users;
  userIds_ = ids;
}

// The counterpart of BuildUserMaps for groups. Members are listed by Get_UserName, not by the
// Get_Login that keys users_.
void TUserAndGroupsManager::BuildGroupMaps() {
  Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(EntityManager());
  Ref<TLayerEntityList> list = manager->GetEntityList(Uuserdefs::kGroupsAlias);
  Ref<TStringKeyMap> groups = MakeRef<TStringKeyMap>();
  Ref<TStringKeyMap> ids = MakeRef<TStringKeyMap>();
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IInterface> entity = list->Get(i);
    Ref<IUserGroupDef> group = Supports<IUserGroupDef>(entity);
    if (!group) throw EInvalidCast();
    Ref<TArrayList> userNames = MakeRef<TArrayList>();
    Ref<IList> members = group->Get_Users();
    for (int u = 0; u < members->Size(); ++u)
      userNames->Add(StringValue(Supports<IUserDef>(members->Get(u))->Get_UserName()));
    const std::string name = group->Get_GroupName();
    groups->Put(name, Ref<IInterface>(userNames));
    ids->Put(IdText(entity), StringValue(name));
  }
  groups_ = groups;
  groupIds_ = ids;
}

// Gives the project's rights info and, through `server`, the host's query manager when it is a
// server connection. `server` is cleared first, so it is also null on the early return without a
// layers manager. The result can be null, and callers must check it before use.
Ref<IRightInfo> TUserAndGroupsManager::HostRights(Ref<TQueryManager>& server) {
  server = nullptr;
  Ref<ILayersManagerLink> manager =
      Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName);
  if (!manager) return nullptr;
  Ref<TQueryManager> queryManager = Uusers::HostDatabase();
  if (queryManager && Uusers::IsServerConnection(*queryManager)) server = queryManager;
  return Supports<IRightInfo>(manager->GetProject());
}

// The cache is assigned only when a login was found: a failed lookup raises and the next call
// tries again.
void TUserAndGroupsManager::GetCurrentUserLogin(std::string& login) {
  if (currentLogin_) {
    login = *currentLogin_;
    return;
  }
  Ref<TQueryManager> server;
  Ref<IRightInfo> rights = HostRights(server);
  if (server) {
    // On a server the user is the one the connection authenticated as; the settings, which
    // the user writes himself, name nobody there.
    currentLogin_ =
        ServerLogin(Uusers::ConnectionUser(*server), Udatabase::IsAdministrator(*server));
  } else {
    // Rights are required only on this branch, because the server branch never reads them.
    if (!rights)
      throw EBaseException(ClassName(), "Не удалось получить объект IRightInfo",
                           "GetCurrentUserLogin");
    currentLogin_ = LoginOf(std::nullopt, *rights);
  }
  login = *currentLogin_;
}

// Raises nothing for an unrecorded login: on a server it answers true without consulting the users
// layer, so GetCurrentUserLogin may still raise afterwards. It does not fill the cache.
bool TUserAndGroupsManager::HasCurrentUser() {
  if (currentLogin_) return true;
  Ref<TQueryManager> server;
  Ref<IRightInfo> rights = HostRights(server);
  if (server) return true;
  return rights && rights->GetCurrentUserID() != Uusers::kNoUserID;
}

std::string TUserAndGroupsManager::LoginOf(const std::optional<std::string>& authenticated,
                                           IRightInfo& rights) {
  if (authenticated) return StoredLogin(*authenticated);
  std::string login;
  GetUserLoginById(rights.GetCurrentUserID(), login);
  return login;
}

// Returns the recorded key, not the spelling passed in, because CurrentUserID later compares
// logins with ==. If SameText accepts IVANOV for a recorded Ivanov, the answer is Ivanov.
std::string TUserAndGroupsManager::ServerLogin(const std::string& authenticated,
                                               bool administrator) {
  if (!users_) BuildUserMaps();
  for (int i = 0; i < users_->Size(); ++i)
    if (Text::SameText(users_->KeyAt(i), authenticated)) return users_->KeyAt(i);
  // An administrator works before any user is recorded (he records them).
  if (administrator) return authenticated;
  throw EBaseException(ClassName(), Uusers::NotRegisteredMessage(authenticated),
                       "GetCurrentUserLogin");
}

// Searches userIds_ backwards, from login to ID, by a linear scan. An administrator who has no
// record yet matches nothing and gets kNoUserID.
int32_t TUserAndGroupsManager::CurrentUserID() {
  std::string login;
  GetCurrentUserLogin(login);
  if (!users_) BuildUserMaps();
  for (int i = 0; i < userIds_->Size(); ++i)
    if (TextOf(userIds_->ValueAt(i)) == login)
      return static_cast<int32_t>(Text::StrToInt(userIds_->KeyAt(i)));
  return Uusers::kNoUserID;
}

// Matches like ServerLogin, but makes no exception for an administrator: an unrecorded login
// always raises.
std::string TUserAndGroupsManager::StoredLogin(const std::string& login) {
  if (!users_) BuildUserMaps();
  for (int i = 0; i < users_->Size(); ++i)
    if (Text::SameText(users_->KeyAt(i), login)) return users_->KeyAt(i);
  throw EBaseException(ClassName(), "Пользователь " + login + " не существует",
                       "GetCurrentUserLogin");
}

bool TUserAndGroupsManager::UserExists(const std::string& login) {
  if (!users_) BuildUserMaps();
  return users_->ContainsKey(login);
}

bool TUserAndGroupsManager::GroupExists(const std::string& groupName) {
  if (!groups_) BuildGroupMaps();
  return groups_->ContainsKey(groupName);
}

Ref<IList> TUserAndGroupsManager::GetUsers() {
  if (!users_) BuildUserMaps();
  return Keys(users_);
}

Ref<IList> TUserAndGroupsManager::GetGroups() {
  if (!groups_) BuildGroupMaps();
  return Keys(groups_);
}

// An unknown group gives null, while a known group without members gives an empty list, so callers
// must tell the two apart.
Ref<IList> TUserAndGroupsManager::GetGroupUsers(const std::string& groupName) {
  if (!groups_) BuildGroupMaps();
  Ref<IInterface> users = groups_->Get(groupName);
  return users ? CopyOf(users) : nullptr;
}

// An unknown login raises, unlike an unknown group in GetGroupUsers. The exception for the
// unrecorded administrator depends on currentLogin_, so it applies only after GetCurrentUserLogin
// has resolved him.
Ref<IList> TUserAndGroupsManager::GetUserGroups(const std::string& login) {
  if (!users_) BuildUserMaps();
  Ref<IInterface> groups = users_->Get(login);
  // The administrator working on a server before his record exists belongs to no group.
  if (!groups && currentLogin_ && *currentLogin_ == login) return MakeRef<TArrayList>();
  if (!groups)
    throw EBaseException(ClassName(), "Пользователь " + login + " не существует", "GetUserGroups");
  return CopyOf(groups);
}

// Keys are decimal texts, so 7 is looked up as "7" and must match what IdText produced. On failure
// `login` is left unchanged.
void TUserAndGroupsManager::GetUserLoginById(int id, std::string& login) {
  if (!userIds_) BuildUserMaps();
  Ref<IInterface> found = userIds_->Get(std::to_string(id));
  if (!found)
    throw EBaseException(ClassName(), "Не удалось найти пользователя с ИД=" + std::to_string(id),
                         "GetUserLoginById");
  login = TextOf(found);
}

void TUserAndGroupsManager::GetGroupNameById(int id, std::string& name) {
  if (!groupIds_) BuildGroupMaps();
  Ref<IInterface> found = groupIds_->Get(std::to_string(id));
  if (!found)
    throw EBaseException(ClassName(), "Не удалось найти группу с ИД=" + std::to_string(id),
                         "GetGroupNameById");
  name = TextOf(found);
}

// The cached login goes together with the maps, since it was derived from them. Lists handed out
// earlier are copies and keep their old content.
void TUserAndGroupsManager::Refresh() {
  users_ = userIds_ = groups_ = groupIds_ = nullptr;
  currentLogin_.reset();
  Uentitymanager::ReloadSystemLayers(
      {Uuserdefs::kUsersAlias, Uuserdefs::kGroupsAlias, Uuserdefs::kMembershipsAlias});
}

void TUserAndGroupsManager::DoFinalize() {
  users_ = userIds_ = groups_ = groupIds_ = nullptr;
  TBaseObject::DoFinalize();
}

namespace Uusers {

// RDB$DATABASE holds exactly one row, so the query returns the login once. Trimming keeps
// surrounding blanks from spoiling the comparison with recorded logins.
std::string ConnectionUser(TQueryManager& database) {
  Ref<TStaticSet> rows = database.OpenQuery("SELECT CURRENT_USER AS LOGIN FROM RDB$DATABASE");
  rows->First();
  return Text::Trim(rows->Fields(0)->AsString());
}

// Null when there is no layers manager or when its object is not a TQueryManager. If any step
// towards the host's own connection yields nothing, the manager found first is returned.
Ref<TQueryManager> HostDatabase() {
  Ref<ILayersManagerLink> manager =
      Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName);
  if (!manager) return nullptr;
  Ref<IInterface> database = manager->GetQueryManagerObject();
  Ref<TQueryManager> queryManager(dynamic_cast<TQueryManager*>(database.get()));
  // A manager over the host project's interface works on the host's connection: that one names
  // the database and the login.
  if (auto* project = dynamic_cast<TURMFixedQueryManager*>(queryManager.get()))
    if (const Ref<IQueryManager>& host = project->ProjectQueryManager())
      if (Ref<TQueryManager> access = host->GetDatabaseAccess()) queryManager = access;
  return queryManager;
}

// Both conditions are needed: a remote name on a closed database does not count, nor does an open
// local one.
bool IsServerConnection(TQueryManager& database) {
  return database.Connected() && Ufbclient::IsRemoteName(database.DatabaseName());
}

// The empty optional means there is no server connection, and in that case no query is run.
std::optional<std::string> ServerConnectionUser(TQueryManager& database) {
  if (!IsServerConnection(database)) return std::nullopt;
  return ConnectionUser(database);
}

std::string NotRegisteredMessage(const std::string& login) {
  return "Пользователь с логином " + login +
         " не зарегистрирован в слое пользователей: администратор добавляет запись с "
         "ЛогинПользователя=" +
         login + " в слой \"" + Uuserdefs::kUsersAlias + "\"";
}

}  // namespace Uusers
