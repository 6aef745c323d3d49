// A handbook as a change request would leave it, from the command line.
#pragma once

#include <string>
#include <vector>

namespace Urequestcommand {
//! "request [--database PATH] show N [--screenshot FILE.png]": opens the handbook of request N as
//! the detail "Редактор" of its header, merges the request's pending changes into it and prints
//! its rows with their status and control message (with --screenshot: draws the editor's grid,
//! coloured by the changes, into the PNG). "request [--database PATH] edit N KEY FIELD=VALUE..."
//! (or
//! "--new FIELD=VALUE...", "KEY --delete") edits one record of that book, saves it as the
//! request's change and prints the change stored for the record. "request accept N [M...]
//! [--choose N]" builds the administrator's view of the requests of one book, chooses every
//! change of request N (without --choose: each record's head, so every change), accepts the
//! chosen changes into the book in one save and prints what was applied. Answers 0, or 1 with
//! one line on stderr.
//! "request compare N [M...] [--choose N] [--expand] [--screenshot FILE.png]" shows that view
//! in the grid window (or draws it into a PNG), every record's group open with --expand.
//! `argc`/`argv` are the program's, for Qt.
int RunRequestCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Urequestcommand
