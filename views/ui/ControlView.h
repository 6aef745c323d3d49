// The base of the view adapters: the scriptable face of one control. Controllers read and write
// a view's properties by name (an adapter maps its Russian names to the control's own through
// the virtual MapPropName) and connect to its events by name (an adapter wires its table of
// events to the control through event wrappers). The view follows its control through a
// QPointer: once the control has gone, every access raises instead of touching it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/events/EventedObject.h"
#include "platform/events/ViewInterfaces.h"
#include "views/LayoutInterfaces.h"

//! One row of an adapter's property table: the Russian name and the control's own name.
struct TViewPropRow {
  const char* Name;
  const char* Internal;
};

class TControlView;

//! One row of an adapter's event table: the event name and the delegate that wires it (nil:
//! a plain delegate that the adapter fires itself).
struct TViewEventRow {
  const char* Name;
  std::function<Ref<IControllerDelegate>(TControlView& view, const std::string& eventName)> Make;
};

//! The base view over one control.
class TControlView : public TEventedObject,
                     public virtual IView,
                     public virtual IViewControl,
                     public virtual ILayoutControl,
                     public virtual IInterfaceProvider {
 public:
  QUILLON_CLASS(TControlView, TEventedObject)

  //! The message of every access to a control that has gone.
  static constexpr const char* kControlGone = "Элемент управления представления уничтожен";
  //! The base properties, each read and written on the control.
  static const std::vector<std::string>& BaseProperties();

  //! A view over `control`. It frees the control when it ends only when `owns` is true and the
  //! control has no parent (what the view factory passes; a control placed into a parent later
  //! is freed by that parent); direct constructions pass false.
  TControlView(QWidget* control, bool owns);
  ~TControlView() override;

  //! Resets the view's own state; adapters that override it call the base first.
  virtual void Init() {}

  //! The control; raises kControlGone once it has gone.
  QWidget* Control() const;
  //! The control, nil once it has gone.
  QWidget* ControlOrNil() const { return control_.data(); }
  //! Whether the view frees its control.
  bool OwnsControl() const { return owns_; }

  // Properties: the name mapped through MapPropName, then the control's published property.
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  //! The base properties, then the other published properties of the control.
  Ref<IList> EnumProps() override;

  // Events. The base declares none of its own.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;

  // IView
  std::string GetName() override;
  void SetName(const std::string& name) override;
  void Refresh() override;
  // IViewControl and ILayoutControl: the control, nil once it has gone.
  QWidget* GetControl() override { return control_.data(); }

  // ILayoutControl, through the view's layout item over the control.
  void SetSize(int width, int height) override { Layout()->SetSize(width, height); }
  double GetAlignmentX() override { return Layout()->GetAlignmentX(); }
  double GetAlignmentY() override { return Layout()->GetAlignmentY(); }
  void SetAlignmentX(double a) override { Layout()->SetAlignmentX(a); }
  void SetAlignmentY(double a) override { Layout()->SetAlignmentY(a); }
  bool IsVisible() override { return Layout()->IsVisible(); }
  void SetLeft(int left) override { Layout()->SetLeft(left); }
  void SetTop(int top) override { Layout()->SetTop(top); }
  int GetHeight() override { return Layout()->GetHeight(); }
  void SetHeight(int height) override { Layout()->SetHeight(height); }
  int GetWidth() override { return Layout()->GetWidth(); }
  void SetWidth(int width) override { Layout()->SetWidth(width); }
  TComponentOrientation GetComponentOrientation() override {
    return Layout()->GetComponentOrientation();
  }
  Ref<TDimension> GetMaximumSize() override { return Layout()->GetMaximumSize(); }
  Ref<TDimension> GetMinimumSize() override { return Layout()->GetMinimumSize(); }
  Ref<TDimension> GetPreferredSize() override { return Layout()->GetPreferredSize(); }
  //! ILayoutContainer: the layout item of a control that holds others (nil for other controls),
  //! so that a view is asked for the container it is, as it is asked for its layout control.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;

 protected:
  //! The internal name of a table row for `name`, or "" when the table has none.
  static std::string MapFromTable(const std::vector<TViewPropRow>& table, const std::string& name);
  //! The delegate of a table row for `eventName` (nil when the table has no such row).
  Ref<IControllerDelegate> CreateFromTable(const std::vector<TViewEventRow>& table,
                                           const std::string& eventName);
  //! Appends one event record per table row, in table order.
  static void AppendEvents(const Ref<IList>& list, const std::vector<TViewEventRow>& table);
  //! The layout item over the control (a container for a control that holds others).
  Ref<ILayoutControl> Layout();

 private:
  QPointer<QWidget> control_;
  bool owns_ = false;
  std::string name_;
  Ref<ILayoutControl> layout_;
};

//! A view over a control that holds further views: its element views by name.
class TControlCompositeView : public TControlView, public virtual ICompositeView {
 public:
  QUILLON_CLASS(TControlCompositeView, TControlView)
  using TControlView::TControlView;

  //! The element view of a name (letter case ignored; nil when none). FindView of the layouts.
  Ref<IView> GetElement(const std::string& name) override;
  //! Adds an element view (AddView).
  void AddElement(const Ref<IView>& element) override;
  //! Removes an element view (RemoveView).
  void RemoveElement(const Ref<IView>& element) override;
  //! "Элемент": the element views by name (Элемент[name] in object paths); other names as the
  //! base view answers them.
  Variant Get_PropValue(const std::string& name) override;
  //! The element views in the order of adding.
  const std::vector<Ref<IView>>& Elements() const { return elements_; }

 protected:
  void DoFinalize() override;

 private:
  std::vector<Ref<IView>> elements_;
};
