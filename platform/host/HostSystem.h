// Process identity of the host: its ini file, the logon name and the workplace mode.
#pragma once

#include <memory>
#include <string>

#include "platform/host/IniFile.h"

namespace Uhostsystem {
//! The ini file name of the host: the environment variable QUILLON_INI when set, else the
//! program's path with the extension ".ini".
std::string ExeIniFileName();
//! The host's ini file (an object without a file when there is none); nil when it cannot be
//! read. The caller owns it.
std::unique_ptr<TIniFile> OpenExeIniFile();
//! The logon name of the user: the effective user's login from the password database, else the
//! environment variable USER, else "".
std::string GetLogonUserName();
//! Whether this process is the workplace (set by the host at start-up).
bool IsWorkplaceMode();
//! Sets the workplace mode (from the command line switch or the ini key "Workplace").
void SetWorkplaceMode(bool on);
}  // namespace Uhostsystem

namespace Uhostsystem {
//! The settings file of the host: the environment variable QUILLON_SETTINGS when set, else
//! "quillon/settings.xml" in the user's configuration folder (XDG_CONFIG_HOME or ~/.config).
std::string DefaultSettingsFileName();
}  // namespace Uhostsystem

namespace Uhostsystem {
//! Sets the workplace mode at start-up: on when the arguments hold "--workplace" or the ini
//! file's section "Layers" has the key "Workplace" on (ini boolean); answers the mode.
bool InitWorkplaceMode(int argc, const char* const* argv, const TIniFile* ini);
}  // namespace Uhostsystem

namespace Uhostsystem {
//! The settings file of an installation: beside a local database file (its name with the
//! extension ".settings.xml"); for a database on a server ("host:path"), the default file.
std::string SettingsFileNameFor(const std::string& database);
}  // namespace Uhostsystem
