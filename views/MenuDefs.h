// Stored menus: two system layers, the menus and their items. An item has a position among the
// items of its menu, a name for event paths, a caption and, optionally, the menu whose items form
// its sub-menu. "System.PopupMenu" hands out the context-menu view of a menu name; the views are
// made by name through "System.Views" (their kind comes with the views library).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/ObjectFactory.h"
#include "views/LayoutDefs.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Umenudefs {
//! The menus: "ИД", "Название".
inline constexpr const char* kMenusAlias = "Платформа.Представления.Меню.ОписаниеМеню";
//! The items of menus.
inline constexpr const char* kMenuItemsAlias = "Платформа.Представления.Меню.ОписаниеЭлементовМеню";
//! Name of the factory of context-menu views.
inline constexpr const char* kPopupMenuFactoryName = "System.PopupMenu";
//! The view kinds of menus.
inline constexpr const char* kMainMenuViewName = "Платформа.Представления.ГлавноеМеню";
inline constexpr const char* kPopupMenuViewName = "Платформа.Представления.КонтекстноеМеню";
//! The failure of a menu name no description has.
inline constexpr const char* kNoMenuMessage =
    "Не удалось получить описание меню. Возможно оно не зарегистрировано.";

//! The start-up registration: the list classes of the two layers in "Layers.EntityListFactory"
//! and the factory "System.PopupMenu" (caption "КонтекстноеМеню").
void RegisterMenuDefs();
//! What RegisterMenuDefs registers.
TRegisteredNames MenuDefsNames();
//! Drops the context-menu views "System.PopupMenu" keeps (the views library does it before
//! the application ends, while their controls can still be freed).
void ReleasePopupMenuViews();
}  // namespace Umenudefs

class IMenuDef;

//! A stored menu item.
class IMenuItemDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5C0E2B71-8D43-4A9E-B6F1-3A7D90C4E218}");
  virtual std::string Get_Name() = 0;
  virtual void Set_Name(const std::string& value) = 0;
  //! "ИмяМеню": kept, read by no part of the menu building.
  virtual std::string Get_MenuName() = 0;
  virtual void Set_MenuName(const std::string& value) = 0;
  //! "ИмяПодменю": kept, read by no part of the menu building.
  virtual std::string Get_SubMenuName() = 0;
  virtual void Set_SubMenuName(const std::string& value) = 0;
  virtual void Set_Position(int value) = 0;
  virtual int Get_Position() = 0;
  virtual void Set_Text(const std::string& value) = 0;
  virtual std::string Get_Text() = 0;
  //! The menu of "ИДПодменю", or nil (none given, or no such menu).
  virtual Ref<IMenuDef> Get_SubMenu() = 0;
  virtual Variant Get_ID() = 0;
  virtual Variant Get_MenuID() = 0;
  virtual Variant Get_SubMenuID() = 0;
};

//! A stored menu.
class IMenuDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A4F7C3D2-19B6-4E05-8C2A-6D1E7B93F540}");
  virtual void Set_Name(const std::string& value) = 0;
  virtual std::string Get_Name() = 0;
  //! The items whose "ИДМеню" is this menu's "ИД", in row order; kept until their list is
  //! refreshed.
  virtual Ref<IList> Get_Items() = 0;
  virtual Variant Get_ID() = 0;
};

class TMenuDef : public TRecordAdapter, public virtual IMenuDef {
 public:
  QUILLON_CLASS(TMenuDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  void Set_Name(const std::string& value) override { SetFieldValue("Название", Variant(value)); }
  std::string Get_Name() override { return FieldAsString("Название"); }
  Ref<IList> Get_Items() override;
  Variant Get_ID() override;

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated items_;
};

class TMenuItemDef : public TRecordAdapter, public virtual IMenuItemDef {
 public:
  QUILLON_CLASS(TMenuItemDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_Name() override { return FieldAsString("Имя"); }
  void Set_Name(const std::string& value) override { SetFieldValue("Имя", Variant(value)); }
  std::string Get_MenuName() override { return FieldAsString("ИмяМеню"); }
  void Set_MenuName(const std::string& value) override { SetFieldValue("ИмяМеню", Variant(value)); }
  std::string Get_SubMenuName() override { return FieldAsString("ИмяПодменю"); }
  void Set_SubMenuName(const std::string& value) override {
    SetFieldValue("ИмяПодменю", Variant(value));
  }
  void Set_Position(int value) override { SetFieldValue("Позиция", Variant(value)); }
  //! 0 when null.
  int Get_Position() override;
  void Set_Text(const std::string& value) override { SetFieldValue("Текст", Variant(value)); }
  std::string Get_Text() override { return FieldAsString("Текст"); }
  Ref<IMenuDef> Get_SubMenu() override;
  Variant Get_ID() override { return Field("ИД"); }
  Variant Get_MenuID() override { return Field("ИДМеню"); }
  Variant Get_SubMenuID() override { return Field("ИДПодменю"); }

 private:
  Variant Field(const char* name);
};

class TMenuDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TMenuDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TMenuDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TMenuDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

class TMenuItemDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TMenuItemDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TMenuItemDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TMenuItemDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

namespace Umenudefs {
//! The first menu whose "Название" is exactly `name`, or nil (no system running, no such menu).
Ref<IMenuDef> FindMenu(const std::string& name);
//! The items of a menu by "Позиция" ascending; equal positions keep their row order.
std::vector<Ref<IMenuItemDef>> SortedItems(const Ref<IMenuDef>& menu);
}  // namespace Umenudefs

//! "System.PopupMenu": the context-menu view of a menu name, one per name, kept while the
//! factory lives; a name no menu has raises the load failure of the view.
class TPopupMenuFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TPopupMenuFactory, TDescriptionLayerFactory)
  TPopupMenuFactory();
  //! Drops the views kept.
  void ReleaseViews() { views_.clear(); }

 protected:
  //! The kept view of the record's menu, made and loaded on first request.
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  //! Raises the load failure.
  [[noreturn]] void NoRecord(const std::string& name) override;

 private:
  std::map<std::string, Ref<IInterface>> views_;
};
