#include "platform/sql/FbClient.h"

#include "platform/sql/Database.h"

#include <fcntl.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/BoundValueList.h"
#include "platform/core/PrivateFile.h"
#include "platform/sql/BlobStream.h"
#include "platform/sql/SqlText.h"

using namespace Firebird;

namespace {

constexpr unsigned kCharSetOctets = 1;
constexpr unsigned char kLockTimeoutSeconds = 60;
// Field type codes of the data set (TFieldType); the numbers are the class library's ordinals.
enum : int {
  kString = 1,
  kSmallint = 2,
  kInteger = 3,
  kBoolean = 5,
  kFloat = 6,
  kCurrency = 7,
  kDate = 9,
  kTime = 10,
  kDateTime = 11,
  kBlob = 15,
  kMemo = 16,
  kLargeint = 25,
};
constexpr unsigned kCharSetUtf8 = 4;
// The date part of a timestamp counts days from 1858-11-17; TDateTime from 1899-12-30.
constexpr int kDateOffset = 15018;
constexpr double kTimeUnitsPerDay = 86400.0 * ISC_TIME_SECONDS_PRECISION;

//! A status vector that is checked after each call.
class TStatus {
 public:
  TStatus() : status_(Ufbclient::Master()->getStatus()), wrapper_(status_) {}
  ~TStatus() { status_->dispose(); }
  TStatus(const TStatus&) = delete;
  TStatus& operator=(const TStatus&) = delete;

  CheckStatusWrapper* operator&() noexcept { return &wrapper_; }
  bool Failed() const { return (wrapper_.getState() & IStatus::STATE_ERRORS) != 0; }
  //! Raises EDatabaseError when the last call failed; prefix is put before the server's text.
  void Check(const std::string& prefix = {}) {
    if (!Failed()) return;
    const ISC_STATUS* vector = status_->getErrors();
    char text[2048];
    Ufbclient::Master()->getUtilInterface()->formatStatus(text, sizeof text, status_);
    char state[6] = {};
    fb_sqlstate(state, vector);
    const int64_t code = vector[0] == isc_arg_gds ? vector[1] : 0;
    const int sqlCode = static_cast<int>(isc_sqlcode(vector));
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    // An exception the schema raises carries the message meant for the user: the client's text
    // is "exception N", "-NAME", "-message", "-At trigger ..." on lines of their own.
    if (code == isc_except) {
      const size_t first = message.find('\n');
      const size_t second = first == std::string::npos ? first : message.find('\n', first + 1);
      if (second != std::string::npos && message.compare(second + 1, 1, "-") == 0) {
        const size_t end = message.find('\n', second + 1);
        message = message.substr(second + 2, end == std::string::npos ? end : end - second - 2);
      }
    }
    // The client puts a line break between the parts of one error; one line reads better.
    for (auto& c : message)
      if (c == '\n') c = ' ';
    wrapper_.init();
    throw EDatabaseError(prefix + message, code, state, sqlCode);
  }

 private:
  IStatus* status_;
  CheckStatusWrapper wrapper_;
};

int MapType(unsigned type, int subType, int scale) {
  switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
      return kString;
    case SQL_SHORT:
      return scale < 0 ? kCurrency : kSmallint;
    case SQL_LONG:
      return scale < 0 ? kCurrency : kInteger;
    case SQL_INT64:
      return scale < 0 ? kCurrency : kLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return kFloat;
    case SQL_TYPE_DATE:
      return kDate;
    case SQL_TYPE_TIME:
      return kTime;
    case SQL_TIMESTAMP:
      return kDateTime;
    case SQL_BOOLEAN:
      return kBoolean;
    case SQL_BLOB:
      return subType == 1 ? kMemo : kBlob;
    default:
      return 0;
  }
}

//! Whether a parameter of this type takes a number.
bool IsNumericSqlType(unsigned type) {
  switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return true;
    default:
      return false;
  }
}

std::vector<TFbColumn> Describe(IMessageMetadata* meta) {
  std::vector<TFbColumn> columns;
  if (!meta) return columns;
  TStatus st;
  const unsigned count = meta->getCount(&st);
  st.Check();
  columns.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    TFbColumn c;
    c.Name = meta->getAlias(&st, i);
    c.Relation = meta->getRelation(&st, i);
    c.SqlType = meta->getType(&st, i) & ~1u;
    c.SubType = meta->getSubType(&st, i);
    c.Scale = meta->getScale(&st, i);
    c.Length = meta->getLength(&st, i);
    c.CharSet = meta->getCharSet(&st, i);
    c.Offset = meta->getOffset(&st, i);
    c.NullOffset = meta->getNullOffset(&st, i);
    c.Nullable = meta->isNullable(&st, i);
    st.Check();
    c.DataType = MapType(c.SqlType, c.SubType, c.Scale);
    if (c.DataType == kString) {
      // Text lengths are bytes of the connection charset; the data set counts characters.
      const unsigned bytesPerChar = c.CharSet == kCharSetUtf8 ? 4 : 1;
      c.Size = static_cast<int>(c.Length / bytesPerChar);
    } else if (c.SqlType == SQL_BLOB) {
      c.Size = 0;
    } else {
      c.Size = static_cast<int>(c.Length);
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

TDateTime FromTimestamp(ISC_DATE date, ISC_TIME time) {
  return TDateTime{static_cast<double>(date - kDateOffset) + time / kTimeUnitsPerDay};
}

void ToTimestamp(TDateTime value, ISC_DATE& date, ISC_TIME& time) {
  double days = std::floor(value.Value);
  double units = std::round((value.Value - days) * kTimeUnitsPerDay);
  if (units >= kTimeUnitsPerDay) {
    days += 1;
    units -= kTimeUnitsPerDay;
  }
  date = static_cast<ISC_DATE>(days) + kDateOffset;
  time = static_cast<ISC_TIME>(units);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool EDatabaseError::IsConcurrentChange() const {
  switch (errorCode_) {
    case isc_deadlock:  // "update conflicts with concurrent update"
    case isc_update_conflict:
    case isc_lock_conflict:
    case isc_lock_timeout:
    case isc_concurrent_transaction:
    // The record the statement had found was erased and collected by another connection before
    // the statement came back to write it.
    case isc_no_cur_rec:
      return true;
    case isc_random:
      // A guarded write that waited on another connection's delete.
      return std::string_view(what()).find("cannot update erased record") != std::string_view::npos;
    default:
      return false;
  }
}

bool EDatabaseError::IsReadOnlyRefusal() const {
  return errorCode_ == isc_read_only_trans;
}

bool EDatabaseError::IsConnectionLost() const {
  switch (errorCode_) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_conn_lost:
    case isc_lost_db_connection:
    case isc_att_shutdown:
    case isc_shutdown:
      return true;
    default:
      return false;
  }
}

namespace Ufbclient {

void EnsurePrivateFolder(const std::string& path) {
  const std::string what = "Папка блокировок встроенной базы данных \"" + path + "\"";
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw EDatabaseError(what + " не создана: " + std::strerror(errno));
  // Opened without following a link: a link planted under the name is refused, not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      throw EDatabaseError(what + " не является папкой (это ссылка или файл)");
    throw EDatabaseError(what + " недоступна: " + std::strerror(error));
  }
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EDatabaseError(what + " недоступна: " + std::strerror(errno));
  if (st.st_uid != ::geteuid())
    throw EDatabaseError(what + " принадлежит другому пользователю (uid " +
                         std::to_string(st.st_uid) + "); удалите её или задайте в FIREBIRD_LOCK " +
                         "свою папку");
  // The folder is ours: others lose any access they were given.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
    throw EDatabaseError(what + ": не удалось закрыть доступ другим: " + std::strerror(errno));
}

std::string PrivateLockFolder() {
  return "/tmp/quillon-firebird-" + std::to_string(::getuid());
}

void PrepareEmbeddedEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The engine's default lock folder /tmp/firebird belongs to whoever made it first; a folder
    // per user keeps root's tests and a normal user's runs from locking each other out. The
    // folder must be the user's own, a named one too: another user who can reach it could read
    // or break the locks of every database opened here.
    if (const char* named = std::getenv("FIREBIRD_LOCK"); named && *named) {
      EnsurePrivateFolder(named);
      return;
    }
    const std::string folder = PrivateLockFolder();
    EnsurePrivateFolder(folder);
    ::setenv("FIREBIRD_LOCK", folder.c_str(), 1);
  });
}

IMaster* Master() {
  static IMaster* master = [] {
    PrepareEmbeddedEnvironment();
    return fb_get_master_interface();
  }();
  return master;
}

bool IsRemoteName(const std::string& name) {
  // "host:path" or "host/port:path"; a local path starts with "/" or has no colon at all.
  if (name.empty() || name[0] == '/' || name[0] == '.') return false;
  const auto colon = name.find(':');
  return colon != std::string::npos && colon > 1;
}

std::string DatabaseTitle(const std::string& name) {
  if (!IsRemoteName(name)) return "\"" + name + "\"";
  const auto colon = name.find(':');
  return "\"" + name.substr(colon + 1) + "\" на сервере \"" + name.substr(0, colon) + "\"";
}

std::string EnvironmentPassword() {
  if (const char* env = std::getenv("ISC_PASSWORD"); env && *env) return env;
  const char* file = std::getenv("QUILLON_PASSWORD_FILE");
  if (!file || !*file) return {};
  std::string password, error;
  if (!Uprivatefile::Read(file, "Файл пароля \"" + std::string(file) + "\"", password, error, 4096))
    throw EDatabaseError(error);
  if (const auto end = password.find_first_of("\r\n"); end != std::string::npos)
    password.resize(end);
  return password;
}

}  // namespace Ufbclient

// ---------------------------------------------------------------------------------------------

namespace {

std::string UserName(const TConnectionOptions& options) {
  if (!options.User.empty()) return options.User;
  if (const char* env = std::getenv("ISC_USER"); env && *env) return env;
  return "SYSDBA";
}

std::vector<unsigned char> BuildDpb(const std::string& name, const TConnectionOptions& options,
                                    bool create, const std::string& role = {}) {
  // An embedded database takes no password; a server's comes from the options or the
  // environment.
  const std::string password = !options.Password.empty()       ? options.Password
                               : Ufbclient::IsRemoteName(name) ? Ufbclient::EnvironmentPassword()
                                                               : std::string();
  TStatus st;
  IXpbBuilder* dpb =
      Ufbclient::Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  st.Check();
  // Our text is UTF-8. Without this tag the client reads the database name, the user name and
  // the password in the process locale's charset and refuses any non-ASCII letter under the
  // "C" locale ("Bad international character in tag isc_dpb_password").
  dpb->insertTag(&st, isc_dpb_utf8_filename);
  dpb->insertString(&st, isc_dpb_user_name, UserName(options).c_str());
  if (!password.empty()) dpb->insertString(&st, isc_dpb_password, password.c_str());
  // Cyrillic folding by UPPER() needs a declared connection charset; UTF-8 is our text.
  dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
  if (!role.empty()) dpb->insertString(&st, isc_dpb_sql_role_name, role.c_str());
  if (create) {
    dpb->insertInt(&st, isc_dpb_page_size, 8192);
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    dpb->insertString(&st, isc_dpb_set_db_charset, "WIN1251");
  }
  if (options.ForcedWrites >= 0) dpb->insertInt(&st, isc_dpb_force_write, options.ForcedWrites);
  st.Check();
  const unsigned length = dpb->getBufferLength(&st);
  const unsigned char* buffer = dpb->getBuffer(&st);
  st.Check();
  std::vector<unsigned char> result(buffer, buffer + length);
  dpb->dispose();
  return result;
}

}  // namespace

TFbAttachment::~TFbAttachment() {
  if (handle_) {
    TStatus st;
    handle_->detach(&st);
    if (st.Failed()) handle_->release();
    handle_ = nullptr;
  }
}

TFbAttachment::TFbAttachment(TFbAttachment&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), name_(std::move(other.name_)) {}

TFbAttachment& TFbAttachment::operator=(TFbAttachment&& other) noexcept {
  if (this != &other) {
    TFbAttachment old(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

namespace {

//! Raises the failure of an attach or a create of the database `name`, worded for the user. The
//! client turns a file name into the process's character set: a name with letters that set
//! lacks (any non-ASCII letter under the "C" locale) is refused as an invalid connection string.
void CheckNamed(TStatus& st, const std::string& name, const std::string& what) {
  const std::string prefix = what + Ufbclient::DatabaseTitle(name) + ": ";
  try {
    st.Check(prefix);
  } catch (const EDatabaseError& e) {
    const bool nonAscii = std::any_of(name.begin(), name.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (e.ErrorCode() != isc_bad_conn_str || !nonAscii) throw;
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    throw EDatabaseError(prefix +
                             "в пути есть буквы, которых нет в кодировке программы (LC_CTYPE=" +
                             (ctype ? ctype : "?") +
                             "): укажите путь латинскими буквами или задайте локаль UTF-8 "
                             "(например, LANG=C.UTF-8)",
                         e.ErrorCode(), e.SqlState(), e.SqlCode());
  }
}

IAttachment* AttachHandle(const std::string& name, const TConnectionOptions& options,
                          const std::string& role) {
  const auto dpb = BuildDpb(name, options, false, role);
  TStatus st;
  IProvider* provider = Ufbclient::Master()->getDispatcher();
  IAttachment* handle =
      provider->attachDatabase(&st, name.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  provider->release();
  CheckNamed(st, name, "Не удалось открыть базу данных ");
  return handle;
}

//! The SQL role an attachment works in ("NONE" without one).
std::string CurrentRole(TFbAttachment& attachment) {
  TFbTransaction transaction = attachment.StartTransaction();
  TFbStatement statement = attachment.Prepare(transaction, "select CURRENT_ROLE from RDB$DATABASE");
  TFbResultSet rows = statement.OpenCursor(transaction);
  std::string role;
  if (rows.FetchNext() && !rows.IsNull(0)) role = rows.Value(0).AsString();
  rows.Close();
  transaction.Commit();
  while (!role.empty() && role.back() == ' ') role.pop_back();
  return role;
}

}  // namespace

TFbAttachment TFbAttachment::Attach(const std::string& name, const TConnectionOptions& options) {
  std::string user = UserName(options);
  for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!Ufbclient::IsRemoteName(name) || user == "SYSDBA")
    return TFbAttachment(AttachHandle(name, options, {}), name);
  // A server's login works through the system's role it holds (Udatabase::GrantRoles): the
  // server gives a role the login does not hold as none, so the administrators' role is tried
  // first, then the users'.
  TFbAttachment attachment(AttachHandle(name, options, Udatabase::kAdministratorRole), name);
  if (CurrentRole(attachment) == Udatabase::kAdministratorRole) return attachment;
  attachment.Detach();
  return TFbAttachment(AttachHandle(name, options, Udatabase::kUserRole), name);
}

TFbAttachment TFbAttachment::Create(const std::string& name, const TConnectionOptions& options) {
  const auto dpb = BuildDpb(name, options, true);
  TStatus st;
  IProvider* provider = Ufbclient::Master()->getDispatcher();
  IAttachment* handle =
      provider->createDatabase(&st, name.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  provider->release();
  CheckNamed(st, name, "Не удалось создать базу данных ");
  return TFbAttachment(handle, name);
}

void TFbAttachment::Detach() {
  if (!handle_) return;
  TStatus st;
  handle_->detach(&st);
  if (st.Failed()) {
    // Keep the handle released either way: a failed detach leaves nothing we can use.
    handle_->release();
    handle_ = nullptr;
    st.Check("Ошибка при отключении от базы данных \"" + name_ + "\": ");
  }
  handle_ = nullptr;
}

void TFbAttachment::Drop() {
  if (!handle_) return;
  TStatus st;
  handle_->dropDatabase(&st);
  if (st.Failed())
    st.Check("Не удалось удалить базу данных " + Ufbclient::DatabaseTitle(name_) + ": ");
  handle_ = nullptr;
}

TFbTransaction TFbAttachment::StartTransaction(bool readOnly) {
  // Waits for another user's lock, but not forever: a conflict then fails with a lock error.
  static const unsigned char writing[] = {isc_tpb_version3,
                                          isc_tpb_write,
                                          isc_tpb_read_committed,
                                          isc_tpb_rec_version,
                                          isc_tpb_wait,
                                          isc_tpb_lock_timeout,
                                          1,
                                          kLockTimeoutSeconds};
  static const unsigned char reading[] = {isc_tpb_version3,
                                          isc_tpb_read,
                                          isc_tpb_read_committed,
                                          isc_tpb_rec_version,
                                          isc_tpb_wait,
                                          isc_tpb_lock_timeout,
                                          1,
                                          kLockTimeoutSeconds};
  TStatus st;
  ITransaction* tra = readOnly ? handle_->startTransaction(&st, sizeof reading, reading)
                               : handle_->startTransaction(&st, sizeof writing, writing);
  st.Check();
  return TFbTransaction(tra);
}

void TFbAttachment::ExecuteImmediate(TFbTransaction& transaction, const std::string& sql) {
  TStatus st;
  handle_->execute(&st, transaction.Handle(), 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr,
                   nullptr, nullptr);
  st.Check();
}

TFbStatement TFbAttachment::Prepare(TFbTransaction& transaction, const std::string& sql) {
  TStatus st;
  TFbStatement stmt;
  stmt.attachment_ = this;
  stmt.handle_ = handle_->prepare(&st, transaction.Handle(), 0, sql.c_str(), SQL_DIALECT_V6,
                                  IStatement::PREPARE_PREFETCH_METADATA);
  st.Check();
  stmt.inMeta_ = stmt.handle_->getInputMetadata(&st);
  st.Check();
  stmt.outMeta_ = stmt.handle_->getOutputMetadata(&st);
  st.Check();
  stmt.params_ = Describe(stmt.inMeta_);
  stmt.columns_ = Describe(stmt.outMeta_);
  stmt.outLength_ = stmt.outMeta_->getMessageLength(&st);
  st.Check();
  stmt.hasCursor_ = (stmt.handle_->getFlags(&st) & IStatement::FLAG_HAS_CURSOR) != 0;
  const unsigned type = stmt.handle_->getType(&st);
  st.Check();
  stmt.ddl_ = type == isc_info_sql_stmt_ddl;
  stmt.select_ = type == isc_info_sql_stmt_select && !Usqltext::LocksRows(sql);
  return stmt;
}

// ---- Blobs in segments ------------------------------------------------------------------------

namespace {
thread_local const TBlobSegmentsTo::TSegment* blobSegmentsTo = nullptr;
}  // namespace

TBlobSegmentsTo::TBlobSegmentsTo(TSegment segment)
    : segment_(std::move(segment)), previous_(blobSegmentsTo) {
  blobSegmentsTo = &segment_;
}

TBlobSegmentsTo::~TBlobSegmentsTo() {
  blobSegmentsTo = previous_;
}

const TBlobSegmentsTo::TSegment* TBlobSegmentsTo::Current() noexcept {
  return blobSegmentsTo;
}

namespace {

//! Writes a new blob from a source, a segment at a time, and stores its id into blobId.
void WriteBlobFrom(IAttachment* attachment, TFbTransaction& transaction, IBlobSource& source,
                   void* blobId) {
  TStatus st;
  ISC_QUAD id;
  IBlob* blob = attachment->createBlob(&st, transaction.Handle(), &id, 0, nullptr);
  st.Check();
  try {
    char segment[32768];
    for (size_t got; (got = source.Read(segment, sizeof segment)) > 0;) {
      blob->putSegment(&st, static_cast<unsigned>(got), segment);
      st.Check();
    }
  } catch (...) {
    TStatus ignored;
    blob->cancel(&ignored);
    if (ignored.Failed()) blob->release();
    throw;
  }
  blob->close(&st);
  if (st.Failed()) blob->release();
  st.Check();
  std::memcpy(blobId, &id, sizeof id);
}

}  // namespace

std::string TFbAttachment::ReadBlob(TFbTransaction& transaction, const void* blobId) {
  TStatus st;
  ISC_QUAD id;
  std::memcpy(&id, blobId, sizeof id);
  IBlob* blob = handle_->openBlob(&st, transaction.Handle(), &id, 0, nullptr);
  st.Check();
  std::string data;
  char segment[32768];
  const TBlobSegmentsTo::TSegment* to = TBlobSegmentsTo::Current();
  for (;;) {
    unsigned got = 0;
    const int rc = blob->getSegment(&st, sizeof segment, segment, &got);
    if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT) {
      if (!to) {
        data.append(segment, got);
        continue;
      }
      try {
        (*to)(std::string_view(segment, got));
      } catch (...) {
        TStatus ignored;
        blob->close(&ignored);
        if (ignored.Failed()) blob->release();
        throw;
      }
      continue;
    }
    break;
  }
  if (st.Failed()) {
    blob->release();
    st.Check();
  }
  blob->close(&st);
  if (st.Failed()) blob->release();
  st.Check();
  return data;
}

void TFbAttachment::WriteBlob(TFbTransaction& transaction, const std::string& data, void* blobId) {
  TStatus st;
  ISC_QUAD id;
  IBlob* blob = handle_->createBlob(&st, transaction.Handle(), &id, 0, nullptr);
  st.Check();
  constexpr size_t kSegment = 32768;
  for (size_t pos = 0; pos < data.size() && !st.Failed(); pos += kSegment) {
    const size_t n = std::min(kSegment, data.size() - pos);
    blob->putSegment(&st, static_cast<unsigned>(n), data.data() + pos);
  }
  if (st.Failed()) {
    blob->cancel(&st);
    blob->release();
    st.Check();
  }
  blob->close(&st);
  if (st.Failed()) blob->release();
  st.Check();
  std::memcpy(blobId, &id, sizeof id);
}

// ---------------------------------------------------------------------------------------------

TFbTransaction::~TFbTransaction() {
  Rollback();
}

TFbTransaction::TFbTransaction(TFbTransaction&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

TFbTransaction& TFbTransaction::operator=(TFbTransaction&& other) noexcept {
  if (this != &other) {
    Rollback();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void TFbTransaction::Prepare() {
  if (!handle_) return;
  TStatus st;
  handle_->prepare(&st, 0, nullptr);
  st.Check();
}

void TFbTransaction::Commit() {
  if (!handle_) return;
  TStatus st;
  handle_->commit(&st);
  // A failed commit leaves the transaction open: the caller rolls it back.
  st.Check();
  handle_ = nullptr;
}

void TFbTransaction::Rollback() noexcept {
  if (!handle_) return;
  TStatus st;
  handle_->rollback(&st);
  if (st.Failed()) handle_->release();
  handle_ = nullptr;
}

// ---------------------------------------------------------------------------------------------

TFbStatement::~TFbStatement() {
  Release();
}

void TFbStatement::Release() noexcept {
  if (bindMeta_) bindMeta_->release();
  if (inMeta_) inMeta_->release();
  if (outMeta_) outMeta_->release();
  if (handle_) {
    TStatus st;
    handle_->free(&st);
    if (st.Failed()) handle_->release();
  }
  bindMeta_ = inMeta_ = outMeta_ = nullptr;
  handle_ = nullptr;
}

TFbStatement::TFbStatement(TFbStatement&& other) noexcept {
  *this = std::move(other);
}

TFbStatement& TFbStatement::operator=(TFbStatement&& other) noexcept {
  if (this != &other) {
    Release();
    attachment_ = other.attachment_;
    handle_ = std::exchange(other.handle_, nullptr);
    inMeta_ = std::exchange(other.inMeta_, nullptr);
    bindMeta_ = std::exchange(other.bindMeta_, nullptr);
    bindShape_ = std::move(other.bindShape_);
    bound_ = std::move(other.bound_);
    outMeta_ = std::exchange(other.outMeta_, nullptr);
    params_ = std::move(other.params_);
    columns_ = std::move(other.columns_);
    inBuffer_ = std::move(other.inBuffer_);
    outBuffer_ = std::move(other.outBuffer_);
    outLength_ = other.outLength_;
    hasCursor_ = other.hasCursor_;
    ddl_ = other.ddl_;
    select_ = other.select_;
  }
  return *this;
}

namespace {

// The values of a list go into the list table in blocks of this many per statement run (the last
// block repeats its first value, which changes nothing for IN): one prepared statement, a run per
// block instead of a run per value.
constexpr size_t kListBlock = 64;

//! Writes the values of `list` into the list table in `transaction` under a new number; answers
//! the number.
int64_t WriteValueList(TFbAttachment& attachment, TFbTransaction& transaction,
                       const IBoundValueList& list) {
  static std::atomic<int64_t> lastNumber{0};
  const int64_t number = ++lastNumber;
  const std::vector<Variant>& values = list.Values();
  if (values.empty()) return number;
  const char* column = list.Texts() ? "TextValue" : "IntValue";
  const std::string type =
      list.Texts() ? "varchar(" + std::to_string(Uboundlist::kMaxTextLength) + ")" : "bigint";
  std::string head = "execute block (n bigint = ?", body;
  for (size_t i = 0; i < kListBlock; ++i) {
    head += ", v" + std::to_string(i) + " " + type + " = ?";
    body += "insert into ListValues (ListNo, " + std::string(column) + ") values (:n, :v" +
            std::to_string(i) + ");\n";
  }
  TFbStatement insert = attachment.Prepare(transaction, head + ") as begin\n" + body + "end");
  std::vector<Variant> block(kListBlock + 1);
  block[0] = Variant(static_cast<long long>(number));
  for (size_t start = 0; start < values.size(); start += kListBlock) {
    for (size_t i = 0; i < kListBlock; ++i)
      block[i + 1] = values[start + i < values.size() ? start + i : start];
    insert.Bind(transaction, block);
    insert.Execute(transaction);
  }
  return number;
}

}  // namespace

void TFbStatement::Bind(TFbTransaction& transaction, const std::vector<Variant>& values) {
  // A list parameter: its values go into the list table, the statement gets the list's number.
  for (const Variant& v : values) {
    if (!v.IsInterface() || !Supports<IBoundValueList>(v.AsInterface())) continue;
    std::vector<Variant> numbered = values;
    for (Variant& item : numbered)
      if (item.IsInterface())
        if (Ref<IBoundValueList> list = Supports<IBoundValueList>(item.AsInterface()))
          item = Variant(static_cast<long long>(WriteValueList(*attachment_, transaction, *list)));
    Bind(transaction, numbered);
    return;
  }
  if (values.size() != params_.size())
    throw EDatabaseError("Число параметров запроса (" + std::to_string(params_.size()) +
                         ") не совпадает с числом значений (" + std::to_string(values.size()) +
                         ")");
  if (params_.empty()) {
    inBuffer_.clear();
    return;
  }
  // Text converted for the server: each value's bytes, kept alive until the message is built.
  std::vector<std::string>& texts = bindTexts_;
  texts.resize(values.size());
  // 1. The shape of the message the values need: the type each value is sent in. A text takes
  // the room of its parameter when it fits, so rows of one statement mostly share one shape.
  std::vector<TBindSlot>& shape = nextShape_;
  shape.assign(values.size(), TBindSlot{});
  for (unsigned i = 0; i < values.size(); ++i) {
    const Variant& v = values[i];
    const TFbColumn& p = params_[i];
    TBindSlot& slot = shape[i];
    texts[i].clear();
    if (v.IsClear() || p.SqlType == SQL_NULL) continue;  // described type, null indicator
    auto text = [&](unsigned charSet) {
      const auto size = static_cast<unsigned>(texts[i].size());
      const bool textParam = p.SqlType == SQL_VARYING || p.SqlType == SQL_TEXT;
      slot = {SQL_VARYING + 1, textParam && p.Length >= size ? p.Length : size, 0, charSet};
    };
    if (p.SqlType == SQL_BLOB) {
      // A source is written as a blob in segments when the message is built.
      if (v.IsInterface() && Supports<IBlobSource>(v.AsInterface())) continue;
      // Text blobs accept UTF-8 text through a string parameter, converted by the server;
      // binary blobs and long texts are written as blobs first.
      texts[i] = v.IsString() ? v.AsString() : VarToStr(v);
      if (p.SubType == 1 && texts[i].size() <= 32000) text(kCharSetUtf8);
      continue;
    }
    switch (v.VarType()) {
      case varBoolean:
        // A numeric parameter takes a Boolean as the integer 0 or 1: the server converts no
        // Boolean into a number.
        slot = IsNumericSqlType(p.SqlType) ? TBindSlot{SQL_LONG + 1, 4, 0, 0}
                                           : TBindSlot{SQL_BOOLEAN + 1, 1, 0, 0};
        break;
      case varInteger:
        slot = {SQL_LONG + 1, 4, 0, 0};
        break;
      case varInt64:
        slot = {SQL_INT64 + 1, 8, 0, 0};
        break;
      case varDouble:
        slot = {SQL_DOUBLE + 1, 8, 0, 0};
        break;
      case varCurrency:
        slot = {SQL_INT64 + 1, 8, -4, 0};
        break;
      case varDate:
        // A date-time kept in a numeric column goes as its day number with the fraction of the
        // day (the server converts no timestamp into a number).
        slot = IsNumericSqlType(p.SqlType) ? TBindSlot{SQL_DOUBLE + 1, 8, 0, 0}
                                           : TBindSlot{SQL_TIMESTAMP + 1, 8, 0, 0};
        break;
      case varString:
        texts[i] = v.AsString();
        if (texts[i].size() > 32765)
          throw EDatabaseError("Значение параметра " + std::to_string(i + 1) +
                               " длиннее 32765 байт");
        text(p.CharSet == kCharSetOctets ? kCharSetOctets : kCharSetUtf8);
        break;
      default:
        throw EDatabaseError("Значение параметра " + std::to_string(i + 1) +
                             " нельзя передать серверу");
    }
  }
  // 2. The message description, built again only when the shape changed since the last bind.
  if (!bindMeta_ || shape != bindShape_) {
    if (bindMeta_) {
      bindMeta_->release();
      bindMeta_ = nullptr;
    }
    bindShape_.clear();
    TStatus st;
    IMetadataBuilder* builder = inMeta_->getBuilder(&st);
    st.Check();
    for (unsigned i = 0; i < shape.size() && !st.Failed(); ++i) {
      const TBindSlot& slot = shape[i];
      if (slot.Type == 0) continue;
      builder->setType(&st, i, slot.Type);
      builder->setLength(&st, i, slot.Length);
      if (slot.Type == SQL_VARYING + 1)
        builder->setCharSet(&st, i, slot.CharSet);
      else if (slot.Type != SQL_BOOLEAN + 1 && slot.Type != SQL_TIMESTAMP + 1)
        builder->setScale(&st, i, slot.Scale);
    }
    if (!st.Failed()) bindMeta_ = builder->getMetadata(&st);
    builder->release();
    st.Check();
    bound_ = Describe(bindMeta_);
    inBuffer_.assign(bindMeta_->getMessageLength(&st), 0);
    st.Check();
    bindShape_ = shape;
  }
  const std::vector<TFbColumn>& bound = bound_;
  for (unsigned i = 0; i < values.size(); ++i) {
    const Variant& v = values[i];
    const TFbColumn& b = bound[i];
    unsigned char* value = inBuffer_.data() + b.Offset;
    auto* nullFlag = reinterpret_cast<short*>(inBuffer_.data() + b.NullOffset);
    if (v.IsClear()) {
      *nullFlag = -1;
      continue;
    }
    *nullFlag = 0;
    // A parameter described as SQL_NULL ("? is null") carries only whether it is null.
    if (b.SqlType == SQL_NULL) continue;
    switch (b.SqlType) {
      case SQL_BLOB:
        if (Ref<IBlobSource> source =
                v.IsInterface() ? Supports<IBlobSource>(v.AsInterface()) : nullptr)
          WriteBlobFrom(attachment_->Handle(), transaction, *source, value);
        else
          attachment_->WriteBlob(transaction, texts[i], value);
        break;
      case SQL_VARYING: {
        const auto len = static_cast<unsigned short>(texts[i].size());
        std::memcpy(value, &len, sizeof len);
        std::memcpy(value + sizeof len, texts[i].data(), len);
        break;
      }
      case SQL_BOOLEAN:
        *value = v.AsBoolean() ? 1 : 0;
        break;
      case SQL_LONG: {
        const int32_t x = v.IsBoolean() ? (v.AsBoolean() ? 1 : 0) : v.AsInteger();
        std::memcpy(value, &x, sizeof x);
        break;
      }
      case SQL_INT64: {
        const int64_t x = b.Scale == -4 ? v.AsCurrency().Scaled : v.AsInt64();
        std::memcpy(value, &x, sizeof x);
        break;
      }
      case SQL_DOUBLE: {
        const double x = v.AsDouble();
        std::memcpy(value, &x, sizeof x);
        break;
      }
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        ToTimestamp(v.AsDate(), ts.timestamp_date, ts.timestamp_time);
        std::memcpy(value, &ts, sizeof ts);
        break;
      }
      default:
        break;
    }
  }
}

void TFbStatement::Execute(TFbTransaction& transaction) {
  TStatus st;
  outBuffer_.assign(outLength_, 0);
  handle_->execute(&st, transaction.Handle(), bindMeta_ ? bindMeta_ : inMeta_,
                   inBuffer_.empty() ? nullptr : inBuffer_.data(), outMeta_,
                   outBuffer_.empty() ? nullptr : outBuffer_.data());
  st.Check();
}

int64_t TFbStatement::AffectedRecords() {
  TStatus st;
  const auto n = handle_->getAffectedRecords(&st);
  st.Check();
  return static_cast<int64_t>(n);
}

TFbResultSet TFbStatement::OpenCursor(TFbTransaction& transaction) {
  TStatus st;
  TFbResultSet rs;
  rs.statement_ = this;
  rs.transaction_ = &transaction;
  rs.handle_ = handle_->openCursor(&st, transaction.Handle(), bindMeta_ ? bindMeta_ : inMeta_,
                                   inBuffer_.empty() ? nullptr : inBuffer_.data(), outMeta_, 0);
  st.Check();
  // The output message is lent to the cursor and comes back when it closes: each fetch writes
  // it whole, and a fresh zeroed one per cursor (every column at its widest) cost more than the
  // few rows a detail's select reads.
  rs.row_ = std::move(outBuffer_);
  if (rs.row_.size() != outLength_) rs.row_.assign(outLength_, 0);
  return rs;
}

// ---------------------------------------------------------------------------------------------

TFbResultSet::~TFbResultSet() {
  Close();
}

TFbResultSet::TFbResultSet(TFbResultSet&& other) noexcept {
  *this = std::move(other);
}

TFbResultSet& TFbResultSet::operator=(TFbResultSet&& other) noexcept {
  if (this != &other) {
    Close();
    statement_ = other.statement_;
    transaction_ = other.transaction_;
    handle_ = std::exchange(other.handle_, nullptr);
    row_ = std::move(other.row_);
  }
  return *this;
}

void TFbResultSet::Close() noexcept {
  if (!handle_) return;
  TStatus st;
  handle_->close(&st);
  if (st.Failed()) handle_->release();
  handle_ = nullptr;
  if (statement_->outBuffer_.empty()) statement_->outBuffer_ = std::move(row_);
}

bool TFbResultSet::FetchNext() {
  TStatus st;
  const int rc = handle_->fetchNext(&st, row_.data());
  st.Check();
  return rc == IStatus::RESULT_OK;
}

bool TFbResultSet::IsNull(unsigned column) const {
  const TFbColumn& c = statement_->columns_.at(column);
  return *reinterpret_cast<const short*>(row_.data() + c.NullOffset) != 0;
}

Variant TFbResultSet::Value(unsigned column) {
  return FbColumnValue(statement_->columns_.at(column), row_.data(), [this](const void* id) {
    return statement_->attachment_->ReadBlob(*transaction_, id);
  });
}

TFbRawValue FbRawValue(const TFbColumn& c, const unsigned char* message) {
  TFbRawValue v;
  if (*reinterpret_cast<const short*>(message + c.NullOffset) != 0) return v;
  const unsigned char* p = message + c.Offset;
  auto integer = [&](int64_t raw) {
    if (c.Scale == 0) {
      v.Kind = TFbValueKind::Integer;
      v.Int = raw;
    } else if (c.Scale >= -4) {
      v.Kind = TFbValueKind::Currency;
      for (int s = c.Scale; s > -4; --s) raw *= 10;
      v.Int = raw;
    } else {
      v.Kind = TFbValueKind::Float;
      v.Float = static_cast<double>(raw) / std::pow(10.0, -c.Scale);
    }
  };
  switch (c.SqlType) {
    case SQL_VARYING: {
      unsigned short len;
      std::memcpy(&len, p, sizeof len);
      v.Kind = TFbValueKind::Text;
      v.Text = std::string_view(reinterpret_cast<const char*>(p + sizeof len), len);
      break;
    }
    case SQL_TEXT: {
      std::string_view text(reinterpret_cast<const char*>(p), c.Length);
      // CHAR columns come padded with blanks to their byte length.
      if (c.CharSet != kCharSetOctets)
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      v.Kind = TFbValueKind::Text;
      v.Text = text;
      break;
    }
    case SQL_SHORT: {
      int16_t x;
      std::memcpy(&x, p, sizeof x);
      integer(x);
      break;
    }
    case SQL_LONG: {
      int32_t x;
      std::memcpy(&x, p, sizeof x);
      integer(x);
      break;
    }
    case SQL_INT64: {
      int64_t x;
      std::memcpy(&x, p, sizeof x);
      integer(x);
      break;
    }
    case SQL_FLOAT: {
      float x;
      std::memcpy(&x, p, sizeof x);
      v.Kind = TFbValueKind::Float;
      v.Float = x;
      break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      v.Kind = TFbValueKind::Float;
      std::memcpy(&v.Float, p, sizeof v.Float);
      break;
    case SQL_TYPE_DATE: {
      ISC_DATE d;
      std::memcpy(&d, p, sizeof d);
      v.Kind = TFbValueKind::DateTime;
      v.Float = FromTimestamp(d, 0).Value;
      break;
    }
    case SQL_TYPE_TIME: {
      ISC_TIME t;
      std::memcpy(&t, p, sizeof t);
      v.Kind = TFbValueKind::DateTime;
      v.Float = t / kTimeUnitsPerDay;
      break;
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, p, sizeof ts);
      v.Kind = TFbValueKind::DateTime;
      v.Float = FromTimestamp(ts.timestamp_date, ts.timestamp_time).Value;
      break;
    }
    case SQL_BOOLEAN:
      v.Kind = TFbValueKind::Boolean;
      v.Int = *p != 0;
      break;
    case SQL_BLOB:
      v.Kind = TFbValueKind::BlobId;
      v.Text = std::string_view(reinterpret_cast<const char*>(p), sizeof(ISC_QUAD));
      break;
    default:
      break;
  }
  return v;
}

Variant FbColumnValue(const TFbColumn& c, const unsigned char* message,
                      const std::function<std::string(const void*)>& readBlob) {
  const TFbRawValue v = FbRawValue(c, message);
  switch (v.Kind) {
    case TFbValueKind::Null:
      return Variant::Null();
    case TFbValueKind::Integer:
      if (c.SqlType == SQL_INT64) return Variant(static_cast<long long>(v.Int));
      return Variant(static_cast<int>(v.Int));
    case TFbValueKind::Float:
      return Variant(v.Float);
    case TFbValueKind::Currency:
      return Variant(TCurrency{v.Int});
    case TFbValueKind::DateTime:
      return Variant(TDateTime{v.Float});
    case TFbValueKind::Boolean:
      return Variant(v.Int != 0);
    case TFbValueKind::Text:
      return Variant(std::string(v.Text));
    case TFbValueKind::BlobId:
      return Variant(readBlob(v.Text.data()));
  }
  return Variant::Null();
}
