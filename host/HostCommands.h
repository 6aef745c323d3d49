// Commands of the quillon program that use the host stand-in: the settings registry and the
// script executor.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComServer.h"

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
//! The library of the workplace's forms beside the program (liblayers.so; it may be missing).
std::string FormsLibraryOfProgram();
//! Registers the library of forms `library` in the store of servers through its own export
//! DllRegisterServer (the library is loaded and stays loaded) and answers the store's entries
//! naming it. Raises with the reason when the library cannot be loaded or its export fails.
std::vector<TServerRegistration> RegisterFormsLibrary(const std::string& library);

}  // namespace Uhostcommands
