// The plain layout items over widgets: TLayoutControl for any control, TLayoutContainer for a
// control that holds others. They follow their widget through a QPointer; sizes are read from
// and written to the widget, and the size objects they hand out write through to it. A widget
// has one layout item (Ulayoutcontrol::LayoutItemOf), whoever asks for it: its view, the default
// control source or the layout constructor. A container lays itself out again whenever its
// widget is resized or shown.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/core/Interface.h"
#include "views/LayoutInterfaces.h"

//! A laid-out control over a widget.
class TLayoutControl : public TInterfacedObject, public virtual ILayoutControl {
 public:
  //! An item over `control`; `owns`: the item frees a parentless control when it ends.
  explicit TLayoutControl(QWidget* control, bool owns = false);
  ~TLayoutControl() override;

  void SetSize(int width, int height) override;
  double GetAlignmentX() override { return alignmentX_; }
  double GetAlignmentY() override { return alignmentY_; }
  void SetAlignmentX(double alignment) override { alignmentX_ = alignment; }
  void SetAlignmentY(double alignment) override { alignmentY_ = alignment; }
  bool IsVisible() override;
  void SetLeft(int left) override;
  void SetTop(int top) override;
  int GetHeight() override;
  void SetHeight(int height) override;
  int GetWidth() override;
  void SetWidth(int width) override;
  TComponentOrientation GetComponentOrientation() override;
  Ref<TDimension> GetMaximumSize() override;
  Ref<TDimension> GetMinimumSize() override;
  Ref<TDimension> GetPreferredSize() override;
  QWidget* GetControl() override { return control_.data(); }
  //! Keeps the preferred size a layout set (the widget's own hint stays Qt's).
  void KeepPreferredSize(QSize size) { preferred_ = size; }

 protected:
  //! The widget; raises "Элемент управления представления уничтожен" once it has gone.
  QWidget& Widget() const;

 private:
  QPointer<QWidget> control_;
  bool owns_;
  // Kept in the item, the widget's one item, rather than as a property of the widget: a
  // tool bar asks every button at every placing, and a property is found by name.
  std::optional<QSize> preferred_;
  double alignmentX_ = 0.5;
  double alignmentY_ = 0.5;
};

//! A laid-out control that holds others: its children join the widget, its manager places them.
class TLayoutContainer : public TLayoutControl, public virtual ILayoutContainer {
 public:
  using TLayoutControl::TLayoutControl;

  //! The manager; from now on the container follows its widget's resizing and showing.
  void SetLayout(const Ref<ILayoutManager>& manager) override;
  //! The control becomes a child of the container's widget (shown when the container is, and
  //! when it had been removed).
  void Add(const Ref<ILayoutControl>& control) override;
  //! The control leaves the container and is hidden (it stays a child of the widget, which frees
  //! it, until it is placed elsewhere), so nothing of it is left painted.
  void Remove(const Ref<ILayoutControl>& control) override;
  //! The manager places the children (nothing without a manager; a layout asked while one runs
  //! is not run again).
  void DoLayout() override;
  Ref<TDimension> GetSize() override;
  Ref<ILayoutManager> GetLayout() override { return manager_; }
  //! Drops the added controls whose widgets have gone.
  void ClearStorage() override;
  //! The controls added, in order.
  const std::vector<Ref<ILayoutControl>>& Controls() const { return controls_; }

 private:
  Ref<ILayoutManager> manager_;
  std::vector<Ref<ILayoutControl>> controls_;
  bool following_ = false;
  bool laying_ = false;
};

namespace Ulayoutcontrol {
//! The one layout item of a widget: the one made for it before (kept with the widget while it
//! lives), else a new one: a container item for a widget that holds others, a plain item
//! otherwise. Nil for a nil widget, and when `container` asks for a container item of a widget
//! that cannot hold others.
Ref<ILayoutControl> LayoutItemOf(QWidget* control, bool container = false);
}  // namespace Ulayoutcontrol
