// Stored layouts: four system layers read through entity lists. A layout names its manager and
// owns items; an item is a control, a nested container filled by another layout, or a named
// area, with a constraint text, size limits and alignments. The records offer the layout
// description interfaces, so a stored layout goes to the layout constructor as it is.
// "System.LayoutsDef" hands out a stored layout by its name.
#pragma once

#include <string>

#include "layer-model/LayerEntityList.h"
#include "platform/core/ObjectFactory.h"
#include "views/LayoutDescription.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Ulayoutdefs {
//! The layouts: "ИД", "Имя", "ИДРаскладчика".
inline constexpr const char* kLayoutsAlias = "Платформа.Представления.Раскладки.ОписаниеРаскладок";
//! The items of layouts.
inline constexpr const char* kLayoutItemsAlias =
    "Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки";
//! The managers: "ИД", "Имя" (a name of "System.Layouts").
inline constexpr const char* kLayoutManagersAlias =
    "Платформа.Представления.Раскладки.ОписаниеРаскладчиков";
//! The constraint texts: "ИД", "ЗначениеСвойства".
inline constexpr const char* kLayoutPropertiesAlias =
    "Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков";
//! Name of the factory of stored layouts.
inline constexpr const char* kLayoutsDefFactoryName = "System.LayoutsDef";
//! The item kinds of "ТипЭлемента" (any other value is a plain item).
enum TLayoutItemKind { likControl = 0, likContainer = 1, likArea = 2 };

//! The start-up registration: the list classes of the four layers in "Layers.EntityListFactory"
//! and the factory "System.LayoutsDef".
void RegisterLayoutDefs();
//! What RegisterLayoutDefs registers.
TRegisteredNames LayoutDefsNames();
}  // namespace Ulayoutdefs

//! A related selection kept by a record: read again when the entity manager's list of its
//! layer is another list than the one it was read from, or was cleared since.
class TKeptRelated {
 public:
  //! The records of `alias` whose `field` is the owner's "ИД".
  Ref<IList> Get(TRecordAdapter& owner, const std::string& alias, const std::string& field);
  void Clear() { kept_ = nullptr; }

 private:
  Ref<IList> kept_;
  WeakRef<TLayerEntityList> source_;
  int clears_ = 0;
};

//! A stored layout.
class TLayoutDef : public TRecordAdapter, public virtual ILayoutDef {
 public:
  QUILLON_CLASS(TLayoutDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;

  //! The items whose "ИДРаскладки" is this layout's "ИД", in the order the selection gives;
  //! kept until the items' list is refreshed.
  Ref<IList> Get_Items() override;
  //! "Имя" of the manager record whose "ИД" is "ИДРаскладчика" ("" when none).
  std::string Get_LayoutManagerName() override;
  //! Always "".
  std::string Get_ManagerParams() override { return {}; }
  //! Not implemented.
  void Assign(const Ref<ILayoutDescription>& description) override;
  //! Not implemented.
  void Set_LayoutManager(const std::string& name) override;
  std::string Get_Name() override { return FieldAsString("Имя"); }
  //! Always 100.
  int Get_StyleVersion() override { return 100; }
  void Set_Name(const std::string& value) override { SetFieldValue("Имя", Variant(value)); }
  //! Not implemented.
  void Set_StyleVersion(int value) override;

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated items_;
};

//! A stored item (a plain one: kinds other than 0, 1 and 2).
class TLayoutItemDef : public TRecordAdapter, public virtual ILayoutDescriptionItem {
 public:
  QUILLON_CLASS(TLayoutItemDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;

  //! Not implemented here.
  Ref<IObject> Clone() override;
  //! Not implemented.
  void Assign(const Ref<ILayoutDescriptionItem>& item) override;
  //! "ЗначениеСвойства" of the constraint record whose "ИД" is "ИДСвойстваРаскладки" ("" when
  //! none).
  std::string Get_LayoutProperties() override;
  int Get_MaxHeight() override { return Size("МаксимальнаяВысота"); }
  int Get_MaxWidth() override { return Size("МаксимальнаяШирина"); }
  int Get_MinHeight() override { return Size("МинимальнаяВысота"); }
  int Get_MinWidth() override { return Size("МинимальнаяШирина"); }
  std::string Get_Name() override { return FieldAsString("Имя"); }
  int Get_PreferredHeight() override { return Size("РекомендуемаяВысота"); }
  int Get_PreferredWidth() override { return Size("РекомендуемаяШирина"); }
  double Get_AlignmentX() override { return Alignment("ВыравниваниеПоГоризонтали"); }
  double Get_AlignmentY() override { return Alignment("ВыравниваниеПоВертикали"); }
  //! Not implemented.
  void Set_LayoutProperties(const std::string& value) override;
  void Set_MaxHeight(int value) override { SetSize("МаксимальнаяВысота", value); }
  void Set_MaxWidth(int value) override { SetSize("МаксимальнаяШирина", value); }
  void Set_MinHeight(int value) override { SetSize("МинимальнаяВысота", value); }
  void Set_MinWidth(int value) override { SetSize("МинимальнаяШирина", value); }
  void Set_Name(const std::string& value) override { SetFieldValue("Имя", Variant(value)); }
  void Set_PreferredHeight(int value) override { SetSize("РекомендуемаяВысота", value); }
  void Set_PreferredWidth(int value) override { SetSize("РекомендуемаяШирина", value); }
  void Set_AlignmentX(double value) override { SetAlignment("ВыравниваниеПоГоризонтали", value); }
  void Set_AlignmentY(double value) override { SetAlignment("ВыравниваниеПоВертикали", value); }

 protected:
  //! The field's integer, -1 when null.
  int Size(const char* field);
  //! Null for a negative value, else the value.
  void SetSize(const char* field, int value);
  //! The field's number, -1 when null.
  double Alignment(const char* field);
  //! Null for a negative value, else the value.
  void SetAlignment(const char* field, double value);
  //! Raises the not-implemented error of `method`.
  [[noreturn]] void NotImplemented(const char* method);
};

//! A stored control item.
class TLayoutControlItemDef : public TLayoutItemDef, public virtual ILayoutDescriptionControl {
 public:
  QUILLON_CLASS(TLayoutControlItemDef, TLayoutItemDef)
  using TLayoutItemDef::TLayoutItemDef;

  //! A new in-memory control item with this item's values.
  Ref<IObject> Clone() override;
  std::string Get_ClassName() override { return FieldAsString("КлассЭлемента"); }
  std::string Get_Source() override { return FieldAsString("Источник"); }
  void Set_ClassName(const std::string& value) override {
    SetFieldValue("КлассЭлемента", Variant(value));
  }
  void Set_Source(const std::string& value) override { SetFieldValue("Источник", Variant(value)); }
};

//! A stored container item, filled by the layout of "ИДРаскладкиКонтейнера".
class TLayoutContainerItemDef : public TLayoutControlItemDef,
                                public virtual ILayoutDescriptionContainer {
 public:
  QUILLON_CLASS(TLayoutContainerItemDef, TLayoutControlItemDef)
  using TLayoutControlItemDef::TLayoutControlItemDef;

  //! A new in-memory container item with this item's values and nested layout.
  Ref<IObject> Clone() override;
  //! The stored layout of "ИДРаскладкиКонтейнера" (kept while it lives), else an empty one.
  Ref<ILayoutDescription> Get_Layout() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<ILayoutDescription> layout_;
};

//! A stored area item.
class TLayoutAreaItemDef : public TLayoutItemDef, public virtual ILayoutDescriptionArea {
 public:
  QUILLON_CLASS(TLayoutAreaItemDef, TLayoutItemDef)
  using TLayoutItemDef::TLayoutItemDef;

  //! A new in-memory area item with this item's values.
  Ref<IObject> Clone() override;
  //! "МножественнаяОбласть" is not 0.
  bool Get_Multiple() override;
  //! Stores 1 or 0.
  void Set_Multiple(bool value) override;
};

//! The list of stored layouts.
class TLayoutDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLayoutDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TLayoutDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLayoutDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of stored items; the record class follows "ТипЭлемента".
class TLayoutItemDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLayoutItemDefList, TIDIndexedLayerEntityList)
  //! TLayoutItemDef (the kinds derive from it).
  ClassRef GetRecordClass() const override { return TLayoutItemDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override;
  void BindColumns(const std::string& alias) override;

 private:
  TSector* kind_ = nullptr;
};

//! "System.LayoutsDef": the stored layout of a name ("Имя", letter case ignored) under the
//! interface asked for; a name without a layout is not served (a negative answer).
class TLayoutDefFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TLayoutDefFactory, TDescriptionLayerFactory)
  TLayoutDefFactory();

 protected:
  //! The layout record itself.
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override { return record; }
};
