// What the layout managers over widgets share: a placing of a container's children keeps the
// container's painting off from its start to its end (also when it fails), and the invalid-cast
// error of a manager given a container of another class.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/core/Exceptions.h"
#include "platform/ui/ControlClasses.h"

namespace Ulayoutplacing {

//! Keeps a container's updates off while it lives (a placing inside another leaves them off).
class TPlacing {
 public:
  explicit TPlacing(QWidget* container)
      : container_(container), wasEnabled_(container && container->updatesEnabled()) {
    if (wasEnabled_) container->setUpdatesEnabled(false);
  }
  ~TPlacing() {
    if (wasEnabled_ && container_) container_->setUpdatesEnabled(true);
  }
  TPlacing(const TPlacing&) = delete;
  TPlacing& operator=(const TPlacing&) = delete;

 private:
  QPointer<QWidget> container_;
  bool wasEnabled_;
};

//! The container's widget as T; raises the invalid-cast error naming the manager, the class
//! found and the class expected.
template <class T>
T* ContainerAs(QWidget* control, const char* manager, const char* expected) {
  if (auto* found = qobject_cast<T*>(control)) return found;
  throw EInvalidCast(std::string(manager) + ".LayoutContainer: неверное приведение типа: " +
                     (control ? Ucontrolclasses::ControlClassName(control) : std::string("nil")) +
                     " не является " + expected);
}

}  // namespace Ulayoutplacing
