// The description a component is set up from: the controllers hung on it and on the objects
// reached from it, the property settings applied to it, its aspects and its delegates.
#pragma once

#include "platform/core/Collections.h"

//! A component description.
class IComponentDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B0E7C93-2A41-4D86-9F1C-E47A8B3D6C20}");
  //! The controller connection definitions of the component.
  virtual Ref<IList> ControllerConnections() = 0;
  //! The property settings (IPropertyValueDef elements).
  virtual Ref<IList> PropertySettings() = 0;
  //! The aspect connections.
  virtual Ref<IList> AspectConnections() = 0;
  //! The delegate records ("ИмяДелегата", "ИмяТочкиПодключения"); nil when the kind has none.
  virtual Ref<IList> Delegates() = 0;
};
