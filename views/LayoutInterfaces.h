// The layout protocol between containers, their laid-out controls and the layout managers that
// place them. Qt-free: a control is reached as the widget it wraps (declared, never included).
// The views library implements the controls and containers over widgets; the layout managers
// implement ILayoutManager.
#pragma once

#include <string>

#include "platform/core/Interface.h"

class QWidget;
class ILayoutManager;

//! A mutable width and height in pixels. The sizes a layout control hands out are its own:
//! writing them changes the control's minimum, maximum or preferred size.
class TDimension : public TInterfacedObject {
 public:
  TDimension(int width = 0, int height = 0) : width_(width), height_(height) {}
  virtual int Get_Width() { return width_; }
  virtual void Set_Width(int width) { width_ = width; }
  virtual int Get_Height() { return height_; }
  virtual void Set_Height(int height) { height_ = height; }

 private:
  int width_;
  int height_;
};

//! The reading direction of a container.
class TComponentOrientation {
 public:
  explicit TComponentOrientation(bool leftToRight = true) : leftToRight_(leftToRight) {}
  bool isLeftToRight() const { return leftToRight_; }

 private:
  bool leftToRight_;
};

//! One laid-out control; the operations in the order of the interface.
class ILayoutControl : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C607EC46-AA89-4DA0-A37E-74864B8E4D65}");
  virtual void SetSize(int width, int height) = 0;
  virtual double GetAlignmentX() = 0;
  virtual double GetAlignmentY() = 0;
  virtual void SetAlignmentX(double alignment) = 0;
  virtual void SetAlignmentY(double alignment) = 0;
  virtual bool IsVisible() = 0;
  virtual void SetLeft(int left) = 0;
  virtual void SetTop(int top) = 0;
  //! The current size in pixels.
  virtual int GetHeight() = 0;
  virtual void SetHeight(int height) = 0;
  virtual int GetWidth() = 0;
  virtual void SetWidth(int width) = 0;
  virtual TComponentOrientation GetComponentOrientation() = 0;
  virtual Ref<TDimension> GetMaximumSize() = 0;
  virtual Ref<TDimension> GetMinimumSize() = 0;
  virtual Ref<TDimension> GetPreferredSize() = 0;
  //! The wrapped visual control (nil once it has gone).
  virtual QWidget* GetControl() = 0;
};

//! A laid-out control that holds others and lays them out with its manager.
class ILayoutContainer : public virtual ILayoutControl {
 public:
  QUILLON_INTERFACE_ID("{09C77E81-0C92-49DD-B6FB-3943265EFB98}");
  virtual void SetLayout(const Ref<ILayoutManager>& manager) = 0;
  virtual void Add(const Ref<ILayoutControl>& control) = 0;
  virtual void Remove(const Ref<ILayoutControl>& control) = 0;
  //! Lays the container out again with its manager.
  virtual void DoLayout() = 0;
  //! The container's current size.
  virtual Ref<TDimension> GetSize() = 0;
  virtual Ref<ILayoutManager> GetLayout() = 0;
  //! Forgets the stale entries of the container's storage (controls that have gone), before a
  //! new layout is built into it. Nothing by default: a container that keeps no entries.
  virtual void ClearStorage() {}
};

//! A layout manager: the twelve operations, in this order.
class ILayoutManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D2751EC0-2589-424F-AA1B-2C4E2F93A865}");
  //! The control joins the manager with a constraint text whose meaning is the manager's.
  virtual void AddLayoutComponent(const Ref<ILayoutControl>& control,
                                  const std::string& constraint) = 0;
  virtual double GetLayoutAlignmentX(const Ref<ILayoutContainer>& target) = 0;
  virtual double GetLayoutAlignmentY(const Ref<ILayoutContainer>& target) = 0;
  //! The manager drops what it holds about its components.
  virtual void InvalidateLayout(const Ref<ILayoutContainer>& target) = 0;
  virtual void RemoveLayoutComponent(const Ref<ILayoutControl>& control) = 0;
  virtual Ref<TDimension> MinimumLayoutSize(const Ref<ILayoutContainer>& target) = 0;
  virtual Ref<TDimension> PreferredLayoutSize(const Ref<ILayoutContainer>& target) = 0;
  virtual Ref<TDimension> MaximumLayoutSize(const Ref<ILayoutContainer>& target) = 0;
  //! Places the components of the target.
  virtual void LayoutContainer(const Ref<ILayoutContainer>& target) = 0;
  //! One named parameter of the manager.
  virtual std::string ContextParam(const std::string& name) = 0;
  //! The manager's named parameters, given as one text.
  virtual void SetContextParams(const std::string& text) = 0;
  //! A new manager of the same class in its initial state.
  virtual Ref<ILayoutManager> NewInstance() = 0;
};

//! The registry of layout managers by name: a fresh manager per request.
class ILayoutFactory : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{18AB7F53-C69A-47FA-BF0E-708BF1B1260E}");
  //! Keeps the manager as the named prototype.
  virtual void RegisterLayout(const std::string& name, const Ref<ILayoutManager>& manager) = 0;
  //! A fresh manager of a registered name; nil for a name the factory does not serve.
  virtual Ref<ILayoutManager> GetLayoutManager(const std::string& name) = 0;
};

//! A manager whose placing is done by a parent manager.
class IParentLayoutManager : public virtual ILayoutManager {
 public:
  QUILLON_INTERFACE_ID("{3B8E0F27-6A14-4D9C-B7E2-1C5A9F03D846}");
  virtual void SetParentManager(const Ref<ILayoutManager>& manager) = 0;
  virtual Ref<ILayoutManager> GetParentManager() = 0;
};

//! A manager of named areas: a control added with an area's name as its constraint goes into
//! that area.
class IAreaLayoutManager : public virtual IParentLayoutManager {
 public:
  QUILLON_INTERFACE_ID("{D06A4C95-2E71-4B38-9F5D-8A3C7E1B0F62}");
  //! Defines the area `name` (replacing one of that name) in `container`; its controls join the
  //! container and are placed with `constraint`; alignments above 0 are offsets added to the
  //! alignments of its controls.
  virtual void AddArea(const std::string& name, bool multiple, const std::string& constraint,
                       const Ref<ILayoutContainer>& container, double alignmentX,
                       double alignmentY) = 0;
  //! Removes the area of that name with its controls (nothing for an unknown name).
  virtual void RemoveArea(const std::string& name) = 0;
};
