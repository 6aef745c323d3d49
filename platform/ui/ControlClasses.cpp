#include "platform/ui/ControlClasses.h"

#include <QMetaProperty>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <map>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

namespace Ucontrolclasses {
namespace {

struct TClassEntry {
  std::string Name;
  TControlCreator Creator;
};

std::vector<TClassEntry>& Classes() {
  static std::vector<TClassEntry> classes;
  return classes;
}

const TClassEntry* FindClass(const std::string& name) {
  for (const TClassEntry& entry : Classes())
    if (Text::SameText(entry.Name, name)) return &entry;
  return nullptr;
}

// Shared properties that are not Qt's own: kept as dynamic properties set at creation, so that
// they are published by every control and read like the others.
constexpr const char* kTag = "Tag";
constexpr const char* kAlign = "Align";
//! Whether a control is shown (its own flag: a control on a hidden parent keeps it).
constexpr const char* kVisible = "Visible";
//! Whether a widget takes input, and its hint: answered by the widget itself for a control that
//! does not publish them.
constexpr const char* kEnabled = "Enabled";
constexpr const char* kHint = "Hint";
constexpr const char* kOwner = "_owner";
constexpr const char* kOrder = "_createOrder";
// How many DisableAlign calls on a parent wait for their EnableAlign.
constexpr const char* kAlignDisabled = "_alignDisabled";

[[noreturn]] void Unsupported(const std::string& name, const char* method) {
  throw EBaseException("TControl", "Свойство не поддерживается: " + name, method);
}

// The published name of the object matching `name` without regard to case, or "" when none.
// "Name" is the object name; "Owner" and "Parent" are answered by the shared code.
QByteArray FindPublished(const QObject* object, const std::string& name) {
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    QMetaProperty p = meta->property(i);
    // Qt's own widget properties keep lower-case names; the published ones start upper-case.
    if (!p.isScriptable() || !p.name()[0] || !QChar(p.name()[0]).isUpper()) continue;
    if (Text::SameText(p.name(), name)) return p.name();
  }
  for (const QByteArray& dynamic : object->dynamicPropertyNames())
    if (!dynamic.startsWith('_') && Text::SameText(dynamic.toStdString(), name)) return dynamic;
  return {};
}

// Splits "A.B.C" into the object reached by "A.B" and the last name "C".
const QObject* Walk(const QObject* control, const std::string& name, std::string& last,
                    const char* method) {
  const QObject* object = control;
  size_t start = 0;
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
    std::string step = name.substr(start, dot - start);
    QByteArray published = FindPublished(object, step);
    if (published.isEmpty()) Unsupported(name, method);
    QObject* next = object->property(published).value<QObject*>();
    if (!next) Unsupported(name, method);
    object = next;
    start = dot + 1;
  }
  last = name.substr(start);
  return object;
}

// A form stays a window of its own under a parent; any other control becomes a child.
void Reparent(QWidget* control, QWidget* parent) {
  if (control->inherits("TForm")) {
    control->setParent(parent, control->windowFlags());
    return;
  }
  // A control made without a parent was a window of the window's default size: it takes its
  // own preferred size in the parent.
  bool wasWindow = control->isWindow();
  control->setParent(parent);
  if (wasWindow && parent) control->resize(control->sizeHint());
}

int CreationOrder(const QWidget* w) {
  return w->property(kOrder).toInt();
}

int NextOrder() {
  static int order = 0;
  return ++order;
}

}  // namespace

bool RegisterControlClass(const std::string& className, TControlCreator creator) {
  if (FindClass(className)) return false;
  Classes().push_back(TClassEntry{className, std::move(creator)});
  return true;
}

bool ControlClassRegistered(const std::string& className) {
  return FindClass(className);
}

std::vector<std::string> ControlClassNames() {
  std::vector<std::string> names;
  for (const TClassEntry& entry : Classes()) names.push_back(entry.Name);
  return names;
}

QWidget* CreateControl(const std::string& className, QObject* owner, QWidget* parent) {
  const TClassEntry* entry = FindClass(className);
  if (!entry) throw EClassNotSupported(className);
  return entry->Creator(owner, parent);
}

std::string ControlClassName(const QObject* control) {
  return control ? control->metaObject()->className() : std::string();
}

void InitControl(QWidget* control, QObject* owner, QWidget* parent) {
  control->setProperty(kTag, 0);
  control->setProperty(kAlign, static_cast<int>(alNone));
  control->setProperty(kOrder, NextOrder());
  // A control that placed itself inside the parent (a page in its page control's stack, a panel
  // in its status bar) stays where it is.
  if (parent && control->parentWidget() != parent && !parent->isAncestorOf(control))
    Reparent(control, parent);
  if (parent && parent->isVisible() && !control->isWindow()) control->show();
  if (!owner) owner = parent;
  control->setProperty(kOwner, QVariant::fromValue(QPointer<QObject>(owner)));
  // An owner that is not the parent frees the control when it goes; the connection ends with the
  // control, and a parent that goes first frees its children before it says so.
  if (owner && owner != control->parent())
    QObject::connect(owner, &QObject::destroyed, control, [control] { delete control; });
}

QObject* ControlOwner(const QObject* control) {
  return control->property(kOwner).value<QPointer<QObject>>().data();
}

TAlign ControlAlign(const QWidget* control) {
  return static_cast<TAlign>(control->property(kAlign).toInt());
}

void SetControlAlign(QWidget* control, TAlign align) {
  control->setProperty(kAlign, static_cast<int>(align));
}

void DockLast(QWidget* control) {
  control->setProperty(kOrder, NextOrder());
}

void DisableAlign(QWidget* parent) {
  if (parent) parent->setProperty(kAlignDisabled, parent->property(kAlignDisabled).toInt() + 1);
}

void EnableAlign(QWidget* parent) {
  if (!parent) return;
  const int held = parent->property(kAlignDisabled).toInt();
  parent->setProperty(kAlignDisabled, held > 1 ? QVariant(held - 1) : QVariant());
  if (held <= 1) RealignChildren(parent);
}

bool AlignDisabled(const QWidget* parent) {
  return parent && parent->property(kAlignDisabled).toInt() > 0;
}

void RealignChildren(QWidget* parent) {
  if (!parent || AlignDisabled(parent)) return;
  // Each child's docking and creation order are read once: a property is found by name, and a
  // form realigns its children at every resize.
  struct TDocked {
    QWidget* Widget;
    int Align;
    int Order;
  };
  std::vector<TDocked> docked;
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow()) continue;
    if (const int align = w->property(kAlign).toInt(); align != alNone)
      docked.push_back({w, align, CreationOrder(w)});
  }
  std::stable_sort(docked.begin(), docked.end(),
                   [](const TDocked& a, const TDocked& b) { return a.Order < b.Order; });
  QRect free = parent->contentsRect();
  for (int align : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (const auto& [w, dockedAlign, order] : docked) {
      bool hidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
      if (dockedAlign != align || hidden) continue;
      // A control never sized takes its preferred size; one sized to nothing (a collapsed side
      // of a split) keeps it.
      QSize hint =
          w->size().isEmpty() && !w->testAttribute(Qt::WA_Resized) ? w->sizeHint() : w->size();
      switch (align) {
        case alTop:
          w->setGeometry(free.left(), free.top(), free.width(), hint.height());
          free.setTop(free.top() + hint.height());
          break;
        case alBottom:
          w->setGeometry(free.left(), free.bottom() - hint.height() + 1, free.width(),
                         hint.height());
          free.setBottom(free.bottom() - hint.height());
          break;
        case alLeft:
          w->setGeometry(free.left(), free.top(), hint.width(), free.height());
          free.setLeft(free.left() + hint.width());
          break;
        case alRight:
          w->setGeometry(free.right() - hint.width() + 1, free.top(), hint.width(), free.height());
          free.setRight(free.right() - hint.width());
          break;
        default:
          w->setGeometry(free);
          break;
      }
    }
  }
}

Variant GetControlProperty(const QObject* control, const std::string& name) {
  std::string last;
  const QObject* object = Walk(control, name, last, "Get_PropValue");
  if (Text::SameText(last, "Name")) return ToUtf8(object->objectName());
  if (Text::SameText(last, "Owner"))
    return Variant::FromPointer(reinterpret_cast<intptr_t>(ControlOwner(object)));
  if (Text::SameText(last, "Parent"))
    return Variant::FromPointer(reinterpret_cast<intptr_t>(object->parent()));
  if (auto* widget = qobject_cast<const QWidget*>(object); widget && Text::SameText(last, kVisible))
    return !widget->isHidden();
  QByteArray published = FindPublished(object, last);
  if (published.isEmpty()) {
    if (auto* widget = qobject_cast<const QWidget*>(object)) {
      if (Text::SameText(last, kEnabled)) return widget->isEnabled();
      if (Text::SameText(last, kHint)) return ToUtf8(widget->toolTip());
    }
    Unsupported(name, "Get_PropValue");
  }
  return FromQVariant(object->property(published));
}

void SetControlProperty(QObject* control, const std::string& name, const Variant& value) {
  std::string last;
  auto* object = const_cast<QObject*>(Walk(control, name, last, "Set_PropValue"));
  if (Text::SameText(last, "Name")) {
    object->setObjectName(FromUtf8(VarToStr(value)));
    return;
  }
  if (Text::SameText(last, "Parent")) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* parent = reinterpret_cast<QWidget*>(value.IsClear() ? 0 : value.AsPointer());
    if (!widget) Unsupported(name, "Set_PropValue");
    Reparent(widget, parent);
    RealignChildren(parent);
    return;
  }
  if (auto* widget = qobject_cast<QWidget*>(object); widget && Text::SameText(last, kVisible)) {
    widget->setVisible(value.AsBoolean());
    RealignChildren(widget->parentWidget());
    return;
  }
  QByteArray published = FindPublished(object, last);
  if (auto* widget = qobject_cast<QWidget*>(object); widget && published.isEmpty()) {
    if (Text::SameText(last, kEnabled)) {
      widget->setEnabled(value.AsBoolean());
      return;
    }
    if (Text::SameText(last, kHint)) {
      widget->setToolTip(FromUtf8(VarToStr(value)));
      return;
    }
  }
  if (published.isEmpty() || Text::SameText(last, "Owner")) Unsupported(name, "Set_PropValue");
  const QMetaObject* meta = object->metaObject();
  int index = meta->indexOfProperty(published);
  QVariant converted = ToQVariant(value);
  if (index >= 0) {
    QMetaProperty p = meta->property(index);
    if (!p.isWritable()) Unsupported(name, "Set_PropValue");
    if (!converted.convert(p.metaType())) throw EVariantConversion(VarToStr(value));
  }
  object->setProperty(published, converted);
  if (published == kAlign) {
    if (auto* widget = qobject_cast<QWidget*>(object)) RealignChildren(widget->parentWidget());
  }
}

std::vector<std::string> ControlPropertyNames(const QObject* control) {
  std::vector<std::string> names{"Name", "Owner", "Parent"};
  if (control->isWidgetType()) names.push_back(kVisible);
  const QMetaObject* meta = control->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const char* n = meta->property(i).name();
    if (n[0] && QChar(n[0]).isUpper()) names.emplace_back(n);
  }
  for (const QByteArray& dynamic : control->dynamicPropertyNames())
    if (!dynamic.startsWith('_')) names.push_back(dynamic.toStdString());
  if (control->isWidgetType())
    for (const char* shared : {kEnabled, kHint})
      if (FindPublished(control, shared).isEmpty()) names.emplace_back(shared);
  return names;
}

QVariant ToQVariant(const Variant& value) {
  const auto& raw = value.Raw();
  switch (raw.index()) {
    case 0:
    case 1:
      return QVariant();
    case 2:
      return QVariant(std::get<bool>(raw));
    case 3:
      return QVariant(static_cast<int>(std::get<int32_t>(raw)));
    case 4:
      return QVariant(static_cast<qlonglong>(std::get<int64_t>(raw)));
    case 5:
      return QVariant(std::get<double>(raw));
    case 6:
      return QVariant(std::get<TCurrency>(raw).ToDouble());
    case 7:
      return QVariant(std::get<TDateTime>(raw).Value);
    case 8:
      return QVariant(FromUtf8(std::get<std::string>(raw)));
    default:
      break;
  }
  if (value.IsArray()) {
    QStringList list;
    for (const Variant& item : value.Array().Items) list << FromUtf8(VarToStr(item));
    return QVariant(list);
  }
  throw EVariantConversion(VarToStr(value));
}

Variant FromQVariant(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return Variant();
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
      return value.toInt();
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
      return static_cast<long long>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    case QMetaType::QString:
      return ToUtf8(value.toString());
    case QMetaType::QStringList: {
      std::vector<Variant> items;
      for (const QString& s : value.toStringList()) items.emplace_back(ToUtf8(s));
      return Variant::ArrayOf(std::move(items));
    }
    default:
      break;
  }
  if (value.metaType().flags() & QMetaType::PointerToQObject)
    return Variant::FromPointer(reinterpret_cast<intptr_t>(value.value<QObject*>()));
  if (value.canConvert<QString>()) return ToUtf8(value.toString());
  throw EVariantConversion(value.typeName());
}

}  // namespace Ucontrolclasses

void Ucontrolclasses::RegisterControlClasses(const std::vector<TControlClass>& classes) {
  for (const TControlClass& c : classes) RegisterControlClass(c.Name, c.Creator);
}

std::vector<std::string> Ucontrolclasses::ControlClassNames(
    const std::vector<TControlClass>& classes) {
  std::vector<std::string> names;
  for (const TControlClass& c : classes) names.emplace_back(c.Name);
  return names;
}
