// Controls by class name: the registry of control classes, the properties every control shares
// (Owner, Parent, Name, Tag, Align, and Visible, Enabled and Hint for widgets) and the published
// properties of a control read and written by name as Variants, through Qt's property system
// (dotted names reach sub-objects: "Dimensions.RowHeight").
#pragma once

#include <QObject>
#include <QVariant>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"

//! A notification handler: the control that sent it.
using TNotifyHandler = std::function<void(QObject* sender)>;

//! Docking of a control in its parent.
enum TAlign : int { alNone = 0, alTop = 1, alBottom = 2, alLeft = 3, alRight = 4, alClient = 5 };

namespace Ucontrolclasses {
//! Creates a control of a class: `owner` frees it (nil: the parent does), `parent` shows it.
using TControlCreator = std::function<QWidget*(QObject* owner, QWidget* parent)>;

//! Registers a control class under its class name unless a class of that name is registered
//! already; answers whether it registered.
bool RegisterControlClass(const std::string& className, TControlCreator creator);
//! Whether a control class of that name (case-insensitive) is registered.
bool ControlClassRegistered(const std::string& className);
//! The registered class names, in registration order.
std::vector<std::string> ControlClassNames();
//! A new control of the class; raises "Класс не зарегистрирован: " + className when unknown.
QWidget* CreateControl(const std::string& className, QObject* owner, QWidget* parent);
//! Registers the platform's control classes (idempotent); the UI library's start-up row runs it
//! when the library is loaded.
void RegisterStdControlClasses();
//! The class names RegisterStdControlClasses registers, in its order.
std::vector<std::string> StdControlClassNames();

//! A control class of a registration table: its name and how to make it.
struct TControlClass {
  const char* Name;
  TControlCreator Creator;
};
//! Registers every class of a table (those already registered stay as they are).
void RegisterControlClasses(const std::vector<TControlClass>& classes);
//! The names of a table's classes, in its order.
std::vector<std::string> ControlClassNames(const std::vector<TControlClass>& classes);

//! The class name of a control (its meta-object's class name).
std::string ControlClassName(const QObject* control);
//! Sets up what every control shares: Name, Tag, Align, the owner and the visual parent.
void InitControl(QWidget* control, QObject* owner, QWidget* parent);
//! Makes a control of class T and sets it up as InitControl does: the creator of most classes.
template <class T>
QWidget* MakeControl(QObject* owner, QWidget* parent) {
  auto* control = new T(parent);
  InitControl(control, owner, parent);
  return control;
}
//! The owner of a control (nil when it has none).
QObject* ControlOwner(const QObject* control);
//! Re-lays out the docked (Align) children of a widget: top, bottom, left, right, then client,
//! each group in creation order (nothing while the parent's alignment is held off).
void RealignChildren(QWidget* parent);
//! The docking of a control.
TAlign ControlAlign(const QWidget* control);
//! Docks a control without re-aligning its parent: a routine that places several controls
//! re-aligns once at its end.
void SetControlAlign(QWidget* control, TAlign align);
//! Docks a control after its siblings of the same docking, as if it had been made last.
void DockLast(QWidget* control);
//! Holds off the re-aligning of a parent's docked children; each call needs its EnableAlign,
//! and the last EnableAlign re-aligns them.
void DisableAlign(QWidget* parent);
void EnableAlign(QWidget* parent);
//! Whether the re-aligning of the parent's children is held off.
bool AlignDisabled(const QWidget* parent);

//! A published property by name, dotted names through sub-objects; raises
//! "Свойство не поддерживается: " + name for a name the control does not publish.
Variant GetControlProperty(const QObject* control, const std::string& name);
//! Writes a published property by name (dotted too); raises for an unknown name and for a
//! value the property cannot take.
void SetControlProperty(QObject* control, const std::string& name, const Variant& value);
//! The names of the published properties of a control (its own and the shared ones).
std::vector<std::string> ControlPropertyNames(const QObject* control);

//! Shows an error that ended a control's handler, as the application's error box (the modal
//! host's message box with the error icon): Qt's event loop must not be left by an exception.
void ShowException(const std::exception& error);

//! A Variant as a Qt value (texts UTF-8, dates as doubles, objects as pointer-sized integers).
QVariant ToQVariant(const Variant& value);
//! A Qt value as a Variant (QObject pointers become pointer-sized integers).
Variant FromQVariant(const QVariant& value);
//! UTF-8 text of a Qt string.
inline std::string ToUtf8(const QString& s) {
  return s.toUtf8().toStdString();
}
//! Qt string of UTF-8 text.
inline QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace Ucontrolclasses
