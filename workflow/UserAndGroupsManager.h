// The service "UserAndGroupsManager": who the current user is, the users and groups of the
// system and who belongs to which group, read from the system layers of users, groups and
// memberships.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"

class TQueryManager;
class IRightInfo;

//! Users and groups.
class IUserAndGroupsManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2A8F46C3-71D9-4E0B-95C4-3B6E08D1F7A2}");
  //! The login of the current user into `login`.
  virtual void GetCurrentUserLogin(std::string& login) = 0;
  //! Whether the process works as a user: false only on an embedded database when the host names
  //! no user (its account is mapped to none, or it offers no rights information: a process
  //! started without signing in); a server connection always has its authenticated user.
  virtual bool HasCurrentUser() = 0;
  //! Whether a user of that login exists (letter case ignored).
  virtual bool UserExists(const std::string& login) = 0;
  //! Whether a group of that name exists (letter case ignored).
  virtual bool GroupExists(const std::string& groupName) = 0;
  //! A new list of the logins of all users (string values).
  virtual Ref<IList> GetUsers() = 0;
  //! A new list of the names of all groups (string values).
  virtual Ref<IList> GetGroups() = 0;
  //! The names of the members of a group (string values); nil when there is no such group.
  virtual Ref<IList> GetGroupUsers(const std::string& groupName) = 0;
  //! The names of the groups of a user (string values); raises "Пользователь " + login +
  //! " не существует" when there is no such user.
  virtual Ref<IList> GetUserGroups(const std::string& login) = 0;
  //! The login of the user of an ID; raises "Не удалось найти пользователя с ИД=" + ID.
  virtual void GetUserLoginById(int id, std::string& login) = 0;
  //! The name of the group of an ID; raises "Не удалось найти группу с ИД=" + ID.
  virtual void GetGroupNameById(int id, std::string& name) = 0;
};

//! The users and groups of the system, read once and kept until Refresh.
//!
//! On a database reached through a server the current user is the login the connection
//! authenticated as (the server's CURRENT_USER), matched to "Платформа.Права.Пользователи" by
//! login: the settings, which a user writes himself, name nobody there. A login without a user
//! record is refused (Uusers::NotRegisteredMessage) unless the connection is an administrator's
//! (SYSDBA, the administrators' role), who works under his login before any user is recorded. On
//! an embedded file the identifier the host's rights information (IRightInfo, the settings'
//! mapping) gives is looked up there: anyone opening the file may name anyone anyway.
class TUserAndGroupsManager : public TBaseObject,
                              public virtual IUserAndGroupsManager,
                              public virtual IRefreshable {
 public:
  QUILLON_CLASS(TUserAndGroupsManager, TBaseObject)

  //! Cached after the first look-up. Raises "Не удалось получить объект IRightInfo" when the
  //! layers manager's project offers no rights information; the host's error when it fails;
  //! the look-up's error for an unknown identifier; on a server database
  //! Uusers::NotRegisteredMessage when the connection's login is no user and no administrator.
  void GetCurrentUserLogin(std::string& login) override;
  bool HasCurrentUser() override;
  bool UserExists(const std::string& login) override;
  bool GroupExists(const std::string& groupName) override;
  Ref<IList> GetUsers() override;
  Ref<IList> GetGroups() override;
  Ref<IList> GetGroupUsers(const std::string& groupName) override;
  Ref<IList> GetUserGroups(const std::string& login) override;
  void GetUserLoginById(int id, std::string& login) override;
  void GetGroupNameById(int id, std::string& name) override;

  //! The identifier of the current user's record; Uusers::kNoUserID for an administrator
  //! working without one. Raises as GetCurrentUserLogin.
  int32_t CurrentUserID();

  //! Forgets the maps and the current login and makes the users, groups and memberships be
  //! read from the database again on next use.
  void Refresh() override;

  //! The login of the current user: `authenticated` (the login a server connection
  //! authenticated as) spelt as stored when given, else the login of the identifier `rights`
  //! gives. Raises "Пользователь " + login + " не существует" for an authenticated login that
  //! is no user, and the look-up's error for an unknown identifier.
  std::string LoginOf(const std::optional<std::string>& authenticated, IRightInfo& rights);

 protected:
  void DoFinalize() override;

 private:
  //! The entity manager "LayersEntityManager"; raises "Не могу получить EntityManager".
  Ref<IInterface> EntityManager();
  void BuildUserMaps();
  void BuildGroupMaps();
  //! The host's rights information (nil without one), and into `server` the layers manager's
  //! connection when it reaches the database through a server (else nil).
  Ref<IRightInfo> HostRights(Ref<TQueryManager>& server);
  //! The stored spelling of the server login `authenticated`; the login itself for an
  //! administrator without a record; raises Uusers::NotRegisteredMessage otherwise.
  std::string ServerLogin(const std::string& authenticated, bool administrator);
  //! The login as stored for a login spelt in any letter case; raises when there is none.
  std::string StoredLogin(const std::string& login);

  Ref<IStringKeyMap> users_;     // login -> list of group names
  Ref<IStringKeyMap> userIds_;   // ID text -> login
  Ref<IStringKeyMap> groups_;    // group name -> list of user names
  Ref<IStringKeyMap> groupIds_;  // ID text -> group name
  std::optional<std::string> currentLogin_;
};

namespace Uusers {
//! Name of the service in the object registry.
inline constexpr const char* kUserAndGroupsManagerName = "UserAndGroupsManager";
//! The identifier the host gives when its account is mapped to no user.
inline constexpr int32_t kNoUserID = -1;
//! The login the connection of `database` authenticated as (the server's CURRENT_USER).
std::string ConnectionUser(TQueryManager& database);
//! The connection of the running layers manager (the host's own where the manager works over
//! the host project's interface); nil without a manager.
Ref<TQueryManager> HostDatabase();
//! Whether `database` is connected through a server (not an embedded file).
bool IsServerConnection(TQueryManager& database);
//! The refusal of a server login that has no record in the users layer: it names the login and
//! what the administrator adds.
std::string NotRegisteredMessage(const std::string& login);
//! The login the connection authenticated as when `database` is reached through a server;
//! nothing for an embedded database (anyone can open it under any name).
std::optional<std::string> ServerConnectionUser(TQueryManager& database);
}  // namespace Uusers
