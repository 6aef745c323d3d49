// Registries whose classes are the records of a system layer (block descriptors, object binds,
// named formulas): the layer's list, whether a name is one of its records, and the names it
// holds, asked the same way by each registry.
#pragma once

#include <functional>
#include <string>

#include "layer-model/LayerEntityList.h"
#include "platform/core/Collections.h"

namespace Usystemlists {

//! The entity list of system layer `alias`; raises when the process has no system entity
//! manager or the layer cannot be read.
Ref<TLayerEntityList> SystemList(const std::string& alias);

//! Whether system layer `alias` has a record whose `field` is `name` (case ignored). A process
//! without a system entity manager or a database without the layer has none; a failure of the
//! database itself (EDatabaseError) passes as it came, so that a lost connection is not
//! reported as an unknown class.
bool HasRecordNamed(const std::string& alias, const char* field, const std::string& name);

//! Adds to `names` the `field` of every record of system layer `alias`: none where
//! HasRecordNamed finds none; a failure of the database passes as there.
void AddRecordNames(ISet& names, const std::string& alias, const char* field);

//! Visits every record of system layer `alias`: none where HasRecordNamed finds none; a failure
//! of the database passes as there.
void ForEachRecord(const std::string& alias, const std::function<void(IEntity&)>& visit);

}  // namespace Usystemlists
