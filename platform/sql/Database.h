// The system's database file: the schema script and the creation of a new database with it.
#pragma once

#include <string>
#include <vector>

#include "platform/sql/FbClient.h"

namespace Udatabase {

//! The schema script (db/schema.sql), built into the library.
const std::string& SchemaScript();
//! Splits a script of the interactive tool's form into statements: ";" ends a statement unless
//! SET TERM chose another terminator; comments outside statements are dropped; literals and
//! comments inside statements are kept.
std::vector<std::string> SplitScript(const std::string& script);
//! Runs every statement of a script, committing each (a table must exist before rows go in);
//! COMMIT statements are skipped. A failure names the statement's first line.
void RunScript(TFbAttachment& attachment, const std::string& script);
//! Creates a database with the schema: dialect 3, charset WIN1251; a file path embedded, a
//! "host:path" name through that server. Refuses a local path that exists; a failure removes the
//! half-made database.
void CreateDatabase(const std::string& path, const TConnectionOptions& options = {});

}  // namespace Udatabase
