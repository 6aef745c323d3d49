/*
 * Turns a process's command line into a start mode and an optional class identifier, and answers
 * the server's name. The constructor parses the arguments once and keeps the results, so later
 * calls do not look at the command line again. The name and the type library depend on each other:
 * once TypeLib() has made the library, SetServerName changes nothing.
 */
#include "interface-forms/ComServerPlug.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/core/Text.h"

namespace Ulayerslib {

namespace {

//! The switch of an argument: what follows "-" or "/" ("" for other arguments).
std::string SwitchOf(const std::string& argument) {
  if (argument.empty() || (argument[0] != '-' && argument[0] != '/')) return {};
  return argument.substr(1);
}

// The whole switch must match, not its beginning: "--REGSERVER" leaves "-REGSERVER" and is not
// found.
bool HasSwitch(const std::vector<std::string>& arguments, const char* name) {
  for (const std::string& argument : arguments)
    if (Text::SameText(SwitchOf(argument), name)) return true;
  return false;
}

}  // namespace

TStartMode ParseStartMode(const std::vector<std::string>& arguments) {
  // The order of these tests decides, not the order of the arguments: "-REGSERVER /EMBEDDING"
  // gives smAutomation.
  if (HasSwitch(arguments, "AUTOMATION") || HasSwitch(arguments, "EMBEDDING")) return smAutomation;
  if (HasSwitch(arguments, "REGSERVER")) return smRegServer;
  if (HasSwitch(arguments, "UNREGSERVER")) return smUnregServer;
  return smStandalone;
}

std::optional<TGUID> ParseClassIDOverride(const std::vector<std::string>& arguments) {
  static constexpr size_t kMaxText = 255;
  for (const std::string& argument : arguments) {
    const std::string tail = SwitchOf(argument);
    if (tail.size() < 6 || !Text::SameText(tail.substr(0, 6), "CLSID:")) continue;
    const std::string text = tail.substr(6, kMaxText);
    // A malformed identifier does not end the search: the loop goes on, and a later well-formed
    // argument is still taken.
    try {
      return TGUID::Parse(text);
    } catch (const std::invalid_argument&) {
      // Not an identifier: no override.
    }
  }
  return std::nullopt;
}

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    // Steps over the NUL that ends each argument, so "a", NUL, NUL, "b", NUL gives "a", "" and "b"
    // with no extra entry at the end. If the file cannot be read, the list is empty.
    start = end + 1;
  }
  return arguments;
}

TComServer::TComServer(std::string moduleFileName, const std::vector<std::string>& arguments)
    : moduleFileName_(std::move(moduleFileName)),
      startMode_(ParseStartMode(arguments)),
      classIDOverride_(ParseClassIDOverride(arguments)) {}

std::string TComServer::ServerName() {
  if (!serverName_.empty()) return serverName_;
  // Tested before the type library, so in plug mode the name does not depend on whether TypeLib()
  // was called.
  if (mode_ == svPlug) return "velmar";
  if (typeLib_) return typeLib_->Name();
  return std::filesystem::path(moduleFileName_).stem().string();
}

void TComServer::SetServerName(const std::string& name) {
  if (!typeLib_) serverName_ = name;
}

Ref<TTypeLibrary> TComServer::TypeLib() {
  if (!typeLib_) typeLib_ = TTypeLibPlug();
  return typeLib_;
}

Ref<TTypeLibrary> TTypeLibPlug() {
  // A library of no registered identifier: it is never written into the store.
  return MakeRef<TTypeLibrary>("velmar", TGUID{}, 1, 0,
                               std::vector<std::shared_ptr<const TDispatchTable>>{});
}

}  // namespace Ulayerslib
