// The link editor as callers reach it without Qt: the window plug-in registers the dialog under
// its class name, and a caller makes it by that name through the modal host's dialog registry.
#pragma once

#include "platform/core/Interface.h"

class ILayer;

//! The dialog class name of the link editor ("Редактор ссылок").
inline constexpr const char* kLayersLinkEditorDialogClass = "TfrmLayersLinkEditor";

//! The link editor: the links of one fields description and the fields they bring along.
class ILayersLinkEditorDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E7A2C94-1D38-4B6F-9A02-C84E1F3D7B56}");
  //! Shows the links of `layer` (a fields description) modally; OK writes the changes into the
  //! layer's data set (storing them is the caller's affair). Answers the modal result.
  virtual int Execute(const Ref<ILayer>& layer) = 0;
};
