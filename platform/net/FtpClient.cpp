/*
 * Makes FTP clients through a plug-in loaded on first use, and decides which remote names match a
 * mask or may be used locally. The two name rules are independent: "../x.xml" matches "*.xml" and
 * is still refused as a name.
 */
#include "platform/net/FtpClient.h"

#include <mutex>

#include "platform/core/SystemPlugins.h"
#include "platform/core/Text.h"

namespace Unet {

std::unique_ptr<IFtpClient> MakeFtpClient() {
  static std::once_flag once;
  static const TNetModule* module = nullptr;
  // If Load throws, call_once leaves the flag unset, so the next call tries again and module is
  // never read as null.
  std::call_once(once, [] {
    module = &Usystemplugins::Load<TNetModule>(kModuleFile, kModuleEntry, kModuleVersion,
                                               {"сетевую библиотеку", "Сетевая библиотека"});
  });
  return module->MakeFtpClient();
}

namespace {

//! The characters of a UTF-8 text, each as its upper-case UTF-8 text.
std::vector<std::string> UpperCharacters(std::string_view s) {
  std::vector<std::string> out;
  const std::string upper = Text::UpperCase(s);
  for (size_t i = 0; i < upper.size();) {
    const auto c = static_cast<unsigned char>(upper[i]);
    const size_t len = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 1;
    out.push_back(upper.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty()) return false;
  const auto n = UpperCharacters(name);
  const auto m = UpperCharacters(mask);
  // Greedy matching with one backtrack point per "*": linear in the usual cases.
  size_t i = 0, j = 0, star = std::string::npos, mark = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == "?" || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == "*") {
      star = j++;
      mark = i;
    } else if (star != std::string::npos) {
      // The last star takes one more character and the rest is retried: "*ab?" on "abcabd" fails
      // with mark 0, 1 and 2, then matches "abd" at 3.
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == "*") ++j;
  return j == m.size();
}

bool IsSafeRemoteName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // The cast keeps Cyrillic bytes, 0x80 and up, out of the control range where char is signed.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace Unet
