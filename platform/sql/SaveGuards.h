// Guard rows of checks that no unique index can make (the table SaveGuards of the schema): a
// unit of work takes the row of what it is about to check before it checks; a second unit of work
// taking the same row waits until the first ends, and its check then sees what the first
// committed. A row, once made, stays: it is only taken again (a row that its own unit of work made
// and deleted again would not make another one wait).
#pragma once

#include <cstdint>
#include <string>

class TQueryManager;

namespace Usaveguards {

//! Takes the guard row (scope, key) in the query manager's current unit of work, waiting while
//! another unit of work holds it. A failed attempt that only met the other's change does not
//! mark the unit of work for rollback.
void TakeGuard(TQueryManager& queryManager, int32_t scope, const std::string& key);

//! Locks the row of an ID in a table (a checked identifier) for the query manager's current unit
//! of work, waiting while another unit of work changes it: until this unit ends, nobody else can
//! change or delete the row. Answers whether the row is there (one another unit of work deleted
//! meanwhile is not). A failed attempt that only met the other's change does not mark the unit
//! of work for rollback.
bool LockRow(TQueryManager& queryManager, const std::string& table, int64_t id);

}  // namespace Usaveguards
