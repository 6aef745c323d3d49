// The stored document workflow of a scheme as a user sees it: its states, jumps and actions; and
// an action run on one record from the command line.
#pragma once

#include <string>
#include <vector>

namespace Uworkflowcommand {
//! "workflow [--database PATH] NAME": builds the scheme's workflow through "System.Workflows"
//! and prints its states (code, name), its jumps ("start -> final") and its actions in button
//! order with their jumps. Answers 0, or 1 with one line on stderr.
int RunWorkflowCommand(const std::vector<std::string>& args);
//! "action [--database PATH] ALIAS ID=N ACTION [--scheme NAME]": runs the action of the layer's
//! scheme (its binding, else NAME) on the record, with the history recorded and the rights on
//! jumps asked, and saves; prints "ID=N: from -> to (jump)". The documents' errors or a refused
//! save go to stderr with exit 1, nothing written. "--screenshot FILE.png" shows the documents'
//! errors in the errors window, drawn into the PNG (`argc`/`argv` are the program's, for Qt).
int RunActionCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the commands.
const char* Usage();
}  // namespace Uworkflowcommand
