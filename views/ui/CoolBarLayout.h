// The cool-bar layout: children kept in the order of their horizontal alignment, each made the
// control of a band of a cool bar; a child asked to break starts a new row of bands.
#pragma once

#include <string>
#include <vector>

#include "views/ui/ToolBarLayout.h"

class TCoolBarLayout : public TLayoutManager {
 public:
  QUILLON_CLASS(TCoolBarLayout, TLayoutManager)

  //! The control joins in the order of alignment X; "BREAK_LAYOUT" (exactly) sets its alignment
  //! Y to 1, so that its band starts a new row.
  void AddLayoutComponent(const Ref<ILayoutControl>& control,
                          const std::string& constraint) override;
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override;
  void InvalidateLayout(const Ref<ILayoutContainer>& target) override;
  //! The bands of the target's cool bar are made anew: one per control in list order, holding
  //! the control, as wide as its preferred width, starting a new row when its alignment Y is 1
  //! or more. Controls of the old bands outside the list stay hidden in the bar. Raises the
  //! invalid-cast error when the target is not a cool bar.
  void LayoutContainer(const Ref<ILayoutContainer>& target) override;
  Ref<ILayoutManager> NewInstance() override;

  const std::vector<Ref<ILayoutControl>>& Controls() const { return controls_; }

 private:
  std::vector<Ref<ILayoutControl>> controls_;
};
