// The "dev" command: the developer's views of the running system as text, or their windows drawn
// into a picture: what the object registry can create, the structure of a live interface, the
// properties of an object the registry makes.
#pragma once

#include <string>
#include <vector>

namespace Udevcommand {
//! "dev classes [ЧАСТЬ]", "dev structure ИНТЕРФЕЙС", "dev properties ИМЯ [--depth N]", each with
//! [--database PATH] [--settings FILE] [--screenshot FILE.png]. Answers the exit code.
int RunDevCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Udevcommand
