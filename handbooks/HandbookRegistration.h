// Start-up registration of the reference kinds of linked fields: the linked-field factory of
// every layer customizer learns them after its standard kinds, and the registry
// "System.LinkedFieldKinds" names their classes.
#pragma once

#include "platform/core/ObjectFactory.h"

namespace Uhandbookkinds {
//! The registry of the reference kinds: kind name → linked-field class.
inline constexpr const char* kLinkedFieldKindsName = "System.LinkedFieldKinds";
//! Registers the six reference kinds ("Organization", "FacialAcc", "Cls", "LayerData", "KD",
//! "ClsTree") for the linked-field factories and in "System.LinkedFieldKinds".
void RegisterHandbookLinkedFieldKinds();
//! What RegisterHandbookLinkedFieldKinds registers.
TRegisteredNames HandbookLinkedFieldKindsNames();
}  // namespace Uhandbookkinds
