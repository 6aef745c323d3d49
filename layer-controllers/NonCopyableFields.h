// The fields of a layer that are not copied: the contextual property
// "Платформа.НастройкаНекопируемыхПолей" read in the layer's extended context, with a variable
// named after the layer's alias set to "true" so that a setting can name the layer.
#pragma once

#include <string>

#include "platform/events/LayerInterfaces.h"

namespace Ulayerfields {
//! The property's comma list of field names for the layer (empty: none).
std::string NonCopyableFieldList(const Ref<ILayer>& layer);
}  // namespace Ulayerfields
