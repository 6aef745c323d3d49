// A thin RAII layer over Firebird's object-oriented client API: attachment, transaction,
// prepared statement and result set. Every failure becomes one EDatabaseError. All the SQL of
// the system goes through these classes (through TQueryManager).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/sql/DatabaseError.h"

namespace Firebird {
class IMaster;
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

//! How to reach a database.
struct TConnectionOptions {
  //! User name given at attach (CURRENT_USER in triggers); empty = ISC_USER or "SYSDBA".
  std::string User;
  //! Password for a server; empty = ISC_PASSWORD from the environment, else the file named by
  //! QUILLON_PASSWORD_FILE (never logged, never shown in a message).
  std::string Password;
  //! Forced writes of the database: -1 leave as is, 0 off (test databases), 1 on. Given at
  //! creation, or at attach to change a database's setting.
  int ForcedWrites = -1;
};

namespace Ufbclient {

//! The client library's master interface; prepares the embedded engine's environment first.
Firebird::IMaster* Master();
//! Sets the lock folder of the embedded engine to PrivateLockFolder when FIREBIRD_LOCK is not set
//! (a normal user and root never share /tmp/firebird); either folder must be the user's own
//! (EnsurePrivateFolder). Raises EDatabaseError when it cannot be made so.
void PrepareEmbeddedEnvironment();
//! The current user's lock folder of the embedded engine ("/tmp/quillon-firebird-" + uid).
std::string PrivateLockFolder();
//! Makes `path` a folder only the current user can reach: created with mode 0700 when missing;
//! an existing one must be a folder (not a link) owned by the current user, and loses any access
//! of others. Raises EDatabaseError naming the folder otherwise.
void EnsurePrivateFolder(const std::string& path);
//! Whether a database name reaches a server ("host:path", "host/port:path").
bool IsRemoteName(const std::string& name);
//! The database as messages name it: "path" for a file, "path" на сервере "host" for a server.
std::string DatabaseTitle(const std::string& name);
//! The password of a server connection when none is given: ISC_PASSWORD, else the first line of
//! the file named by QUILLON_PASSWORD_FILE, which must be a regular file of the current user that
//! no one else can read (EDatabaseError naming the file otherwise); empty when neither is set.
std::string EnvironmentPassword();

}  // namespace Ufbclient

//! One column of a result (or one parameter), as described by the server.
struct TFbColumn {
  std::string Name;         //!< alias of the column (its name in the data set)
  std::string Relation;     //!< table the column comes from, when any
  unsigned SqlType = 0;     //!< SQL_* type without the null bit
  int SubType = 0;          //!< blob subtype (1 text)
  int Scale = 0;            //!< exact numerics: power of ten (negative)
  unsigned Length = 0;      //!< bytes in the message
  unsigned CharSet = 0;     //!< character set id
  unsigned Offset = 0;      //!< offset of the value in the message
  unsigned NullOffset = 0;  //!< offset of the null indicator
  bool Nullable = false;
  int DataType = 0;  //!< data-set field type code (TFieldType: 1 string, 3 integer, ...)
  int Size = 0;      //!< characters for text, bytes of the value for the others
};

class TFbTransaction;
class TFbStatement;

//! An attached database. Move-only; detaches when destroyed.
class TFbAttachment {
 public:
  TFbAttachment() = default;
  ~TFbAttachment();
  TFbAttachment(TFbAttachment&& other) noexcept;
  TFbAttachment& operator=(TFbAttachment&& other) noexcept;
  TFbAttachment(const TFbAttachment&) = delete;
  TFbAttachment& operator=(const TFbAttachment&) = delete;

  //! Attaches an existing database (embedded for a path, a server for "host:path"); never
  //! creates one. Failure: EDatabaseError naming the database.
  static TFbAttachment Attach(const std::string& name, const TConnectionOptions& options = {});
  //! Creates a new database: dialect 3, default character set WIN1251, page size 8192.
  static TFbAttachment Create(const std::string& name, const TConnectionOptions& options = {});

  //! Whether the database is attached.
  bool Attached() const noexcept { return handle_ != nullptr; }
  //! The database name given at attach or creation.
  const std::string& Name() const noexcept { return name_; }
  //! The client library's attachment.
  Firebird::IAttachment* Handle() const noexcept { return handle_; }
  //! Detaches; failures are reported.
  void Detach();
  //! Deletes the database and detaches (no other attachment may be open).
  void Drop();
  //! Starts a read-committed transaction that waits for locks: read-write, or read-only. The
  //! server counts a read-only one as committed from its start: it holds back no clean-up of
  //! old row versions, and ending it writes nothing.
  TFbTransaction StartTransaction(bool readOnly = false);
  //! Runs one statement without parameters or result (DDL and the like).
  void ExecuteImmediate(TFbTransaction& transaction, const std::string& sql);
  //! Prepares a statement for repeated execution.
  TFbStatement Prepare(TFbTransaction& transaction, const std::string& sql);
  //! Reads a whole blob.
  std::string ReadBlob(TFbTransaction& transaction, const void* blobId);
  //! Writes a new blob and stores its id into blobId (8 bytes).
  void WriteBlob(TFbTransaction& transaction, const std::string& data, void* blobId);

 private:
  TFbAttachment(Firebird::IAttachment* handle, std::string name)
      : handle_(handle), name_(std::move(name)) {}
  Firebird::IAttachment* handle_ = nullptr;
  std::string name_;
};

//! A physical transaction. Move-only; rolls back when destroyed while still active.
class TFbTransaction {
 public:
  TFbTransaction() = default;
  ~TFbTransaction();
  TFbTransaction(TFbTransaction&& other) noexcept;
  TFbTransaction& operator=(TFbTransaction&& other) noexcept;
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;

  //! Whether the transaction is still open.
  bool Active() const noexcept { return handle_ != nullptr; }
  //! The client library's transaction.
  Firebird::ITransaction* Handle() const noexcept { return handle_; }
  //! The first phase of a two-phase commit: the server makes the transaction's work durable and
  //! keeps it able to commit or roll back (a commit or rollback must follow). On failure the
  //! transaction stays open and EDatabaseError is raised.
  void Prepare();
  //! Commits; on failure the transaction stays open and EDatabaseError is raised.
  void Commit();
  //! Rolls back; never throws (a failure leaves the transaction to the server's clean-up).
  void Rollback() noexcept;

 private:
  friend class TFbAttachment;
  explicit TFbTransaction(Firebird::ITransaction* handle) : handle_(handle) {}
  Firebird::ITransaction* handle_ = nullptr;
};

//! A prepared statement with its input and output messages.
class TFbStatement {
 public:
  TFbStatement() = default;
  ~TFbStatement();
  TFbStatement(TFbStatement&& other) noexcept;
  TFbStatement& operator=(TFbStatement&& other) noexcept;
  TFbStatement(const TFbStatement&) = delete;
  TFbStatement& operator=(const TFbStatement&) = delete;

  //! Whether the statement returns rows through a cursor (a select).
  bool HasCursor() const { return hasCursor_; }
  //! Whether the statement changes metadata (CREATE, ALTER, DROP ...).
  bool IsDdl() const { return ddl_; }
  //! Whether the statement is a select that locks no rows (neither "with lock" nor "for
  //! update"). A select from a procedure is one too, though the procedure may write.
  bool IsSelect() const { return select_; }
  //! Number of "?" parameters.
  unsigned ParamCount() const noexcept { return static_cast<unsigned>(params_.size()); }
  //! Output columns as described by the server.
  const std::vector<TFbColumn>& Columns() const noexcept { return columns_; }
  //! Binds the parameters in order; each value is sent in its own type (the server converts),
  //! Null as a null indicator. Text goes as UTF-8, blobs are written first.
  void Bind(TFbTransaction& transaction, const std::vector<Variant>& values);
  //! Runs a statement without a cursor.
  void Execute(TFbTransaction& transaction);
  //! The output message of the last Execute: the row a returning clause (or a procedure) gave
  //! back. Read it only when the statement has columns and, for a write, touched a row.
  const unsigned char* OutputRow() const noexcept { return outBuffer_.data(); }
  //! Rows inserted, updated or deleted by the last execution.
  int64_t AffectedRecords();
  //! Opens the cursor of a select. The statement must outlive the cursor.
  class TFbResultSet OpenCursor(TFbTransaction& transaction);
  //! The described output message (for the raw-loop benchmark baseline).
  Firebird::IMessageMetadata* OutputMetadata() const noexcept { return outMeta_; }
  //! The client library's statement.
  Firebird::IStatement* Handle() const noexcept { return handle_; }

 private:
  friend class TFbAttachment;
  friend class TFbResultSet;
  void Release() noexcept;
  //! How one parameter is sent: the SQL type with the null bit (0: as described), length,
  //! scale and character set.
  struct TBindSlot {
    unsigned Type = 0;
    unsigned Length = 0;
    int Scale = 0;
    unsigned CharSet = 0;
    friend bool operator==(const TBindSlot&, const TBindSlot&) = default;
  };
  TFbAttachment* attachment_ = nullptr;
  Firebird::IStatement* handle_ = nullptr;
  Firebird::IMessageMetadata* inMeta_ = nullptr;    // described input
  Firebird::IMessageMetadata* bindMeta_ = nullptr;  // input as bound
  std::vector<TBindSlot> bindShape_;                // the shape bindMeta_ describes
  std::vector<TBindSlot> nextShape_;                // the shape of the values being bound
  std::vector<TFbColumn> bound_;                    // bindMeta_ described
  std::vector<std::string> bindTexts_;              // texts of the values being bound
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  std::vector<TFbColumn> params_;
  std::vector<TFbColumn> columns_;
  std::vector<unsigned char> inBuffer_;
  std::vector<unsigned char> outBuffer_;
  unsigned outLength_ = 0;
  bool hasCursor_ = false;
  bool ddl_ = false;
  bool select_ = false;
};

//! An open cursor. Values are read from the current row.
class TFbResultSet {
 public:
  TFbResultSet() = default;
  ~TFbResultSet();
  TFbResultSet(TFbResultSet&& other) noexcept;
  TFbResultSet& operator=(TFbResultSet&& other) noexcept;
  TFbResultSet(const TFbResultSet&) = delete;
  TFbResultSet& operator=(const TFbResultSet&) = delete;

  //! Moves to the next row; false at the end.
  bool FetchNext();
  //! The columns of the result.
  const std::vector<TFbColumn>& Columns() const noexcept { return statement_->columns_; }
  //! Whether a column of the current row is null.
  bool IsNull(unsigned column) const;
  //! The value of a column of the current row (blobs read whole: text as UTF-8, else bytes).
  Variant Value(unsigned column);
  //! The raw row buffer of the current row.
  const unsigned char* Row() const noexcept { return row_.data(); }
  //! Closes the cursor (also done when destroyed).
  void Close() noexcept;

 private:
  friend class TFbStatement;
  TFbStatement* statement_ = nullptr;
  TFbTransaction* transaction_ = nullptr;
  Firebird::IResultSet* handle_ = nullptr;
  std::vector<unsigned char> row_;
};

//! Kinds of a raw column value.
enum class TFbValueKind { Null, Integer, Float, Currency, DateTime, Boolean, Text, BlobId };

//! A column value read from a message without copying: text points into the message.
struct TFbRawValue {
  TFbValueKind Kind = TFbValueKind::Null;
  int64_t Int = 0;        //!< integers; currency scaled by 10^4; Boolean 0/1
  double Float = 0;       //!< floats; date-time as a day number
  std::string_view Text;  //!< text bytes (UTF-8); for a blob, its 8-byte id
};

//! Reads one column of a message (fast path of data-set loading).
TFbRawValue FbRawValue(const TFbColumn& column, const unsigned char* message);

//! Reads one column of a raw message into a value (shared by result sets and singletons).
Variant FbColumnValue(const TFbColumn& column, const unsigned char* message,
                      const std::function<std::string(const void*)>& readBlob);
