// The views of the view layer as other parts of the system reach them (the script library
// "Views", event parameters): a view with its name and refresh, a composite view with its
// element views, and the view that wraps a control (a widget of the control platform, declared
// here and never included).
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/core/ParamValues.h"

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

//! A user interface: a root view and a cache of named objects around it, made by name, placed
//! into a layout container or onto a form, removed, shown modally and finalized (through
//! IObject). Hosts and forms are passed as plain interfaces: their faces live above this floor.
class IUserInterface : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E9A1C37-B2D8-4F61-9A05-C7E3D18B62F4}");
  //! The root view (nil when none).
  virtual Ref<IView> GetView() = 0;
  //! A property: "ЕстьИзменения" answers whether the interface holds unsaved changes, any other
  //! name the cached object of that name (Null when none).
  virtual Variant GetProperty(const std::string& name) = 0;
  //! Puts a value into the cache under the name, not owned.
  virtual void SetProperty(const std::string& name, const Variant& value) = 0;
  //! Places the view's control onto `form` (an IViewControl) with the control alignment.
  virtual void InstallToForm(const Ref<IInterface>& form, int alignment) = 0;
  //! Places the view into `container` (an ILayoutContainer) with the layout properties text.
  virtual void Install(const Ref<IInterface>& container, const std::string& layoutProps) = 0;
  //! Takes the view out of `container` (nil: only takes its control off its parent).
  virtual void Uninstall(const Ref<IInterface>& container) = 0;
  //! Shows the interface in a new modal form of that caption; answers the modal result.
  virtual int ShowModal(const std::string& caption) = 0;
  //! Announces that the content changed ("ИзменениеСодержимого").
  virtual void NotifyChanged() = 0;
  //! Puts every value of the set into the cache, not owned (nil: nothing).
  virtual void AddObjects(const Ref<IParamValues>& params) = 0;
};

//! A view that wraps a control.
class IViewControl : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{F82EC032-6BCD-4099-9FA9-8E47A7661C83}");
  //! The control the view wraps (nil once it has gone).
  virtual QWidget* GetControl() = 0;
};
