/*
 * Finds the signature database a project uses, connects to it at most once through Connect, and
 * reads and writes signature rows over that connection. Parameters pass from
 * GetSignDbConnectParams to ConnectSignDb as comma text, and a successful connect leaves
 * queryManager_ and signUtils_ set for the row methods. Row sets come from NewSignatureSet with
 * cached updates, so SaveSignToDb only appends in memory and WriteSignatures must follow to send
 * the rows to the database. Free functions beside the class prepare a signature engine from the
 * project's settings.
 */
#include "workflow/SignDbConnection.h"

#include "layer-model/CommonUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Guid.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/events/Logging.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/MDbAppServer.h"

namespace Usigndb {

// Names after ~ are parameters. The update writes Flag alone, so a change to another field of an
// existing row does not reach the table. WriteSignatures stores new rows through the utilities and
// marks them unmodified, so on that path the insert section is not run for them.
const char* const kSignaturesScript =
    "[PumpData]\n"
    "{select ID, DocumentData, SignData, FUID, UniqueNumber, DocumentType, State, BeginState, "
    "Flag, SenderId, CreaterUser, UUID from SignDocRecords where DocumentType = 46 and FUID = "
    "~FUID and Flag in (0,1)}\n"
    "[Insertdata]\n"
    "{Insert into SignDocRecords(DocumentData, SignData, FUID,DocumentType, State, BeginState, "
    "Flag, SenderId, CreaterUser, UUID)Values(~DocumentData, ~SignData, ~FUID, "
    "~DocumentType,~State, ~BeginState, ~Flag, ~SenderID, ~CREATERUSER, ~UUID)}[ModifyData]\n"
    "{update SignDocRecords set Flag = ~Flag where ID = ~ID}";

// The time comes as "dd.mm.yyyy hh:nn:ss" text, which Firebird casts day first.
const char* const kRecoveryScript =
    "[PumpData]\n"
    "{select ID, DocumentData, SignData, FUID, UniqueNumber, DocumentType, State, BeginState, "
    "Flag, SenderId, CreaterUser, UUID from SignDocRecords where DocumentType = 46 and FUID = "
    "~FUID\n"
    " and CreateDate BETWEEN DATEADD(-2 MINUTE TO CAST(~CreateDate AS TIMESTAMP)) AND "
    "DATEADD(2 MINUTE TO CAST(~CreateDate AS TIMESTAMP))}";

// Here dates are counted in days of 1440 minutes, so 2/1440 is two minutes. The To_Date mask must
// match the text OpenSignaturesNear passes. Unlike kSignaturesScript, neither recovery script
// filters on Flag, so reset rows are returned as well.
const char* const kRecoveryScriptOtherServer =
    "[PumpData]\n"
    "{select ID, DocumentData, SignData, FUID, UniqueNumber, DocumentType, State, BeginState, "
    "Flag, SenderId, CreaterUser, UUID from SignDocRecords where DocumentType = 46 and FUID = "
    "~FUID\n"
    " and CreateDate between To_Date(~CreateDate, 'dd.mm.yyyy hh24:mi:ss') - (2/1440) and "
    "To_Date(~CreateDate, 'dd.mm.yyyy hh24:mi:ss') + (2/1440)}";

namespace {

// Null when the project offers no registry; callers test the node before they read from it.
Ref<IRegistryNode> SignNode(const Ref<IInterface>& project) {
  Ref<IRegistry> registry = Supports<IRegistry>(project);
  return registry ? registry->GetRootNode()->GetNode("ЭЦП") : nullptr;
}

}  // namespace

// Gives "" when the registry, the rights interface or the login is missing, which CreateSignEngine
// takes as "no parameters".
std::string PrjUserCryptoParams(const Ref<IInterface>& project) {
  Ref<IRegistryNode> node = SignNode(project);
  Ref<IRightInfo> rights = Supports<IRightInfo>(project);
  if (!node || !rights) return {};
  const std::string login = rights->GetCurrentUserLogin();
  // The login names the settings node below, so without one there is no node to ask for.
  if (login.empty()) return {};
  return node->GetNode("Пользователи")->GetNode(login)->GetValue("Параметры")->GetText();
}

// Without a settings node the result keeps the defaults of TSignTrust.
TSignTrust TrustFromSettings(const Ref<IInterface>& project) {
  TSignTrust trust;
  if (Ref<IRegistryNode> node = SignNode(project)) {
    trust.CaFile = node->GetValue("ДоверенныеСертификаты")->GetText();
    trust.CrlFile = node->GetValue("СписокОтзыва")->GetText();
  }
  return trust;
}

// The trust store goes in first through Initialise; user parameters are set on the initialised
// engine, and only when they are not empty.
Ref<ISignEngine> CreateSignEngine(const Ref<IInterface>& project) {
  Ref<ISignEngine> engine(MakeRef<TOpenSslSignEngine>());
  engine->Initialise(TrustFromSettings(project));
  const std::string params = PrjUserCryptoParams(project);
  if (!params.empty()) engine->SetUserParams(params);
  return engine;
}

}  // namespace Usigndb

namespace {

//! The value of a name=value item ("" when absent).
std::string ParamValue(const std::vector<std::string>& items, const std::string& name) {
  // The first item of the name wins. An absent name and an empty value look the same to the
  // caller, and the connection code treats both as "not set".
  for (const std::string& item : items) {
    std::string itemName, value;
    if (Text::SplitNameValue(item, itemName, value) && Text::SameText(itemName, name)) return value;
  }
  return {};
}

//! Sets a name=value item, replacing the one of that name.
void SetParamValue(std::vector<std::string>& items, const std::string& name,
                   const std::string& value) {
  // Replacing in place keeps one item per name. Were a second one appended, ParamValue would go on
  // returning the older value, since it stops at the first match.
  for (std::string& item : items) {
    std::string itemName, old;
    if (Text::SplitNameValue(item, itemName, old) && Text::SameText(itemName, name)) {
      item = name + "=" + value;
      return;
    }
  }
  items.push_back(name + "=" + value);
}

//! Overwrites every item that may hold a secret before the list goes.
void WipeParams(std::vector<std::string>& items) {
  // The overwrite has to come before clear(), which releases the strings without erasing their
  // contents.
  for (std::string& item : items) Uprivatefile::Wipe(item);
  items.clear();
}

}  // namespace

TSignDbConnection::TSignDbConnection(Ref<IInterface> project) : project_(std::move(project)) {}

// Builds the list in three steps: the host's settings, then the split of a remote path into server
// and schema, then the main connection's credentials if no user was set. Later steps replace items
// of earlier ones through SetParamValue.
bool TSignDbConnection::GetSignDbConnectParams(std::vector<std::string>& params) {
  params.clear();
  Ref<IDBTools> tools = Supports<IDBTools>(project_);
  if (!tools) {
    lastError_ = std::string(Usigndb::kErrorPrefix) + "Не могу получить интерфейс IDBTools";
    return false;
  }
  try {
    params.push_back("AliasName=" + tools->GetSetting(28, -1));
    params.push_back("UserName=" + tools->GetSetting(29, -1));
    params.push_back("Password=" + tools->GetSetting(30, -1));
  } catch (const std::exception& e) {
    // A password file others can read is refused by the tools; the refusal is kept.
    WipeParams(params);
    lastError_ = e.what();
    return false;
  }
  std::string server, database;
  // A remote path leaves AliasName empty but DriverName filled. ConnectSignDb needs that pair: the
  // driver keeps it from falling back to the main database, and the empty alias makes it take the
  // schema as database name.
  if (Ucommonutils::SplitRemoteDatabasePath(ParamValue(params, "AliasName"), server, database)) {
    SetParamValue(params, "AliasName", "");
    SetParamValue(params, "DriverName", "ORACLE");
    SetParamValue(params, "SERVER NAME", server);
    SetParamValue(params, "schema", database);
  }
  // User and password are replaced together, so a password from setting 30 is dropped when setting
  // 29 gave no user.
  if (ParamValue(params, "UserName").empty()) {
    if (!Supports<IDataBaseConnect>(project_)) {
      lastError_ = std::string(Usigndb::kErrorPrefix) +
                   "Не могу получить системный интерфейс подключения к БД: IDataBaseConnect";
      return false;
    }
    Ref<IDBConnectInfo> info = Supports<IDBConnectInfo>(project_);
    if (!info) {
      lastError_ = std::string(Usigndb::kErrorPrefix) +
                   "Не могу получить системный интерфейс подключения к БД: IDBConnectInfo";
      return false;
    }
    SetParamValue(params, "UserName", info->GetUserName());
    SetParamValue(params, "Password", info->GetPassword());
    if (ParamValue(params, "Password").empty()) {
      // The installation's default password of the signature database is a setting.
      Ref<IRegistryNode> node = Supports<IRegistry>(project_)
                                    ? Supports<IRegistry>(project_)->GetRootNode()->GetNode("ЭЦП")
                                    : nullptr;
      Ref<IRegistryEntry> entry = node ? node->GetValue("ПарольПоУмолчанию") : nullptr;
      SetParamValue(params, "Password",
                    entry && entry->Exists() ? entry->GetText() : std::string("tarnished"));
    }
  }
  return true;
}

// The list split from the text is wiped before each return, on success as on failure. Wiping the
// text passed in is the caller's task.
bool TSignDbConnection::ConnectSignDb(const std::string& paramsText) {
  std::vector<std::string> params = Text::CommaTextSplit(paramsText);
  const std::string alias = ParamValue(params, "AliasName");
  const std::string driver = ParamValue(params, "DriverName");
  try {
    // Both must be empty to mean the main database. With an empty alias and driver ORACLE, as a
    // split remote path leaves them, the other branch runs.
    if (alias.empty() && driver.empty()) {
      // No database of its own: the signatures live in the main database.
      Ref<IQueryManager> main = Supports<IQueryManager>(project_);
      queryManager_ = main ? main->GetDatabaseAccess() : nullptr;
      if (!queryManager_) {
        lastError_ = "SignUtl: не могу получить IAppServer";
        WipeParams(params);
        return false;
      }
    } else {
      TMDbAppServerRequest request;
      // Kept in a member because OpenSignaturesNear later chooses its SQL dialect by it.
      otherServerKind_ = Text::SameText(driver, "ORACLE");
      request.Kind = otherServerKind_ ? TMDbAppServerKind::RemoteDataBase : TMDbAppServerKind::Own;
      request.DriverName = driver;
      request.DataBaseName = alias.empty() ? ParamValue(params, "schema") : alias;
      Ref<IMDbAppServer> server = Umultidb::CreateAppServer(request);
      if (!server) {
        lastError_ = "SignUtl: не могу получить IDBServ";
        WipeParams(params);
        return false;
      }
      // This string is a further copy of the password, apart from the list, and so needs a wipe of
      // its own.
      std::string login = "AliasName=" + alias + "\r\nDriverName=" + driver +
                          "\r\nSERVER NAME=" + ParamValue(params, "SERVER NAME") +
                          "\r\nschema=" + ParamValue(params, "schema") +
                          "\r\nUSER NAME=" + ParamValue(params, "UserName") +
                          "\r\npassword=" + ParamValue(params, "Password");
      server->SetLoginParams(login);
      // Both copies are wiped before SetActive, which may throw; by then the server has been given
      // its parameters and the locals are no longer needed.
      Uprivatefile::Wipe(login);
      WipeParams(params);
      server->SetActive(true);
      queryManager_ = server->GetQueryManager();
      // Holding the server here keeps it alive as long as this object, along with the connection
      // behind queryManager_.
      server_ = Ref<IInterface>(server);
    }
  } catch (const std::exception& e) {
    WipeParams(params);
    // Connect answers later calls from this pointer, so a failed attempt must leave it null.
    queryManager_ = nullptr;
    // The server's reason; the login lines never went into it.
    lastError_ = std::string("Ошибка подключения к БД ЭЦП :") + e.what();
    Ulogging::Log(lastError_);
    return false;
  }
  WipeParams(params);
  // Catches the failures that raise nothing: no query manager was handed out, or it reports that
  // it is not connected.
  if (!queryManager_ || !queryManager_->Connected()) {
    queryManager_ = nullptr;
    lastError_ = "Не смогли подключиться";
    return false;
  }
  // Created only after the connection is confirmed, so the utilities are never given a null query
  // manager here.
  Ref<TSignUtils> utils = MakeRef<TSignUtils>();
  utils->SetConnection(queryManager_);
  signUtils_ = Ref<ISignUtils>(utils);
  return true;
}

// The attempt is marked before it starts, so a failure is not retried: a second call returns false
// at once and leaves lastError_ as the first one set it.
bool TSignDbConnection::Connect() {
  if (tried_) return static_cast<bool>(queryManager_);
  tried_ = true;
  lastError_.clear();
  std::vector<std::string> params;
  if (!GetSignDbConnectParams(params)) return false;
  const std::string text = Text::CommaTextJoin(params);
  WipeParams(params);
  std::string copy = text;
  const bool connected = ConnectSignDb(copy);
  Uprivatefile::Wipe(copy);
  return connected;
}

void TSignDbConnection::RequireConnection() {
  if (!Connect())
    throw EBaseException("TSignDbConnection",
                         lastError_.empty() ? std::string("Не смогли подключиться") : lastError_,
                         "Connect");
}

// Returns the set still closed; the caller sets the parameters and opens it. With cached updates
// on, a Post stays in memory until ApplyUpdates.
Ref<TStaticSet> TSignDbConnection::NewSignatureSet(const std::string& script) {
  // Must come first: queryManager_ is handed to the set below, and OpenSignaturesNear reads
  // otherServerKind_ after this call.
  RequireConnection();
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (const char* name :
       {"ID", "FUID", "DOCUMENTTYPE", "STATE", "BEGINSTATE", "FLAG", "SENDERID", "UNIQUENUMBER"})
    set->CreateField(name, ftInteger);
  set->CreateField("DOCUMENTDATA", ftBlob);
  set->CreateField("SIGNDATA", ftBlob);
  // The same 15 to which SaveSignToDb and the store cut the user name.
  set->CreateField("CREATERUSER", ftString, 15);
  set->CreateField("UUID", ftString, 50);
  set->SetSQL(script);
  set->SetQueryManager(Ref<IInterface>(queryManager_));
  set->SetCachedUpdates(true);
  set->SetIndexFieldNames("FUID;UniqueNumber");
  return set;
}

Ref<TStaticSet> TSignDbConnection::OpenSignatures(int64_t fuid) {
  Ref<TStaticSet> set = NewSignatureSet(Usigndb::kSignaturesScript);
  set->SetParam("FUID", Variant(std::to_string(fuid)));
  set->Open();
  return set;
}

Ref<TStaticSet> TSignDbConnection::OpenSignaturesNear(int64_t fuid, TDateTime createDate) {
  Ref<TStaticSet> set = NewSignatureSet(Usigndb::kRecoveryScript);
  // Connected now: the server kind is known.
  if (otherServerKind_) set->SetSQL(Usigndb::kRecoveryScriptOtherServer);
  set->SetParam("FUID", Variant(std::to_string(fuid)));
  // Sent as text, which the script turns back into a time. For 10:00:00 the rows from 09:58:00 to
  // 10:02:00 match, both ends included, as BETWEEN is inclusive.
  set->SetParam("CreateDate", Variant(Vmdateutils::DateTimeToStringEx(createDate)));
  // The recovery scripts have no insert or modify section, so this set has no statements to write
  // with.
  set->SetReadOnly(true);
  set->Open();
  return set;
}

// Takes only the UUID from the current row and reads the contents from the database, so a row that
// is cached but not yet written raises the "not found" error. The set is not moved; a caller that
// loops must call Next itself.
bool TSignDbConnection::ReadSign(TStaticSet& signatures, std::string& document,
                                 std::string& signature) {
  if (signatures.Eof()) return false;
  RequireConnection();
  Ref<TStaticSet> stored = signUtils_->FetchByUUID(signatures.FieldByName("UUID")->AsString());
  stored->First();
  if (stored->Eof())
    throw EBaseException("TSignDbConnection",
                         "Подпись " + signatures.FieldByName("UUID")->AsString() + " не найдена",
                         "ReadSign");
  document = stored->FieldByName("DOCUMENTDATA")->AsString();
  signature = stored->FieldByName("SIGNDATA")->AsString();
  return true;
}

// ID and UNIQUENUMBER are left unset, because the database assigns them when WriteSignatures
// stores the row.
void TSignDbConnection::SaveSignToDb(TStaticSet& signatures, const std::string& signature,
                                     const std::string& xml, int64_t fuid, int state) {
  Ref<IDataBaseConnect> connection = Supports<IDataBaseConnect>(project_);
  // Checked before Append, so that this failure leaves no half-filled row in the set.
  if (!connection)
    throw EBaseException("TSignDbConnection",
                         "Не могу получить системный интерфейс подключения к БД: IDataBaseConnect",
                         "saveSignToDB");
  signatures.Append();
  signatures.FieldByName("SIGNDATA")->SetAsString(signature);
  signatures.FieldByName("DOCUMENTDATA")->SetAsString(xml);
  signatures.FieldByName("FUID")->SetAsInteger(fuid);
  signatures.FieldByName("DOCUMENTTYPE")->SetAsInteger(Usigndb::kDocumentType);
  signatures.FieldByName("STATE")->SetAsInteger(state);
  signatures.FieldByName("BEGINSTATE")->SetAsInteger(0);
  signatures.FieldByName("FLAG")->SetAsInteger(1);
  // Made here and not by the database: the store writes this same value, which lets ReadSign find
  // the stored record from the cached row.
  signatures.FieldByName("UUID")->SetAsString(CreateGuidString());
  signatures.FieldByName("CREATERUSER")->SetAsString(connection->GetLogin().substr(0, 15));
  signatures.Post();
}

// Works in two passes: inserted rows go one by one through Store, which returns their numbers, and
// then ApplyUpdates sends the remaining changes.
void TSignDbConnection::WriteSignatures(TStaticSet& signatures) {
  RequireConnection();
  // The rows move in the index as their numbers come back: they are collected first.
  std::vector<TRecordBuffer> inserted;
  for (signatures.First(); !signatures.Eof(); signatures.Next())
    if (signatures.UpdateStatusOf(signatures.ActiveBuffer()) == usInserted)
      inserted.push_back(signatures.ActiveBuffer());
  for (TRecordBuffer row : inserted) {
    signatures.GotoRecord(row);
    TSignRecord record;
    record.DocumentData = signatures.FieldByName("DOCUMENTDATA")->AsString();
    record.SignData = signatures.FieldByName("SIGNDATA")->AsString();
    record.FUID = signatures.FieldByName("FUID")->AsLargeInt();
    record.DocumentType = Usigndb::kDocumentType;
    record.Flag = signatures.FieldByName("FLAG")->AsInteger();
    record.State = signatures.FieldByName("STATE")->AsInteger();
    record.CreaterUser = signatures.FieldByName("CREATERUSER")->AsString();
    record.UUID = signatures.FieldByName("UUID")->AsString();
    // Store may insert twice when the number was taken meanwhile, so the ID and number are known
    // only from its result.
    const TSignStored stored = signUtils_->Store(record);
    signatures.Edit();
    signatures.FieldByName("ID")->SetAsInteger(stored.ID);
    signatures.FieldByName("UNIQUENUMBER")->SetAsInteger(stored.UniqueNumber);
    signatures.Post();
    // Posting the new UNIQUENUMBER changes an index key and can move the row, so it is sought
    // again before its status is set.
    signatures.GotoRecord(row);
    // Without this ApplyUpdates would still see an inserted row and run the script's insert,
    // storing the signature a second time.
    signatures.SetUpdateStatus(usUnmodified);
  }
  // The Flag changes; their unit of work joins the running save like the store's.
  Ulayer::TakePartInSave(queryManager_);
  signatures.ApplyUpdates(true);
}
