// Menus as views: a control that carries a main menu (the bar it shows) or a context menu (it
// shows nothing), placed like any control; the menu view loads a stored menu by its name and
// gives each built item an event object with the event "Клик", by the item's dotted path; the
// controller that pops a context menu up at the mouse.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/InterfaceMap.h"
#include "platform/ui/Menus.h"
#include "views/MenuDefs.h"
#include "views/ui/ControlView.h"

//! A control that carries one menu.
class TMenuControl : public QWidget {
  Q_OBJECT

 public:
  explicit TMenuControl(QWidget* parent = nullptr) : QWidget(parent) {}
  //! The menu (a TMainMenu or a TPopupMenu), freed with the control.
  virtual QObject* GetMenu() const = 0;
  //! The top level of the menu's items.
  virtual TMenuItem* Items() const = 0;
  //! Shows the items as they are now (a menu bar builds its entries again).
  virtual void ItemsChanged() {}
};

//! The control of a main menu: it shows the menu bar.
class TMainMenuControl : public TMenuControl {
  Q_OBJECT

 public:
  explicit TMainMenuControl(QWidget* parent = nullptr);
  QObject* GetMenu() const override { return menu_; }
  TMainMenu* MainMenu() const { return menu_; }
  TMenuItem* Items() const override { return menu_->Items(); }
  void ItemsChanged() override { menu_->Rebuild(); }

 private:
  TMainMenu* menu_;
};

//! The control of a context menu: no window of its own; left alignment, no automatic pop-up.
class TPopupMenuControl : public TMenuControl {
  Q_OBJECT

 public:
  explicit TPopupMenuControl(QWidget* parent = nullptr);
  QObject* GetMenu() const override { return menu_; }
  TPopupMenu* PopupMenu() const { return menu_; }
  TMenuItem* Items() const override { return menu_->Items(); }

 private:
  TPopupMenu* menu_;
};

//! The event object of one built item: its click fires "Клик" with a new empty parameter set.
class TMenuItemConnectionPoints : public TEventedObject {
 public:
  QUILLON_CLASS(TMenuItemConnectionPoints, TEventedObject)
  static constexpr const char* kClick = "Клик";
  //! Takes over the item's click handler.
  static Ref<TMenuItemConnectionPoints> Create(TMenuItem* item);
  ~TMenuItemConnectionPoints() override;
  //! The item, nil once it has gone.
  TMenuItem* Item() const { return item_.data(); }
  Ref<IList> EnumConnectionPoints() override;

 protected:
  //! "Клик" in any letter case: a plain controller delegate; other names as the base.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

 private:
  QPointer<TMenuItem> item_;
};

//! The view of a menu control: "Имя" loads a stored menu, "Элемент" gives the item events.
class TMenuView : public TControlView {
 public:
  QUILLON_CLASS(TMenuView, TControlView)
  TMenuView(QWidget* control, bool owns);
  //! Asked for IPopupMenuFace, the view of a context-menu control answers its menu's face (what
  //! a grid column takes as its menu); nil for a main menu or once the control has gone.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;

  //! The menu control (raises when the control has gone or carries no menu).
  TMenuControl* MenuControl() const;
  //! The menu name last set.
  const std::string& MenuName() const { return menuName_; }
  //! The item events by dotted path (nil before a load).
  Ref<IInterfaceMap> ItemEvents() const { return itemEvents_; }

  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name) override;

  //! Loads the menu of that name: the items built before go first. Raises the load failure for
  //! a name no menu has; the name is kept and nothing else changes then.
  void Load(const std::string& name);

 private:
  void Build(const Ref<IMenuDef>& menu, TMenuItem* parent, const std::string& prefix, int depth);
  std::string menuName_;
  Ref<IInterfaceMap> itemEvents_;
};

//! "Платформа.Представления.Меню.УстановитьКонтекстноеМеню": pops the context menu of the view
//! "Меню" up at the mouse.
class TViewMenu : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TViewMenu, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Меню.УстановитьКонтекстноеМеню";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Umenuviews {
//! The control classes and view kinds of menus (the views library's row).
void Register();
std::vector<std::string> RegisteredClasses();
//! The controllers of menus and pop-ups, in order.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
//! The names of the view kinds and controllers the menus row registers.
TRegisteredNames MenuViewNames();
}  // namespace Umenuviews
