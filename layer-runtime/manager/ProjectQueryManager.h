// The query manager the layers manager runs on when the host project hands out its own database
// access: the project's query-manager interface, an implementation of it over a query manager
// (what a host offers), and TURMFixedQueryManager, which runs every statement through it.
#pragma once

#include <cstdint>

#include "platform/sql/QueryManager.h"

//! The project's query-manager interface: the database access the host runs its SQL on.
class IQueryManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6BBA10AF-F419-4920-A77B-B4E054093E43}");
  //! The query manager holding the host's connection and transactions.
  virtual Ref<TQueryManager> GetDatabaseAccess() = 0;
  //! Rows inserted, updated or deleted by the last statement.
  virtual int64_t GetRowsAffected() = 0;
};

//! The query-manager interface over one query manager (hosts offer it on their project).
class TProjectQueryManager : public TInterfacedObject, public IQueryManager {
 public:
  explicit TProjectQueryManager(Ref<TQueryManager> database) : database_(std::move(database)) {}
  Ref<TQueryManager> GetDatabaseAccess() override { return database_; }
  int64_t GetRowsAffected() override { return database_ ? database_->RowsAffected() : 0; }

 private:
  Ref<TQueryManager> database_;
};

//! A query manager over the project's query-manager interface: statements and transactions run
//! on the host's database access, and the rows affected by the last statement are the
//! interface's answer.
class TURMFixedQueryManager : public TQueryManager {
 public:
  //! A query manager over the project's interface (kept for the manager's life).
  explicit TURMFixedQueryManager(Ref<IQueryManager> projectQueryManager);

  //! The project's interface.
  const Ref<IQueryManager>& ProjectQueryManager() const { return project_; }
  //! Whether the host's database is open.
  bool Connected() const override;
  //! The transaction is the host's: its waiters go to the host's query manager.
  void WhenTransactionEnds(TTransactionWaiter waiter) override;
  //! The host's connection's stamp: statements and transactions run there.
  TChangeStamp ChangeStamp() const override;
  //! Writes into a table through the host's connection.
  uint64_t WritesInto(const std::string& table) const override;

 protected:
  void RunStatement(const TBoundStatement& statement, TRowSink* sink) override;
  void PhysicalStart() override;
  void PhysicalCommit() override;
  void PhysicalRollback() noexcept override;
  bool PhysicalActive() const override;

 private:
  //! The host's query manager; raises when the interface gives none.
  Ref<TQueryManager> Database() const;

  Ref<IQueryManager> project_;
};
