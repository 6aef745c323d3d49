/*
 * Answers where the host keeps its ini and settings files, which user runs it and whether it is
 * the workplace. Environment variables take precedence for both file names. The workplace mode is
 * the one piece of shared state: start-up code stores it once the ini file is open, and later
 * callers on any thread read it.
 */
#include "platform/host/HostSystem.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/core/UserFolders.h"

namespace {
std::atomic<bool> workplaceMode{false};
}

namespace Uhostsystem {

std::string ExeIniFileName() {
  if (const char* env = std::getenv("QUILLON_INI"); env && *env) return env;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The empty name makes TIniFile an ini object without a file, so the defaults apply.
  if (ec) return "";
  return exe.replace_extension(".ini").string();
}

std::unique_ptr<TIniFile> OpenExeIniFile() {
  try {
    return std::make_unique<TIniFile>(ExeIniFileName());
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string GetLogonUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system sets no limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pwd{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
  if (getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name)
    return found->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return "";
}

bool IsWorkplaceMode() {
  return workplaceMode.load();
}

void SetWorkplaceMode(bool on) {
  workplaceMode.store(on);
}

}  // namespace Uhostsystem

namespace Uhostsystem {

std::string DefaultSettingsFileName() {
  if (const char* env = std::getenv("QUILLON_SETTINGS"); env && *env) return env;
  return (Uuserfolders::ConfigFolder() / "settings.xml").string();
}

}  // namespace Uhostsystem

namespace Uhostsystem {

bool InitWorkplaceMode(int argc, const char* const* argv, const TIniFile* ini) {
  bool on = ini && ini->ReadBool(kIniLayersSection, "Workplace", false);
  // The switch can only turn the mode on; it cannot override an ini file that enables it.
  for (int i = 1; i < argc && !on; ++i) on = std::string(argv[i]) == "--workplace";
  SetWorkplaceMode(on);
  return on;
}

}  // namespace Uhostsystem

namespace Uhostsystem {

std::string SettingsFileNameFor(const std::string& database) {
  // Firebird's remote forms: "host:path", "host/port:path"; local paths start with "/" or ".".
  bool remote = database.find(':') != std::string::npos && database[0] != '/' && database[0] != '.';
  if (database.empty() || remote) return DefaultSettingsFileName();
  // The extension is replaced, not appended: "/data/base.fdb" gives "/data/base.settings.xml".
  return std::filesystem::path(database).replace_extension(".settings.xml").string();
}

}  // namespace Uhostsystem
