/*
 * Turns the rights on layers, the facial-account limits and the state rules of the logins into
 * stored procedures and triggers. BuildGuards gathers the rules, Branch writes one login's rules
 * as procedural SQL, ProcedureStatement and TriggerStatements wrap that text into statements, and
 * Install runs them, drops what is left over and grants the privileges. The text of a branch also
 * serves as the key by which logins are grouped, so equal rules are stored once. The parameter
 * order and the phase numbers are shared between the procedures and the triggers and have to
 * change together. TRegenerateRowGuards starts the chain from a save, but leaves the work to a
 * callback at that save's end.
 */
#include "workflow/RowGuards.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "layer-data/JoinQueryManager.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ConditionParser.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "workflow/FacialAccRights.h"
#include "workflow/LayerRights.h"
#include "workflow/UserAndGroupsManager.h"

namespace Urowguards {

namespace {

//! Layer types from here on are the system's own layers, which rights and accounts leave alone.
constexpr int32_t kFirstSystemLayerType = 99000000;

//! The phases a procedure is called in: the row as stored before an update or a deletion, the
//! row as written by an insertion or an update.
constexpr int kStoredForUpdate = 1;
constexpr int kInserted = 2;
constexpr int kStoredForDelete = 3;
constexpr int kUpdated = 4;

// Aliases, logins and messages become part of DDL text, which takes no parameters, so they go in
// as quoted literals.
std::string Literal(const std::string& text) {
  return Text::QuotedStr(text);
}

// Layer 1234 gives QUILLON_GUARD_L1234. Trigger names share the prefix but go on with S or W, so
// both kinds can sit in the one set of made names in Install without clashing.
std::string ProcedureName(int32_t layerId) {
  return std::string(kObjectPrefix) + "L" + std::to_string(layerId);
}

// Null without a handle or while the handle holds no manager, so callers have to test the result.
TLayersManager* RunningManager() {
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  return handle ? handle->Manager() : nullptr;
}

// Takes a layer's ID or its alias. Only EBaseException is read as a missing layer; another
// exception passes on to the caller of BuildGuards.
Ref<ILayerDescription> DescriptionOf(TLayersManager& manager, const Variant& idOrAlias) {
  try {
    Ref<ILayer> prototype = manager.GetPrototype(idOrAlias);
    return prototype ? prototype->GetDescription() : nullptr;
  } catch (const EBaseException&) {
    return nullptr;  // a rights record of a layer that is gone guards nothing
  }
}

//! The SQL of the conditions `texts` (joined by AND) over the row's own columns; a condition
//! that names a field of another layer (a dotted name) is left to the program. Empty: no
//! condition.
std::string RowCondition(const Ref<ILayerDescription>& description,
                         const std::vector<std::string>& texts) {
  Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
  Ref<IDocCondition> all;
  for (const std::string& text : texts) {
    Ref<IDocCondition> term = Uconditions::ParseCondition(text);
    bool joined = false;
    // One dotted field anywhere in a text drops that whole text, because cutting a part out of it
    // could change its meaning. The remaining texts still apply.
    Uconditions::WalkOperands(term, [&](const Ref<IConditionOperand>& op) {
      if (op->Get_Kind() == okField && op->Get_FieldName().find('.') != std::string::npos)
        joined = true;
    });
    if (joined) continue;
    all = all ? constructor->CreateCondition(14, {Ref<IInterface>(all), Ref<IInterface>(term)})
              : term;
  }
  // Nothing is left when there were no texts or each of them was dropped; the caller then adds no
  // row check.
  if (!all) return {};
  // The text is read after the binding and ends up in the SELECT that Branch builds, where the
  // table is called ld, so its columns have to resolve there.
  Ulayerdata::BindConditionToLayer(description, all);
  return all->Get_Text();
}

std::string Codes(const std::vector<int>& codes) {
  std::string list;
  for (int code : codes) list += (list.empty() ? "" : ", ") + std::to_string(code);
  return list;
}

//! "<variable> IN (codes)", FALSE for no codes.
std::string InCodes(const std::string& variable, const std::vector<int>& codes) {
  // SQL has no empty IN list. Branch puts NOT in front of this text, so FALSE means that no state
  // is permitted.
  if (codes.empty()) return "FALSE";
  return variable + " IN (" + Codes(codes) + ")";
}

//! The name of the state in `variable`, as SQL.
std::string StateNameSql(const Utransitionrights::TStateRules& rules, const std::string& variable) {
  // For NEW_STATE and one state 5 named 'A' this gives DECODE(NEW_STATE, 5, 'A', COALESCE(...)). A
  // code missing from the list is shown as its number, a null as 'без состояния'.
  std::string sql = "DECODE(" + variable;
  for (const auto& [code, name] : rules.States)
    sql += ", " + std::to_string(code) + ", " + Literal(name);
  return sql + ", COALESCE(CAST(" + variable + " AS VARCHAR(20)), 'без состояния'))";
}

// The four values fill @1 to @4 of the message that Install gives the exception. The argument
// `what` is inserted as SQL, so a caller with plain text must quote it first, while one with an
// expression passes it as it is.
std::string Refuse(const TLayerGuard& guard, const std::string& what) {
  return std::string("EXCEPTION ") + kException + " USING (" + Literal(guard.Alias) +
         ", ROW_ID, CURRENT_USER, " + what + ");";
}

//! The statements of one login's branch.
std::string Branch(const TLayerGuard& guard, const TLoginRules& rules) {
  // The text depends on the guard and the rules but holds no login, which lets BuildGuards compare
  // branches as strings. An empty result means that these rules refuse nothing.
  std::string body;
  if (!rules.Rows.empty()) {
    std::string columns, into;
    // The conditions become columns of a single SELECT, so the row is looked up once however many
    // there are. Conditions a and b give IIF((a), 1, 0), IIF((b), 1, 0) read into :C1, :C2; a
    // condition that comes out null counts as 0.
    for (size_t i = 0; i < rules.Rows.size(); ++i) {
      columns += (i ? ", " : "") + std::string("IIF((") + rules.Rows[i].first + "), 1, 0)";
      into += (i ? ", :C" : ":C") + std::to_string(i + 1);
    }
    body += "    SELECT " + columns + " FROM " + guard.Table + " ld WHERE ld.ID = :ROW_ID INTO " +
            into + ";\n";
    // IS DISTINCT FROM also refuses on null, the value a variable keeps when the SELECT finds no
    // row. A plain <> would let that case through.
    for (size_t i = 0; i < rules.Rows.size(); ++i)
      body += "    IF (C" + std::to_string(i + 1) + " IS DISTINCT FROM 1) THEN " +
              Refuse(guard, rules.Rows[i].second) + "\n";
  }
  // This compares two images of the row, which a condition on the row alone cannot do. OLD_ACC 42
  // with NEW_ACC null is refused in the update phase; a row stored without an account passes this
  // check.
  if (rules.KeepAccount)
    body += "    IF (PHASE = " + std::to_string(kUpdated) +
            " AND OLD_ACC IS NOT NULL AND NEW_ACC IS NULL) THEN " +
            Refuse(guard, "'по лицевому счёту ' || OLD_ACC") + "\n";
  // Without a state column the triggers pass NULL for both states, so there would be nothing to
  // compare.
  if (rules.States && !guard.StateColumn.empty()) {
    const Utransitionrights::TStateRules& s = *rules.States;
    const std::string scheme = Literal(s.Scheme);
    // The name is used in the message alone. An Initial of -1 reads 'без состояния', and a code
    // that States does not list is shown as its number.
    const std::string initial =
        s.Initial == -1
            ? std::string("'без состояния'")
            : Literal(std::find_if(s.States.begin(), s.States.end(),
                                   [&](const auto& st) { return st.first == s.Initial; }) !=
                              s.States.end()
                          ? std::find_if(s.States.begin(), s.States.end(),
                                         [&](const auto& st) { return st.first == s.Initial; })
                                ->second
                          : std::to_string(s.Initial));
    // A new document, or one without a stored state, starts in the initial state.
    body += "    IF (PHASE IN (" + std::to_string(kInserted) + ", " + std::to_string(kUpdated) +
            ") AND OLD_STATE IS NULL AND NEW_STATE IS NOT NULL AND NOT " +
            InCodes("NEW_STATE", s.Reachable) + ") THEN " +
            Refuse(guard, "'по праву «Разрешено» на переходы из «' || " + initial +
                              " || '» в «' || " + StateNameSql(s, "NEW_STATE") +
                              " || '» схемы «' || " + scheme + " || '»'") +
            "\n";
    // Jumps 1 to 2 and 2 to 3 become (OLD_STATE = 1 AND NEW_STATE = 2) OR (OLD_STATE = 2 AND
    // NEW_STATE = 3).
    std::string moves;
    for (const auto& [from, to] : s.Jumps)
      moves += (moves.empty() ? "" : " OR ") + std::string("(OLD_STATE = ") + std::to_string(from) +
               " AND NEW_STATE = " + std::to_string(to) + ")";
    // An update that leaves the state as it was passes, whatever the jumps. With no jumps the test
    // ends in NOT (FALSE), so a change of a stored state is refused.
    body +=
        "    IF (PHASE = " + std::to_string(kUpdated) +
        " AND OLD_STATE IS NOT NULL AND OLD_STATE IS DISTINCT FROM NEW_STATE AND NOT (" +
        (moves.empty() ? std::string("FALSE") : moves) + ")) THEN " +
        Refuse(guard, "'по праву «Разрешено» на переход с «' || " + StateNameSql(s, "OLD_STATE") +
                          " || '» на «' || " + StateNameSql(s, "NEW_STATE") +
                          " || '» схемы «' || " + scheme + " || '»'") +
        "\n";
    // A document still in the initial state may be deleted without a jump that says so. Deletable
    // {4} with Initial 1 gives NOT OLD_STATE IN (4, 1); a row stored without a state is not
    // checked.
    std::vector<int> deletable = s.Deletable;
    if (s.Initial != -1) deletable.push_back(s.Initial);
    body +=
        "    IF (PHASE = " + std::to_string(kStoredForDelete) +
        " AND OLD_STATE IS NOT NULL AND NOT " + InCodes("OLD_STATE", deletable) + ") THEN " +
        Refuse(guard, "'по праву «Разрешено» на переход из «' || " + StateNameSql(s, "OLD_STATE") +
                          " || '» схемы «' || " + scheme + " || '» (удаление)'") +
        "\n";
  }
  return body;
}

//! The names of the database's objects of the guards.
std::vector<std::string> GuardObjects(TQueryManager& queryManager, const std::string& catalogue,
                                      const std::string& column) {
  // Catalogue and column are pasted into the statement, so pass fixed names from the code. The
  // system tables pad names with blanks, and without trim they would not match the names Install
  // has made. The prefix must stay reserved for guards, as Install drops objects found here that
  // it has not remade.
  TSqlParams params;
  params.SetParam("pPrefix", Variant(std::string(kObjectPrefix)));
  Ref<TStaticSet> rows = queryManager.OpenQuery("select trim(" + column + ") from " + catalogue +
                                                    " where " + column + " starting with @pPrefix",
                                                params);
  std::vector<std::string> names;
  for (rows->First(); !rows->Eof(); rows->Next()) names.push_back(rows->Fields(0)->AsString());
  return names;
}

//! Runs one statement in a transaction of its own, raw (no macros).
void Run(TQueryManager& queryManager, const std::string& sql) {
  // Committing each statement by itself lets the next one refer to the object just made. It also
  // means that a failure part way leaves the earlier statements in force.
  queryManager.StartTransaction();
  try {
    queryManager.ResetParams();
    queryManager.ProcessQuery(false, sql);
  } catch (...) {
    // The transaction is closed before the error goes on, so that the query manager is not left
    // inside it.
    queryManager.EndTransaction(false);
    throw;
  }
  queryManager.EndTransaction(true);
}

struct TRelation {
  // Stays -1 when the table is not found, which Install tests for.
  int Id = -1;
  std::set<std::string> Columns;  // upper-cased
};

// Names written without quotes are stored in upper case, hence the conversion. The join returns a
// row per column, with the same relation ID repeated in each.
TRelation RelationOf(TQueryManager& queryManager, const std::string& table) {
  TSqlParams params;
  params.SetParam("pTable", Variant(Text::UpperCase(table)));
  TRelation relation;
  Ref<TStaticSet> rows = queryManager.OpenQuery(
      "select r.RDB$RELATION_ID, trim(f.RDB$FIELD_NAME) from RDB$RELATIONS r "
      "join RDB$RELATION_FIELDS f on f.RDB$RELATION_NAME = r.RDB$RELATION_NAME "
      "where r.RDB$RELATION_NAME = @pTable",
      params);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    relation.Id = rows->Fields(0)->AsInteger();
    relation.Columns.insert(Text::UpperCase(rows->Fields(1)->AsString()));
  }
  return relation;
}

}  // namespace

// Works in two passes. The first collects layers from three sources into a map by ID, so a layer
// found more than once gets one guard; the second works out the rules of each login for each layer
// and groups the logins by the resulting branch.
std::vector<TLayerGuard> BuildGuards(TQueryManager& queryManager) {
  std::vector<TLayerGuard> guards;
  TLayersManager* manager = RunningManager();
  if (!manager) return guards;
  // The users, memberships and accounts as stored now.
  auto& factory = *Uglobalvars::ObjectFactory();
  Ref<IUserAndGroupsManager> users =
      factory.GetSingletonAs<IUserAndGroupsManager>(Uusers::kUserAndGroupsManagerName);
  if (!users) return guards;
  if (Ref<IRefreshable> refresh = Supports<IRefreshable>(users)) refresh->Refresh();
  // The provider may be absent; then no login is limited by account.
  Ref<IFacialAccsRightInfoProvider> accounts = Ufacialaccrights::Registered();
  if (Ref<IRefreshable> refresh = Supports<IRefreshable>(accounts)) refresh->Refresh();
  std::vector<std::string> logins;
  Ref<IList> list = users->GetUsers();
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IStringValue> login = Supports<IStringValue>(list->Get(i)))
      logins.push_back(login->GetValue());

  // Both sets are read once here and filtered by layer in the second pass.
  const std::vector<Ulayerrights::TRightsRecord> userRights =
      Ulayerrights::StoredRightsRecords(queryManager, Ulayerrights::kUserRightsAlias);
  const std::vector<Ulayerrights::TRightsRecord> groupRights =
      Ulayerrights::StoredRightsRecords(queryManager, Ulayerrights::kGroupRightsAlias);

  // The layers: those with rights records, those whose facial accounts some user is limited to,
  // those bound to a workflow scheme.
  std::map<int32_t, Ref<ILayerDescription>> layers;
  // A layer type of 99000000 or above is left out, as are the rights layers themselves. A layer
  // already in the map is kept as it is.
  auto add = [&](const Variant& idOrAlias) {
    Ref<ILayerDescription> description = DescriptionOf(*manager, idOrAlias);
    if (description && description->LayerType() < kFirstSystemLayerType &&
        !Ulayerrights::IsRightsLayerAlias(description->Alias()))
      layers.emplace(description->ID(), description);
  };
  for (const auto* records : {&userRights, &groupRights})
    for (const Ulayerrights::TRightsRecord& record : *records)
      if (!Text::Trim(record.Layer).empty()) add(Variant(Text::Trim(record.Layer)));
  std::map<std::string, std::vector<int64_t>> accountsOf;  // logins the accounts limit
  // With another system type accountsOf stays empty, which switches the account checks off for all
  // layers.
  const uint8_t type = Uprojectutils::GetSystemType();
  if (accounts && (type == 1 || type == 2 || type == 4))
    for (const std::string& login : logins) {
      // A login without accounts, or with 0 among them, is not limited: {12, 30} is recorded, {0,
      // 12} is not.
      std::vector<int64_t> own;
      if (accounts->GetUserFacialAccounts(login, own) && !own.empty() &&
          std::find(own.begin(), own.end(), 0) == own.end())
        accountsOf[login] = own;
    }
  // The search for layers with an account field is needed only if some login is limited by
  // accounts.
  if (!accountsOf.empty()) {
    TSqlParams params;
    params.SetParam("pField", Variant(Text::UpperCase(Ufacialaccrights::kAccountField)));
    Ref<TStaticSet> rows = queryManager.OpenQuery(
        "select distinct RecordIndex from LayerFields where upper(FieldName) = @pField", params);
    for (rows->First(); !rows->Eof(); rows->Next()) add(rows->Fields(0)->Value());
  }
  const std::map<std::string, std::string> schemes = Utransitionrights::SchemeBindings();
  for (const auto& [alias, scheme] : schemes) add(Variant(alias));

  for (const auto& layer : layers) {
    const int32_t id = layer.first;
    const Ref<ILayerDescription>& description = layer.second;
    TLayerGuard guard;
    guard.LayerId = id;
    guard.Alias = description->Alias();
    guard.Table = Ulayerdataaccess::LayerTableName(description);
    Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
    guard.ByLayerRef = fields && fields->Find("LayerRef");
    const TRelation relation = RelationOf(queryManager, guard.Table);
    // Gives a column only if the description has the field and the table really has the column. A
    // trigger that named a missing column after OLD. or NEW. would not compile.
    auto column = [&](const char* field) -> std::string {
      if (!fields || !fields->Find(field)) return {};
      const std::string name = Ulayerdata::FieldColumn(description, field);
      return relation.Columns.count(Text::UpperCase(name)) ? name : std::string();
    };
    const bool accountsGuard =
        !accountsOf.empty() && !Text::SameText(guard.Alias, Ufacialaccrights::kRightsAlias);
    if (accountsGuard) guard.AccountColumn = column(Ufacialaccrights::kAccountField);
    // The bindings are searched by case-folded alias, so the keys of the map have to be folded in
    // the same way.
    auto scheme = schemes.find(Text::FoldCase(guard.Alias));
    if (scheme != schemes.end()) guard.StateColumn = column("DocStateRef");
    std::vector<Ulayerrights::TRightsRecord> ownUsers, ownGroups;
    for (const Ulayerrights::TRightsRecord& r : userRights)
      if (Text::SameText(Text::Trim(r.Layer), guard.Alias)) ownUsers.push_back(r);
    for (const Ulayerrights::TRightsRecord& r : groupRights)
      if (Text::SameText(Text::Trim(r.Layer), guard.Alias)) ownGroups.push_back(r);
    // A layer without rights records gets no row checks from rights, not even for a login without
    // a user record.
    const bool rightsGuard = !ownUsers.empty() || !ownGroups.empty();

    // A login without a user record: the program refuses him everything.
    TLoginRules anyone;
    if (rightsGuard) anyone.Rows.emplace_back("1=0", Literal("по праву \"Просмотр\""));
    // A state column is set only when a binding was found, so `scheme` can be dereferenced here
    // and in the login loop. The empty login asks for the rules of someone without a user record.
    if (!guard.StateColumn.empty()) {
      anyone.States = Utransitionrights::StateRulesOf(scheme->second, guard.Alias, std::string());
    }
    const std::string anyoneBranch = Branch(guard, anyone);
    // Keyed by the SQL of the branch. If logins A and C get the same text and B another, the
    // entries are {A, C} and {B}.
    std::map<std::string, std::pair<std::vector<std::string>, TLoginRules>> byBranch;
    std::vector<std::string> order;  // branches in the order first met
    for (const std::string& login : logins) {
      TLoginRules rules;
      if (rightsGuard)
        for (const Ulayerrights::TSaveRight& right :
             Ulayerrights::SaveRights(ownUsers, ownGroups, login, guard.Alias, description)) {
          // Empty when the conditions of this right all reach into other layers; no check is added
          // then.
          const std::string condition = RowCondition(description, right.Texts);
          if (!condition.empty())
            rules.Rows.emplace_back(condition, Literal("по праву \"" + right.Kind + "\""));
        }
      if (!guard.AccountColumn.empty())
        if (auto own = accountsOf.find(login); own != accountsOf.end()) {
          Ref<IDocCondition> condition = Ufacialaccrights::AccountsCondition(own->second);
          if (condition) {
            // Bound before its text is read, as in RowCondition.
            Ulayerdata::BindConditionToLayer(description, condition);
            // The message names the account of the row image being checked. Before a write the
            // triggers pass NULL as NEW_ACC, so phases 1 and 3 have to use OLD_ACC.
            rules.Rows.emplace_back(condition->Get_Text(),
                                    "'по лицевому счёту ' || COALESCE(IIF(PHASE IN (" +
                                        std::to_string(kStoredForUpdate) + ", " +
                                        std::to_string(kStoredForDelete) +
                                        "), OLD_ACC, NEW_ACC), '')");
            rules.KeepAccount = true;
          }
        }
      if (!guard.StateColumn.empty())
        rules.States = Utransitionrights::StateRulesOf(scheme->second, guard.Alias, login);
      const std::string branch = Branch(guard, rules);
      // A login that gets the same text as the fallback needs no entry of its own, since the last
      // block of the procedure covers it.
      if (branch == anyoneBranch) continue;
      auto [it, fresh] = byBranch.try_emplace(branch, std::vector<std::string>{}, rules);
      if (fresh) order.push_back(branch);
      it->second.first.push_back(login);
    }
    for (const std::string& branch : order) guard.ByLogins.push_back(byBranch[branch]);
    // The fallback has to be last: it is written without a condition and would otherwise also run
    // for the logins named after it. `anyone` is moved from here, so the code below may use
    // anyoneBranch but not `anyone`.
    guard.ByLogins.emplace_back(std::vector<std::string>{}, std::move(anyone));
    // A layer none of whose logins is held back by anything needs no guard.
    if (anyoneBranch.empty() &&
        std::all_of(guard.ByLogins.begin(), guard.ByLogins.end(),
                    [&](const auto& entry) { return Branch(guard, entry.second).empty(); }))
      continue;
    guards.push_back(std::move(guard));
  }
  return guards;
}

std::string ProcedureStatement(const TLayerGuard& guard) {
  // The variables are declared once for the whole procedure, so the longest branch sets their
  // number: branches with one and three row checks need C1 to C3.
  size_t checks = 0;
  for (const auto& [logins, rules] : guard.ByLogins) checks = std::max(checks, rules.Rows.size());
  // TriggerStatements passes its arguments by position, so a parameter added or moved here needs
  // the same change there.
  std::string sql = "CREATE OR ALTER PROCEDURE " + ProcedureName(guard.LayerId) +
                    " (ROW_ID BIGINT, PHASE SMALLINT, OLD_ACC BIGINT, NEW_ACC BIGINT, "
                    "OLD_STATE BIGINT, NEW_STATE BIGINT)\nAS\n"
                    "DECLARE LOGIN VARCHAR(63) CHARACTER SET UTF8;\n";
  for (size_t i = 1; i <= checks; ++i) sql += "DECLARE C" + std::to_string(i) + " SMALLINT;\n";
  sql += "BEGIN\n  LOGIN = UPPER(CURRENT_USER);\n";
  for (const auto& [logins, rules] : guard.ByLogins) {
    const std::string branch = Branch(guard, rules);
    // Reached only by logins that no earlier IF has sent out through EXIT.
    if (logins.empty()) {
      sql += "  BEGIN\n" + branch + "  END\n";
      continue;
    }
    std::string names;
    // The server applies UPPER to the stored login as well as to CURRENT_USER, so a difference in
    // letter case does not send a user to the fallback.
    for (const std::string& login : logins)
      names += (names.empty() ? "UPPER(" : ", UPPER(") + Literal(login) + ")";
    sql += "  IF (LOGIN IN (" + names + ")) THEN\n  BEGIN\n" + branch + "    EXIT;\n  END\n";
  }
  return sql + "END";
}

std::vector<std::string> TriggerStatements(const std::vector<const TLayerGuard*>& guards,
                                           int relationId) {
  // Builds the body of one trigger: `written` picks the row image and the pair of phases, and each
  // guard of the table adds one call.
  auto calls = [&](bool written) {
    std::string body;
    for (const TLayerGuard* guard : guards) {
      const std::string row = written ? "NEW." : "OLD.";
      // A column the layer lacks is passed as NULL, which keeps the parameter list the same for
      // all guards.
      auto value = [&](const std::string& column, const char* image) {
        return column.empty() ? std::string("NULL") : std::string(image) + column;
      };
      // The phase is known only when the trigger fires: the trigger before the write passes 3 for
      // a deletion and 1 for an update, the one after it 2 for an insertion and 4 for an update.
      // On an insertion OLD columns read as NULL, so a new row meets the check for a document
      // without a stored state.
      const std::string call =
          "EXECUTE PROCEDURE " + ProcedureName(guard->LayerId) + " (" + row + "ID, " +
          (written ? "IIF(INSERTING, " + std::to_string(kInserted) + ", " +
                         std::to_string(kUpdated) + ")"
                   : "IIF(DELETING, " + std::to_string(kStoredForDelete) + ", " +
                         std::to_string(kStoredForUpdate) + ")") +
          ", " + value(guard->AccountColumn, "OLD.") + ", " +
          (written ? value(guard->AccountColumn, "NEW.") : std::string("NULL")) + ", " +
          value(guard->StateColumn, "OLD.") + ", " +
          (written ? value(guard->StateColumn, "NEW.") : std::string("NULL")) + ");";
      // In a shared table the test uses the same image as the call. An update that moves a row
      // from layer 17 to 18 is checked as stored by the guard of 17 and as written by that of 18.
      body += guard->ByLayerRef ? "  IF (" + row + "LayerRef = " + std::to_string(guard->LayerId) +
                                      ") THEN " + call + "\n"
                                : "  " + call + "\n";
    }
    return body;
  };
  // The list must not be empty, and its guards must share one table, as the groups in Install do.
  const std::string table = guards.front()->Table;
  const std::string head = std::string("CREATE OR ALTER TRIGGER ") + kObjectPrefix;
  const std::string admin = "BEGIN\n  IF (QUILLON_IS_ADMIN()) THEN EXIT;\n";
  // The procedure reads the row by its ID, so the moment of the call decides what it sees: before
  // the write the stored values, after it the new ones. This is why one procedure serves both
  // triggers.
  return {head + "S" + std::to_string(relationId) + " FOR " + table +
              " ACTIVE BEFORE UPDATE OR DELETE POSITION 20 AS\n" + admin + calls(false) + "END",
          head + "W" + std::to_string(relationId) + " FOR " + table +
              " ACTIVE AFTER INSERT OR UPDATE POSITION 20 AS\n" + admin + calls(true) + "END"};
}

void Install(TQueryManager& queryManager, const std::vector<TLayerGuard>& guards) {
  if (!Uusers::IsServerConnection(queryManager)) return;
  // Read before anything is made, so that the names missing from `made` at the end are the
  // leftovers to drop.
  const std::vector<std::string> oldTriggers =
      GuardObjects(queryManager, "RDB$TRIGGERS", "RDB$TRIGGER_NAME");
  const std::vector<std::string> oldProcedures =
      GuardObjects(queryManager, "RDB$PROCEDURES", "RDB$PROCEDURE_NAME");
  // Keyed in upper case, so layers that spell the same table differently still share one pair of
  // triggers.
  std::map<std::string, std::vector<const TLayerGuard*>> byTable;
  for (const TLayerGuard& guard : guards) byTable[Text::UpperCase(guard.Table)].push_back(&guard);

  // The procedures refer to this exception, so it has to exist before the first of them is
  // compiled.
  Run(queryManager, std::string("CREATE OR ALTER EXCEPTION ") + kException +
                        " 'Сохранение слоя \"@1\" запрещено: запись ID=@2 недоступна "
                        "пользователю @3 @4'");
  std::set<std::string> made;
  // Collected and run last, since some of them name triggers that do not exist yet. They go to
  // procedures and triggers rather than to users, so a check does not depend on what the login
  // itself may read.
  std::vector<std::string> grants;
  for (const TLayerGuard& guard : guards) {
    Run(queryManager, ProcedureStatement(guard));
    const std::string name = ProcedureName(guard.LayerId);
    made.insert(name);
    grants.push_back(std::string("GRANT USAGE ON EXCEPTION ") + kException + " TO PROCEDURE " +
                     name);
    grants.push_back("GRANT SELECT ON " + guard.Table + " TO PROCEDURE " + name);
  }
  for (const auto& [table, ofTable] : byTable) {
    // The ID also names the triggers: relation 130 gives QUILLON_GUARD_S130 and
    // QUILLON_GUARD_W130, short however long the table's name is.
    const TRelation relation = RelationOf(queryManager, table);
    if (relation.Id < 0)
      throw EBaseException(
          "Urowguards",
          "Нет таблицы " + table + " для охраны слоя \"" + ofTable.front()->Alias + "\"",
          "Install");
    for (const std::string& statement : TriggerStatements(ofTable, relation.Id)) {
      Run(queryManager, statement);
      // Cuts the name out of the statement, from after "CREATE OR ALTER TRIGGER " up to the next
      // space. The statement must therefore keep that exact beginning.
      const std::string trigger =
          statement.substr(std::string("CREATE OR ALTER TRIGGER ").size(),
                           statement.find(' ', std::string("CREATE OR ALTER TRIGGER ").size()) -
                               std::string("CREATE OR ALTER TRIGGER ").size());
      made.insert(trigger);
      grants.push_back("GRANT EXECUTE ON FUNCTION QUILLON_IS_ADMIN TO TRIGGER " + trigger);
      for (const TLayerGuard* guard : ofTable)
        grants.push_back("GRANT EXECUTE ON PROCEDURE " + ProcedureName(guard->LayerId) +
                         " TO TRIGGER " + trigger);
    }
  }
  // The triggers go first: they call the procedures.
  for (const std::string& trigger : oldTriggers)
    if (!made.count(trigger)) Run(queryManager, "DROP TRIGGER " + trigger);
  for (const std::string& procedure : oldProcedures)
    if (!made.count(procedure)) Run(queryManager, "DROP PROCEDURE " + procedure);
  for (const std::string& grant : grants) Run(queryManager, grant);
}

void DropAll(TQueryManager& queryManager) {
  // With no guards nothing enters `made`, so each trigger and procedure found by prefix counts as
  // a leftover. The exception stays.
  Install(queryManager, {});
}

void Regenerate(TQueryManager& queryManager) {
  // Install tests this too, but testing first spares an embedded database the reading done by
  // BuildGuards.
  if (!Uusers::IsServerConnection(queryManager)) return;
  Install(queryManager, BuildGuards(queryManager));
}

void RegenerateFromStoredDescriptions(TQueryManager& queryManager) {
  if (!Uusers::IsServerConnection(queryManager)) return;
  if (TLayersManager* manager = RunningManager()) manager->RefreshCache();
  Regenerate(queryManager);
}

}  // namespace Urowguards

void TRegenerateRowGuards::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = Supports<ILayer>(params->Get_Value("Слой").AsInterface());
  Ref<TLayer> working(dynamic_cast<TLayer*>(layer.get()));
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  // A save without changed rows cannot alter the rules, so it asks for no regeneration.
  if (!working || !data || data->ChangeCount() == 0) return;
  Ref<TQueryManager> queryManager = Ulayersavepipeline::WriteQueryManager(*working);
  if (!queryManager || !Uusers::IsServerConnection(*queryManager) ||
      !Udatabase::IsAdministrator(*queryManager))
    return;
  // Once per save, however many of these layers it writes.
  static std::mutex lock;
  // Numbers of the saves that already have a callback. The set is shared by the whole process,
  // hence the mutex, and a number stays until its save ends.
  static std::set<uint64_t> waiting;
  const uint64_t save = Ulayer::RunningSaveNumber(queryManager);
  {
    std::lock_guard<std::mutex> guard(lock);
    // The second such layer in a save finds the number present and stops. A save number of 0 is
    // not recorded, so there each call adds its own callback.
    if (save != 0 && !waiting.insert(save).second) return;
  }
  // Runs after Perform has returned, so the number is captured by value; the lock and the set are
  // static and need no capture.
  auto done = [save] {
    std::lock_guard<std::mutex> guard(lock);
    waiting.erase(save);
  };
  // The first callback forgets the save and then regenerates, the second only forgets it. Taking
  // the number out first keeps it from staying behind whatever happens during regeneration. The
  // captured reference keeps the query manager alive until then.
  Ulayer::WhenSaveEnds(
      queryManager,
      [queryManager, done] {
        done();
        Urowguards::RegenerateAfterSave(*queryManager);
      },
      done);
}

namespace Urowguards {

bool FollowsLayer(const std::string& alias) {
  static const std::string schemes = "Платформа.Состояния.";
  // Rights layers and layer descriptions are matched as whole names, schemes by their prefix. An
  // alias shorter than the prefix is compared in full and does not match.
  return Ulayerrights::IsRightsLayerAlias(alias) ||
         Text::SameText(alias.substr(0, schemes.size()), schemes) ||
         Text::SameText(alias, "Платформа.Слои.ОписанияСлоев");
}

void RegenerateAfterSave(TQueryManager& queryManager) {
  if (!Uusers::IsServerConnection(queryManager) || !Udatabase::IsAdministrator(queryManager))
    return;
  // The save is already committed, so an error must not reach its caller as if the save had
  // failed.
  try {
    Regenerate(queryManager);
  } catch (const std::exception& e) {
    Ulayerdataaccess::ShowWarning(std::string("Охрана строк слоев в базе данных не обновлена: ") +
                                  e.what());
  }
}

}  // namespace Urowguards
