// The "grid" command: a layer's rows in the data grid, in a window or written to a picture.
#pragma once

#include <string>
#include <vector>

namespace Ugridcommand {
//! "grid [--database PATH] ALIAS [FIELD=VALUE...] [--group FIELD[,FIELD]] [--screenshot
//! FILE.png [--all]]": shows the layer's rows in a grid window until it is closed, or, with
//! --screenshot, draws the window offscreen into a PNG file and prints the record count and the
//! first rows (every row with --all); --group groups the rows through a grouping
//! manager and prints the top-level headers (note and count); answers the exit code. `argc`/`argv`
//! are the program's, for Qt.
int RunGridCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Ugridcommand
