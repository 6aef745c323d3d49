// The property records of views: a parameter set holding a property's name, type code and value
// under the three names of Ucorecollection::accPropParams, with the type codes views use.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ParamValues.h"

namespace Uviewtypes {

//! The type codes of view properties: integer, text, yes/no, object, reference to a platform
//! object (an address as an integer), list of objects, collection of named elements.
inline constexpr TParamType kViewPropTypes[] = {ptInteger,      ptString, ptBoolean,   ptObject,
                                                ptNativeObject, ptList,   ptCollection};

//! The type code of a value as a view lists it: yes/no, integer, address (a 64-bit integer),
//! object (a list interface is a list of objects), list of values; anything else is text.
int TypeCodeOf(const Variant& value);

//! A property record: {"Name": name, "Type": type, "Object": value}.
Ref<IParamValues> PropRecord(const std::string& name, int type, const Variant& value);

}  // namespace Uviewtypes
