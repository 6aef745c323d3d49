// The "designer" command: the field grid of the layer designer over one layer's description, as
// text; rows added and properties set in memory as the grid takes them, never saved.
#pragma once

#include <string>
#include <vector>

namespace Udesignercommand {
//! "designer [--database PATH] ALIAS [--add NAME]... [--set FIELD.PROPERTY=VALUE]...
//! [--screenshot FILE.png]": prints the layer's row ("Слой ALIAS, таблица T") and one line per
//! field; with a screenshot, the window plug-in draws the field grid of those rows into the file
//! (`argc`/`argv` are the program's, for Qt). Answers the exit code.
int RunDesignerCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Udesignercommand
