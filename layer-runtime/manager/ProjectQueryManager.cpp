#include "layer-runtime/manager/ProjectQueryManager.h"

#include <utility>

#include "platform/core/Exceptions.h"
#include "platform/sql/SqlText.h"

TURMFixedQueryManager::TURMFixedQueryManager(Ref<IQueryManager> projectQueryManager)
    : project_(std::move(projectQueryManager)) {}

Ref<TQueryManager> TURMFixedQueryManager::Database() const {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  if (!database)
    throw EBaseException("TURMFixedQueryManager: проект не предоставил доступ к базе данных");
  return database;
}

bool TURMFixedQueryManager::Connected() const {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  return database && database->Connected();
}

void TURMFixedQueryManager::WhenTransactionEnds(TTransactionWaiter waiter) {
  Database()->WhenTransactionEnds(std::move(waiter));
}

TQueryManager::TChangeStamp TURMFixedQueryManager::ChangeStamp() const {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  return database ? database->ChangeStamp() : TQueryManager::ChangeStamp();
}

uint64_t TURMFixedQueryManager::WritesInto(const std::string& table) const {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  return database ? database->WritesInto(table) : TQueryManager::WritesInto(table);
}

void TURMFixedQueryManager::RunStatement(const TBoundStatement& statement, TRowSink* sink) {
  Ref<TQueryManager> database = Database();
  LogStatement(statement.Text);
  // Outside this manager's units and any transaction of the host's, a select runs as the host
  // runs its own: in its kept read-only transaction, without one started and committed for it
  // (or, when that cannot take it, in a short transaction of the host's). Anything else runs in
  // this manager's transaction, whose commit the waiters on it hear.
  if (depth_ == 0 && !PhysicalActive() && Usqltext::StartsWithSelect(statement.Text)) {
    database->RunDelegatedStatement(statement, sink);
    rowsAffected_ = project_->GetRowsAffected();
    return;
  }
  // The unit of work is this manager's; its transaction is the host's (PhysicalStart below), so
  // the host's manager sees an open transaction and neither commits nor rolls back on its own.
  const bool own = BeginStatement();
  try {
    database->RunDelegatedStatement(statement, sink);
  } catch (...) {
    EndStatement(own, true);
    throw;
  }
  rowsAffected_ = project_->GetRowsAffected();
  EndStatement(own, false);
}

void TURMFixedQueryManager::PhysicalStart() {
  Database()->StartPhysicalTransaction();
}

void TURMFixedQueryManager::PhysicalCommit() {
  Database()->CommitPhysicalTransaction();
}

void TURMFixedQueryManager::PhysicalRollback() noexcept {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  if (database) database->RollbackPhysicalTransaction();
}

bool TURMFixedQueryManager::PhysicalActive() const {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  return database && database->InTransaction();
}
