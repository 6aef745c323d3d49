// The registration of the state controllers: the controllers through which stored pipelines and
// controller connections put a workflow to work on a layer (initial states, the state's name and
// picture beside each row, checks of fields and row versions, locks and rights on jumps, the
// history of moves, hooks on a scheme's jumps and actions), the two rights providers of jumps,
// and the check of moves in the saves of layers bound to a scheme.
#pragma once

#include "platform/core/ObjectFactory.h"

namespace Ustatecontrollers {
//! Registers the controllers in "System.Controllers", the save guard's connector and, with
//! "RightSystemInfoManager" (EClassNotSupported of that name without it), the providers of jumps.
void RegisterStateControllers();
//! What RegisterStateControllers registers.
TRegisteredNames StateControllersNames();
}  // namespace Ustatecontrollers
