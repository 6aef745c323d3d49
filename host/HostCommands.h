// Commands of the quillon program that use the host stand-in: the settings registry and the
// script executor.
#pragma once

#include <string>
#include <vector>

namespace Uhostcommands {
//! "settings get|set|list|put-script ...": answers the exit code.
int RunSettingsCommand(const std::vector<std::string>& args);
//! "script [--debug] FOLDER NAME [NAME=VALUE...]": runs a stored script; answers the exit code.
int RunScriptCommand(const std::vector<std::string>& args);
//! The usage lines of these commands.
const char* Usage();
//! "com register|unregister|list": writes the classes of the program's libquillon.so into
//! the store of in-process servers, removes them, or lists the store.
int RunComCommand(const std::vector<std::string>& args);

}  // namespace Uhostcommands
