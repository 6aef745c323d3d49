// The reference-book form of a layer as the runtime and the controllers see it, without Qt: the
// UI library registers the form under its dialog class name and the callers make it by that
// name through the modal host's dialog registry.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

//! The dialog class name of the reference-book form.
inline constexpr const char* kLayerHandbookDialogClass = "TfLayerHandbookForm";

//! A layer shown modally as a reference book: the user picks a record, which stays the current
//! record of the layer's data set.
class ILayerHandbookDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3B8F2C61-7D4E-4A95-B0C2-58E1F9A6D734}");
  //! The variant that shows each record's control result ("ControlMessage") beside it; set
  //! before the form is shown.
  virtual void SetControlMode(bool on) = 0;
  //! Shows the layer's records modally under `caption` (an empty caption, or "Справочник" in
  //! any letter case, shows the layer's name) and answers the modal result. The layer's data set
  //! is made read-only while shown and stays so; the form's own caption comes back afterwards,
  //! also after a failure. `options` may be nil.
  virtual int ShowHandbookWithCaption(const Ref<ILayer>& layer, const std::string& caption,
                                      const Ref<IVariables>& options) = 0;
};
