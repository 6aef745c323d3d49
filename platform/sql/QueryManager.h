// TQueryManager: runs the system's SQL against one Firebird database. A plain file path opens
// the database embedded (in-process, no server); "host:path" reaches a Firebird server.
//
// Values always travel as bound parameters; identifiers from metadata (generator names, tables)
// are checked against the identifier pattern before they go into SQL text.
//
// Units of work: BeginUpdates/EndUpdates nest; the outermost EndUpdates commits when no error was
// flagged and rolls back otherwise. A statement that fails inside a unit flags the error itself,
// so a failed save never commits half of its statements.
//
// Outside any unit and explicit transaction, a statement runs in a transaction of its own, but
// selects share one read-only, read-committed transaction that stays open: each still reads what
// was committed when it ran, without a transaction started and committed per select (the server
// counts a read-only transaction as committed from its start, so keeping it holds back no clean-up
// of old row versions, and no commit is written). Like a prepared statement, it keeps the tables
// it read in use, so it ends before this manager changes metadata, and at disconnect.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/HostObjectInterfaces.h"  // IDBServ: the server kind of a database
#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/SqlScript.h"

//! Receives the rows of a select.
class TRowSink {
 public:
  virtual ~TRowSink() = default;
  //! The columns of the result, before any row.
  virtual void BeginColumns(const std::vector<TFbColumn>& columns) = 0;
  //! One row as values (in column order).
  virtual void AppendRow(const std::vector<Variant>& values) = 0;
  //! One row as the server's message; the default reads it into values and calls AppendRow.
  virtual void AppendMessage(const std::vector<TFbColumn>& columns, const unsigned char* message,
                             const std::function<std::string(const void*)>& readBlob);
  //! Whether the sink wants further rows; after a row it refuses, the cursor is closed and the
  //! statement ends as if the rows had ended.
  virtual bool Wanted() const { return true; }
};

//! Runs SQL against one database.
class TQueryManager : public TInterfacedObject,
                      public IDataSetLoader,
                      public IDataSetUpdater,
                      public IDBServ {
 public:
  //! Receives the text of every statement sent to the server (with "?" markers, no values).
  using TStatementLog = std::function<void(const std::string& sql)>;

  //! An unconnected query manager.
  TQueryManager();
  ~TQueryManager() override;

  // --- Connection ------------------------------------------------------------------------------
  //! Opens a database: a path embedded, "host:path" on a server. Never creates a file; a
  //! database that cannot be opened raises EDatabaseError naming it. When a statement or a
  //! commit finds the connection lost (the server stopped), that operation fails and the next
  //! transaction attaches again with the same name and options.
  virtual void Connect(const std::string& database, const TConnectionOptions& options = {});
  //! Closes the database; a transaction still open is rolled back.
  virtual void Disconnect();
  //! Whether a database is open.
  virtual bool Connected() const;
  //! The database name given to Connect.
  const std::string& DatabaseName() const { return databaseName_; }

  // --- Selects into data sets ------------------------------------------------------------------
  //! IDataSetLoader: fills an opened data set from its script (the [PumpData] statements).
  void LoadDataSet(TStaticSet& dataSet, const std::string& script,
                   const std::map<std::string, Variant>& params) override;
  //! Runs a select (plain or "[PumpData] {…}") into a data set: a closed set without fields
  //! gets one field per column (type and size mapped) and is opened; a set with fields gets
  //! same-named columns filled. Rows are appended unmodified. A macro that params lack is asked
  //! of the set's parameter hook. A script of several [PumpData] statements loads the first;
  //! the rows of each further one are merged into them (TStaticSet::GroupData, by a key index)
  //! by the matching pair of [GroupData] statements: the key "keys=…" and the merge, which
  //! names the same keys.
  void OpenQuery(TStaticSet& dataSet, const std::string& sql, const TSqlParams& params = {});
  //! Folded column name → the fields (by name) that take the column's value.
  using TColumnFields = std::map<std::string, std::vector<std::string>>;
  //! Runs a select and appends its rows to an open data set in browse mode as unmodified
  //! records, without events: a column goes to the fields `columnFields` names for it (its
  //! folded name is the key), a column it does not name is dropped. The caller ends the load
  //! (TStaticSet::EndLoad). Answers the layout's record count before the first appended row.
  //! `progress`, when given, is called after every kProgressRows appended rows with the
  //! layout's record count; answering false stops the read there (the rows read stay).
  using TAppendProgress = std::function<bool(size_t records)>;
  static constexpr size_t kProgressRows = 200;
  size_t AppendQuery(TStaticSet& dataSet, const std::string& sql, const TSqlParams& params,
                     const TColumnFields& columnFields, const TAppendProgress& progress = {});
  //! Runs a select into a new data set of its own.
  Ref<TStaticSet> OpenQuery(const std::string& sql, const TSqlParams& params = {});
  //! The data set holding the result of the last ProcessQuery select (count queries read "cnt").
  Ref<TStaticSet> GetSource() const { return source_; }

  // --- Writing a data set's changes (ApplyUpdates) --------------------------------------------
  //! IDataSetUpdater: whether the script has an [InsertData], [ModifyData] or [DeleteData]
  //! statement.
  bool HasWriteStatements(const std::string& script) override;
  //! IDataSetUpdater: runs the statements of the section for the kind (2 [InsertData],
  //! 4 [ModifyData], 8 [DeleteData]) in one unit of work. A macro takes the set's parameter of
  //! its name, else the same-named field of the record (of the old image for [DeleteData]), else
  //! "OLD_<field>" the field of the old image, else the answer of the set's parameter hook;
  //! values are bound, never spliced. The set's process-section handler may skip a statement.
  void ApplyChange(TStaticSet& dataSet, const std::string& script,
                   const std::map<std::string, Variant>& params, int kind, TRecordBuffer record,
                   TRecordBuffer old) override;
  //! IDataSetUpdater: opens the unit of work of one ApplyUpdates.
  void BeginApply() override { BeginUpdates(); }
  //! IDataSetUpdater: closes it, rolling everything back unless every change was written.
  void EndApply(bool written) override;

  // --- Statements ------------------------------------------------------------------------------
  //! Runs a free statement (macros bound from params); answers true when it ran.
  bool ExecQuery(const std::string& sql, const TSqlParams& params = {});
  //! Rows inserted, updated or deleted by the last statement.
  int64_t RowsAffected() const { return rowsAffected_; }

  // Positional statements of the update-query processors: parameters in call order.
  //! Forgets the positional parameters.
  void ResetParams() { positional_.clear(); }
  //! Appends a positional parameter (names are informative only).
  void AddParam(const std::string& name, const Variant& value);
  //! Runs the statement with the positional parameters; a select's rows go to GetSource().
  void ProcessQuery(bool isSelect, const std::string& sql);
  //! Runs the statement with the positional parameters and hands its rows to the sink: the rows
  //! of a select, or the row that a write's returning clause gives back (none when the write
  //! touched no row).
  void ProcessQuery(const std::string& sql, TRowSink& sink);

  // --- Generators and the database kind --------------------------------------------------------
  //! Advances a generator by count and answers its new value.
  //! The generator must pass the identifier pattern and count must be at least 1 (else
  //! EIllegalArgumentException); on a database of kind 1 the sequence form is used and count is
  //! ignored.
  int64_t GetGenValue(const std::string& generatorName, int count = 1);
  //! The database-kind probe: 1 when the server treats '' as NULL, 0 otherwise (asked once).
  int GetDBType();
  //! IDBServ: the same as GetDBType.
  int GetServerKind() override { return GetDBType(); }

  // --- Units of work ---------------------------------------------------------------------------
  //! Opens a (nested) unit of work; the outermost starts the physical transaction unless one is
  //! already open, which then stays with its owner.
  bool BeginUpdates();
  //! Closes a unit; the outermost commits when no error was flagged and rolls back otherwise,
  //! then clears the flag. Answers whether it committed.
  bool EndUpdates();
  //! The first phase of a two-phase commit of the outermost unit of work: its transaction is
  //! made durable and ready to commit, and the unit's EndUpdates then commits it (or rolls it
  //! back when an error is flagged meanwhile). Raises, with the unit flagged for rollback, when
  //! the server cannot prepare it; does nothing outside the outermost unit or with an error
  //! already flagged.
  void PrepareUpdates();
  //! Error flag of the current unit of work.
  bool GetUpdateError() const { return updateError_; }
  //! Marks (or clears) the current unit for rollback.
  void SetUpdateError(bool value) { updateError_ = value; }
  //! Rolls the physical transaction back at once; inside a unit, flags the error so nothing
  //! later in the unit can commit.
  bool RollBack(bool full = true);
  //! Nesting depth of units of work (0 outside).
  int UpdatesDepth() const { return depth_; }
  //! Starts an explicit physical transaction; false when one is already open (it stays with its
  //! owner).
  bool StartTransaction();
  //! Ends the explicit transaction: commits, or rolls back when commit is false. Asked to
  //! commit a transaction that a failed unit of work (or RollBack) already rolled back, or one
  //! with an error flagged, it rolls back and raises EDatabaseError: nothing was committed.
  void EndTransaction(bool commit = true);
  //! Whether a physical transaction is open.
  bool InTransaction() const { return PhysicalActive(); }
  //! Whether the current unit of work ends the physical transaction itself: false outside a unit
  //! and inside an explicit transaction, which stays with its owner.
  bool UnitOwnsTransaction() const { return depth_ > 0 && unitOwnsTransaction_; }

  // --- Work waiting for the transaction --------------------------------------------------------
  //! Work done in the open physical transaction by someone who does not end it (a unit of work
  //! inside another one, or inside an explicit transaction) learns how it ended. `BeforeCommit`
  //! runs just before the commit (it may raise: the transaction is then rolled back and the
  //! failure reaches whoever committed); `Committed` after the commit; `RolledBack` after a
  //! rollback, a failed commit, a lost or closed connection. Each end runs once, in the order the
  //! waiters came; a failure of `Committed` or `RolledBack` changes nothing of how the
  //! transaction ended and is not passed on.
  struct TTransactionWaiter {
    std::function<void()> BeforeCommit, Committed, RolledBack;
  };
  //! Adds a waiter on the open physical transaction; raises when none is open. A query manager
  //! running on another one's connection hands it to that one, whose transaction it is.
  virtual void WhenTransactionEnds(TTransactionWaiter waiter);
  //! Number of waiters on the open transaction.
  size_t TransactionWaiters() const { return waiters_.size(); }

  // --- Serving a delegating query manager ------------------------------------------------------
  // A query manager of another kind may run on this one's connection (the host's database
  // access): it keeps its own units of work and statement log, and asks this one only for the
  // physical steps below, which bypass this manager's units and explicit transaction.
  //! Runs one bound statement on this connection (the rows of a select to the sink); with no
  //! transaction open, as a statement outside this manager's units runs.
  void RunDelegatedStatement(const TBoundStatement& statement, TRowSink* sink) {
    RunStatement(statement, sink);
  }
  //! Starts the physical transaction.
  void StartPhysicalTransaction() { PhysicalStart(); }
  //! Commits the physical transaction (on failure it stays open and the error propagates); the
  //! waiters on it learn the end.
  void CommitPhysicalTransaction() {
    BeforeCommit();
    PhysicalCommit();
    TransactionEnded(true);
  }
  //! Rolls the physical transaction back and tells its waiters; never throws.
  void RollbackPhysicalTransaction() noexcept {
    PhysicalRollback();
    TransactionEnded(false);
  }

  // --- What the connection may have changed ---------------------------------------------------
  //! Two counters of the connection: transactions begun or ended (a select outside any counts
  //! as one begun and ended), and statements that may have written. While the stamp stays equal the
  //! same transaction is open and nothing was written through this connection, so rows read before
  //! are what a select would read now (but for other connections' commits). A select with a cursor
  //! counts as a read, even over a procedure that writes.
  struct TChangeStamp {
    uint64_t Transactions = 0;
    uint64_t Writes = 0;
    bool operator==(const TChangeStamp&) const = default;
  };
  //! The stamp of the connection the statements run on.
  virtual TChangeStamp ChangeStamp() const { return stamp_; }
  //! Statements of the connection that may have written into a table (its name compared
  //! case-blind), counting every statement whose text names no table it writes (a block, a
  //! procedure) as well: while the count stays equal within one transaction, that table's rows
  //! read before are what a select would read now, whatever else was written.
  virtual uint64_t WritesInto(const std::string& table) const;

  // --- Diagnostics -----------------------------------------------------------------------------
  //! Installs the statement log (nil to remove).
  void SetStatementLog(TStatementLog log) { log_ = std::move(log); }

 protected:
  //! Sends one statement to the log.
  void LogStatement(const std::string& sql) const {
    if (log_) log_(sql);
  }
  //! Runs one bound statement; the rows of a select go to the sink (null: rows dropped). The
  //! one place where SQL reaches the server: a query manager of another kind overrides it.
  virtual void RunStatement(const TBoundStatement& statement, TRowSink* sink);
  //! Runs a select of one row and answers its first column; raises
  //! "<method>: RecordCount <> 1." when it does not give exactly one row.
  Variant SelectSingleValue(const std::string& sql, const std::string& method);
  //! Raises unless a database is open.
  void CheckConnected() const;

  // Physical transactions; a query manager of another kind overrides these four.
  //! Starts the physical transaction.
  virtual void PhysicalStart();
  //! Commits it (on failure it stays open and the error propagates).
  virtual void PhysicalCommit();
  //! Rolls it back; never throws.
  virtual void PhysicalRollback() noexcept;
  //! Prepares it for a two-phase commit (nothing for a manager without its own transaction).
  virtual void PhysicalPrepare();
  //! Whether it is open.
  virtual bool PhysicalActive() const;

  //! Before a statement: makes sure a transaction is open; answers whether the statement owns
  //! it (outside any unit it commits or rolls back with the statement).
  bool BeginStatement();
  //! After a statement: ends an owned transaction; a failure inside a unit flags its error.
  void EndStatement(bool own, bool failed);
  //! Runs the waiters' steps before a commit (a failure propagates).
  void BeforeCommit();
  //! Tells the waiters that the transaction ended; they are forgotten.
  void TransactionEnded(bool committed) noexcept;
  //! Commits the physical transaction after the waiters' steps before it; a failure rolls it
  //! back and propagates. The waiters learn the end either way.
  void CommitWithWaiters();
  //! Rolls the physical transaction back and tells the waiters.
  void RollbackWithWaiters() noexcept;

  //! Counts a statement that may write (RunStatement of a query manager of another kind): in
  //! the stamp, and for the table its text writes into.
  void NoteWrite(std::string_view sql);
  //! Counts a physical transaction's start or end (the Physical… steps of another kind).
  void NoteTransaction() { ++stamp_.Transactions; }

  int64_t rowsAffected_ = 0;
  int depth_ = 0;
  bool updateError_ = false;
  std::string databaseName_;
  Ref<TStaticSet> source_;

 private:
  //! Asks the set's parameter hook (OnGetSQLParameter) for a parameter its SetParam values lack;
  //! a resolved one is bound as the hook's text.
  static bool AskDataSet(TStaticSet& dataSet, const std::string& name, int kind, TSqlParam& param);
  //! A prepared statement kept for reuse; one in use (an open cursor) is not handed out again.
  struct TCachedStatement {
    std::unique_ptr<TFbStatement> Statement;
    std::list<std::string>::iterator Age;
    bool InUse = false;
  };
  //! The prepared statement for a text: from the cache, or prepared in `transaction` (and cached
  //! unless DDL).
  TFbStatement* AcquireStatement(const std::string& text, TFbTransaction& transaction,
                                 std::unique_ptr<TFbStatement>& own);
  //! Runs a select outside any transaction in the shared read-only one; answers false, having
  //! given the sink nothing, for a statement that must run in a transaction of its own: one that
  //! is no select or locks rows, or a select from a procedure that writes.
  bool RunRead(const TBoundStatement& statement, TRowSink* sink);
  //! Ends the shared read-only transaction unless a select still reads in it.
  void EndReadTransaction() noexcept;
  //! Gives a cached statement back; a failed one is dropped so that it is prepared anew.
  void ReleaseStatement(const std::string& text, bool failed);
  //! Forgets the prepared statements that are not in use.
  void ClearStatementCache();
  //! Notes that the connection is lost, so that the next transaction attaches again, and raises
  //! the failure naming the database and its server.
  [[noreturn]] void RaiseConnectionLost(const EDatabaseError& error);
  //! Attaches again after a lost connection (the old attachment is dropped only once the new
  //! one is there: a server still down fails with its own message and nothing changes).
  void Reattach();

  std::unique_ptr<TFbAttachment> attachment_;
  TConnectionOptions options_;      // given to Connect, used again after a lost connection
  bool connectionLost_ = false;     // a statement or commit found the connection gone
  TFbTransaction transaction_;      // the open physical transaction, if any
  TFbTransaction readTransaction_;  // the read-only one of selects outside any transaction
  int readers_ = 0;                 // selects reading in it now (a select inside a select's sink)
  std::unordered_map<std::string, TCachedStatement> statements_;
  std::list<std::string> statementAges_;  // most recently used first
  bool unitOwnsTransaction_ = false;
  bool explicitTransaction_ = false;
  bool explicitRolledBack_ = false;  // a failure inside rolled the explicit transaction back
  int dbType_ = -1;
  std::vector<TTransactionWaiter> waiters_;  // on the open physical transaction
  TChangeStamp stamp_;
  std::unordered_map<std::string, uint64_t> tableWrites_;  // upper-cased table → statements
  uint64_t untargetedWrites_ = 0;  // statements whose text names no table they write into
  std::vector<Variant> positional_;
  TStatementLog log_;
};

//! Scope guard of a unit of work: BeginUpdates now; Commit() ends it; leaving the scope without
//! Commit (an exception, an early return) flags the error and ends the unit, so it rolls back.
class TUpdateBlock {
 public:
  explicit TUpdateBlock(TQueryManager& manager) : manager_(manager) { manager_.BeginUpdates(); }
  ~TUpdateBlock();
  TUpdateBlock(const TUpdateBlock&) = delete;
  TUpdateBlock& operator=(const TUpdateBlock&) = delete;
  //! Ends the unit; answers whether the outermost end committed.
  bool Commit();

 private:
  TQueryManager& manager_;
  bool ended_ = false;
};

namespace Uquerymanager {

//! Ends the outermost units of work of several databases as one: every transaction is prepared
//! first (the first phase of Firebird's two-phase commit), and only when all are prepared are
//! they committed, so the databases keep all of the work or none of it. A failure before every
//! transaction is prepared, or at the first commit, rolls every one back and raises; a unit
//! flagged for rollback rolls them all back (answer false). A commit that fails after another
//! database committed leaves its prepared transaction in limbo for the server's recovery and
//! raises naming it. Answers whether they committed.
bool EndUpdatesTogether(const std::vector<TQueryManager*>& managers);

//! The script parameters of a data set as its statements take them: each parameter of `params`
//! of the kind the set gives it (TStaticSet::ParamKind): bound, SQL text or identifier.
TSqlParams ScriptParams(const TStaticSet& dataSet, const std::map<std::string, Variant>& params);

//! The key fields a merge specification names ("keys=A,B" → "A,B"; "" when it names none).
std::string MergeKeys(const std::string& spec);

//! Registers a query manager in the object registry as the named object "TQueryManager": the
//! object that creating "TQueryManager" by name answers.
void RegisterQueryManager(const Ref<TQueryManager>& manager);
//! The query manager registered as "TQueryManager", or nil.
Ref<TQueryManager> RegisteredQueryManager();

}  // namespace Uquerymanager
