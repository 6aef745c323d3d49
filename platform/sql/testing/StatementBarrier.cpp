/*
 * Reads a connection's attachment number and polls the monitoring table until that attachment runs
 * a matching statement. The shorter overload only supplies the shared test database's name; the
 * longer one holds the loop. The number must come from the connection being watched, not from the
 * one that watches.
 */
#include "platform/sql/testing/StatementBarrier.h"

#include <chrono>
#include <thread>

#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/TestDatabase.h"

namespace Ustatementbarrier {

int64_t AttachmentOf(TQueryManager& connection) {
  return connection.OpenQuery("select current_connection A from rdb$database", TSqlParams())
      ->FieldByName("A")
      ->AsLargeInt();
}

bool WaitForRunningStatement(int64_t attachment, const std::string& textPart,
                             const std::function<bool()>& given) {
  return WaitForRunningStatement(SharedTestDatabase().Path(), attachment, textPart, given);
}

bool WaitForRunningStatement(const std::string& database, int64_t attachment,
                             const std::string& textPart, const std::function<bool()>& given) {
  TSqlParams params;
  params.SetParam("a", Variant(static_cast<long long>(attachment)));
  params.SetParam("t", textPart);
  for (;;) {
    Ref<TQueryManager> monitor = MakeRef<TQueryManager>();
    monitor->Connect(database);
    const int64_t running =
        monitor
            ->OpenQuery(
                "select count(*) N from mon$statements where mon$attachment_id = @a and "
                "mon$state = 1 and mon$sql_text containing @t",
                params)
            ->FieldByName("N")
            ->AsLargeInt();
    // The count is tested first, so a statement seen running wins even when `given` would already
    // answer true; `given` is called once after each look that found nothing.
    if (running > 0) return true;
    if (given()) return false;
    // Between two looks: the monitoring tables are read again, nothing is timed.
    std::this_thread::yield();
  }
}

}  // namespace Ustatementbarrier
