/*
 * Turns a layer alias into registry path text and walks from the host application down to the node
 * at the user's path. A missing registry or root node comes back as nil, so callers must check the
 * result.
 */
#include "views/GridSettings.h"

#include "layer-model/ProjectUtils.h"

namespace Ugridsettings {

std::string AliasPath(const std::string& alias) {
  std::string path = alias;
  for (char& c : path)
    if (c == '.') c = '\\';
  return path;
}

void SplitSettingsPath(const std::string& alias, std::string& path, std::string& name) {
  const std::string whole = AliasPath(alias);
  const size_t last = whole.rfind('\\');
  // The split works on a copy, so an output may be the same string as the alias. "A.B.C" becomes
  // "A\B\C", cut at index 3 into "A\B" and "C".
  path = last == std::string::npos ? std::string() : whole.substr(0, last);
  name = last == std::string::npos ? whole : whole.substr(last + 1);
}

std::string UserSettingsPath(const std::string& branch, const std::string& subPath) {
  std::string path = Uprojectutils::GetUserRegistryPath();
  if (!branch.empty()) path += "\\" + branch;
  if (!subPath.empty()) path += "\\" + subPath;
  return path;
}

Ref<IRegistry> SettingsRegistry() {
  return Supports<IRegistry>(Uprojectutils::GetHostApplication());
}

Ref<IRegistryNode> UserSettingsNode(const Ref<IRegistry>& registry, const std::string& branch,
                                    const std::string& subPath) {
  if (!registry) return nullptr;
  Ref<IRegistryNode> root = registry->GetRootNode();
  if (!root) return nullptr;
  return root->GetNode(UserSettingsPath(branch, subPath));
}

}  // namespace Ugridsettings
