#include "platform/sql/SaveGuards.h"

#include <ibase.h>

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

}  // namespace

namespace Usaveguards {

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
  TSqlParams params;
  params.SetParam("pID", Variant(static_cast<long long>(id)));
  const bool failedBefore = queryManager.GetUpdateError();
  for (int attempt = 1;; ++attempt) {
    try {
      // The Oracle-like dialect says "for update" where Firebird says "with lock".
      const char* lock = queryManager.GetDBType() == 1 ? " for update" : " with lock";
      Ref<TStaticSet> rows =
          queryManager.OpenQuery("select ID from " + table + " where ID = @pID" + lock, params);
      return rows && !rows->IsEmpty();
    } catch (const EDatabaseError& e) {
      if (!MetAnotherHolder(e) || attempt == kAttempts) throw;
      queryManager.SetUpdateError(failedBefore);
    }
  }
}

}  // namespace Usaveguards
