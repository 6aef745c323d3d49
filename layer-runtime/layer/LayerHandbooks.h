// The reference books a layer keeps for its reference fields, as scripts reach them. Defined with
// the layer's details (LayerDetails.cpp).
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/events/LayerInterfaces.h"

class TLayer;

namespace Ulayerhandbooks {
//! The reference-book layer `layer` keeps for the reference field named `name`, or for the field
//! whose book has the alias `name` (letter case ignored); nil when no reference field answers.
//! The book is opened on first use and put on the record the layer's current record links to:
//! `found` says whether there is one.
Ref<ILayer> GetHandbookForRecord(TLayer& layer, const std::string& name, bool& found);
}  // namespace Ulayerhandbooks
