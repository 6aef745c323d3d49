/*
 * Plays the server side of TQueryManager in memory: the base class keeps its rules for units of
 * work, while the overrides here replace connection, physical transactions and execution with
 * flags, counters and lists. RunStatement takes a statement through recording, an optional forced
 * failure, and then a fixed order of text patterns that picks the answer. Answers and failures
 * must be set up before the statement meant to receive them.
 */
#include "platform/sql/OracleLikeQueryManager.h"

#include <regex>

namespace {

TFbColumn Column(const std::string& name, const Variant& sample) {
  TFbColumn c;
  c.Name = name;
  switch (sample.VarType()) {
    case varInteger:
      c.DataType = 3;
      c.Size = 4;
      break;
    case varInt64:
      c.DataType = 25;
      c.Size = 8;
      break;
    case varDouble:
      c.DataType = 6;
      c.Size = 8;
      break;
    case varBoolean:
      c.DataType = 5;
      c.Size = 1;
      break;
    case varCurrency:
      c.DataType = 7;
      c.Size = 8;
      break;
    case varDate:
      c.DataType = 11;
      c.Size = 8;
      break;
    default:
      c.DataType = 1;
      c.Size = 255;
      break;
  }
  return c;
}

// Column types come from the first row alone; a column without a value there is described from an
// empty Variant and falls to the default case of Column.
void Answer(TRowSink* sink, const TScriptedAnswer& answer) {
  if (!sink) return;
  std::vector<TFbColumn> columns;
  for (size_t i = 0; i < answer.Columns.size(); ++i)
    columns.push_back(Column(answer.Columns[i], answer.Rows.empty() || i >= answer.Rows[0].size()
                                                    ? Variant()
                                                    : answer.Rows[0][i]));
  sink->BeginColumns(columns);
  for (const auto& row : answer.Rows) sink->AppendRow(row);
}

}  // namespace

void TOracleLikeQueryManager::Connect(const std::string& database, const TConnectionOptions&) {
  databaseName_ = database;
}

void TOracleLikeQueryManager::Disconnect() {
  active_ = false;
  depth_ = 0;
  updateError_ = false;
}

void TOracleLikeQueryManager::ClearRecord() {
  // Queued answers, sequence values and a pending failure stay, so recording can restart in the
  // middle of a scenario.
  statements_.clear();
  events_.clear();
}

void TOracleLikeQueryManager::AddAnswer(TScriptedAnswer answer) {
  answers_.push_back(std::move(answer));
}

int64_t TOracleLikeQueryManager::SequenceValue(const std::string& name) const {
  const auto it = sequences_.find(Usqlscript::AsciiUpper(name));
  return it == sequences_.end() ? 0 : it->second;
}

void TOracleLikeQueryManager::PhysicalStart() {
  NoteTransaction();
  active_ = true;
  events_.push_back("start");
}

void TOracleLikeQueryManager::PhysicalCommit() {
  NoteTransaction();
  active_ = false;
  events_.push_back("commit");
}

void TOracleLikeQueryManager::PhysicalRollback() noexcept {
  // The base class may roll back when nothing is open; such a call must add no event.
  if (!active_) return;
  NoteTransaction();
  active_ = false;
  events_.push_back("rollback");
}

void TOracleLikeQueryManager::RunStatement(const TBoundStatement& statement, TRowSink* sink) {
  // True when no transaction was active and no unit is open: a lone insert then records "start"
  // and "commit" around itself.
  const bool own = BeginStatement();
  LogStatement(statement.Text);
  // Recorded before anything can throw, so failed statements are listed too.
  statements_.push_back({statement.Text, statement.Values});
  try {
    if (!failNext_.empty()) {
      // Cleared before the throw, which limits the failure to one statement.
      const std::string message = std::exchange(failNext_, {});
      throw EDatabaseError(message, std::exchange(failNextCode_, 0), "HY000");
    }
    static const std::regex probe(R"(case\s+when\s+''\s+is\s+null\s+then\s+1\s+else\s+0\s+end)",
                                  std::regex::icase);
    static const std::regex nextVal(
        R"(^\s*select\s+([A-Za-z_][A-Za-z0-9_$]*)\.NextVal\s+Gen\s+from\s+Single\s*$)",
        std::regex::icase);
    // Has to be tested before the select pattern: "select Gen_Id(G, 1) Gen from Single" matches
    // both, and as a select it would use up a queued answer.
    static const std::regex genId(R"(\bGen_Id\s*\()", std::regex::icase);
    static const std::regex select(R"(^\s*(/\*.*?\*/\s*)*select\b)", std::regex::icase);
    std::smatch m;
    if (std::regex_search(statement.Text, probe)) {
      // An Oracle-like server treats the empty string as NULL.
      Answer(sink, {{"DBType"}, {{Variant(1)}}});
    } else if (std::regex_match(statement.Text, m, nextVal)) {
      // A missing counter is created at 0, so the first value is 1; "gen_a" and "GEN_A" share one
      // counter.
      const int64_t value = ++sequences_[Usqlscript::AsciiUpper(m[1].str())];
      Answer(sink, {{"Gen"}, {{Variant(static_cast<long long>(value))}}});
    } else if (std::regex_search(statement.Text, genId)) {
      throw EDatabaseError("ORA-00904: \"GEN_ID\": invalid identifier", 904, "42000");
    } else if (std::regex_search(statement.Text, select)) {
      rowsAffected_ = 0;
      if (!answers_.empty()) {
        Answer(sink, answers_.front());
        answers_.erase(answers_.begin());
      } else if (sink) {
        // No columns and no rows: SelectSingleValue raises on such a result.
        sink->BeginColumns({});
      }
    } else {
      NoteWrite(statement.Text);
      rowsAffected_ = nextRowsAffected_;
    }
  } catch (...) {
    // Rolls back a transaction of the statement's own; inside a unit it flags the error, so the
    // outermost end rolls back.
    EndStatement(own, true);
    throw;
  }
  EndStatement(own, false);
}
