// The Qt-free face of a pop-up menu: what a grid column and the controllers outside the UI
// library hold of a context menu.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Interface.h"

//! A pop-up menu as code outside the UI library holds it: the control's menu shows itself at a
//! screen point (the chosen item runs). The face follows its menu: once the menu has gone, every
//! call raises EControlGone.
class IPopupMenuFace : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6B0E3F2A-91C4-4D87-A5E3-2C7F18D94B06}");
  virtual void Popup(int x, int y) = 0;
  //! Whether the menu is still there.
  virtual bool Alive() = 0;
  //! Points the item of that caption (case and "&" ignored) at `action`, or adds one at the end.
  virtual void SetCommand(const std::string& caption, std::function<void()> action) = 0;
};
