// The cache resets of the forms' menu "Слои": the settings (the object factory's refresh and the
// entity manager "LayersEntityManager"), and the layers (the layers manager's RefreshCache, the
// manager reached late-bound through the project).
#pragma once

#include <string>

#include "platform/core/Interface.h"

namespace Ulayerscache {
//! Refreshes the object factory and the entity manager; a failure of either is written into the
//! log under `form`'s name and the other still runs.
void RefreshSettings(const std::string& form);
//! Calls RefreshCache of the project's layers manager; raises `noManager` (as `form`'s) when the
//! project answers none; a failure of the reset itself is written into the log.
void RefreshLayers(const Ref<IInterface>& project, const std::string& form,
                   const std::string& noManager);
}  // namespace Ulayerscache
