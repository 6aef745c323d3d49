// A typed field added to an in-memory data set before it opens.
#pragma once

#include <string>

class TStaticSet;
class TField;

namespace Udatasetfields {
//! Creates a data field of the field-type registry's type `fieldTypeCode` named `name` in the
//! closed data set `dataSet` (its owner) and answers it; `size` sets the field's size when it is
//! not 0. Raises the registry's error for an unknown code and the data set's for an open set or
//! a name it holds already.
TField* AddDataSetField(TStaticSet& dataSet, int fieldTypeCode, const std::string& name, int size);
}  // namespace Udatasetfields
