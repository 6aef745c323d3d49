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
//! "import FILE --into ALIAS [FIELD=VALUE...] [--check FIELD] [--replace] [--log FILE]
//! [--version VERSION] [--yes | --no] [--screenshot FILE.png]": FILE's text pasted into the layer
//! (opened and restricted as "open" does) by "…ИмпортСИнтерфейса", then the layer saved as the
//! user saves it after a paste. Prints "ALIAS: вставлено записей: N" and the paste's log text
//! when there is one. The question about a value already loaded is asked on the console (no
//! terminal: the command fails with the console's message and saves nothing), answered Yes or No
//! by --yes/--no, or with --screenshot drawn into the PNG and answered as cancelled.
int RunImportCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the commands.
const char* Usage();
}  // namespace Uexchangecommand
