/*
 * Turns an ordered list of layout controls into the bands of a cool bar. Adding and removing only
 * edit the list; LayoutContainer then discards the existing bands and builds new ones from it, so
 * it can be run repeatedly.
 */
#include "views/ui/CoolBarLayout.h"

#include "platform/ui/ControlClasses.h"
#include "platform/ui/ExtControls.h"
#include "views/ui/LayoutPlacing.h"

void TCoolBarLayout::AddLayoutComponent(const Ref<ILayoutControl>& control,
                                        const std::string& constraint) {
  if (constraint == "BREAK_LAYOUT") control->SetAlignmentY(1.0);
  // The position follows alignment X as it is now; a later change does not reorder the list.
  Ulayoutorder::InsertByAlignmentX(controls_, control);
}

void TCoolBarLayout::RemoveLayoutComponent(const Ref<ILayoutControl>& control) {
  Ulayoutorder::Remove(controls_, control);
}

void TCoolBarLayout::InvalidateLayout(const Ref<ILayoutContainer>&) {
  controls_.clear();
}

void TCoolBarLayout::LayoutContainer(const Ref<ILayoutContainer>& target) {
  auto* bar =
      Ulayoutplacing::ContainerAs<TCoolBar>(target->GetControl(), "TCoolBarLayout", "TCoolBar");
  Ulayoutplacing::TPlacing placing(bar);
  // The bands go, the last first; their controls stay in the bar, hidden until a band holds
  // them again.
  for (int i = bar->BandCount() - 1; i >= 0; --i) {
    // Going from the last band down keeps the remaining indexes valid as bands are deleted.
    TCoolBand* band = bar->Bands(i);
    if (QWidget* control = band->Control()) {
      band->SetControl(nullptr);
      control->hide();
      // Qt deletes children with their parent, so the control is moved to the bar before its band
      // goes.
      control->setParent(bar);
    }
    delete band;
  }
  for (const Ref<ILayoutControl>& control : controls_) {
    QWidget* widget = control->GetControl();
    // An item without a widget gets no band.
    if (!widget) continue;
    auto* band = static_cast<TCoolBand*>(Ucontrolclasses::CreateControl("TCoolBand", nullptr, bar));
    band->SetBreak(control->GetAlignmentY() >= 1.0);
    band->SetControl(widget);
    band->SetWidth(control->GetPreferredSize()->Get_Width());
  }
  bar->LayoutBands();
}

Ref<ILayoutManager> TCoolBarLayout::NewInstance() {
  return MakeRef<TCoolBarLayout>();
}
