// The object-structure face the developer tools browse: the named objects an object is made of
// and a text describing it.
#pragma once

#include <string>

#include "platform/core/Collections.h"

//! An object whose structure the developer tools can show.
class IObjectStructure : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4D1A7B93-0E52-4C86-A3F9-62B8E5C1D07A}");
  //! The child objects by name, in order.
  virtual Ref<IStringKeyMap> GetChildObjects() = 0;
  //! A text of the object.
  virtual std::string GetStructureText() = 0;
};

//! An object that keeps objects of its own (a cache, a layer, a user interface, a lock schema).
class IInternalObjectsContainer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{BD8BC9E0-3AFE-4065-B446-A492CE6EB169}");
  //! The objects kept (IObject elements), or nil when there are none.
  virtual Ref<IList> GetInternalObjects() = 0;
  //! The internal names of the objects kept, empty ones skipped, joined with ";".
  virtual std::string GetInternalObjectNames() = 0;
};
