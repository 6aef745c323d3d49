#include "views/ui/LayoutControl.h"

#include <QEvent>
#include <QLayout>
#include <algorithm>
#include <functional>

#include "platform/core/Exceptions.h"
#include "views/LayoutConstructor.h"
#include "views/ui/ControlFactory.h"

namespace {

//! A size of a widget that writes through to it.
class TWidgetDimension : public TDimension {
 public:
  using TSetter = std::function<void(QWidget&, int width, int height)>;
  TWidgetDimension(QWidget* widget, QSize size, TSetter setter)
      : TDimension(size.width(), size.height()), widget_(widget), setter_(std::move(setter)) {}
  void Set_Width(int width) override {
    TDimension::Set_Width(width);
    Apply();
  }
  void Set_Height(int height) override {
    TDimension::Set_Height(height);
    Apply();
  }

 private:
  void Apply() {
    if (widget_) setter_(*widget_, Get_Width(), Get_Height());
  }
  QPointer<QWidget> widget_;
  TSetter setter_;
};

//! A preferred size that writes through to the item that handed it out, while it lives.
class TPreferredDimension : public TDimension {
 public:
  TPreferredDimension(TLayoutControl* item, QSize size)
      : TDimension(size.width(), size.height()), item_(item) {}
  void Set_Width(int width) override {
    TDimension::Set_Width(width);
    Keep();
  }
  void Set_Height(int height) override {
    TDimension::Set_Height(height);
    Keep();
  }

 private:
  void Keep() {
    if (Ref<TLayoutControl> item = item_.Lock())
      item->KeepPreferredSize(QSize(Get_Width(), Get_Height()));
  }
  WeakRef<TLayoutControl> item_;
};

}  // namespace

TLayoutControl::TLayoutControl(QWidget* control, bool owns) : control_(control), owns_(owns) {}

TLayoutControl::~TLayoutControl() {
  if (owns_ && control_ && !control_->parent()) delete control_.data();
}

QWidget& TLayoutControl::Widget() const {
  if (!control_)
    throw EBaseException("TLayoutControl", "Элемент управления представления уничтожен",
                         "GetControl");
  return *control_;
}

void TLayoutControl::SetSize(int width, int height) {
  Widget().resize(width, height);
}

bool TLayoutControl::IsVisible() {
  // A control made into a container not shown yet is hidden only until the container shows:
  // only one hidden on purpose counts as not visible.
  return !(Widget().isHidden() && Widget().testAttribute(Qt::WA_WState_ExplicitShowHide));
}

void TLayoutControl::SetLeft(int left) {
  Widget().move(left, Widget().y());
}

void TLayoutControl::SetTop(int top) {
  Widget().move(Widget().x(), top);
}

int TLayoutControl::GetHeight() {
  return Widget().height();
}

void TLayoutControl::SetHeight(int height) {
  Widget().resize(Widget().width(), height);
}

int TLayoutControl::GetWidth() {
  return Widget().width();
}

void TLayoutControl::SetWidth(int width) {
  Widget().resize(width, Widget().height());
}

TComponentOrientation TLayoutControl::GetComponentOrientation() {
  return TComponentOrientation(Widget().layoutDirection() == Qt::LeftToRight);
}

Ref<TDimension> TLayoutControl::GetMaximumSize() {
  return MakeRef<TWidgetDimension>(&Widget(), Widget().maximumSize(),
                                   [](QWidget& w, int x, int y) { w.setMaximumSize(x, y); });
}

Ref<TDimension> TLayoutControl::GetMinimumSize() {
  return MakeRef<TWidgetDimension>(&Widget(), Widget().minimumSize(),
                                   [](QWidget& w, int x, int y) { w.setMinimumSize(x, y); });
}

Ref<TDimension> TLayoutControl::GetPreferredSize() {
  const QSize size = preferred_ ? *preferred_ : Widget().sizeHint().expandedTo(QSize(0, 0));
  return MakeRef<TPreferredDimension>(this, size);
}

namespace {
// Marks a child a container hid when it removed it: adding it again shows it.
constexpr const char* kRemovedByLayout = "_layoutRemoved";
// The widget's layout item, kept by an object the widget owns.
constexpr const char* kLayoutItem = "_layoutItem";

class TLayoutItemHolder : public QObject {
 public:
  TLayoutItemHolder(QWidget* widget, Ref<ILayoutControl> item)
      : QObject(widget), Item(std::move(item)) {}
  Ref<ILayoutControl> Item;
};

// Lays its container out again when the widget is resized or shown; ends with the widget.
class TLayoutFollower : public QObject {
 public:
  TLayoutFollower(QWidget* widget, TLayoutContainer* container)
      : QObject(widget), container_(container) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
      if (Ref<TLayoutContainer> container = container_.Lock()) {
        try {
          container->DoLayout();
        } catch (const std::exception&) {
          // A layout that fails leaves the children where they are; the event goes on.
        }
      }
    return false;
  }

 private:
  WeakRef<TLayoutContainer> container_;
};
}  // namespace

void TLayoutContainer::SetLayout(const Ref<ILayoutManager>& manager) {
  manager_ = manager;
  if (!following_ && GetControl()) {
    new TLayoutFollower(&Widget(), this);
    following_ = true;
  }
}

void TLayoutContainer::Add(const Ref<ILayoutControl>& control) {
  if (!control) return;
  QWidget* child = control->GetControl();
  if (child) {
    if (child->parentWidget() != &Widget()) {
      // A control hidden on purpose (not by a container) stays hidden in its new container.
      const bool hiddenOnPurpose = child->isHidden() &&
                                   child->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                                   !child->property(kRemovedByLayout).toBool();
      child->setParent(&Widget());
      if (Widget().isVisible() && !hiddenOnPurpose) child->show();
    } else if (child->property(kRemovedByLayout).toBool()) {
      child->show();  // the container hid it when it removed it
    } else if (child->isHidden() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
               Widget().isVisible()) {
      child->show();  // made into the shown container and never shown or hidden since
    }
    child->setProperty(kRemovedByLayout, QVariant());
  }
  if (std::find(controls_.begin(), controls_.end(), control) == controls_.end())
    controls_.push_back(control);
}

void TLayoutContainer::ClearStorage() {
  std::erase_if(controls_, [](const Ref<ILayoutControl>& c) { return !c || !c->GetControl(); });
}

void TLayoutContainer::Remove(const Ref<ILayoutControl>& control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
  QWidget* child = control ? control->GetControl() : nullptr;
  if (child && GetControl() && child->parentWidget() == GetControl() && !child->isHidden()) {
    child->hide();
    child->setProperty(kRemovedByLayout, true);
  }
}

void TLayoutContainer::DoLayout() {
  if (!manager_ || laying_) return;
  laying_ = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{laying_};
  manager_->LayoutContainer(Ref<ILayoutContainer>(this));
}

Ref<TDimension> TLayoutContainer::GetSize() {
  return MakeRef<TWidgetDimension>(&Widget(), Widget().size(),
                                   [](QWidget& w, int x, int y) { w.resize(x, y); });
}

namespace Ulayoutcontrol {

Ref<ILayoutControl> LayoutItemOf(QWidget* control, bool container) {
  if (!control) return nullptr;
  Ref<ILayoutControl> item;
  if (auto* holder =
          dynamic_cast<TLayoutItemHolder*>(control->property(kLayoutItem).value<QObject*>()))
    item = holder->Item;
  if (!item) {
    if (Ucontrolfactory::IsWindowedContainer(control))
      item = Ref<ILayoutControl>(MakeRef<TLayoutContainer>(control, false));
    else
      item = MakeRef<TLayoutControl>(control, false);
    control->setProperty(kLayoutItem,
                         QVariant::fromValue<QObject*>(new TLayoutItemHolder(control, item)));
  }
  if (container && !Supports<ILayoutContainer>(item)) return nullptr;
  return item;
}

}  // namespace Ulayoutcontrol

namespace {
// The layout constructor wraps the bare controls it meets with their one layout item.
const bool kMakerInstalled =
    (Ulayoutconstructor::SetLayoutItemMaker(&Ulayoutcontrol::LayoutItemOf), true);
}  // namespace
