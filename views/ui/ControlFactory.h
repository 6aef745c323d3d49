// The default source of controls: controls of the allowed classes made by class name under the
// transliterated (Latin) form of their Russian names, found in or added to the storage of their
// container; and the storage of a container over its widget.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/ControlClasses.h"
#include "views/ControlSource.h"

namespace Ucontrolfactory {
//! The control classes the default factory may make, in their order; registered when the views
//! library loads (a class already registered stays as it is).
const std::vector<Ucontrolclasses::TControlClass>& AllowedControlClasses();
//! Registers the allowed classes (the start-up row of the views library).
void RegisterAllowedControlClasses();
//! Their names, in order.
std::vector<std::string> AllowedControlClassNames();
//! Whether a class name is one of the allowed classes.
bool IsAllowedControlClass(const std::string& className);
//! Whether the control is of a windowed class that holds children (panels, forms, group boxes,
//! frames, bars, radio and check groups, page and tab controls, tab sheets, status bars).
bool IsWindowedContainer(const QWidget* control);
}  // namespace Ucontrolfactory

//! The default control source.
class TControlDefaultFactory : public TInterfacedObject, public virtual IControlSource {
 public:
  TControlDefaultFactory() = default;

  //! A new control of a class without owner or parent. Raises "TControlDefaultFactory.
  //! CreateControlInstance: класс %s не найден." for an unknown class and "... не является
  //! элементом управления." for a class registered as a dialog.
  virtual QWidget* CreateControlInstance(const std::string& className);

  QWidget* CreateControl(const std::string& name, const std::string& className) override;
  void CreateLayoutItem(const std::string& name, const std::string& className,
                        Ref<ILayoutControl>& item) override;
  void SetControlStorage(const Ref<IControlStorage>& storage) override { storage_ = storage; }
  //! The storage (nil: none).
  const Ref<IControlStorage>& ControlStorage() const { return storage_; }

 private:
  Ref<IControlStorage> storage_;
};

//! The storage of a container: its direct child controls by name; an added control becomes its
//! child.
class TContainerControlStorage : public TInterfacedObject, public virtual IControlStorage {
 public:
  explicit TContainerControlStorage(QWidget* container) : container_(container) {}
  QWidget* FindControl(const std::string& name) override;
  //! Raises "Элемент управления представления уничтожен" once the container has gone.
  void AddControl(QWidget* control) override;

 private:
  QPointer<QWidget> container_;
};
