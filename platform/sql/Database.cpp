/*
 * Builds databases from embedded scripts: a script is split into statements, each is run and
 * committed on its own, and a database on a server also gets two roles and their grants. Creation
 * goes through one routine, for the full schema or for the signature part of it, and on failure
 * that routine drops or removes what it made. The order of steps matters, since the grants are
 * listed from the catalogue that the schema statements have just filled. Whether the current
 * connection is an administrator is asked of the database itself where it can answer.
 */
#include "platform/sql/Database.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/dataset/StaticSet.h"
#include "platform/sql/DemoScriptText.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SchemaScriptText.h"
#include "platform/sql/SqlScript.h"

namespace Udatabase {

const std::string& SchemaScript() {
  static const std::string text(kSchemaScriptText);
  return text;
}

const std::string& DemoScript() {
  static const std::string text(kDemoScriptText);
  return text;
}

namespace {

// The word must be given in upper case; the text may use either. White space or the end of the
// text has to follow, so "SETTING" does not count as SET.
bool StartsWithWord(const std::string& text, size_t pos, const std::string& word) {
  if (text.size() < pos + word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
  const size_t after = pos + word.size();
  return after == text.size() || std::isspace(static_cast<unsigned char>(text[after]));
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

// Walks the script once, gathering text in current until the terminator in force. Comments and
// quoted text are taken whole before the terminator is looked for, so a ";" inside them does not
// split. After "SET TERM ^ ;" a body "BEGIN a; END^" stays one statement, and "SET TERM ; ^"
// brings the semicolon back.
std::vector<std::string> SplitScript(const std::string& script) {
  std::vector<std::string> statements;
  std::string terminator = ";";
  std::string current;
  size_t i = 0;
  auto atStatementStart = [&] {
    return std::all_of(current.begin(), current.end(),
                       [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
  };
  while (i < script.size()) {
    const char c = script[i];
    if (script.compare(i, 2, "--") == 0) {
      const size_t end = script.find('\n', i);
      const size_t stop = end == std::string::npos ? script.size() : end + 1;
      // A comment ahead of a statement is dropped; one inside it is kept with its line end,
      // without which the next line would join the comment.
      if (!atStatementStart()) current.append(script, i, stop - i);
      i = stop;
      continue;
    }
    if (script.compare(i, 2, "/*") == 0) {
      const size_t end = script.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? script.size() : end + 2;
      if (!atStatementStart()) current.append(script, i, stop - i);
      i = stop;
      continue;
    }
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < script.size()) {
        if (script[j] == c) {
          // A doubled quote is a quote inside the text, so 'it''s; x' is one piece.
          if (j + 1 < script.size() && script[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const size_t stop = std::min(j + 1, script.size());
      current.append(script, i, stop - i);
      i = stop;
      continue;
    }
    // Only an "S" can begin "SET TERM": the start test scans what the statement holds so far.
    if ((c == 'S' || c == 's') && atStatementStart() && StartsWithWord(script, i, "SET")) {
      size_t j = i + 3;
      while (j < script.size() && std::isspace(static_cast<unsigned char>(script[j]))) ++j;
      if (StartsWithWord(script, j, "TERM")) {
        // "SET TERM <new> <old>": the new terminator is the next word.
        j += 4;
        while (j < script.size() && std::isspace(static_cast<unsigned char>(script[j]))) ++j;
        size_t k = j;
        while (k < script.size() && !std::isspace(static_cast<unsigned char>(script[k]))) ++k;
        // The word runs to the next white space, so a space must part the two terminators: "^;"
        // would be read as one new terminator.
        const std::string next = script.substr(j, k - j);
        // The command itself ends with the old terminator.
        const size_t end = script.find(terminator, k);
        if (next.empty() || end == std::string::npos)
          throw EDatabaseError("Ошибка в скрипте: неполная команда SET TERM");
        i = end + terminator.size();
        terminator = next;
        current.clear();
        continue;
      }
    }
    if (script.compare(i, terminator.size(), terminator) == 0) {
      const std::string statement = Trim(current);
      if (!statement.empty()) statements.push_back(statement);
      current.clear();
      i += terminator.size();
      continue;
    }
    current += c;
    ++i;
  }
  // The last statement needs no terminator.
  const std::string rest = Trim(current);
  if (!rest.empty()) statements.push_back(rest);
  return statements;
}

void RunScript(TFbAttachment& attachment, const std::string& script) {
  RunStatements(attachment, SplitScript(script));
}

// A failure ends the run, but the statements before it stay committed; undoing them is up to the
// caller.
void RunStatements(TFbAttachment& attachment, const std::vector<std::string>& statements) {
  for (const std::string& statement : statements) {
    // Every statement is committed on its own; the interactive tool's COMMIT has nothing to do.
    const std::string word = Usqlscript::AsciiUpper(statement);
    if (word == "COMMIT" || word == "COMMIT WORK") continue;
    TFbTransaction tra = attachment.StartTransaction();
    try {
      attachment.ExecuteImmediate(tra, statement);
      tra.Commit();
    } catch (const EDatabaseError& e) {
      // Only the first line is quoted in the message; without a line break find gives npos and the
      // whole statement is taken.
      const std::string head = statement.substr(0, statement.find('\n'));
      throw EDatabaseError(std::string(e.what()) + " [" + head + "]", e.ErrorCode(), e.SqlState(),
                           e.SqlCode());
    }
  }
}

void WriteDemoMetadata(const std::string& path) {
  TFbAttachment attachment = TFbAttachment::Attach(path);
  RunScript(attachment, DemoScript());
  attachment.Detach();
}

const std::vector<std::string>& ReadOnlyTables() {
  static const std::vector<std::string> tables = {"DBUSERS",  "DBGROUPS",    "USERSINGROUPS",
                                                  "DBRIGHTS", "USERSRIGHTS", "GROUPSRIGHTS"};
  return tables;
}

namespace {

//! A name of the database's own catalogue as a quoted identifier.
std::string Quoted(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Quoting keeps the name's exact case and characters; a quote inside is doubled, so A"B becomes
  // "A""B".
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

//! The names of one catalogue select.
std::vector<std::string> CatalogueNames(TFbAttachment& attachment, const std::string& sql) {
  // The names are collected and the transaction is finished before returning, so this cursor is no
  // longer open on the catalogue when the caller starts to change it.
  TFbTransaction transaction = attachment.StartTransaction();
  TFbStatement statement = attachment.Prepare(transaction, sql);
  TFbResultSet rows = statement.OpenCursor(transaction);
  std::vector<std::string> names;
  while (rows.FetchNext()) {
    std::string name = rows.Value(0).AsString();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  rows.Close();
  transaction.Commit();
  return names;
}

}  // namespace

// Lists all statements first, then runs them, the roles ahead of the grants that name them. For 3
// tables and 1 sequence alone that is 2 + 6 + 2 = 10 statements. CREATE ROLE fails for a role that
// exists, so this is for a database that has neither role yet.
void GrantRoles(TFbAttachment& attachment) {
  const std::string admin = kAdministratorRole;
  const std::string user = kUserRole;
  std::vector<std::string> statements = {"CREATE ROLE " + admin, "CREATE ROLE " + user};
  auto both = [&](const std::string& grant) {
    for (const std::string& role : {admin, user}) statements.push_back(grant + " TO ROLE " + role);
  };
  // A null system flag counts as 0, so such an object is treated as the user's own. RDB$RELATIONS
  // holds views as well as tables, so they are granted here too.
  for (const std::string& table : CatalogueNames(
           attachment,
           "select RDB$RELATION_NAME from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
           "order by 1")) {
    statements.push_back("GRANT ALL ON " + Quoted(table) + " TO ROLE " + admin);
    const bool readOnly = std::find(ReadOnlyTables().begin(), ReadOnlyTables().end(), table) !=
                          ReadOnlyTables().end();
    statements.push_back((readOnly ? "GRANT SELECT ON "
                                   : "GRANT SELECT, INSERT, UPDATE, DELETE, "
                                     "REFERENCES ON ") +
                         Quoted(table) + " TO ROLE " + user);
  }
  for (const std::string& generator : CatalogueNames(
           attachment,
           "select RDB$GENERATOR_NAME from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0"))
    both("GRANT USAGE ON SEQUENCE " + Quoted(generator));
  for (const std::string& exception : CatalogueNames(
           attachment,
           "select RDB$EXCEPTION_NAME from RDB$EXCEPTIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0"))
    both("GRANT USAGE ON EXCEPTION " + Quoted(exception));
  for (const std::string& function : CatalogueNames(
           attachment,
           "select RDB$FUNCTION_NAME from RDB$FUNCTIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0"))
    both("GRANT EXECUTE ON FUNCTION " + Quoted(function));
  for (const std::string& procedure : CatalogueNames(
           attachment,
           "select RDB$PROCEDURE_NAME from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG, 0) = 0"))
    both("GRANT EXECUTE ON PROCEDURE " + Quoted(procedure));
  for (const std::string& statement : statements) {
    TFbTransaction transaction = attachment.StartTransaction();
    attachment.ExecuteImmediate(transaction, statement);
    transaction.Commit();
  }
}

bool IsAdministrator(TQueryManager& queryManager) {
  // The database answers (an embedded connection is its administrator there too); a database
  // made before the function existed has no roles: only an embedded one counts.
  Ref<TStaticSet> row;
  try {
    row = queryManager.OpenQuery("select iif(QUILLON_IS_ADMIN(), 1, 0) from RDB$DATABASE");
  } catch (const EDatabaseError&) {
    return !Ufbclient::IsRemoteName(queryManager.DatabaseName());
  }
  return row->RecordCount() == 1 && row->Fields(0)->AsInteger() == 1;
}

namespace {

//! Creates a database and runs `statements` in it (see CreateDatabase).
void CreateWithStatements(const std::string& path, const TConnectionOptions& options,
                          const std::vector<std::string>& statements) {
  const bool remote = Ufbclient::IsRemoteName(path);
  std::error_code ec;
  // A server refuses a name that exists itself; a local file is checked before anything is made.
  if (!remote && std::filesystem::exists(path, ec))
    throw EDatabaseError("Файл \"" + path + "\" уже существует; база данных не создана");
  // Pages go to disk lazily while the schema is built; the final setting is applied after.
  TConnectionOptions building = options;
  building.ForcedWrites = 0;
  TFbAttachment db = TFbAttachment::Create(path, building);
  try {
    RunStatements(db, statements);
    if (remote) GrantRoles(db);
    db.Detach();
    // Any non-zero setting ends as 1; with 0 the database was already built as asked and is not
    // opened again.
    if (options.ForcedWrites != 0) {
      TConnectionOptions finish = options;
      finish.ForcedWrites = 1;
      TFbAttachment::Attach(path, finish).Detach();
    }
  } catch (...) {
    // The half-made database goes: dropped through the connection that made it, or removed.
    try {
      // Three cases: still attached, it is dropped through db; detached on a server, it is
      // attached again to be dropped; detached and local, the file is removed below.
      if (db.Attached())
        db.Drop();
      else if (remote)
        TFbAttachment::Attach(path, options).Drop();
    } catch (const EDatabaseError&) {
      // The failure that ended the creation is the one to report.
    }
    // Create had succeeded before the try began, so a failed Create never leads here. The error
    // code form does not throw, which would replace the failure being reported.
    if (!remote) std::filesystem::remove(path, ec);
    throw;
  }
}

}  // namespace

void CreateDatabase(const std::string& path, const TConnectionOptions& options) {
  CreateWithStatements(path, options, SplitScript(SchemaScript()));
}

// Picks by text: a statement is taken if SIGNDOCRECORDS occurs anywhere in it, and script order is
// kept. Something the table needs that does not name it, such as a sequence, would be left out.
std::vector<std::string> SignatureSchemaStatements() {
  std::vector<std::string> statements;
  for (const std::string& statement : SplitScript(SchemaScript())) {
    if (Usqlscript::AsciiUpper(statement).find("SIGNDOCRECORDS") != std::string::npos)
      statements.push_back(statement);
  }
  return statements;
}

// On a server the roles are granted here too, over the smaller catalogue.
void CreateSignatureDatabase(const std::string& path, const TConnectionOptions& options) {
  CreateWithStatements(path, options, SignatureSchemaStatements());
}

}  // namespace Udatabase
