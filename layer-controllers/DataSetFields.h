// Fields added to an open in-memory data set that keeps its records: what controllers need when
// they leave a mark or a position in a caller's rows.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

class TStaticSet;

namespace Udatasetfields {
//! Adds an integer field (the layers' integer field type) to an open data set unless it has
//! one of that name: every record it holds (hidden and deleted ones too) comes back with its
//! pending change, the filter and the current record are kept, and no query is run again.
void AddIntegerField(TStaticSet& data, const std::string& name);
//! The same for a field of the layers' field type `fieldType` (3: a string of `size`
//! characters).
void AddLayerTypeField(TStaticSet& data, const std::string& name, int fieldType, int size = 0);
//! The in-memory data set a parameter names: the data set itself, the host's adapter of one, or
//! a handle of the object-handle table holding either; EInvalidCast for anything else.
Ref<TStaticSet> DataSetOfParam(const Variant& given);
}  // namespace Udatasetfields
