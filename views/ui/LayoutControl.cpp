#include "views/ui/LayoutControl.h"

#include <QLayout>
#include <algorithm>
#include <functional>

#include "platform/core/Exceptions.h"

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

// The preferred size a layout set on a widget (kept beside Qt's own hint).
constexpr const char* kPreferredSize = "_layoutPreferredSize";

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
  return !Widget().isHidden();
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
  QVariant set = Widget().property(kPreferredSize);
  QSize size = set.isValid() ? set.toSize() : Widget().sizeHint().expandedTo(QSize(0, 0));
  return MakeRef<TWidgetDimension>(&Widget(), size, [](QWidget& w, int x, int y) {
    w.setProperty(kPreferredSize, QSize(x, y));
  });
}

void TLayoutContainer::Add(const Ref<ILayoutControl>& control) {
  if (!control) return;
  QWidget* child = control->GetControl();
  if (child && child->parentWidget() != &Widget()) {
    child->setParent(&Widget());
    if (Widget().isVisible()) child->show();
  }
  if (std::find(controls_.begin(), controls_.end(), control) == controls_.end())
    controls_.push_back(control);
}

void TLayoutContainer::Remove(const Ref<ILayoutControl>& control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TLayoutContainer::DoLayout() {
  if (manager_) manager_->LayoutContainer(Ref<ILayoutContainer>(this));
}

Ref<TDimension> TLayoutContainer::GetSize() {
  return MakeRef<TWidgetDimension>(&Widget(), Widget().size(),
                                   [](QWidget& w, int x, int y) { w.resize(x, y); });
}
