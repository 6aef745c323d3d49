// The layers-manager facade as the layer runtime reaches it: the host project answers ILayersMan,
// and the facade wraps internal layers in their automation adapters.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/events/LayerInterfaces.h"

//! The layers-manager facade of the type library "Layers" (a dual interface).
class ILayersMan : public virtual IDispatch {
 public:
  QUILLON_INTERFACE_ID("{A9E0BDB6-B729-44D0-8BFF-D24315E26536}");
  //! Wraps `layer` in a new automation adapter of the layer dispatch interface and answers it
  //! in `value` (an IDispatch Variant, cleared first); failures come back as result codes.
  virtual HRESULT CreateNewAdapter(const Ref<ILayer>& layer, Variant& value) = 0;
};
