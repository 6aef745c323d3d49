// A handbook as a change request would leave it, from the command line.
#pragma once

#include <string>
#include <vector>

namespace Urequestcommand {
//! "request [--database PATH] show N": opens the handbook of request N as the detail "Редактор"
//! of its header, merges the request's pending changes into it and prints its rows with their
//! status and control message. "request [--database PATH] edit N KEY FIELD=VALUE..." (or
//! "--new FIELD=VALUE...", "KEY --delete") edits one record of that book, saves it as the
//! request's change and prints the change stored for the record. Answers 0, or 1 with one line
//! on stderr.
int RunRequestCommand(const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Urequestcommand
