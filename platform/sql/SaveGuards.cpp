#include "platform/sql/SaveGuards.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dataset/StaticSet.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/QueryManager.h"

namespace {

//! Attempts before a conflict is passed on: each one waits for another unit of work to end.
constexpr int kAttempts = 5;

//! Whether a refusal only says that another unit of work held or made the row meanwhile: its
//! update conflicted once it committed, or its new row of the same key was committed first.
bool MetAnotherHolder(const EDatabaseError& e) {
  switch (e.ErrorCode()) {
    case isc_deadlock:
    case isc_update_conflict:
    case isc_unique_key_violation:
    case isc_no_dup:
      return true;
    default:
      return false;
  }
}

//! The rows the open transaction of one query manager holds (locked or inserted by it). The
//! connection's stamp counts every start and end of a transaction: another stamp, another
//! transaction, whose rows are not these.
struct THeldRows {
  WeakRef<TQueryManager> Manager;
  uint64_t Transaction = 0;
  //! Row key -> whether the transaction inserted the row (else it locked it).
  std::unordered_map<std::string, bool> Rows;
  //! What checks read of held rows (row key, a separator and the fact): valid while the
  //! connection's count of writes is FactsWrites.
  std::unordered_set<std::string> Facts;
  uint64_t FactsWrites = 0;
};

//! The held rows of this thread's query managers (a save writes through one or a few).
std::vector<THeldRows>& HeldRows() {
  thread_local std::vector<THeldRows> held;
  return held;
}

//! The fact NoteInsertedRow notes of the row it is told of.
const char* const kAsInserted = "as inserted";

//! The key of a row: the table upper-cased (identifiers are ASCII) and the ID.
std::string RowKey(const std::string& table, int64_t id) {
  std::string key = table;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key + '\x1f' + std::to_string(id);
}

//! The held rows of the query manager's open transaction; nil outside a transaction, or when
//! none are noted and `make` is false.
THeldRows* HeldRowsOf(TQueryManager& queryManager, bool make) {
  if (!queryManager.InTransaction()) return nullptr;
  std::vector<THeldRows>& held = HeldRows();
  held.erase(std::remove_if(held.begin(), held.end(),
                            [](const THeldRows& h) { return h.Manager.Expired(); }),
             held.end());
  const uint64_t transaction = queryManager.ChangeStamp().Transactions;
  for (THeldRows& h : held) {
    if (h.Manager.Lock().get() != &queryManager) continue;
    if (h.Transaction != transaction) {
      if (!make) return nullptr;
      h.Rows.clear();
      h.Facts.clear();
      h.Transaction = transaction;
    }
    return &h;
  }
  if (!make) return nullptr;
  held.push_back({WeakRef<TQueryManager>(&queryManager), transaction, {}, {}, 0});
  return &held.back();
}

}  // namespace

namespace Usaveguards {

void NoteInsertedRow(TQueryManager& queryManager, const std::string& table, int64_t id) {
  THeldRows* held = HeldRowsOf(queryManager, true);
  if (!held) return;
  const std::string row = RowKey(table, id);
  held->Rows[row] = true;
  // The insert just run was the one write since the facts were read: it changed no row they
  // are about, so they stand. Another write before it may have changed any row.
  const uint64_t writes = queryManager.ChangeStamp().Writes;
  if (held->FactsWrites + 1 != writes) held->Facts.clear();
  held->FactsWrites = writes;
  held->Facts.insert(row + '\x1e' + kAsInserted);
}

bool UntouchedSinceInserted(TQueryManager& queryManager, const std::string& table, int64_t id) {
  return InsertedRow(queryManager, table, id) && KnownRowFact(queryManager, table, id, kAsInserted);
}

bool InsertedRow(TQueryManager& queryManager, const std::string& table, int64_t id) {
  const THeldRows* held = HeldRowsOf(queryManager, false);
  if (!held) return false;
  const auto found = held->Rows.find(RowKey(table, id));
  return found != held->Rows.end() && found->second;
}

bool HoldsRow(TQueryManager& queryManager, const std::string& table, int64_t id) {
  const THeldRows* held = HeldRowsOf(queryManager, false);
  return held && held->Rows.count(RowKey(table, id)) != 0;
}

void NoteRowFact(TQueryManager& queryManager, const std::string& table, int64_t id,
                 const std::string& fact) {
  THeldRows* held = HeldRowsOf(queryManager, false);
  const std::string row = RowKey(table, id);
  if (!held || !held->Rows.count(row)) return;
  const uint64_t writes = queryManager.ChangeStamp().Writes;
  if (held->FactsWrites != writes) {
    held->Facts.clear();
    held->FactsWrites = writes;
  }
  held->Facts.insert(row + '\x1e' + fact);
}

bool KnownRowFact(TQueryManager& queryManager, const std::string& table, int64_t id,
                  const std::string& fact) {
  THeldRows* held = HeldRowsOf(queryManager, false);
  if (!held || held->Facts.empty()) return false;
  if (held->FactsWrites != queryManager.ChangeStamp().Writes) {
    held->Facts.clear();
    return false;
  }
  const std::string row = RowKey(table, id);
  return held->Rows.count(row) && held->Facts.count(row + '\x1e' + fact);
}

void TakeGuard(TQueryManager& queryManager, int32_t scope, const std::string& key) {
  TSqlParams params;
  params.SetParam("pScope", scope);
  params.SetParam("pKey", key);
  const bool failedBefore = queryManager.GetUpdateError();
  for (int attempt = 1;; ++attempt) {
    try {
      queryManager.ExecQuery(
          "update or insert into SaveGuards (Scope, GuardKey, Taken) values (@pScope, @pKey, 1) "
          "matching (Scope, GuardKey)",
          params);
      return;
    } catch (const EDatabaseError& e) {
      if (!MetAnotherHolder(e) || attempt == kAttempts) throw;
      queryManager.SetUpdateError(failedBefore);
    }
  }
}

bool LockRow(TQueryManager& queryManager, const std::string& table, int64_t id) {
  if (HoldsRow(queryManager, table, id)) return true;
  TSqlParams params;
  params.SetParam("pID", Variant(static_cast<long long>(id)));
  const bool failedBefore = queryManager.GetUpdateError();
  for (int attempt = 1;; ++attempt) {
    try {
      // The Oracle-like dialect says "for update" where Firebird says "with lock".
      const char* lock = queryManager.GetDBType() == 1 ? " for update" : " with lock";
      Ref<TStaticSet> rows =
          queryManager.OpenQuery("select ID from " + table + " where ID = @pID" + lock, params);
      const bool found = rows && !rows->IsEmpty();
      if (found)
        if (THeldRows* held = HeldRowsOf(queryManager, true))
          held->Rows.emplace(RowKey(table, id), false);
      return found;
    } catch (const EDatabaseError& e) {
      if (!MetAnotherHolder(e) || attempt == kAttempts) throw;
      queryManager.SetUpdateError(failedBefore);
    }
  }
}

}  // namespace Usaveguards
