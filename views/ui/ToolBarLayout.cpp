#include "views/ui/ToolBarLayout.h"

#include <QAction>
#include <QLayout>
#include <QWidgetAction>
#include <algorithm>

#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/LayoutPlacing.h"

namespace Ulayoutorder {

void InsertByAlignmentX(std::vector<Ref<ILayoutControl>>& controls,
                        const Ref<ILayoutControl>& control) {
  const double x = control->GetAlignmentX();
  auto at = std::find_if(controls.begin(), controls.end(),
                         [x](const Ref<ILayoutControl>& c) { return c->GetAlignmentX() > x; });
  controls.insert(at, control);
}

void Remove(std::vector<Ref<ILayoutControl>>& controls, const Ref<ILayoutControl>& control) {
  controls.erase(std::remove(controls.begin(), controls.end(), control), controls.end());
}

}  // namespace Ulayoutorder

namespace {

// The actions through which a tool bar shows its widgets, sorted by widget.
std::vector<std::pair<const QWidget*, QAction*>> ActionsOf(const QList<QAction*>& all) {
  std::vector<std::pair<const QWidget*, QAction*>> actions;
  actions.reserve(static_cast<size_t>(all.size()));
  for (QAction* action : all)
    if (auto* widgetAction = qobject_cast<QWidgetAction*>(action))
      actions.emplace_back(widgetAction->defaultWidget(), action);
  std::sort(actions.begin(), actions.end());
  return actions;
}

}  // namespace

void TToolBarLayout::AddDivider(const Ref<ILayoutControl>& control) {
  QWidget* widget = control->GetControl();
  QWidget* parent = widget ? widget->parentWidget() : nullptr;
  QWidget* divider = Ucontrolclasses::CreateControl("TToolButton", nullptr, parent);
  divider->setObjectName((widget ? widget->objectName() : QString()) + "_divider");
  Ucontrolclasses::SetControlProperty(divider, "Style", static_cast<int>(TToolButton::tbsDivider));
  divider->setMinimumWidth(0);
  // The manager's own item: it frees the divider while no parent holds it.
  auto item = MakeRef<TLayoutControl>(divider, true);
  item->SetAlignmentX(control->GetAlignmentX());
  item->GetPreferredSize()->Set_Width(8);
  Ulayoutorder::InsertByAlignmentX(controls_, item);
}

void TToolBarLayout::AddLayoutComponent(const Ref<ILayoutControl>& control,
                                        const std::string& constraint) {
  const bool before = Text::SameText(constraint, "DIVIDER_BEFORE");
  if (before) AddDivider(control);
  Ulayoutorder::InsertByAlignmentX(controls_, control);
  if (!before && Text::SameText(constraint, "DIVIDER_AFTER")) AddDivider(control);
}

void TToolBarLayout::RemoveLayoutComponent(const Ref<ILayoutControl>& control) {
  Ulayoutorder::Remove(controls_, control);
}

void TToolBarLayout::InvalidateLayout(const Ref<ILayoutContainer>&) {
  controls_.clear();
  placedSizes_.clear();
  placedActions_.clear();
}

bool TToolBarLayout::PlacedAsBefore(const std::vector<std::pair<QWidget*, QSize>>& sizes,
                                    const QList<QAction*>& actions) const {
  auto same = [](const auto& kept, const auto& now, auto equal) {
    return kept.size() == static_cast<size_t>(now.size()) &&
           std::equal(kept.begin(), kept.end(), now.begin(), equal);
  };
  return same(placedSizes_, sizes,
              [](const auto& kept, const auto& now) {
                return kept.first.data() == now.first && kept.second == now.second;
              }) &&
         same(placedActions_, actions,
              [](const QPointer<QAction>& kept, QAction* now) { return kept.data() == now; });
}

void TToolBarLayout::LayoutContainer(const Ref<ILayoutContainer>& target) {
  auto* bar =
      Ulayoutplacing::ContainerAs<TToolBar>(target->GetControl(), "TToolBarLayout", "TToolBar");
  const TAlign docking = Ucontrolclasses::ControlAlign(bar);
  const bool vertical = docking == alLeft || docking == alRight;
  // The button height: a horizontal bar's inner height (inside its edges and the margins of the
  // bar's own row of items), never below what the buttons need. The bar is sized from its
  // buttons: a height taken with other margins than the bar's own would make it shrink or grow
  // at every placing.
  int buttonHeight = bar->ButtonHeight();
  if (!vertical) {
    const QMargins rowMargins = bar->layout() ? bar->layout()->contentsMargins() : QMargins();
    buttonHeight = bar->contentsRect().height() - rowMargins.top() - rowMargins.bottom();
    for (const Ref<ILayoutControl>& control : controls_)
      if (QWidget* widget = control->GetControl())
        buttonHeight = std::max(buttonHeight, widget->sizeHint().height());
    if (buttonHeight != bar->ButtonHeight()) bar->SetButtonHeight(buttonHeight);
  }
  // The buttons of the list with their sizes, in list order.
  std::vector<std::pair<QWidget*, QSize>> sizes;
  sizes.reserve(controls_.size());
  for (const Ref<ILayoutControl>& control : controls_)
    if (QWidget* widget = control->GetControl())
      sizes.emplace_back(widget,
                         vertical ? QSize(bar->ButtonWidth(), bar->ButtonHeight())
                                  : QSize(control->GetPreferredSize()->Get_Width(), buttonHeight));
  const Qt::Orientation orientation = vertical ? Qt::Vertical : Qt::Horizontal;
  // Every resize of a form lays its bars out again, mostly with nothing to change: a bar whose
  // buttons, sizes, actions and orientation are those of its last placing is left as it is
  // (re-placing two hundred buttons at each resize made resizing several times slower).
  if (bar->orientation() == orientation && PlacedAsBefore(sizes, bar->actions())) return;

  Ulayoutplacing::TPlacing placing(bar);
  // The buttons of the list, in list order; the bar's other buttons are hidden.
  std::vector<QAction*> shown;
  shown.reserve(sizes.size());
  const auto actions = ActionsOf(bar->actions());
  for (const auto& [widget, size] : sizes) {
    // The bar sizes its buttons itself: a fixed size is what it keeps.
    // (The bar places its buttons: no position of theirs is kept.)
    widget->setFixedSize(size);
    auto known = std::lower_bound(actions.begin(), actions.end(),
                                  std::pair<const QWidget*, QAction*>(widget, nullptr));
    if (known != actions.end() && known->first == widget) {
      shown.push_back(known->second);
    } else {
      // A button hidden on purpose before it joins the bar stays hidden there: the bar shows
      // its buttons through their actions.
      const bool hidden =
          widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
      shown.push_back(bar->addWidget(widget));
      if (hidden) shown.back()->setVisible(false);
    }
  }
  std::vector<QAction*> listed(shown);
  std::sort(listed.begin(), listed.end());
  std::vector<QAction*> order;
  order.reserve(shown.size());
  for (QAction* action : bar->actions()) {
    if (std::binary_search(listed.begin(), listed.end(), action))
      order.push_back(action);
    else
      action->setVisible(false);
  }
  // Taken out and put back in list order (a bar already in that order is left as it is: the
  // bar lays itself out anew for each move).
  if (order != shown)
    for (QAction* action : shown) {
      bar->removeAction(action);
      bar->addAction(action);
    }
  bar->setOrientation(orientation);
  placedSizes_.assign(sizes.begin(), sizes.end());
  const QList<QAction*> placed = bar->actions();
  placedActions_.assign(placed.begin(), placed.end());
}

Ref<ILayoutManager> TToolBarLayout::NewInstance() {
  return MakeRef<TToolBarLayout>();
}
