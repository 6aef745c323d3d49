// The base of the system's layout managers and the two managers that add named areas on top of
// another manager. Qt-free: controls and containers are reached through the layout protocol
// (LayoutInterfaces.h), so these are tested without widgets.
//
// Named parameters of a manager (SetContextParams, ContextParam) are one comma text of
// "Name=Value" items (the class library's comma-text rules: an item with a comma or blank is
// written in double quotes); names are compared ignoring letter case, and the first item of a
// name wins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "views/LayoutInterfaces.h"

//! The base of the layout managers: named parameters, and the target's own alignments and size
//! limits as the manager's answers.
class TLayoutManager : public TBaseObject, public virtual ILayoutManager {
 public:
  QUILLON_CLASS(TLayoutManager, TBaseObject)

  //! The target's GetAlignmentX.
  double GetLayoutAlignmentX(const Ref<ILayoutContainer>& target) override;
  //! The target's GetAlignmentY.
  double GetLayoutAlignmentY(const Ref<ILayoutContainer>& target) override;
  //! The target's GetMinimumSize.
  Ref<TDimension> MinimumLayoutSize(const Ref<ILayoutContainer>& target) override;
  //! The target's GetPreferredSize.
  Ref<TDimension> PreferredLayoutSize(const Ref<ILayoutContainer>& target) override;
  //! The target's GetMaximumSize.
  Ref<TDimension> MaximumLayoutSize(const Ref<ILayoutContainer>& target) override;
  //! The value of the item `name` of the parameters ("" when none).
  std::string ContextParam(const std::string& name) override;
  //! Keeps the parameters' text.
  void SetContextParams(const std::string& text) override;

 private:
  std::vector<std::string> params_;
};

//! A manager whose placing is done by a parent manager it forwards to.
class TParentLayoutManager : public TLayoutManager, public virtual IParentLayoutManager {
 public:
  QUILLON_CLASS(TParentLayoutManager, TLayoutManager)

  //! The parent's answer; 0.5 without a parent.
  double GetLayoutAlignmentX(const Ref<ILayoutContainer>& target) override;
  double GetLayoutAlignmentY(const Ref<ILayoutContainer>& target) override;
  //! Passed to the parent; nothing without one.
  void InvalidateLayout(const Ref<ILayoutContainer>& target) override;
  //! The parent's answer; nil (no dimension) without a parent.
  Ref<TDimension> MinimumLayoutSize(const Ref<ILayoutContainer>& target) override;
  Ref<TDimension> PreferredLayoutSize(const Ref<ILayoutContainer>& target) override;
  Ref<TDimension> MaximumLayoutSize(const Ref<ILayoutContainer>& target) override;
  //! Passed to the parent; nothing without one.
  void LayoutContainer(const Ref<ILayoutContainer>& target) override;
  void SetParentManager(const Ref<ILayoutManager>& manager) override { parent_ = manager; }
  Ref<ILayoutManager> GetParentManager() override { return parent_; }

 private:
  Ref<ILayoutManager> parent_;
};

//! One named area of an area manager: the controls put into it join its container and are
//! placed by its manager with the area's constraint text.
class TLayoutArea {
 public:
  TLayoutArea(std::string name, bool multiple, std::string constraint,
              const Ref<ILayoutContainer>& container, Ref<ILayoutManager> manager,
              double alignmentXOffset, double alignmentYOffset);
  //! Removes every control.
  ~TLayoutArea();
  TLayoutArea(const TLayoutArea&) = delete;
  TLayoutArea& operator=(const TLayoutArea&) = delete;

  //! A single area first lets its control go; an offset above 0 is added to the control's
  //! alignment; the control joins the container and the manager, and the container is laid
  //! out again.
  void AddControl(const Ref<ILayoutControl>& control);
  //! The control leaves the container, the manager and the area; the container is laid out.
  void RemoveControl(const Ref<ILayoutControl>& control);
  //! Removes the controls, newest first.
  void RemoveAllControls();
  //! Whether the control is in the area.
  bool Holds(const Ref<ILayoutControl>& control) const;

  const std::string& Name() const { return name_; }
  bool Multiple() const { return multiple_; }
  const std::string& Constraint() const { return constraint_; }
  //! The container (nil once it has gone).
  Ref<ILayoutContainer> Container() const { return container_.Lock(); }
  const Ref<ILayoutManager>& Manager() const { return manager_; }
  double AlignmentXOffset() const { return alignmentXOffset_; }
  double AlignmentYOffset() const { return alignmentYOffset_; }
  const std::vector<Ref<ILayoutControl>>& Controls() const { return controls_; }

 private:
  std::string name_;
  bool multiple_;
  std::string constraint_;
  // The container keeps its manager, and so the areas: they hold it weakly.
  WeakRef<ILayoutContainer> container_;
  Ref<ILayoutManager> manager_;
  double alignmentXOffset_;
  double alignmentYOffset_;
  std::vector<Ref<ILayoutControl>> controls_;
};

//! A manager of named areas over a parent manager. A control added with an area's name as its
//! constraint goes into that area; the fixed items of the container are given to the parent
//! manager directly (see the layout constructor).
class TAreaLayoutManager : public TParentLayoutManager, public virtual IAreaLayoutManager {
 public:
  QUILLON_CLASS(TAreaLayoutManager, TParentLayoutManager)
  TAreaLayoutManager() = default;
  //! An area manager over `parent`.
  explicit TAreaLayoutManager(const Ref<ILayoutManager>& parent) { SetParentManager(parent); }
  ~TAreaLayoutManager() override;

  //! The control goes into the area named `constraint` (letter case ignored); raises
  //! "TAreaLayoutManager.AddLayoutControl: не найдена область с именем: " + constraint when
  //! there is none, changing nothing.
  void AddLayoutComponent(const Ref<ILayoutControl>& control,
                          const std::string& constraint) override;
  //! The parent's invalidation, then every area lets its controls go; the areas stay.
  void InvalidateLayout(const Ref<ILayoutContainer>& target) override;
  //! The first area holding the control removes it; a control in no area is ignored.
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override;
  //! A new empty area manager.
  Ref<ILayoutManager> NewInstance() override;
  //! Replaces an area of the same name (its controls leave first). The area's controls are
  //! placed by the parent manager when the container's manager is this one, else by the
  //! container's own manager.
  void AddArea(const std::string& name, bool multiple, const std::string& constraint,
               const Ref<ILayoutContainer>& container, double alignmentX,
               double alignmentY) override;
  //! Removes the area of that name with its controls; an unknown name changes nothing.
  void RemoveArea(const std::string& name) override;

  //! The area of a name (letter case ignored), or nullptr.
  TLayoutArea* FindArea(const std::string& name) const;
  //! The areas in the order they were added.
  const std::vector<std::unique_ptr<TLayoutArea>>& Areas() const { return areas_; }

 protected:
  void DoFinalize() override;

 private:
  std::vector<std::unique_ptr<TLayoutArea>>::iterator Find(const std::string& name);
  std::vector<std::unique_ptr<TLayoutArea>> areas_;
};
