// The "designer" command: the field grid of the layer designer over one layer's description, as
// text; rows added and properties set in memory as the grid takes them, never saved.
#pragma once

#include <string>
#include <vector>

namespace Udesignercommand {
//! "designer [--database PATH] ALIAS [--add NAME]... [--set FIELD.PROPERTY=VALUE]...": prints
//! the layer's row ("Слой ALIAS, таблица T") and one line per field; answers the exit code.
int RunDesignerCommand(const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Udesignercommand
