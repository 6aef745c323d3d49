// The tool-bar layout: children kept in the order of their horizontal alignment (equal
// alignments in the order they were added) and put into a tool bar as its buttons, with divider
// buttons where a constraint asks for one. The order is shared with the cool-bar layout.
#pragma once

#include <QAction>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "views/AreaLayoutManager.h"

namespace Ulayoutorder {
//! Inserts `control` after every element whose alignment X is less than or equal to its own.
void InsertByAlignmentX(std::vector<Ref<ILayoutControl>>& controls,
                        const Ref<ILayoutControl>& control);
//! Removes every occurrence of `control`.
void Remove(std::vector<Ref<ILayoutControl>>& controls, const Ref<ILayoutControl>& control);
}  // namespace Ulayoutorder

class TToolBarLayout : public TLayoutManager {
 public:
  QUILLON_CLASS(TToolBarLayout, TLayoutManager)

  //! The control joins in the order of alignment X. "DIVIDER_BEFORE" or "DIVIDER_AFTER" (letter
  //! case ignored) adds a divider button before or after it: a tool button of the divider style
  //! named after the control + "_divider", in the control's parent, with the control's alignment
  //! X and a preferred width of 8. Any other constraint adds the control alone.
  void AddLayoutComponent(const Ref<ILayoutControl>& control,
                          const std::string& constraint) override;
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override;
  void InvalidateLayout(const Ref<ILayoutContainer>& target) override;
  //! The controls become the buttons of the target's tool bar, in list order (buttons of the bar
  //! outside the list are hidden): on a bar docked left or right each gets the bar's button
  //! width and height, otherwise its preferred width and the bar's button height. The bar's
  //! orientation follows its docking. Raises the invalid-cast error when the target is not a
  //! tool bar.
  void LayoutContainer(const Ref<ILayoutContainer>& target) override;
  Ref<ILayoutManager> NewInstance() override;

  //! The controls in their order.
  const std::vector<Ref<ILayoutControl>>& Controls() const { return controls_; }

 private:
  void AddDivider(const Ref<ILayoutControl>& control);
  //! Whether the bar was placed last with these buttons and sizes and holds these actions.
  bool PlacedAsBefore(const std::vector<std::pair<QWidget*, QSize>>& sizes,
                      const QList<QAction*>& actions) const;
  std::vector<Ref<ILayoutControl>> controls_;
  // What the last placing left: the buttons with their sizes, and the bar's actions.
  std::vector<std::pair<QPointer<QWidget>, QSize>> placedSizes_;
  std::vector<QPointer<QAction>> placedActions_;
};
