// A barrier for race tests between connections: one side waits until the other side's statement
// is running in the database (seen in the monitoring tables), for instance blocked on a lock the
// first side holds. The race is then exercised whatever the machine's load, and a guard that is
// switched off lets the statement finish instead, which the waiting side sees as well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/sql/QueryManager.h"

namespace Ustatementbarrier {

//! The attachment (connection) identifier of a query manager in the database.
int64_t AttachmentOf(TQueryManager& connection);

//! Waits until a statement whose text holds `textPart` runs on `attachment` (answers true), or
//! until `given` answers true (answers false). Each look goes through a connection of its own,
//! so that it sees the database as it is now.
bool WaitForRunningStatement(int64_t attachment, const std::string& textPart,
                             const std::function<bool()>& given);
//! As above, in another database than the test program's shared one (its name to connect with).
bool WaitForRunningStatement(const std::string& database, int64_t attachment,
                             const std::string& textPart, const std::function<bool()>& given);

}  // namespace Ustatementbarrier
