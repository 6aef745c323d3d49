// `quillon amendments split MAIN`: the splitting table of a budget layer through its registered
// controllers: every group (header, members, remainder) printed, the typed values and the
// distributed totals applied as a user applies them, optionally saved and drawn.
#pragma once

#include "host/CommandOptions.h"

namespace Usplitcommand {
//! The command's own options (joined to those of "amendments").
const std::vector<Ucommandoptions::TOption>& Options();
//! Runs "split" of the parsed "amendments" line; answers the exit code.
int RunSplit(int& argc, char** argv, const Ucommandoptions::TCommandLine& line);
//! The usage lines of "split".
const char* Usage();
}  // namespace Usplitcommand
