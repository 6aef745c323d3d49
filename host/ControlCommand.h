// The batch control of a layer: its own rules and every control layer its description lists,
// run without a dialog, the failed records printed.
#pragma once

#include <string>
#include <vector>

namespace Ucontrolcommand {
//! "control [--database PATH] ALIAS [FIELD=VALUE...]": opens the layer as "open" does, runs its
//! rules and its control layers and prints each failed record ("ID=…", "ошибка" or
//! "предупреждение", the messages). Writes nothing. Answers 0 when no rule failed or only
//! warnings did, 2 when a rule failed with an error, 1 when the command itself fails.
int RunControlCommand(const std::vector<std::string>& args);
//! The usage line of the command.
const char* Usage();
}  // namespace Ucontrolcommand
