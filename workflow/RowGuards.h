// The database's own guard of layer rows on a server: what the program refuses a user's save by
// his rights on layers, his facial accounts and the workflow's jumps is compiled into the
// database, so that a client other than the program (the server's own tool under the user's
// login) cannot write it either.
//
// Per guarded layer one procedure (QUILLON_GUARD_L<layer ID>) decides for the login of the
// connection (CURRENT_USER, which no client sets): the logins with the same rules share one
// branch, and a login without a user record gets the branch that refuses everything the program
// refuses him. Per table two triggers call it: before an update or deletion for the row as stored,
// after an insertion or update for the row as written. Each check looks at the row's own columns
// only (one indexed look-up of the row by its ID): a condition of a right that reaches another
// layer through a dotted field, and the limits a protected header puts on its details, stay
// the program's. Administrators (QUILLON_IS_ADMIN) pass, and so does the program's own save of
// any user: it writes only what the same rules allow.
//
// The guards are generated from the rights, accounts and bindings as stored, after an
// administrator's save (or import) of a layer of users, groups and rights, of the workflow schemes
// or of layer descriptions commits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/CoreBase.h"
#include "platform/events/Controller.h"
#include "workflow/TransitionRights.h"

class TQueryManager;

namespace Urowguards {

//! The prefix of the names of the procedures and triggers the guards are made of.
inline constexpr const char* kObjectPrefix = "QUILLON_GUARD_";
//! The exception a guard raises: layer, row ID, login and what is missing.
inline constexpr const char* kException = "E_ROW_GUARD";

//! What one login may write of a guarded layer.
struct TLoginRules {
  //! Conditions in SQL over the row's columns (table alias "ld") that each row must meet as
  //! stored and as written, each with the SQL text of what its refusal names ("по праву ...").
  std::vector<std::pair<std::string, std::string>> Rows;
  //! A row whose stored facial account is set may not be given none.
  bool KeepAccount = false;
  //! The jumps of the layer's scheme the login may take.
  std::optional<Utransitionrights::TStateRules> States;
};

//! The guard of one layer.
struct TLayerGuard {
  int32_t LayerId = 0;
  std::string Alias;
  std::string Table;          //!< the table of its rows, as it goes into SQL
  bool ByLayerRef = false;    //!< the table holds other layers' rows too: told apart by LayerRef
  std::string AccountColumn;  //!< the column of the facial account ("" none)
  std::string StateColumn;    //!< the column of the document's state ("" none)
  //! Logins (as the server spells them) sharing rules; the entry without logins holds for any
  //! other login, the first entry naming a login counts for him.
  std::vector<std::pair<std::vector<std::string>, TLoginRules>> ByLogins;
};

//! The guards the rights, facial accounts and workflow bindings stored now call for, read
//! through `queryManager` and the running services (refreshed first). Raises what a reading
//! raises.
std::vector<TLayerGuard> BuildGuards(TQueryManager& queryManager);
//! The statement that makes (or remakes) the procedure of one guard.
std::string ProcedureStatement(const TLayerGuard& guard);
//! The two statements that make the triggers of one table (number `relationId` in the
//! database), calling the procedures of `guards` (all of that table).
std::vector<std::string> TriggerStatements(const std::vector<const TLayerGuard*>& guards,
                                           int relationId);
//! Makes the guards of `guards` in the database of `queryManager` and drops the guards no
//! longer called for: every statement in a transaction of its own. Nothing on an embedded
//! database, whose connection is always its administrator.
void Install(TQueryManager& queryManager, const std::vector<TLayerGuard>& guards);
//! Drops every guard of the database.
void DropAll(TQueryManager& queryManager);
//! BuildGuards, then Install.
void Regenerate(TQueryManager& queryManager);
//! Regenerate after layer descriptions were written around the layers manager (a form's own
//! statements): the manager's caches are dropped first, so that the guards are made from the
//! descriptions as stored, not as the manager read them before.
void RegenerateFromStoredDescriptions(TQueryManager& queryManager);
//! Whether the guards follow the rows of the layer `alias`: the layers of users, groups and
//! rights, of workflow schemes, and the layer descriptions.
bool FollowsLayer(const std::string& alias);
//! After a save that wrote such a layer committed: Regenerate when the connection is an
//! administrator's on a server, nothing otherwise. A failure is reported as a warning: the save
//! stands.
void RegenerateAfterSave(TQueryManager& queryManager);

}  // namespace Urowguards

//! Run before a save of a layer of users, groups and rights or of workflow schemes writes
//! ("ДоСохраненияИзменений"): when an administrator saves on a server, the guards are generated
//! anew once the save commits. A failure then is reported as a warning: the save stands.
class TRegenerateRowGuards : public TBaseObject,
                             public virtual IController,
                             public virtual IGuardController {
 public:
  QUILLON_CLASS(TRegenerateRowGuards, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
