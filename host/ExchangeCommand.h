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
//! The usage lines of the command.
const char* Usage();
}  // namespace Uexchangecommand
