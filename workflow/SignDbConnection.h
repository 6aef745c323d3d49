// The connection to the signature database and the signature rows of documents in it.
//
// The database is named by the host's database tools (settings 28 to 30: database, user,
// password); without a user of its own the main connection's credentials are taken, and without a
// password the setting "ЭЦП\ПарольПоУмолчанию". An empty database name means the main database,
// whose schema holds the signature table too. The connection is made once, on first need; its
// failure is kept as the last error and raised when a signature operation needs it. Neither the
// password nor the login lines ever reach a message or the log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/crypto/SignEngine.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "workflow/SignStore.h"

namespace Usigndb {
//! The document type of layer documents.
inline constexpr int kDocumentType = 46;
//! The signature rows of a document (FUID), with the writes of cached inserts and Flag changes.
extern const char* const kSignaturesScript;
//! The rows of a document made within two minutes of a time, for the recovery: the Firebird form
//! and the form of the other server kind.
extern const char* const kRecoveryScript;
extern const char* const kRecoveryScriptOtherServer;
//! The prefix of the connection's failure texts.
inline constexpr const char* kErrorPrefix = "TCopyAttachFile.Perform: ";
//! The user's crypto parameters (settings node "ЭЦП\Пользователи\<login>", entry "Параметры").
std::string PrjUserCryptoParams(const Ref<IInterface>& project);
//! The trust store the settings name ("ЭЦП\ДоверенныеСертификаты", "ЭЦП\СписокОтзыва").
TSignTrust TrustFromSettings(const Ref<IInterface>& project);
//! A signature engine made ready for the project's current user: initialised with the trust
//! store and given the user's parameters when there are any.
Ref<ISignEngine> CreateSignEngine(const Ref<IInterface>& project);
}  // namespace Usigndb

//! The signature database of one owner (a signing controller, the recovery, the copying of
//! attached files), with its query manager and signature utilities.
class TSignDbConnection {
 public:
  //! `project`: the host project (database tools, connection, credentials, settings).
  explicit TSignDbConnection(Ref<IInterface> project);

  //! The connection parameters as name=value items; false with the last error kept when a host
  //! interface is missing.
  bool GetSignDbConnectParams(std::vector<std::string>& params);
  //! Connects with parameters given as comma text; false with the last error kept.
  bool ConnectSignDb(const std::string& params);
  //! Connects unless done already (the last error cleared first); answers whether connected.
  bool Connect();
  //! Connects when needed; raises the kept last error when that failed.
  void RequireConnection();
  //! The last failure text ("" none).
  const std::string& LastError() const { return lastError_; }
  //! The signature database's query manager (nil before a connection).
  const Ref<TQueryManager>& QueryManager() const { return queryManager_; }
  //! The signature utilities over the connection (nil before a connection).
  const Ref<ISignUtils>& SignUtils() const { return signUtils_; }

  //! The signature rows of a document: cached updates, ordered by FUID and UniqueNumber.
  Ref<TStaticSet> OpenSignatures(int64_t fuid);
  //! The recovery's read-only rows of a document made within two minutes of `createDate`.
  Ref<TStaticSet> OpenSignaturesNear(int64_t fuid, TDateTime createDate);
  //! The stored document and signature of the current row; false at the end of the set.
  bool ReadSign(TStaticSet& signatures, std::string& document, std::string& signature);
  //! Adds a signature row to the set (cached): a new UUID, Flag 1, the main connection's user.
  void SaveSignToDb(TStaticSet& signatures, const std::string& signature, const std::string& xml,
                    int64_t fuid, int state);
  //! Writes the set's cached rows: each inserted row through the utilities' store (with the UUID
  //! it holds; the stored ID and number come back into it), then the Flag changes.
  void WriteSignatures(TStaticSet& signatures);

 private:
  Ref<TStaticSet> NewSignatureSet(const std::string& script);
  Ref<IInterface> project_;
  Ref<TQueryManager> queryManager_;
  Ref<ISignUtils> signUtils_;
  Ref<IInterface> server_;  // the application server that holds the connection
  std::string lastError_;
  bool tried_ = false;
  bool otherServerKind_ = false;  // reached through the remote-database server (its dialect)
};
