// The names of the system fields a layer description adds to its layer's own fields. Defined
// beside the step that adds them (LayerDescription.cpp).
#pragma once

#include <string>

//! Whether `name` is one of the system fields a description adds to its layer's own (the record's
//! identifier, layer, version, state, natural key, locks, control marks...), letter case ignored.
bool IsSystemFieldName(const std::string& name);
