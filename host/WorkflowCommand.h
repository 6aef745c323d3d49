// The stored document workflow of a scheme as a user sees it: its states, jumps and actions.
#pragma once

#include <string>
#include <vector>

namespace Uworkflowcommand {
//! "workflow [--database PATH] NAME": builds the scheme's workflow through "System.Workflows"
//! and prints its states (code, name), its jumps ("start -> final") and its actions in button
//! order with their jumps. Answers 0, or 1 with one line on stderr.
int RunWorkflowCommand(const std::vector<std::string>& args);
//! The usage line of the command.
const char* Usage();
}  // namespace Uworkflowcommand
