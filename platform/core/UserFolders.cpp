#include "platform/core/UserFolders.h"

#include <cstdlib>

namespace Uuserfolders {

namespace {
// "quillon" in the folder $variable names, else in `underHome` of $HOME, else in ".".
std::filesystem::path Folder(const char* variable, const std::filesystem::path& underHome) {
  std::filesystem::path base;
  if (const char* set = std::getenv(variable); set && *set)
    base = set;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / underHome;
  else
    base = ".";
  return base / "quillon";
}
}  // namespace

std::filesystem::path ConfigFolder() {
  return Folder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path DataFolder() {
  return Folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

}  // namespace Uuserfolders
