// Where a user's grid settings live in the host's settings registry: the user's node
// ("Бюджет\Пользователи\<logon>", "УРМ\…" in the workplace process), a branch below it and a
// path made of a layer's alias. Every saved grid setting (column states, sorts, the layer grid
// form's settings) finds its node through this one routine.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/host/HostInterfaces.h"

namespace Ugridsettings {

//! The alias with every "." replaced by "\" ("Бюджет.Расходы.Смета" → "Бюджет\Расходы\Смета").
std::string AliasPath(const std::string& alias);
//! Splits the alias's path at its last "\": `path` everything before it ("" for an alias without
//! "."), `name` the rest.
void SplitSettingsPath(const std::string& alias, std::string& path, std::string& name);
//! The user's path: the user's node, then "\" and the branch when the branch is not empty, then
//! "\" and `subPath` when that is not empty.
std::string UserSettingsPath(const std::string& branch, const std::string& subPath);
//! The host's settings registry (nil when the host has none).
Ref<IRegistry> SettingsRegistry();
//! The node of UserSettingsPath in `registry` (the registry makes missing nodes when written);
//! nil when the registry has no root node.
Ref<IRegistryNode> UserSettingsNode(const Ref<IRegistry>& registry, const std::string& branch,
                                    const std::string& subPath);

}  // namespace Ugridsettings
