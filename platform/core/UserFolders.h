// The program's folders in the user's home, after the XDG base directories: settings and the
// registered servers in the configuration folder, the default database in the data folder.
#pragma once

#include <filesystem>

namespace Uuserfolders {

//! "quillon" in $XDG_CONFIG_HOME, else in ~/.config, else in the working folder.
std::filesystem::path ConfigFolder();
//! "quillon" in $XDG_DATA_HOME, else in ~/.local/share, else in the working folder.
std::filesystem::path DataFolder();

}  // namespace Uuserfolders
