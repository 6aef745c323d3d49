// The system's database file: the schema script and the creation of a new database with it.
#pragma once

#include <string>
#include <vector>

#include "platform/sql/FbClient.h"

class TQueryManager;

namespace Udatabase {

//! The role of administrators on a server database: may change everything, the users, groups
//! and rights included.
inline constexpr const char* kAdministratorRole = "QUILLON_ADMIN";
//! The role of users: reads and writes data and metadata, only reads the users, groups and
//! rights. A server's login other than SYSDBA attaches in the role it holds (administrators'
//! first).
inline constexpr const char* kUserRole = "QUILLON_USER";

//! The schema script (db/schema.sql), built into the library.
const std::string& SchemaScript();
//! The demo's metadata script (db/demo.sql), built into the library.
const std::string& DemoScript();
//! Writes the demo's metadata into the database at `path`, in one attachment of its own.
void WriteDemoMetadata(const std::string& path);
//! Splits a script of the interactive tool's form into statements: ";" ends a statement unless
//! SET TERM chose another terminator; comments outside statements are dropped; literals and
//! comments inside statements are kept.
std::vector<std::string> SplitScript(const std::string& script);
//! Runs every statement of a script, committing each (a table must exist before rows go in);
//! COMMIT statements are skipped. A failure names the statement's first line.
void RunScript(TFbAttachment& attachment, const std::string& script);
//! Runs statements as RunScript does.
void RunStatements(TFbAttachment& attachment, const std::vector<std::string>& statements);
//! Creates a database with the schema: dialect 3, charset WIN1251; a file path embedded, a
//! "host:path" name through that server, which also gets the system's roles (GrantRoles).
//! Refuses a local path that exists; a failure removes the half-made database.
void CreateDatabase(const std::string& path, const TConnectionOptions& options = {});
//! The statements of the schema that make the signature table: its generator, the table, its
//! indexes and its trigger (the one definition, taken from the schema script).
std::vector<std::string> SignatureSchemaStatements();
//! Creates a signature database: as CreateDatabase, with SignatureSchemaStatements only.
void CreateSignatureDatabase(const std::string& path, const TConnectionOptions& options = {});
//! Creates the roles of a server database and grants them: administrators
//! (kAdministratorRole) everything; users (kUserRole) every table, the
//! users, groups and rights tables read-only, and every generator, exception, function and
//! procedure. The rows of the users, groups and rights layers are kept to administrators by the
//! schema's triggers. A login gets a role with GRANT role TO login.
void GrantRoles(TFbAttachment& attachment);
//! The tables users only read.
const std::vector<std::string>& ReadOnlyTables();
//! Whether the connection may change the users, groups and rights (the database's own
//! QUILLON_IS_ADMIN, which its triggers ask too): always on an embedded database.
bool IsAdministrator(TQueryManager& queryManager);

}  // namespace Udatabase
