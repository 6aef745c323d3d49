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
//! of work for rollback. A row the open transaction holds already (it locked it, or NoteInsertedRow
//! says it wrote it) answers true without a statement: nobody else can change it before that
//! transaction ends. Such a row deleted by the same transaction since also answers true: the
//! callers ask their own select after the lock.
bool LockRow(TQueryManager& queryManager, const std::string& table, int64_t id);

//! Notes a row that the query manager's open transaction inserted: no other unit of work sees it
//! until that transaction ends, so LockRow need not lock it. Called right after the insert
//! statement (UntouchedSinceInserted counts on it). Nothing is noted outside a transaction; the
//! rows of a transaction are forgotten when it ends.
void NoteInsertedRow(TQueryManager& queryManager, const std::string& table, int64_t id);

//! Whether the open transaction inserted the row (NoteInsertedRow) and has written nothing since
//! but other noted inserts: the row still holds exactly what its insert wrote.
bool UntouchedSinceInserted(TQueryManager& queryManager, const std::string& table, int64_t id);

//! Whether the query manager's open transaction inserted the row itself (NoteInsertedRow): no
//! other unit of work has seen any version of it.
bool InsertedRow(TQueryManager& queryManager, const std::string& table, int64_t id);

//! Whether the query manager's open transaction holds the row (locked by LockRow or noted by
//! NoteInsertedRow); table names compare case-blind.
bool HoldsRow(TQueryManager& queryManager, const std::string& table, int64_t id);

//! Notes what a check read of a row the open transaction held already when the check ran (`fact`
//! names the question and its answer, e.g. "RVersion=7"): nobody else can change that row before
//! the transaction ends, so the answer stands for the transaction's later checks. It stands only
//! while the transaction writes nothing but the inserts the save queries note (NoteInsertedRow):
//! any other statement that may write, its own update of the row among them, forgets every such
//! answer. Nothing is noted for a row the transaction does not hold.
void NoteRowFact(TQueryManager& queryManager, const std::string& table, int64_t id,
                 const std::string& fact);

//! Whether NoteRowFact noted `fact` of the row in the open transaction and it still stands.
bool KnownRowFact(TQueryManager& queryManager, const std::string& table, int64_t id,
                  const std::string& fact);

}  // namespace Usaveguards
