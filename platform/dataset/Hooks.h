#pragma once
// Hooks installed with a handle: the handle's end takes the hook back (when the field or the
// data set still lives and still has it), so that a hook never outlives its owner and no owner
// has to remember to remove it.
#include "platform/core/HookHandle.h"
#include "platform/dataset/StaticSet.h"

namespace Udatasethooks {

//! Installs `hook` as the field's OnChange.
[[nodiscard]] THookHandle ConnectOnChange(TField& field, TFieldNotifyEvent hook);

//! Installs a data-event hook of the data set (several may be installed).
[[nodiscard]] THookHandle ConnectDataEventHook(TStaticSet& dataSet, TOperationEvent hook);

}  // namespace Udatasethooks
