/*
 * Fetches an applied type's detail by forwarding its identifier to the layers manager's cache.
 */
#include "views/AppliedTypeDetail.h"

#include "layer-runtime/manager/LayersManager.h"

namespace Uviewcontrols {

Ref<ILayerAppliedTypeDetail> GetAppliedTypeDetail(int32_t typeID) {
  return GetLayersManager()->AppliedTypes().GetAppliedType(typeID);
}

}  // namespace Uviewcontrols
