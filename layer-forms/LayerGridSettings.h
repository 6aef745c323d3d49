// The saved settings of a layer's grid for the current user: the node of the layer below the
// user's "Слои" branch, and the sort text of the grid's titles ("KBK=1","Summa=2").
#pragma once

#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"

namespace Ulayergridsettings {

//! The message of a settings registry that has no root node.
inline constexpr const char* kNoRegistryRoot =
    "Ошибка обращения к удаленному реестру, возможно реестр не иницилизирован";

//! The branch of the layers' settings below the user's node.
inline constexpr const char* kLayersBranch = "Слои";

//! The layer's node path below the user's node: "Слои\" and the alias with "." → "\".
std::string LayerNodePath(const std::string& alias);
//! The layer's settings node in the host's registry (made when written); nil when the host has
//! no settings registry; raises kNoRegistryRoot when the registry has no root node.
Ref<IRegistryNode> LayerNode(const std::string& alias);

//! The sort text: for every column that shows a field and whose title is sorted, in column
//! order, the item "<field>=<direction>" in double quotes; items joined by ",".
std::string GridSortText(const TGridColumns& columns);
//! Clears every title's sort direction, then sets the directions the text names (a field no
//! column shows is skipped; a direction that does not parse counts as 0). Answers the malformed
//! items (without "="), which are skipped.
std::vector<std::string> ApplyGridSortText(TGridColumns& columns, const std::string& text);

}  // namespace Ulayergridsettings
