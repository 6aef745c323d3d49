// The tool-bar side of the state buttons: tool buttons on a container view's bar, wrapped in
// tool-button views and laid out by the container's manager, the bar's pictures, the grid's tag
// and painting. Installed when the program loads the window library.
#include <QToolBar>
#include <algorithm>

#include "platform/core/CoreBase.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"
#include "views/LayoutInterfaces.h"
#include "views/ui/ButtonViews.h"
#include "workflow/StateButtons.h"

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* ControlOf(const Ref<IInterface>& view, const char* what) {
  Ref<IViewControl> control = Supports<IViewControl>(view);
  QWidget* widget = control ? control->GetControl() : nullptr;
  if (!widget)
    throw EControlGone("TStateButtonsBuilder", std::string(what) + " без элемента управления",
                       "TAddStateButtonsController.Perform");
  return widget;
}

//! The image list of a tool bar; a bar without one gets its own.
TImageList& BarImages(QToolBar& widget) {
  auto* bar = qobject_cast<TToolBar*>(&widget);
  if (bar && bar->Images()) return *reinterpret_cast<TImageList*>(bar->Images());
  static const QString name = "_КартинкиКнопокСостояний";
  auto* images = widget.findChild<TImageList*>(name, Qt::FindDirectChildrenOnly);
  if (!images) {
    images = new TImageList(&widget);
    images->setObjectName(name);
    if (bar) bar->SetImages(reinterpret_cast<qlonglong>(images));
  }
  return *images;
}

class TStateButtonsBuilder : public TInterfacedObject, public IStateButtonsBuilder {
 public:
  int GetGridTag(const Ref<ICoolGrid>& grid) override {
    const Variant tag = Ucontrolclasses::GetControlProperty(ControlOf(grid, "Грид"), "Tag");
    return tag.IsClear() ? 0 : tag.AsInteger();
  }
  void SetGridTag(const Ref<ICoolGrid>& grid, int tag) override {
    Ucontrolclasses::SetControlProperty(ControlOf(grid, "Грид"), "Tag", Variant(tag));
  }

  void AddToolButton(const Ref<ICompositeView>& container, const std::string& name, bool separator,
                     const std::string& hint, int imageIndex,
                     const std::vector<Ref<IController>>& onClick) override {
    QWidget* parent = ControlOf(container, "Представление");
    // Owned by the container's control, as every control of a form is owned by its parent.
    auto* button = new TToolButton(parent);
    button->setObjectName(FromUtf8(name));
    button->SetStyle(separator ? TToolButton::tbsSeparator : TToolButton::tbsButton);
    if (separator) button->setFixedWidth(std::max(1, button->sizeHint().width() / 2));
    button->setToolTip(FromUtf8(hint));
    if (auto* bar = qobject_cast<TToolBar*>(parent)) bar->SetShowHint(true);
    if (!separator && imageIndex >= 0) {
      button->SetImageIndex(imageIndex);
      if (auto* bar = qobject_cast<QToolBar*>(parent))
        button->setIcon(BarImages(*bar).Icon(imageIndex));
    }
    Ref<TToolButtonView> view = MakeRef<TToolButtonView>(button, false);
    view->SetName(name);
    Ref<ILayoutControl> layout = Supports<ILayoutControl>(Ref<IView>(view));
    if (!layout)
      throw EBaseException("TAddStateButtonsController",
                           "Не удалось получить интерфейс ILayoutControl от toolButtonView",
                           "TAddStateButtonsController.Perform");
    container->AddElement(Ref<IView>(view));
    for (const Ref<IController>& click : onClick)
      if (click) view->ConnectController("Клик", click);
    Ref<ILayoutContainer> box = Supports<ILayoutContainer>(container);
    Ref<ILayoutManager> manager = box ? box->GetLayout() : nullptr;
    if (manager) {
      if (!Supports<IAreaLayoutManager>(manager)) box->Add(layout);
      manager->AddLayoutComponent(layout, Ustatebuttons::kButtonsArea);
    } else if (auto* bar = qobject_cast<QToolBar*>(parent)) {
      // A bare tool bar places its controls itself.
      bar->addWidget(button);
    }
  }

  int AppendImages(const Ref<ICompositeView>& container,
                   const Ref<IPictureCollection>& pictures) override {
    auto* bar = qobject_cast<QToolBar*>(ControlOf(container, "Представление"));
    if (!bar) return 0;
    TImageList& images = BarImages(*bar);
    images.AddCollection(pictures);
    return images.Count();
  }

  void SetGridRedraw(const Ref<ICoolGrid>& grid, bool on) override {
    QWidget* widget = ControlOf(grid, "Грид");
    widget->setUpdatesEnabled(on);
    if (on) widget->update();
  }
};

// The builder comes with the window library.
[[maybe_unused]] const bool kStateButtonsBuilderInstalled =
    (Ustatebuttons::SetButtonsBuilder(Ref<IStateButtonsBuilder>(MakeRef<TStateButtonsBuilder>())),
     true);

}  // namespace
