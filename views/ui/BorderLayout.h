// The border layout: up to five children placed at the top, bottom, left and right borders and
// in the middle of a container, by the docking (Align) of the controls; the four line-relative
// constraints stand for a border chosen by the container's reading direction.
#pragma once

#include <QPointer>
#include <array>
#include <string>
#include <vector>

#include "views/AreaLayoutManager.h"

class TBorderLayout : public TLayoutManager {
 public:
  QUILLON_CLASS(TBorderLayout, TLayoutManager)

  //! The slots, in the order of the constraint table.
  enum TSlot {
    bsCenter,
    bsNorth,
    bsSouth,
    bsEast,
    bsWest,
    bsFirstLine,
    bsLastLine,
    bsFirstItem,
    bsLastItem,
    bsCount
  };

  //! The slot of a constraint ("" is the centre; letter case ignored), or -1.
  static int SlotOf(const std::string& constraint);
  //! The control takes the slot of `constraint`, replacing the one there. An unknown constraint
  //! raises "Не могу добавить элеамент раскладки, неизвестное ограничение "…"" and changes no
  //! slot.
  void AddLayoutComponent(const Ref<ILayoutControl>& control,
                          const std::string& constraint) override;
  //! Every slot holding the control is emptied.
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override;
  //! All slots are emptied.
  void InvalidateLayout(const Ref<ILayoutContainer>& target) override;
  //! Width: the preferred widths of the centre, west and east slots; height: the preferred
  //! heights of the centre, north and south slots (computed whenever read).
  Ref<TDimension> PreferredLayoutSize(const Ref<ILayoutContainer>& target) override;
  //! Docks the child of each border (top and bottom at their preferred height, left and right at
  //! their preferred width) and the centre child to fill the rest; a child that is no longer
  //! placed is undocked. The container's docked children are re-aligned once.
  void LayoutContainer(const Ref<ILayoutContainer>& target) override;
  Ref<ILayoutManager> NewInstance() override;

  //! The control of a slot (nil when empty).
  const Ref<ILayoutControl>& Slot(TSlot slot) const { return slots_[slot]; }

 private:
  //! The control placed at a border: North, South, West, East or Center.
  Ref<ILayoutControl> ChildAt(TSlot position, bool leftToRight) const;

  std::array<Ref<ILayoutControl>, bsCount> slots_;
  Ref<TDimension> preferred_;
  // The widgets this manager docked the last time, undocked when they are no longer placed.
  std::vector<QPointer<QWidget>> docked_;
};
