// The layout constructor: turns a layout description into a laid-out container. It gives the
// container the manager the description names, then item by item obtains each control from a
// named control source, applies the item's size limits and alignments, adds the control to the
// container and its manager with the item's constraint text, and fills nested containers from
// their own descriptions. The area constructor also understands area items and then lays the
// container out through an area manager over the named one. Qt-free: controls are reached
// through the layout protocol; the wrappers of bare widgets come from the maker the views' Qt
// library installs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/BaseObject.h"
#include "views/ControlSource.h"
#include "views/LayoutDescription.h"
#include "views/LayoutInterfaces.h"

//! Named control sources ("Представление", "Фабрика", ...); names compared ignoring case.
class ILayoutControlsManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E2A9C71-B6D3-4F05-8E18-A7C3D05B92F6}");
  //! Keeps `source` under `name` (replacing one of the same name; nil removes it).
  virtual void SetControlSource(const std::string& name, const Ref<IControlSource>& source) = 0;
  //! The source of a name, or nil.
  virtual Ref<IControlSource> GetControlSource(const std::string& name) = 0;
};

//! The plain set of named control sources.
class TLayoutControlsManager : public TBaseObject, public virtual ILayoutControlsManager {
 public:
  QUILLON_CLASS(TLayoutControlsManager, TBaseObject)
  void SetControlSource(const std::string& name, const Ref<IControlSource>& source) override;
  Ref<IControlSource> GetControlSource(const std::string& name) override;

 private:
  std::vector<std::pair<std::string, Ref<IControlSource>>> sources_;
};

//! A constructor of layouts.
class ILayoutConstructor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9A61F3E2-0C58-4D7B-B294-3E8D6F1A07C5}");
  //! Fills `container` from `description`; with `createManager` the container always gets a new
  //! manager from the description, else a manager it already has is kept.
  virtual void BuildLayout(const Ref<ILayoutContainer>& container,
                           const Ref<ILayoutDescription>& description, bool createManager) = 0;
  virtual Ref<ILayoutControlsManager> GetControlsManager() = 0;
  virtual Ref<ILayoutFactory> GetLayoutFactory() = 0;
  virtual void SetControlsManager(const Ref<ILayoutControlsManager>& manager) = 0;
  virtual void SetLayoutFactory(const Ref<ILayoutFactory>& factory) = 0;
};

namespace Ulayoutconstructor {
//! Makes the layout wrapper of a bare control: a container wrapper when `container` (nil when
//! the control cannot hold others), else a plain one.
using TLayoutItemMaker = std::function<Ref<ILayoutControl>(QWidget* control, bool container)>;
//! Installs the maker (the views' Qt library does when it loads); answers the previous one.
TLayoutItemMaker SetLayoutItemMaker(TLayoutItemMaker maker);
//! The installed maker (empty when none).
const TLayoutItemMaker& LayoutItemMaker();
}  // namespace Ulayoutconstructor

//! The plain layout constructor.
class TLayoutConstructor : public TBaseObject, public virtual ILayoutConstructor {
 public:
  QUILLON_CLASS(TLayoutConstructor, TBaseObject)
  //! A constructor over a layout registry ("System.Layouts") and named control sources.
  TLayoutConstructor(Ref<ILayoutFactory> layoutFactory,
                     Ref<ILayoutControlsManager> controlsManager);

  //! FillContainer; a layout that holds itself (directly or through nested containers) fails
  //! with "Раскладка содержит сама себя: " + its name instead of recursing without end.
  void BuildLayout(const Ref<ILayoutContainer>& container,
                   const Ref<ILayoutDescription>& description, bool createManager) override;
  Ref<ILayoutControlsManager> GetControlsManager() override { return controls_; }
  Ref<ILayoutFactory> GetLayoutFactory() override { return factory_; }
  void SetControlsManager(const Ref<ILayoutControlsManager>& manager) override {
    controls_ = manager;
  }
  void SetLayoutFactory(const Ref<ILayoutFactory>& factory) override { factory_ = factory; }

 protected:
  //! Writes the sizes the item gives (0 or more) into the control's minimum, maximum and
  //! preferred sizes, and the alignments it gives (above -1).
  virtual void ApplyItemSizes(const Ref<ILayoutControl>& control,
                              const Ref<ILayoutDescriptionItem>& item);
  //! A fresh manager of a registered name (nil when the registry does not serve it).
  virtual Ref<ILayoutManager> CreateLayoutManager(const std::string& name);
  //! The container's Add, then its manager's AddLayoutComponent.
  virtual void AddToContainer(const Ref<ILayoutContainer>& container,
                              const Ref<ILayoutControl>& control, const std::string& constraint);
  //! The item's control from its source, and the source's layout item (may be nil). Raises
  //! "TLayoutConstructor.GetControlFormSource: неизвестный источник элементов управления: " +
  //! source, or "...: не удалось получить элемент управления %s из источника %s".
  virtual void GetControlFormSource(const Ref<ILayoutDescriptionControl>& item, QWidget*& control,
                                    Ref<ILayoutControl>& layoutControl);
  //! Container items to FillContainerItem, control items to FillControlItem; others skipped.
  virtual void AddItem(const Ref<ILayoutContainer>& container,
                       const Ref<ILayoutDescriptionItem>& item);
  virtual void FillControlItem(const Ref<ILayoutContainer>& container,
                               const Ref<ILayoutDescriptionControl>& item);
  //! Raises "TLayoutConstructor.FillContainerItem: класс %s не может являться контейнером"
  //! for a control that cannot hold others.
  virtual void FillContainerItem(const Ref<ILayoutContainer>& container,
                                 const Ref<ILayoutDescriptionContainer>& item);
  virtual void FillContainer(const Ref<ILayoutContainer>& container,
                             const Ref<ILayoutDescription>& description, bool createManager);
  //! The wrapper of a bare control (the installed maker's).
  virtual Ref<ILayoutControl> MakeLayoutControl(QWidget* control, bool container);

 private:
  Ref<ILayoutFactory> factory_;
  Ref<ILayoutControlsManager> controls_;
  std::vector<Ref<ILayoutDescription>> path_;  // the descriptions being filled, outermost first
};

//! The constructor of layouts with named areas.
class TAreaLayoutConstructor : public TLayoutConstructor {
 public:
  QUILLON_CLASS(TAreaLayoutConstructor, TLayoutConstructor)
  using TLayoutConstructor::TLayoutConstructor;

  //! Without areas the plain build. With areas the container gets an area manager over the
  //! named one (or keeps the area manager it has when `createManager` is false), which holds
  //! the areas after the build.
  void BuildLayout(const Ref<ILayoutContainer>& container,
                   const Ref<ILayoutDescription>& description, bool createManager) override;
  //! Whether an item of the description, or of a nested container's description, is an area
  //! (a layout met again on the way is not searched twice).
  static bool HasAreas(const Ref<ILayoutDescription>& description);

 protected:
  void AddItem(const Ref<ILayoutContainer>& container,
               const Ref<ILayoutDescriptionItem>& item) override;
  //! The fixed items of a container laid out through areas go to the real manager directly.
  void AddToContainer(const Ref<ILayoutContainer>& container, const Ref<ILayoutControl>& control,
                      const std::string& constraint) override;
  //! The area in the current area manager, with the item's constraint and alignments as
  //! offsets; no control is made.
  virtual void AddAreaItem(const Ref<ILayoutContainer>& container,
                           const Ref<ILayoutDescriptionArea>& item);

 private:
  Ref<IAreaLayoutManager> current_;
};
