/*
 * Derives a view type code from a variant's content and packs a property's name, code and value
 * into a parameter set.
 */
#include "views/ViewTypes.h"

#include "platform/core/Collections.h"

namespace Uviewtypes {

int TypeCodeOf(const Variant& value) {
  if (value.IsBoolean()) return ptBoolean;
  // Alternative 4 of the variant's storage is the 64-bit one, taken as an address; other ordinals
  // are plain integers.
  if (value.IsOrdinal()) return value.Raw().index() == 4 ? ptNativeObject : ptInteger;
  if (value.IsArray()) return ptList;
  if (value.IsInterface()) return Supports<IList>(value.AsInterface()) ? ptList : ptObject;
  return ptString;
}

Ref<IParamValues> PropRecord(const std::string& name, int type, const Variant& value) {
  return TParamValues::Create({{Ucorecollection::accPropParams[0], name},
                               {Ucorecollection::accPropParams[1], type},
                               {Ucorecollection::accPropParams[2], value}});
}

}  // namespace Uviewtypes
