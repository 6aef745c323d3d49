// The component wrapper of the class library: an automation object that wraps a component can
// be told to free the component when the object itself is released.
#pragma once

#include "platform/com/Dispatch.h"

//! The wrapper of a component handed out as an automation object.
class IVCLComObject : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E07892A0-F52F-11CF-BD2F-0020AF0E5B81}");
  //! From now on the wrapped component lives as long as the wrapper and ends with it.
  virtual void FreeOnRelease() = 0;
};
