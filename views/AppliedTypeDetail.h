// The applied field type of an identifier, as the field checks of views ask for it.
#pragma once

#include <cstdint>

#include "layer-model/LayerAppliedType.h"

namespace Uviewcontrols {
//! The detail of applied type `typeID` in the user's context ("-1"), from the layers manager's
//! cache; a failure of the manager passes through.
Ref<ILayerAppliedTypeDetail> GetAppliedTypeDetail(int32_t typeID);
}  // namespace Uviewcontrols
