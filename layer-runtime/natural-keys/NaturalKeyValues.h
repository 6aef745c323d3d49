// What a record's natural key says to people and to other records: the values of its natural-key
// store fields and the readable text of its key. (Which versions of another layer were assembled
// with a record's version is asked of the versions catalogue:
// Uversionshelper::GetAssembledVersions.)
#pragma once

#include <string>

#include "platform/core/Variant.h"
#include "platform/events/LayerInterfaces.h"

namespace Ulayercontrollers {

//! The current record's values of the layer's natural-key store fields, as texts, in an array
//! from 0 (empty for a layer without such fields). A listed field missing from the data set raises
//! the data set's error.
void GetNaturalKeyStoreValues(const Ref<ILayer>& layer, Variant& values);

//! The readable natural key of the current record: "label=text; " per store field, in list
//! order, without the last blank ("Код=12;").
void GetNaturalKeyText(const Ref<ILayer>& layer, std::string& text);

}  // namespace Ulayercontrollers
