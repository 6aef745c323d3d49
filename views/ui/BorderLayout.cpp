/*
 * Places controls round the edges and in the middle of a container. AddLayoutComponent turns a
 * constraint into an index of one fixed slot array; LayoutContainer later asks ChildAt which
 * control takes each border, sizes it and docks it. The preferred size is a separate live object
 * that reads the same slots. The slots and docked_ are independent: emptying a slot undocks
 * nothing until the next LayoutContainer compares what it placed with what it placed the time
 * before.
 */
#include "views/ui/BorderLayout.h"

#include <algorithm>

#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "views/ui/LayoutPlacing.h"

namespace {

const std::vector<std::string>& Constraints() {
  // The position in this table is the TSlot number, so the two must change together: "EAST" stands
  // at index 3, which is bsEast.
  static const std::vector<std::string> table = {"CENTER",
                                                 "NORTH",
                                                 "SOUTH",
                                                 "EAST",
                                                 "WEST",
                                                 "BEFORE_FIRST_LINE",
                                                 "AFTER_LAST_LINE",
                                                 "BEFORE_LINE_BEGINS",
                                                 "AFTER_LINE_ENDS"};
  return table;
}

// A dimension whose values are the border layout's preferred size each time they are read.
class TBorderPreferredSize : public TDimension {
 public:
  explicit TBorderPreferredSize(TBorderLayout* layout) : layout_(layout) {}
  int Get_Width() override {
    return Sum({TBorderLayout::bsCenter, TBorderLayout::bsWest, TBorderLayout::bsEast}, true);
  }
  int Get_Height() override {
    return Sum({TBorderLayout::bsCenter, TBorderLayout::bsNorth, TBorderLayout::bsSouth}, false);
  }

 private:
  // Both readings include the centre; only the two border slots differ. An empty slot adds
  // nothing, so a centre 100 wide and a west control 30 wide give 130 when there is no east.
  int Sum(std::initializer_list<TBorderLayout::TSlot> chosen, bool width) const {
    int sum = 0;
    Ref<TBorderLayout> layout = layout_.Lock();
    if (!layout) return 0;
    for (TBorderLayout::TSlot slot : chosen)
      if (const Ref<ILayoutControl>& control = layout->Slot(slot)) {
        Ref<TDimension> size = control->GetPreferredSize();
        sum += width ? size->Get_Width() : size->Get_Height();
      }
    return sum;
  }
  // The manager keeps this dimension: it is held weakly (a dimension kept past its manager reads
  // 0 x 0).
  WeakRef<TBorderLayout> layout_;
};

}  // namespace

int TBorderLayout::SlotOf(const std::string& constraint) {
  if (constraint.empty()) return bsCenter;
  return Ucorebase::IndexOfString(constraint, Constraints());
}

void TBorderLayout::AddLayoutComponent(const Ref<ILayoutControl>& control,
                                       const std::string& constraint) {
  const int slot = SlotOf(constraint);
  // Checked before the write, because -1 cast to size_t would index far outside the array.
  if (slot < 0)
    throw EBaseException(ClassName(),
                         Text::Format("TBorderLayout.AddLayoutComponent: Не могу добавить элеамент "
                                      "раскладки, неизвестное ограничение \"%s\"",
                                      {Variant(constraint)}),
                         "AddLayoutComponent");
  // A control added under a second constraint keeps its first slot as well, which is why
  // RemoveLayoutComponent goes through the whole array.
  slots_[static_cast<size_t>(slot)] = control;
}

void TBorderLayout::RemoveLayoutComponent(const Ref<ILayoutControl>& control) {
  for (Ref<ILayoutControl>& slot : slots_)
    if (slot == control) slot = nullptr;
}

void TBorderLayout::InvalidateLayout(const Ref<ILayoutContainer>&) {
  for (Ref<ILayoutControl>& slot : slots_) slot = nullptr;
}

Ref<TDimension> TBorderLayout::PreferredLayoutSize(const Ref<ILayoutContainer>&) {
  // One object can serve for the manager's lifetime: it computes on reading, so it does not go
  // stale.
  if (!preferred_) preferred_ = MakeRef<TBorderPreferredSize>(this);
  return preferred_;
}

// A line-relative slot wins over the plain one. In a right-to-left container bsWest looks at
// bsLastItem first and only then at the plain bsWest slot.
Ref<ILayoutControl> TBorderLayout::ChildAt(TSlot position, bool leftToRight) const {
  Ref<ILayoutControl> found;
  switch (position) {
    case bsNorth:
      found = slots_[bsFirstLine] ? slots_[bsFirstLine] : slots_[bsNorth];
      break;
    case bsSouth:
      found = slots_[bsLastLine] ? slots_[bsLastLine] : slots_[bsSouth];
      break;
    case bsWest:
      found = leftToRight ? slots_[bsFirstItem] : slots_[bsLastItem];
      if (!found) found = slots_[bsWest];
      break;
    case bsEast:
      found = leftToRight ? slots_[bsLastItem] : slots_[bsFirstItem];
      if (!found) found = slots_[bsEast];
      break;
    default:
      found = slots_[bsCenter];
      break;
  }
  // A control that is not shown holds its border empty.
  if (found && !found->IsVisible()) return nullptr;
  return found;
}

void TBorderLayout::LayoutContainer(const Ref<ILayoutContainer>& target) {
  QWidget* container = target->GetControl();
  Ulayoutplacing::TPlacing placing(container);
  const bool leftToRight = target->GetComponentOrientation().isLeftToRight();
  // A QPointer turns null when its widget is destroyed, so the list kept in docked_ until the next
  // call cannot hold a dangling pointer.
  std::vector<QPointer<QWidget>> placed;
  auto dock = [&](const Ref<ILayoutControl>& child, TAlign align) {
    if (QWidget* widget = child->GetControl()) {
      Ucontrolclasses::SetControlAlign(widget, align);
      placed.emplace_back(widget);
    }
  };
  // Each size is set before the control is docked: top and bottom change only in height, the sides
  // only in width.
  if (Ref<ILayoutControl> north = ChildAt(bsNorth, leftToRight)) {
    north->SetSize(north->GetWidth(), north->GetPreferredSize()->Get_Height());
    dock(north, alTop);
  }
  if (Ref<ILayoutControl> south = ChildAt(bsSouth, leftToRight)) {
    south->SetSize(south->GetWidth(), south->GetPreferredSize()->Get_Height());
    dock(south, alBottom);
  }
  if (Ref<ILayoutControl> east = ChildAt(bsEast, leftToRight)) {
    east->SetSize(east->GetPreferredSize()->Get_Width(), east->GetHeight());
    dock(east, alRight);
  }
  if (Ref<ILayoutControl> west = ChildAt(bsWest, leftToRight)) {
    west->SetSize(west->GetPreferredSize()->Get_Width(), west->GetHeight());
    dock(west, alLeft);
  }
  if (Ref<ILayoutControl> center = ChildAt(bsCenter, leftToRight)) dock(center, alClient);
  // A control docked before and not placed now leaves the docking.
  for (const QPointer<QWidget>& before : docked_)
    if (before && std::find(placed.begin(), placed.end(), before) == placed.end())
      Ucontrolclasses::SetControlAlign(before, alNone);
  // Stored only after the comparison above, which still needs the former list.
  docked_ = std::move(placed);
  Ucontrolclasses::RealignChildren(container);
}

Ref<ILayoutManager> TBorderLayout::NewInstance() {
  return MakeRef<TBorderLayout>();
}
