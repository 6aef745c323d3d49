#include "platform/sql/QueryManager.h"

#include <exception>
#include <string_view>
#include <utility>

#include "platform/core/GlobalVars.h"
#include "platform/sql/SqlText.h"

namespace {

const char* const kProbeSql =
    "/*$T-*/ select case when '' is null then 1 else 0 end DBType from Single /*$T=*/";

//! Collects the values of every row (small results: probes, generators).
class TValuesSink : public TRowSink {
 public:
  void BeginColumns(const std::vector<TFbColumn>&) override {}
  void AppendRow(const std::vector<Variant>& values) override { Rows.push_back(values); }
  std::vector<std::vector<Variant>> Rows;
};

}  // namespace

void TRowSink::AppendMessage(const std::vector<TFbColumn>& columns, const unsigned char* message,
                             const std::function<std::string(const void*)>& readBlob) {
  std::vector<Variant> values;
  values.reserve(columns.size());
  for (const TFbColumn& c : columns) values.push_back(FbColumnValue(c, message, readBlob));
  AppendRow(values);
}

// ---------------------------------------------------------------------------------------------

TQueryManager::TQueryManager() = default;

TQueryManager::~TQueryManager() {
  try {
    Disconnect();
  } catch (...) {
    // A destructor never throws; the server cleans up what a failed detach leaves.
  }
}

void TQueryManager::Connect(const std::string& database, const TConnectionOptions& options) {
  Disconnect();
  attachment_ = std::make_unique<TFbAttachment>(TFbAttachment::Attach(database, options));
  databaseName_ = database;
  options_ = options;
  connectionLost_ = false;
  dbType_ = -1;
}

void TQueryManager::RaiseConnectionLost(const EDatabaseError& error) {
  connectionLost_ = true;
  throw EDatabaseError("Потеряно соединение с базой данных " +
                           Ufbclient::DatabaseTitle(databaseName_) + ": " + error.what(),
                       error.ErrorCode(), error.SqlState(), error.SqlCode());
}

void TQueryManager::Reattach() {
  auto fresh = std::make_unique<TFbAttachment>(TFbAttachment::Attach(databaseName_, options_));
  // No transaction is open here, so no statement is in use: every one of the old attachment goes.
  transaction_.Rollback();
  readTransaction_.Rollback();
  TransactionEnded(false);
  statements_.clear();
  statementAges_.clear();
  std::swap(attachment_, fresh);
  connectionLost_ = false;
  // The old attachment's detach fails on the lost connection; its destructor then only frees
  // what the client holds.
  fresh.reset();
}

void TQueryManager::Disconnect() {
  ClearStatementCache();
  statements_.clear();
  statementAges_.clear();
  transaction_.Rollback();
  readTransaction_.Rollback();
  depth_ = 0;
  updateError_ = false;
  unitOwnsTransaction_ = false;
  explicitTransaction_ = false;
  explicitRolledBack_ = false;
  TransactionEnded(false);
  if (attachment_) {
    auto attachment = std::move(attachment_);
    if (!std::exchange(connectionLost_, false)) {
      attachment->Detach();
      return;
    }
    // A lost connection cannot be detached from; what the client holds is freed all the same.
    try {
      attachment->Detach();
    } catch (const EDatabaseError&) {
    }
  }
}

bool TQueryManager::Connected() const {
  return attachment_ && attachment_->Attached();
}

void TQueryManager::CheckConnected() const {
  if (!Connected()) throw EDatabaseError("TQueryManager: объект не соединён с базой данных");
}

// --- Physical transactions -------------------------------------------------------------------

void TQueryManager::PhysicalStart() {
  CheckConnected();
  if (connectionLost_) Reattach();
  NoteTransaction();
  try {
    transaction_ = attachment_->StartTransaction();
  } catch (const EDatabaseError& e) {
    if (e.IsConnectionLost()) RaiseConnectionLost(e);
    throw;
  }
}

void TQueryManager::PhysicalCommit() {
  NoteTransaction();
  try {
    transaction_.Commit();
  } catch (const EDatabaseError& e) {
    if (e.IsConnectionLost()) RaiseConnectionLost(e);
    throw;
  }
}

void TQueryManager::PhysicalPrepare() {
  try {
    transaction_.Prepare();
  } catch (const EDatabaseError& e) {
    if (e.IsConnectionLost()) RaiseConnectionLost(e);
    throw;
  }
}

void TQueryManager::PrepareUpdates() {
  if (depth_ != 1 || updateError_ || !unitOwnsTransaction_ || !PhysicalActive()) return;
  try {
    PhysicalPrepare();
  } catch (...) {
    updateError_ = true;
    throw;
  }
}

void TQueryManager::PhysicalRollback() noexcept {
  NoteTransaction();
  transaction_.Rollback();
}

bool TQueryManager::PhysicalActive() const {
  return transaction_.Active();
}

bool TQueryManager::BeginStatement() {
  if (PhysicalActive()) return false;
  PhysicalStart();
  if (depth_ > 0) {
    // The unit's transaction was rolled back (RollBack): what runs now belongs to the unit,
    // whose flagged error rolls it back at the outermost end.
    unitOwnsTransaction_ = true;
    return false;
  }
  return true;
}

void TQueryManager::EndStatement(bool own, bool failed) {
  if (own) {
    if (failed) {
      PhysicalRollback();
    } else {
      try {
        PhysicalCommit();
      } catch (...) {
        PhysicalRollback();
        throw;
      }
    }
    return;
  }
  if (failed && depth_ > 0) updateError_ = true;
}

// --- Units of work ---------------------------------------------------------------------------

bool TQueryManager::BeginUpdates() {
  if (++depth_ == 1) {
    if (PhysicalActive()) {
      unitOwnsTransaction_ = false;  // an explicit transaction stays with its owner
    } else {
      try {
        PhysicalStart();
      } catch (...) {
        depth_ = 0;
        throw;
      }
      unitOwnsTransaction_ = true;
    }
  }
  return true;
}

bool TQueryManager::EndUpdates() {
  if (depth_ == 0) return false;
  if (--depth_ > 0) return false;
  const bool error = updateError_;
  updateError_ = false;
  if (!unitOwnsTransaction_) {
    // The explicit transaction is its owner's to end, unless the unit failed inside it; its
    // owner then learns at EndTransaction that nothing was committed.
    if (error) {
      PhysicalRollback();
      if (explicitTransaction_) explicitRolledBack_ = true;
      explicitTransaction_ = false;
      TransactionEnded(false);
    }
    return false;
  }
  unitOwnsTransaction_ = false;
  if (!PhysicalActive()) {
    TransactionEnded(false);
    return false;
  }
  if (error) {
    RollbackWithWaiters();
    return false;
  }
  CommitWithWaiters();
  return true;
}

bool TQueryManager::RollBack(bool /*full*/) {
  PhysicalRollback();
  if (explicitTransaction_ && depth_ > 0) explicitRolledBack_ = true;
  explicitTransaction_ = false;
  if (depth_ > 0) updateError_ = true;
  TransactionEnded(false);
  return true;
}

bool TQueryManager::StartTransaction() {
  if (PhysicalActive()) return false;
  PhysicalStart();
  explicitTransaction_ = true;
  explicitRolledBack_ = false;
  return true;
}

void TQueryManager::EndTransaction(bool commit) {
  const bool rolledBack = std::exchange(explicitRolledBack_, false);
  const char* const lost =
      "TQueryManager.EndTransaction: транзакция откачена из-за ошибки внутри неё, изменения не "
      "сохранены";
  if (!explicitTransaction_) {
    if (commit && rolledBack) throw EDatabaseError(lost);
    return;
  }
  explicitTransaction_ = false;
  if (!PhysicalActive()) {
    TransactionEnded(false);
    return;
  }
  if (!commit || updateError_) {
    RollbackWithWaiters();
    updateError_ = false;
    if (commit) throw EDatabaseError(lost);
    return;
  }
  CommitWithWaiters();
}

void TQueryManager::WhenTransactionEnds(TTransactionWaiter waiter) {
  if (!PhysicalActive())
    throw EDatabaseError("TQueryManager: нет открытой транзакции, завершения которой можно ждать");
  waiters_.push_back(std::move(waiter));
}

void TQueryManager::BeforeCommit() {
  // A step may add a waiter (it saves something more): those run too.
  for (size_t i = 0; i < waiters_.size(); ++i) {
    std::function<void()> step = waiters_[i].BeforeCommit;
    if (step) step();
  }
}

void TQueryManager::TransactionEnded(bool committed) noexcept {
  // Waiters that the steps add belong to a later transaction: they are not told now.
  std::vector<TTransactionWaiter> waiters = std::move(waiters_);
  waiters_.clear();
  for (TTransactionWaiter& waiter : waiters) {
    try {
      if (committed && waiter.Committed) waiter.Committed();
      if (!committed && waiter.RolledBack) waiter.RolledBack();
    } catch (...) {
      // The transaction ended as it did; a waiter's own failure cannot change that.
    }
  }
}

void TQueryManager::CommitWithWaiters() {
  try {
    BeforeCommit();
    PhysicalCommit();
  } catch (...) {
    PhysicalRollback();
    TransactionEnded(false);
    throw;
  }
  TransactionEnded(true);
}

void TQueryManager::RollbackWithWaiters() noexcept {
  PhysicalRollback();
  TransactionEnded(false);
}

// --- Statements ------------------------------------------------------------------------------

TFbStatement* TQueryManager::AcquireStatement(const std::string& text, TFbTransaction& transaction,
                                              std::unique_ptr<TFbStatement>& own) {
  constexpr size_t kCacheSize = 128;
  const auto found = statements_.find(text);
  if (found != statements_.end() && !found->second.InUse) {
    statementAges_.splice(statementAges_.begin(), statementAges_, found->second.Age);
    found->second.InUse = true;
    return found->second.Statement.get();
  }
  auto fresh = std::make_unique<TFbStatement>(attachment_->Prepare(transaction, text));
  if (fresh->IsDdl() || found != statements_.end()) {
    // DDL runs once; a text whose cached statement is busy (a nested select) gets its own.
    // Prepared statements and the shared read-only transaction hold their tables in use: they
    // go before metadata changes.
    if (fresh->IsDdl()) {
      ClearStatementCache();
      EndReadTransaction();
    }
    own = std::move(fresh);
    return own.get();
  }
  if (statements_.size() >= kCacheSize) {
    for (auto age = statementAges_.end(); age != statementAges_.begin();) {
      --age;
      const auto old = statements_.find(*age);
      if (old->second.InUse) continue;
      statements_.erase(old);
      statementAges_.erase(age);
      break;
    }
  }
  statementAges_.push_front(text);
  TCachedStatement& entry = statements_[text];
  entry.Statement = std::move(fresh);
  entry.Age = statementAges_.begin();
  entry.InUse = true;
  return entry.Statement.get();
}

void TQueryManager::ReleaseStatement(const std::string& text, bool failed) {
  const auto found = statements_.find(text);
  if (found == statements_.end()) return;
  found->second.InUse = false;
  if (failed) {
    statementAges_.erase(found->second.Age);
    statements_.erase(found);
  }
}

void TQueryManager::ClearStatementCache() {
  for (auto it = statements_.begin(); it != statements_.end();) {
    if (it->second.InUse) {
      ++it;
      continue;
    }
    statementAges_.erase(it->second.Age);
    it = statements_.erase(it);
  }
}

uint64_t TQueryManager::WritesInto(const std::string& table) const {
  const auto found = tableWrites_.find(Usqlscript::AsciiUpper(table));
  return untargetedWrites_ + (found == tableWrites_.end() ? 0 : found->second);
}

void TQueryManager::NoteWrite(std::string_view sql) {
  ++stamp_.Writes;
  std::string table = Usqltext::WrittenTable(sql);
  if (table.empty())
    ++untargetedWrites_;
  else
    ++tableWrites_[std::move(table)];
}

void TQueryManager::EndReadTransaction() noexcept {
  // Nothing was written in it: ending it either way is the same.
  if (readers_ == 0) readTransaction_.Rollback();
}

namespace {

//! Counts a select reading in the shared read-only transaction for as long as it lives.
class TReadingGuard {
 public:
  explicit TReadingGuard(int& readers) : readers_(readers) { ++readers_; }
  ~TReadingGuard() { --readers_; }
  TReadingGuard(const TReadingGuard&) = delete;
  TReadingGuard& operator=(const TReadingGuard&) = delete;

 private:
  int& readers_;
};

}  // namespace

bool TQueryManager::RunRead(const TBoundStatement& statement, TRowSink* sink) {
  if (connectionLost_) Reattach();
  if (!readTransaction_.Active()) {
    try {
      readTransaction_ = attachment_->StartTransaction(true);
    } catch (const EDatabaseError& e) {
      if (e.IsConnectionLost()) RaiseConnectionLost(e);
      throw;
    }
  }
  std::unique_ptr<TFbStatement> uncached;
  TFbStatement* st = nullptr;
  bool given = false;  // whether the sink has had anything
  TReadingGuard reading(readers_);
  try {
    st = AcquireStatement(statement.Text, readTransaction_, uncached);
    if (!st->IsSelect()) {
      if (!uncached) ReleaseStatement(statement.Text, false);
      return false;
    }
    LogStatement(statement.Text);
    // As if it ran in a transaction of its own.
    stamp_.Transactions += 2;
    rowsAffected_ = 0;
    st->Bind(readTransaction_, statement.Values);
    const auto readBlob = [this](const void* id) {
      return attachment_->ReadBlob(readTransaction_, id);
    };
    TFbResultSet rs = st->OpenCursor(readTransaction_);
    // The first row is asked before the sink hears of the columns: a procedure that writes is
    // refused by then, and runs again elsewhere. Rows nobody reads may all be asked again.
    bool more = rs.FetchNext();
    given = sink != nullptr;
    if (sink) sink->BeginColumns(st->Columns());
    for (; more && (!sink || sink->Wanted()); more = rs.FetchNext())
      if (sink) sink->AppendMessage(st->Columns(), rs.Row(), readBlob);
    rs.Close();
  } catch (const EDatabaseError& e) {
    if (st && !uncached) ReleaseStatement(statement.Text, true);
    // A statement the server refused to prepare was sent all the same.
    if (!st) LogStatement(statement.Text);
    if (e.IsConnectionLost()) RaiseConnectionLost(e);
    // A procedure that writes only after giving rows fails here: its rows are the sink's.
    if (e.IsReadOnlyRefusal() && !given) return false;
    throw;
  } catch (...) {
    if (st && !uncached) ReleaseStatement(statement.Text, true);
    throw;
  }
  if (!uncached) ReleaseStatement(statement.Text, false);
  return true;
}

void TQueryManager::RunStatement(const TBoundStatement& statement, TRowSink* sink) {
  CheckConnected();
  if (depth_ == 0 && !PhysicalActive() && Usqltext::StartsWithSelect(statement.Text) &&
      !Usqltext::NamesMonitoringTable(statement.Text) && RunRead(statement, sink))
    return;
  const bool own = BeginStatement();
  std::unique_ptr<TFbStatement> uncached;
  TFbStatement* st = nullptr;
  try {
    LogStatement(statement.Text);
    st = AcquireStatement(statement.Text, transaction_, uncached);
    st->Bind(transaction_, statement.Values);
    const auto readBlob = [this](const void* id) {
      return attachment_->ReadBlob(transaction_, id);
    };
    if (st->HasCursor()) {
      // A block or procedure giving rows may write as well; a select counts as a read.
      if (!Usqltext::StartsWithSelect(statement.Text)) NoteWrite(statement.Text);
      rowsAffected_ = 0;
      if (sink) sink->BeginColumns(st->Columns());
      TFbResultSet rs = st->OpenCursor(transaction_);
      while ((!sink || sink->Wanted()) && rs.FetchNext())
        if (sink) sink->AppendMessage(st->Columns(), rs.Row(), readBlob);
      rs.Close();
    } else {
      NoteWrite(statement.Text);
      st->Execute(transaction_);
      rowsAffected_ = st->AffectedRecords();
      // A write with a returning clause answers the row it wrote; a write that touched no row
      // answers none.
      if (sink && !st->Columns().empty() && rowsAffected_ > 0) {
        sink->BeginColumns(st->Columns());
        sink->AppendMessage(st->Columns(), st->OutputRow(), readBlob);
      }
    }
  } catch (const EDatabaseError& e) {
    if (st && !uncached) ReleaseStatement(statement.Text, true);
    EndStatement(own, true);
    if (e.IsConnectionLost()) RaiseConnectionLost(e);
    throw;
  } catch (...) {
    if (st && !uncached) ReleaseStatement(statement.Text, true);
    EndStatement(own, true);
    throw;
  }
  if (!uncached) ReleaseStatement(statement.Text, false);
  EndStatement(own, false);
}

bool TQueryManager::ExecQuery(const std::string& sql, const TSqlParams& params) {
  for (const TSqlSection& section : Usqlscript::ParseScript(sql))
    for (const std::string& text : section.Statements)
      RunStatement(Usqlscript::Expand(text, params), nullptr);
  return true;
}

void TQueryManager::AddParam(const std::string& /*name*/, const Variant& value) {
  positional_.push_back(value.IsEmpty() ? Variant::Null() : value);
}

Variant TQueryManager::SelectSingleValue(const std::string& sql, const std::string& method) {
  TValuesSink sink;
  RunStatement(TBoundStatement{sql, {}}, &sink);
  if (sink.Rows.size() != 1 || sink.Rows[0].empty())
    throw EDatabaseError(method + ": RecordCount <> 1.");
  return sink.Rows[0][0];
}

int TQueryManager::GetDBType() {
  if (dbType_ < 0) dbType_ = SelectSingleValue(kProbeSql, "GetDBType").AsInteger();
  return dbType_;
}

int64_t TQueryManager::GetGenValue(const std::string& generatorName, int count) {
  // A step below 1 would hand out a value already given (0) or go back (negative).
  if (count < 1)
    throw EIllegalArgumentException("TQueryManager",
                                    "Генератор " + generatorName +
                                        ": число запрашиваемых значений должно быть не меньше 1, "
                                        "задано " +
                                        std::to_string(count),
                                    "GetGenValue");
  Usqlscript::CheckIdentifier(generatorName);
  const std::string sql = GetDBType() == 1 ? "select " + generatorName + ".NextVal Gen from Single"
                                           : "select Gen_Id(" + generatorName + ", " +
                                                 std::to_string(count) + ") Gen from Single";
  return SelectSingleValue(sql, "GetGenValue").AsInt64();
}

// ---------------------------------------------------------------------------------------------

TUpdateBlock::~TUpdateBlock() {
  if (ended_) return;
  // Leaving without Commit means the block failed: nothing of it may reach the database.
  manager_.SetUpdateError(true);
  try {
    manager_.EndUpdates();
  } catch (...) {
    // A rollback does not fail in a way the caller could act on; the error already unwinds.
  }
}

bool TUpdateBlock::Commit() {
  ended_ = true;
  return manager_.EndUpdates();
}

// ---------------------------------------------------------------------------------------------

namespace Uquerymanager {

void RegisterQueryManager(const Ref<TQueryManager>& manager) {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(
      "TQueryManager", Ref<IInterface>(static_cast<IDBServ*>(manager.get())), 0);
}

bool EndUpdatesTogether(const std::vector<TQueryManager*>& managers) {
  auto rollBack = [&](size_t from) noexcept {
    for (size_t i = from; i < managers.size(); ++i) {
      managers[i]->SetUpdateError(true);
      try {
        managers[i]->EndUpdates();
      } catch (...) {
        // Rolling back does not fail in a way the caller could act on.
      }
    }
  };
  bool outermost = true, flagged = false;
  for (TQueryManager* manager : managers) {
    outermost = outermost && manager->UpdatesDepth() == 1;
    flagged = flagged || manager->GetUpdateError();
  }
  if (!outermost) {
    // Inside further units: the outermost end decides; a flagged error stays with each unit.
    for (TQueryManager* manager : managers) manager->EndUpdates();
    return false;
  }
  if (flagged) {
    rollBack(0);
    return false;
  }
  try {
    for (TQueryManager* manager : managers) manager->PrepareUpdates();
  } catch (...) {
    rollBack(0);
    throw;
  }
  for (size_t i = 0; i < managers.size(); ++i) {
    try {
      managers[i]->EndUpdates();
    } catch (const std::exception& e) {
      if (i == 0) {
        // Nothing is committed yet: the others are rolled back too.
        rollBack(1);
        throw;
      }
      // Earlier databases committed: the rest are prepared and are committed as well; the one
      // that failed stays prepared on its server until the server's recovery ends it.
      std::string failed = Ufbclient::DatabaseTitle(managers[i]->DatabaseName());
      for (size_t j = i + 1; j < managers.size(); ++j) {
        try {
          managers[j]->EndUpdates();
        } catch (...) {
          failed += ", " + Ufbclient::DatabaseTitle(managers[j]->DatabaseName());
        }
      }
      throw EDatabaseError(
          "Фиксация распределённой транзакции не завершена в базе данных " + failed +
          ": подготовленная транзакция ожидает восстановления сервером. " + e.what());
    }
  }
  return true;
}

Ref<TQueryManager> RegisteredQueryManager() {
  Ref<IInterface> object;
  if (!Uglobalvars::ObjectFactory()->GetNamedObject("TQueryManager", TInterfaceQuery::Of<IDBServ>(),
                                                    object))
    return nullptr;
  return Supports<TQueryManager>(object);
}

}  // namespace Uquerymanager
