// Sources of controls by name and class, as layout construction asks for them, and the storage
// of a container into which a source puts the controls it makes. Qt-free: controls are the
// widgets they are (declared, never included).
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "views/LayoutInterfaces.h"

class QWidget;

//! The controls of a container by name.
class IControlStorage : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B44E7618-F316-49B1-98C5-ECBA4F7E583A}");
  //! The control of that name (nil when there is none, or it has gone).
  virtual QWidget* FindControl(const std::string& name) = 0;
  //! Keeps a control under its name.
  virtual void AddControl(QWidget* control) = 0;
};

//! Makes controls by name and class.
class IControlSource : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1F63D1D9-1889-47DA-8FFD-43C49625AE5C}");
  //! The control of a name: the storage's control of the transliterated name, else a new one of
  //! the class (named so, and added to the storage).
  virtual QWidget* CreateControl(const std::string& name, const std::string& className) = 0;
  //! The control of CreateControl as a layout item: a container for a control that holds
  //! others, a plain layout control otherwise.
  virtual void CreateLayoutItem(const std::string& name, const std::string& className,
                                Ref<ILayoutControl>& item) = 0;
  //! Replaces the storage (nil: none).
  virtual void SetControlStorage(const Ref<IControlStorage>& storage) = 0;
};
