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

}  // namespace Usaveguards
