// The views of the view layer as other parts of the system reach them (the script library
// "Views", event parameters): a view with its name and refresh, a composite view with its
// element views, and the view that wraps a control (a widget of the control platform, declared
// here and never included).
#pragma once

#include <string>

#include "platform/core/Interface.h"

class QWidget;

//! A view.
class IView : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D3408784-8BF4-4746-8479-7421D6F0393E}");
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  //! Shows the view's data anew.
  virtual void Refresh() = 0;
};

//! A form or composite view: its element views by name.
class ICompositeView : public virtual IView {
 public:
  QUILLON_INTERFACE_ID("{63B1DC20-857C-485A-8765-2F7C040AA818}");
  //! The element view of a name (nil when none).
  virtual Ref<IView> GetElement(const std::string& name) = 0;
  virtual void AddElement(const Ref<IView>& element) = 0;
  virtual void RemoveElement(const Ref<IView>& element) = 0;
};

//! A user interface: a root view and the objects kept around it, made by name. The user-interface
//! registry extends this declaration with installing, removing and finalizing.
class IUserInterface : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E9A1C37-B2D8-4F61-9A05-C7E3D18B62F4}");
  //! The root view (nil when none).
  virtual Ref<IView> GetView() = 0;
};

//! A view that wraps a control.
class IViewControl : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{F82EC032-6BCD-4099-9FA9-8E47A7661C83}");
  //! The control the view wraps (nil once it has gone).
  virtual QWidget* GetControl() = 0;
};
