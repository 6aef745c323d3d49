#include "workflow/UserAndGroupsManager.h"

#include "layer-model/LayersEntityManager.h"
#include "layer-model/LayersManagerLink.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/QueryManager.h"
#include "workflow/UserDef.h"

namespace {

Ref<IInterface> StringValue(const std::string& value) {
  return Ref<IInterface>(MakeRef<TStringValue>(value));
}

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
  users_ = users;
  userIds_ = ids;
}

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

Ref<IRightInfo> TUserAndGroupsManager::HostRights(std::optional<std::string>& authenticated) {
  authenticated.reset();
  Ref<ILayersManagerLink> manager =
      Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName);
  if (!manager) return nullptr;
  Ref<IInterface> database = manager->GetQueryManagerObject();
  if (auto* queryManager = dynamic_cast<TQueryManager*>(database.get()))
    authenticated = Uusers::ServerConnectionUser(*queryManager);
  return Supports<IRightInfo>(manager->GetProject());
}

void TUserAndGroupsManager::GetCurrentUserLogin(std::string& login) {
  if (currentLogin_) {
    login = *currentLogin_;
    return;
  }
  std::optional<std::string> authenticated;
  Ref<IRightInfo> rights = HostRights(authenticated);
  if (!rights)
    throw EBaseException(ClassName(), "Не удалось получить объект IRightInfo",
                         "GetCurrentUserLogin");
  currentLogin_ = LoginOf(authenticated, *rights);
  login = *currentLogin_;
}

bool TUserAndGroupsManager::HasCurrentUser() {
  if (currentLogin_) return true;
  std::optional<std::string> authenticated;
  Ref<IRightInfo> rights = HostRights(authenticated);
  if (authenticated) return true;
  return rights && rights->GetCurrentUserID() != Uusers::kNoUserID;
}

std::string TUserAndGroupsManager::LoginOf(const std::optional<std::string>& authenticated,
                                           IRightInfo& rights) {
  if (authenticated) return StoredLogin(*authenticated);
  std::string login;
  GetUserLoginById(rights.GetCurrentUserID(), login);
  return login;
}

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

Ref<IList> TUserAndGroupsManager::GetGroupUsers(const std::string& groupName) {
  if (!groups_) BuildGroupMaps();
  Ref<IInterface> users = groups_->Get(groupName);
  return users ? CopyOf(users) : nullptr;
}

Ref<IList> TUserAndGroupsManager::GetUserGroups(const std::string& login) {
  if (!users_) BuildUserMaps();
  Ref<IInterface> groups = users_->Get(login);
  if (!groups)
    throw EBaseException(ClassName(), "Пользователь " + login + " не существует", "GetUserGroups");
  return CopyOf(groups);
}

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

std::string ConnectionUser(TQueryManager& database) {
  Ref<TStaticSet> rows = database.OpenQuery("SELECT CURRENT_USER AS LOGIN FROM RDB$DATABASE");
  rows->First();
  return Text::Trim(rows->Fields(0)->AsString());
}

std::optional<std::string> ServerConnectionUser(TQueryManager& database) {
  if (!database.Connected() || !Ufbclient::IsRemoteName(database.DatabaseName()))
    return std::nullopt;
  return ConnectionUser(database);
}

}  // namespace Uusers
