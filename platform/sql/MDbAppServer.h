// The application server a further database is reached through. The host program registers
// the servers it can offer; without one, the process serves further Firebird databases itself:
// the login parameters name the database ("SERVER NAME" of BDE-style lines, else "Data Source" of
// a connection string, else "AliasName"; a file path or host:path) and the user and password to
// attach with.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Interface.h"
#include "platform/sql/QueryManager.h"

//! Which application server the kind of a further database selects.
enum class TMDbAppServerKind {
  RemoteDataBase,  //!< the remote-database server ("REMOTEDB" with ORACLE, INTRBASE or MSSQL)
  Own              //!< the product's own application server (every other kind)
};

//! What an application server is asked for.
struct TMDbAppServerRequest {
  TMDbAppServerKind Kind = TMDbAppServerKind::Own;  //!< the server selected
  std::string DriverName;                           //!< "ИмяДрайвера" of the connection
  std::string DataBaseName;  //!< "ИмяБазыДанных" of the connection
};

//! An application server serving a further database.
class IMDbAppServer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2C7A9E51-0B4D-4F83-A6E2-95D18C3B7F40}");
  //! The login-parameter text (it holds the password: never log it).
  virtual void SetLoginParams(const std::string& text) = 0;
  //! Connects (true) or disconnects (false); failures raise.
  virtual void SetActive(bool active) = 0;
  //! The query manager the server answers through (nil while inactive).
  virtual Ref<TQueryManager> GetQueryManager() = 0;
};

//! Makes the application server of a request; nil when none can serve it.
using TMDbAppServerCreator = std::function<Ref<IMDbAppServer>(const TMDbAppServerRequest&)>;

//! The stand-in server: attaches a Firebird database with the pair of the login parameters.
class TFirebirdAppServer : public TInterfacedObject, public IMDbAppServer {
 public:
  void SetLoginParams(const std::string& text) override { loginParams_ = text; }
  //! Reads the database, user and password from the login parameters and attaches; raises
  //! when the parameters name no database or the attach fails.
  void SetActive(bool active) override;
  Ref<TQueryManager> GetQueryManager() override { return queryManager_; }

 private:
  std::string loginParams_;
  Ref<TQueryManager> queryManager_;
};

namespace Umultidb {
//! Installs how application servers are made (nil: the stand-in); answers the previous creator.
TMDbAppServerCreator SetAppServerCreator(TMDbAppServerCreator creator);
//! The application server of a request: the installed creator's, else the stand-in, which
//! serves no "ORACLE" or "MSSQL" database (nil for them).
Ref<IMDbAppServer> CreateAppServer(const TMDbAppServerRequest& request);
//! The value of a name in login-parameter text (CR LF lines or ";" items of name=value, names
//! ignoring case); "" when absent.
std::string LoginParamValue(const std::string& text, const std::string& name);
}  // namespace Umultidb
