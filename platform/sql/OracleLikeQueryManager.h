// A recording query manager that answers as an Oracle-like server: the database-kind probe
// answers 1 and generators are sequences ("select NAME.NextVal Gen from Single"). No server of
// that kind can run here; tests of the other dialect check the statements it records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/sql/QueryManager.h"

//! One statement as the fake received it.
struct TRecordedStatement {
  std::string Text;             //!< text with "?" markers
  std::vector<Variant> Values;  //!< bound values in order
};

//! A scripted answer to a select: column names and rows.
struct TScriptedAnswer {
  std::vector<std::string> Columns;
  std::vector<std::vector<Variant>> Rows;
};

//! The recording fake of an Oracle-like database.
class TOracleLikeQueryManager : public TQueryManager {
 public:
  TOracleLikeQueryManager() = default;

  //! Always "connected": nothing is opened.
  void Connect(const std::string& database, const TConnectionOptions& options = {}) override;
  void Disconnect() override;
  bool Connected() const override { return true; }

  //! Every statement received, in order.
  const std::vector<TRecordedStatement>& Statements() const { return statements_; }
  //! Transaction events in order: "start", "commit", "rollback".
  const std::vector<std::string>& TransactionEvents() const { return events_; }
  //! Forgets what was recorded.
  void ClearRecord();
  //! Queues an answer for the next select that the fake does not answer itself.
  void AddAnswer(TScriptedAnswer answer);
  //! Rows reported as affected by statements that are not selects.
  void SetRowsAffected(int64_t rows) { nextRowsAffected_ = rows; }
  //! Makes the next statement fail with this message and server error code (once).
  void FailNextStatement(const std::string& message, int64_t errorCode = 0) {
    failNext_ = message;
    failNextCode_ = errorCode;
  }
  //! The current value of a sequence.
  int64_t SequenceValue(const std::string& name) const;

 protected:
  void RunStatement(const TBoundStatement& statement, TRowSink* sink) override;
  void PhysicalStart() override;
  void PhysicalCommit() override;
  void PhysicalRollback() noexcept override;
  bool PhysicalActive() const override { return active_; }

 private:
  std::vector<TRecordedStatement> statements_;
  std::vector<std::string> events_;
  std::vector<TScriptedAnswer> answers_;
  std::map<std::string, int64_t> sequences_;  // key: name upper-cased
  int64_t nextRowsAffected_ = 0;
  std::string failNext_;
  int64_t failNextCode_ = 0;
  bool active_ = false;
};
