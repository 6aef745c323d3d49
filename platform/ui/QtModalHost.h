// The modal host of a windowed run: message boxes and questions as Qt message boxes, forms run
// in a local event loop until they set their ModalResult (closing the window cancels).
#pragma once

#include "platform/host/ModalHost.h"

//! The modal host over Qt widgets (needs a QApplication).
class TQtModalHost : public TInterfacedObject, public IModalHost {
 public:
  int Execute(const TModalRequest& request) override;
};
