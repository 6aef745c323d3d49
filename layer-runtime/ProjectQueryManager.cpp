#include "layer-runtime/ProjectQueryManager.h"

#include "platform/core/Exceptions.h"

namespace {

// The host's query manager is another object of the base class: its statement and transaction
// primitives are protected, so they are reached through pointers to members named in a class
// that derives from the base without overriding them.
struct TQueryManagerAccess : TQueryManager {
  static void Run(TQueryManager& qm, const TBoundStatement& statement, TRowSink* sink) {
    (qm.*(&TQueryManagerAccess::RunStatement))(statement, sink);
  }
  static void Start(TQueryManager& qm) { (qm.*(&TQueryManagerAccess::PhysicalStart))(); }
  static void Commit(TQueryManager& qm) { (qm.*(&TQueryManagerAccess::PhysicalCommit))(); }
  static void Rollback(TQueryManager& qm) noexcept {
    (qm.*(&TQueryManagerAccess::PhysicalRollback))();
  }
  static bool Active(const TQueryManager& qm) {
    return (qm.*(&TQueryManagerAccess::PhysicalActive))();
  }
};

}  // namespace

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

void TURMFixedQueryManager::RunStatement(const TBoundStatement& statement, TRowSink* sink) {
  Ref<TQueryManager> database = Database();
  // The unit of work is this manager's; its transaction is the host's (PhysicalStart below), so
  // the host's manager sees an open transaction and neither commits nor rolls back on its own.
  const bool own = BeginStatement();
  LogStatement(statement.Text);
  try {
    TQueryManagerAccess::Run(*database, statement, sink);
  } catch (...) {
    EndStatement(own, true);
    throw;
  }
  rowsAffected_ = project_->GetRowsAffected();
  EndStatement(own, false);
}

void TURMFixedQueryManager::PhysicalStart() {
  TQueryManagerAccess::Start(*Database());
}

void TURMFixedQueryManager::PhysicalCommit() {
  TQueryManagerAccess::Commit(*Database());
}

void TURMFixedQueryManager::PhysicalRollback() noexcept {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  if (database) TQueryManagerAccess::Rollback(*database);
}

bool TURMFixedQueryManager::PhysicalActive() const {
  Ref<TQueryManager> database = project_ ? project_->GetDatabaseAccess() : nullptr;
  return database && TQueryManagerAccess::Active(*database);
}
