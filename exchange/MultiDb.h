// The database pool: the one process-wide registry of the further databases some layers keep
// their data in. For a database name and a user login it hands out an adapter whose data access
// reaches that database. Connection descriptions and user registrations come from the system
// layers "Платформа.БазыДанных.Подключения" and "Платформа.БазыДанных.Пользователи"; the pool
// reads them once per database and keeps them, with the adapters and their connections, until
// it is cleared.
//
// No password is kept by the program: the remote password comes from the user registration or
// from the login step, and it never reaches a log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "layer-data/DataBasePool.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerEntityList.h"
#include "platform/sql/MDbAppServer.h"

namespace Umultidb {
//! The connection descriptions.
inline constexpr const char* kConnectionsAlias = "Платформа.БазыДанных.Подключения";
//! The user registrations of the connections.
inline constexpr const char* kUsersAlias = "Платформа.БазыДанных.Пользователи";
//! The controller that asks for a user name and password.
inline constexpr const char* kStandardLoginController = "Платформа.БазыДанных.СтандартныйЛогин";
//! The class name the pool is registered under in the object registry.
inline constexpr const char* kPoolName = Udatabasepool::kPoolName;
}  // namespace Umultidb

//! A user registration for a further database.
class IMDbUsersMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5F0B8C2E-61A4-4D97-B3E8-2C94A7D15E60}");
  //! "СсылкаНаБазуДанных": the "ИД" of the connection.
  virtual int32_t Get_DataBaseRef() = 0;
  //! "ИмяПользователяЛокальное": the system user's login.
  virtual std::string Get_LocalUserName() = 0;
  //! "ИмяПользователяУдаленное": the user name on the further database.
  virtual std::string Get_RemoteUserName() = 0;
  //! "ПарольУдаленный": the password on the further database.
  virtual std::string Get_RemotePassword() = 0;
  //! "СпроситьЛогинПароль": whether user name and password are asked for at connection time.
  virtual bool Get_AskLogin() = 0;
};

//! A connection description of a further database.
class IMDbMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A3D96E14-7B25-4C08-9F61-E08B5C2D47A9}");
  //! "ИД".
  virtual int32_t Get_ID() = 0;
  //! "ИмяБазыДанных": the name layers and callers use.
  virtual std::string Get_DataBaseName() = 0;
  //! "ИмяДрайвера": the database kind.
  virtual std::string Get_DriverName() = 0;
  //! "ПараметрыБД": connection parameters, read by the kind.
  virtual std::string Get_Params() = 0;
  //! "Примечание": a free note handed to the login step.
  virtual std::string Get_Note() = 0;
  //! "ТипБазыДанных": the second kind selector ("REMOTEDB").
  virtual std::string Get_DbType() = 0;
  //! The user registrations of this connection, in list order.
  virtual Ref<IList> GetUsers() = 0;
};

//! A record of "Платформа.БазыДанных.Подключения".
class TMDbMetaRec : public TRecordAdapter, public virtual IMDbMetaRec {
 public:
  QUILLON_CLASS(TMDbMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int32_t Get_ID() override { return FieldAsInteger("ИД"); }
  std::string Get_DataBaseName() override { return FieldAsString("ИмяБазыДанных"); }
  std::string Get_DriverName() override { return FieldAsString("ИмяДрайвера"); }
  std::string Get_Params() override { return FieldAsString("ПараметрыБД"); }
  std::string Get_Note() override { return FieldAsString("Примечание"); }
  std::string Get_DbType() override { return FieldAsString("ТипБазыДанных"); }
  //! The records of the users' list whose "СсылкаНаБазуДанных" is this record's "ИД".
  Ref<IList> GetUsers() override;
};

//! A record of "Платформа.БазыДанных.Пользователи".
class TMDbUsersMetaRec : public TRecordAdapter, public virtual IMDbUsersMetaRec {
 public:
  QUILLON_CLASS(TMDbUsersMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int32_t Get_DataBaseRef() override { return FieldAsInteger("СсылкаНаБазуДанных"); }
  std::string Get_LocalUserName() override { return FieldAsString("ИмяПользователяЛокальное"); }
  std::string Get_RemoteUserName() override { return FieldAsString("ИмяПользователяУдаленное"); }
  std::string Get_RemotePassword() override { return FieldAsString("ПарольУдаленный"); }
  bool Get_AskLogin() override { return FieldAsInteger("СпроситьЛогинПароль") != 0; }
};

//! The list of connection descriptions, indexed by "ИД".
class TMDbMetaRecList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TMDbMetaRecList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TMDbMetaRec::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override;
};

//! The list of user registrations, indexed by "ИД".
class TMDbUsersMetaRecList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TMDbUsersMetaRecList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TMDbUsersMetaRec::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override;
};

class TMDbAdapterImpl;

//! A cached user registration of a database: the remote pair as stored and the adapter.
struct TMDbUsersInfo {
  std::string LocalUserName;   //!< the system login, exactly as stored
  std::string RemoteUserName;  //!< the stored remote user name
  std::string RemotePassword;  //!< the stored remote password (never logged)
  bool AskLogin = false;       //!< the login step runs on every connection
  //! The adapter, made on first request.
  std::unique_ptr<TMDbAdapterImpl> Adapter;
  ~TMDbUsersInfo();
};

//! A cached connection description with its users.
class TMDbInfo {
 public:
  std::string Name;        //!< "ИмяБазыДанных"
  std::string DriverName;  //!< "ИмяДрайвера"
  std::string Params;      //!< "ПараметрыБД"
  std::string Note;        //!< "Примечание"
  std::string DbType;      //!< "ТипБазыДанных"

  //! The user of a login exactly as given, or nullptr.
  TMDbUsersInfo* FindUser(const std::string& localUserName);
  //! Adds a user unless its login is there already; answers whether it was added.
  bool AddUser(std::unique_ptr<TMDbUsersInfo> user);

 private:
  //! The users by local login (letter case counts).
  std::unordered_map<std::string, std::unique_ptr<TMDbUsersInfo>> users_;
};

//! Produces the data access of a further database.
class TMDbAdapter {
 public:
  virtual ~TMDbAdapter() = default;
  //! The data access, built on first call; nil when it cannot be built (tried again next time).
  virtual TLayerDataAccess* GetDataAccess() = 0;
};

//! The adapter of one user of one database.
class TMDbAdapterImpl : public TMDbAdapter {
 public:
  //! An adapter over a database and one of its users (neither owned).
  TMDbAdapterImpl(TMDbInfo& info, TMDbUsersInfo& user) : info_(info), user_(user) {}
  //! Frees the query manager first, then the data access.
  ~TMDbAdapterImpl() override;

  TLayerDataAccess* GetDataAccess() override;

  //! The user name and password of a connection: the stored pair, passed through the login
  //! step when the registration asks for it or has no remote user name.
  void ResolveLogin(std::string& userName, std::string& password);
  //! The login-parameter text of an application server: an OLE DB connection string when the
  //! parameters contain "SQLOLEDB", else BDE-style lines with a fresh "KestiDb" name.
  std::string BuildAppServerLoginParams();

 private:
  //! Builds the data access of the driver's kind; nil when no data access can be made.
  std::unique_ptr<TLayerDataAccess> CreateDataAccess(Ref<TQueryManager>& queryManager);
  //! Connects through an application server of `kind`; nil when it serves none.
  Ref<TQueryManager> ConnectAppServer(TMDbAppServerKind kind);

  TMDbInfo& info_;
  TMDbUsersInfo& user_;
  Ref<TQueryManager> queryManager_;
  std::unique_ptr<TLayerDataAccess> dataAccess_;
};

//! The process-wide pool of further databases.
class TDataBasePool : public TInterfacedObject, public virtual IDataBasePool {
 public:
  //! An empty pool; registers the list classes of the two system layers.
  TDataBasePool();
  ~TDataBasePool() override;

  //! The adapter of a database (name compared ignoring case) for a user (login compared
  //! exactly); nil for an empty name or login, an unknown database or an unregistered user.
  TMDbAdapterImpl* GetDataBase(const std::string& DataBaseName, const std::string& UserName);
  bool DataAccessOf(const std::string& dataBaseName, const std::string& userLogin,
                    TLayerDataAccess*& access) override;
  //! Frees every cached database with its users, adapters, data accesses and connections; the
  //! database counter keeps its value.
  void Clear() override;
  //! The next database number (from 1, over the life of the process).
  int32_t NextDatabaseNumber();
  //! Number of cached databases.
  int CachedDataBaseCount() const { return static_cast<int>(databases_.size()); }

 private:
  //! Reads the description and users of a database from the system layers; nullptr when no
  //! connection has that name.
  std::unique_ptr<TMDbInfo> LoadDataBase(const std::string& lowerName);

  std::atomic<int32_t> counter_{0};
  std::unordered_map<std::string, std::unique_ptr<TMDbInfo>> databases_;  // by lower-cased name
};

//! The pool of the process: the object "TDataBasePool" of the object registry, created and
//! registered there (owned by the registry) on first use.
Ref<TDataBasePool> GetDataBasePool();

namespace Umultidb {
//! Runs the login controller with the database's description and the pair; the pair is read
//! back from it. Nothing happens when the registry hands back no controller.
void RunStandardLogin(const TMDbInfo& info, std::string& userName, std::string& password);
//! Registers the list classes of the two system layers in "Layers.EntityListFactory".
void RegisterMultiDbLists();
}  // namespace Umultidb
