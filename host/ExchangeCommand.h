// The exchange of layer records from the command line: the records of a layer written as a
// documents file another installation imports.
#pragma once

#include <string>
#include <vector>

namespace Uexchangecommand {
//! "export [--database PATH] ALIAS [FIELD=VALUE...] --to FILE [--one-document] [--deep]
//! [--stop-on-error] [--no-copy] [--no-read-only]": the records of the layer (restricted as
//! "open" restricts them) exported through a new synchronization manager into FILE: a documents
//! file of one document per record, or with --one-document one document for all. The file is
//! written under a temporary name beside it and renamed at the end; on errors no file is left.
//! Answers 0, or 1 with the errors on stderr.
int RunExportCommand(const std::vector<std::string>& args);
//! "import [--database PATH] FILE [--no-save] [--duplicates]": the exchange documents of FILE (a
//! documents file, or one exchange document) imported by a new synchronization manager, every
//! touched layer saved in one unit of work or nothing (--no-save: nothing, the counts only).
//! Prints per touched layer what was added, changed and deleted, then "Импорт выполнен"; on a
//! failure the error with its file, line and import stack and "Ничего не сохранено", exit 1.
int RunImportCommand(const std::vector<std::string>& args);
//! The usage lines of the commands.
const char* Usage();
}  // namespace Uexchangecommand
