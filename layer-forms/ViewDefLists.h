// Declared views, styles and style sheets as records of their twelve system layers: a view
// description (a composite one with its components, layout, style sheet and start pipeline),
// its connection points and property defaults, the components' settings, handlers and the
// parameters those pass, style sheets of styles that inherit global styles. The records answer
// the faces the builders of composite views read (views/ViewDefs.h). RegisterViewDefs registers
// the lists and the registries of views, style sheets and global styles.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerDefs.h"
#include "layer-model/LayerEntityList.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/ControllerConnection.h"
#include "views/LayoutDefs.h"
#include "views/ViewDefs.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Uviewdefs {
inline constexpr const char* kViewsAlias = "Платформа.Представления.ОписаниеПредставлений";
inline constexpr const char* kConnectionPointsAlias =
    "Платформа.Представления.ОписаниеТочекПодключения";
inline constexpr const char* kPropertiesAlias = "Платформа.Представления.ОписаниеСвойств";
inline constexpr const char* kComponentsAlias =
    "Платформа.Представления.ОписаниеСтруктурыПредставлений";
inline constexpr const char* kComponentSettingsAlias =
    "Платформа.Представления.ОписаниеНастроекКомпонентов";
inline constexpr const char* kComponentHandlersAlias =
    "Платформа.Представления.ОписаниеОбработчиковКомпонентов";
inline constexpr const char* kParamPassesAlias =
    "Платформа.Представления.ОписаниеПередачиПараметров";
inline constexpr const char* kStylesAlias = "Платформа.Стили.ОписаниеСтилей";
inline constexpr const char* kStyleSettingsAlias = "Платформа.Стили.ОписаниеНастроек";
inline constexpr const char* kStyleSheetsAlias = "Платформа.Стили.ОписаниеСтилевыхТаблиц";
inline constexpr const char* kGlobalStylesAlias = "Платформа.Стили.Глобальные.ОписаниеСтилей";
inline constexpr const char* kGlobalStyleSettingsAlias =
    "Платформа.Стили.Глобальные.ОписаниеНастроек";
//! The delegates of components (the connection points of a view description).
inline constexpr const char* kComponentPointsAlias =
    "Платформа.Компоненты.ОписанияТочекПодключения";

inline constexpr const char* kStyleSheetDefsName = "System.StyleSheetDefs";
inline constexpr const char* kGlobalStyleDefsName = "System.GlobalStyleDefs";

//! "Вид" of a composite view description.
inline constexpr int kCompositeViewKind = 1;

//! Start-up: the twelve list classes in "Layers.EntityListFactory", then "System.Views" (with
//! its declared-view side), "System.StyleSheetDefs" and "System.GlobalStyleDefs".
void RegisterViewDefs();
//! What RegisterViewDefs registers.
TRegisteredNames ViewDefsNames();
}  // namespace Uviewdefs

//! What the records of these layers share: references by an integer link column, kept while
//! live, and the setters that are never supported.
class TViewDefRecord : public TRecordAdapter {
 public:
  QUILLON_CLASS(TViewDefRecord, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;

 protected:
  //! The record of `alias` whose "ИД" is `column`'s value, from the system entity manager
  //! (`system`) or the one of this record's list; kept in `kept` while live. Nil for a null or
  //! dangling link; EUnresolvRef naming `method` when the column is required.
  Ref<IEntity> Reference(Ref<IEntity>& kept, const char* alias, const char* column, bool system,
                         const char* method);
  //! Raises ENotImplemented naming `method`.
  [[noreturn]] void NotSupported(const char* method);
  //! The field as a text ("" when null).
  std::string Text(const char* field) { return FieldAsString(field); }
};

//! A plain view description ("Вид" other than 1): its name, connection points and property
//! defaults; as a component description it has no handlers, settings or aspects of its own.
class TViewDef : public TViewDefRecord, public virtual IViewDef, public virtual IComponentDef {
 public:
  QUILLON_CLASS(TViewDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("ИмяПредставления"); }
  void Set_Name(const std::string& name) override;
  //! The connection points ("ИДПредставления").
  Ref<IList> Get_ConnectionPoints();
  //! The property defaults ("ИДПредставления").
  Ref<IList> Get_Properties() override;
  // IComponentDef: a new empty list each.
  Ref<IList> ControllerConnections() override { return MakeRef<TArrayList>(); }
  Ref<IList> PropertySettings() override { return MakeRef<TArrayList>(); }
  Ref<IList> AspectConnections() override { return MakeRef<TArrayList>(); }
  //! The component's connection points (delegates, by "ИДЗаголовка").
  Ref<IList> Delegates() override;

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated points_, properties_, delegates_;
};

//! A composite view description ("Вид" 1).
class TCompositeViewDef : public TViewDef, public virtual ICompositeViewDef {
 public:
  QUILLON_CLASS(TCompositeViewDef, TViewDef)
  using TViewDef::TViewDef;
  //! The components ("ИДПредставления").
  Ref<IList> Get_Components() override;
  //! The stored layout of "ИДРаскладки".
  Ref<ILayoutDescription> Get_Layout() override;
  [[noreturn]] void Set_Layout(const Ref<ILayoutDescription>&) { NotSupported("Set_Layout"); }
  //! The style sheet of "ИДТаблицыСтилей".
  Ref<IViewStyleSheetDef> Get_StyleSheet() override;
  [[noreturn]] void Set_StyleSheet(const Ref<IViewStyleSheetDef>&) {
    NotSupported("Set_StyleSheet");
  }
  //! The steps of the start pipeline ("ИДЗаголовка").
  Ref<IList> Get_StartPipeline();

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated components_, pipeline_;
  Ref<IEntity> layout_, styleSheet_;
};

//! A connection point (event) of a view description.
class TConnectionPointDef : public TViewDefRecord {
 public:
  QUILLON_CLASS(TConnectionPointDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() { return Text("ИмяТочкиПодключения"); }
  void Set_Name(const std::string& name) { SetFieldValue("ИмяТочкиПодключения", Variant(name)); }
  //! The view description that owns it.
  Ref<IViewDef> Get_Obj();
  [[noreturn]] void Set_Obj(const Ref<IViewDef>&) { NotSupported("Set_Obj"); }

 protected:
  void DoFinalize() override;

 private:
  Ref<IEntity> owner_;
};

//! A property of a view description with its default value.
class TViewPropertyDef : public TViewDefRecord, public virtual IViewPropertyDef {
 public:
  QUILLON_CLASS(TViewPropertyDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("ИмяСвойства"); }
  void Set_Name(const std::string& name) override;
  std::string Get_DefaultValue() override { return Text("ЗначениеПоУмолчанию"); }
  void Set_DefaultValue(const std::string& value) override;
  Ref<IViewDef> Get_Obj();
  [[noreturn]] void Set_Obj(const Ref<IViewDef>&) { NotSupported("Set_Obj"); }

 protected:
  void DoFinalize() override;

 private:
  Ref<IEntity> owner_;
};

//! A component of a composite view.
class TViewComponentDef : public TViewDefRecord, public virtual IViewComponentDef {
 public:
  QUILLON_CLASS(TViewComponentDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  //! The composite view description that owns it.
  Ref<IViewDef> Get_Owner();
  [[noreturn]] void Set_Owner(const Ref<IViewDef>&) { NotSupported("Set_Owner"); }
  std::string Get_Name() override { return Text("ИмяКомпонента"); }
  void Set_Name(const std::string& name) { SetFieldValue("ИмяКомпонента", Variant(name)); }
  //! The view description of its kind ("ИДТипаКомпонента").
  Ref<IViewDef> Get_ComponentType() override;
  [[noreturn]] void Set_ComponentType(const Ref<IViewDef>&) { NotSupported("Set_ComponentType"); }
  //! "ИмяСтиля" of the style of "ИДСтиля" ("" when none).
  std::string Get_StyleName() override;
  [[noreturn]] void Set_StyleName(const std::string&) { NotSupported("Set_StyleName"); }
  //! The handlers ("ИДКомпонента").
  Ref<IList> ControllerConnections() override;
  //! The settings ("ИДКомпонента").
  Ref<IList> PropertySettings() override;
  Ref<IList> AspectConnections() override { return MakeRef<TArrayList>(); }
  Ref<IList> Delegates() override { return nullptr; }

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated handlers_, settings_;
  Ref<IEntity> owner_, type_, style_;
};

//! A setting of a component: the property of "ИДСвойства" and its value text.
class TViewComponentPropValueDef : public TViewDefRecord, public virtual IPropertyValueDef {
 public:
  QUILLON_CLASS(TViewComponentPropValueDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  //! "ИмяСвойства" of the property of "ИДСвойства" ("" when none).
  std::string Get_Name() override;
  [[noreturn]] void Set_PropertyName(const std::string&) { NotSupported("Set_PropertyName"); }
  Variant Get_Value() override { return Variant(Text("Значение")); }
  void Set_Value(const std::string& value) { SetFieldValue("Значение", Variant(value)); }

 protected:
  void DoFinalize() override;

 private:
  Ref<IEntity> property_;
};

//! A handler of a component: a controller connected to an event of the component's kind.
class TViewComponentListenerDef : public TViewDefRecord, public virtual IControllerConnectionDef {
 public:
  QUILLON_CLASS(TViewComponentListenerDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  //! The view description owning the handler's connection point (nil when there is none).
  Ref<IViewDef> Get_Target();
  [[noreturn]] void Set_Target(const Ref<IViewDef>&) { NotSupported("Set_Target"); }
  Ref<IEntity> Get_ConnectionPoint();
  [[noreturn]] void Set_ConnectionPoint(const Ref<IEntity>&) {
    NotSupported("Set_ConnectionPoint");
  }
  Ref<IControllerDef> Get_Controller();
  [[noreturn]] void Set_Controller(const Ref<IControllerDef>&) { NotSupported("Set_Controller"); }

  // The controller-connection face.
  std::string Get_ObjectPath() override { return {}; }
  void Set_ObjectPath(const std::string&) override { NotSupported("Set_ControllerName"); }
  //! The connection point's name ("" when none).
  std::string Get_ConnectionPointName() override;
  void Set_ConnectionPointName(const std::string&) override { NotSupported("Set_ControllerName"); }
  //! The controller description's name ("" when none).
  std::string Get_ControllerName() override;
  void Set_ControllerName(const std::string&) override { NotSupported("Set_ControllerName"); }
  //! The parameter passes ("ИДОбработчика").
  Ref<IList> Get_ParamsMapping() override;
  bool Get_Disabled() override { return false; }
  void Set_Disabled(bool) override { NotSupported("Set_Disabled"); }
  int Get_Priority() override { return 0; }
  void Set_Priority(int) override {}
  std::string Get_Condition() override { return {}; }
  void Set_Condition(const std::string&) override {}

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated passes_;
  Ref<IEntity> point_, controller_;
};

//! A parameter a handler passes to its controller.
class TViewListenerParamPassDef : public TViewDefRecord, public virtual ICallerParamMappingDef {
 public:
  QUILLON_CLASS(TViewListenerParamPassDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  Ref<IControllerConnectionDef> Get_ListenerConnection();
  [[noreturn]] void Set_ListenerConnection(const Ref<IControllerConnectionDef>&) {
    NotSupported("Set_ListenerConnection");
  }
  //! The controller parameter that receives the value ("ИДПараметра").
  Ref<IControllerParamDef> Get_DestParam();
  [[noreturn]] void Set_DestParam(const Ref<IControllerParamDef>&) {
    NotSupported("Set_DestParam");
  }

  //! The receiving parameter's name ("" when none).
  std::string Get_ParamName() override;
  //! Renames the receiving parameter (nothing when there is none).
  void Set_ParamName(const std::string& name) override;
  std::string Get_SourceName() override { return Text("ИмяПровайдераЗначения"); }
  void Set_SourceName(const std::string& v) override;
  std::string Get_SourceString() override { return Text("СтрокаПолучения"); }
  void Set_SourceString(const std::string& v) override;
  //! 0 or 1 as stored, any other value 2.
  int Get_Direction() override;
  void Set_Direction(int direction) override;
  std::string Get_ConverterName() override { return Text("ИмяКонвертераТипа"); }
  void Set_ConverterName(const std::string& v) override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IEntity> listener_, param_;
};

//! A style sheet: its styles.
class TViewStyleSheetDef : public TViewDefRecord, public virtual IViewStyleSheetDef {
 public:
  QUILLON_CLASS(TViewStyleSheetDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("ИмяСтилевойТаблицы"); }
  void Set_Name(const std::string& name) { SetFieldValue("ИмяСтилевойТаблицы", Variant(name)); }
  //! The styles ("ИДСтилевойТаблицы").
  Ref<IList> Get_Styles() override;

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated styles_;
};

//! A style of a sheet or a global style: its own settings, the global style it inherits and
//! the settings in effect.
class TViewStyleDef : public TViewDefRecord, public virtual IViewStyleDef {
 public:
  QUILLON_CLASS(TViewStyleDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("ИмяСтиля"); }
  void Set_Name(const std::string& name) { SetFieldValue("ИмяСтиля", Variant(name)); }
  //! The own settings ("ИДСтиля").
  Ref<IList> Get_Settings();
  //! The global style of "ИДПредка" (nil when none).
  Ref<IViewStyleDef> Get_InheritFromStyle();
  [[noreturn]] void Set_InheritFromStyle(const Ref<IViewStyleDef>&) {
    NotSupported("Set_InheritFromStyle");
  }
  //! The own settings without a parent; else a new list of the parent's effective settings in
  //! which each own setting replaces the first of its name (letter case ignored) or is
  //! appended. A style that inherits itself, directly or through a chain, raises naming it.
  Ref<IList> Get_EffectiveSettings() override;

 protected:
  //! The layer of the own settings.
  virtual const char* SettingsAlias() const { return Uviewdefs::kStyleSettingsAlias; }
  void DoFinalize() override;

 private:
  Ref<IList> EffectiveSettings(std::vector<TViewStyleDef*>& chain);
  TKeptRelated settings_;
  Ref<IEntity> parent_;
};

//! A global style.
class TViewGlobalStyleDef : public TViewStyleDef {
 public:
  QUILLON_CLASS(TViewGlobalStyleDef, TViewStyleDef)
  using TViewStyleDef::TViewStyleDef;

 protected:
  const char* SettingsAlias() const override { return Uviewdefs::kGlobalStyleSettingsAlias; }
};

//! A setting of a style: a property name and its value text.
class TViewStyleSettingDef : public TViewDefRecord, public virtual IPropertyValueDef {
 public:
  QUILLON_CLASS(TViewStyleSettingDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("ИмяСвойства"); }
  void Set_Name(const std::string& name) { SetFieldValue("ИмяСвойства", Variant(name)); }
  Variant Get_Value() override { return Variant(Text("Значение")); }
  void Set_Value(const std::string& value) { SetFieldValue("Значение", Variant(value)); }
};

//! A setting of a global style.
class TViewGlobalStyleSettingsDef : public TViewStyleSettingDef {
 public:
  QUILLON_CLASS(TViewGlobalStyleSettingsDef, TViewStyleSettingDef)
  using TViewStyleSettingDef::TViewStyleSettingDef;
};

//! The list of a definition layer: binds its columns, makes records of class R.
template <class R>
class TViewDefListOf : public TIDIndexedLayerEntityList {
 public:
  ClassRef GetRecordClass() const override { return R::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<R>(this, record);
  }
};

#define QUILLON_VIEW_DEF_LIST(List, Record)              \
  class List : public TViewDefListOf<Record> {           \
   public:                                               \
    QUILLON_CLASS(List, TIDIndexedLayerEntityList)       \
                                                         \
   protected:                                            \
    void BindColumns(const std::string& alias) override; \
  };

//! View descriptions: TCompositeViewDef for "Вид" 1, TViewDef otherwise.
class TViewDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TViewDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TViewDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override;
  void BindColumns(const std::string& alias) override;

 private:
  TSector* kind_ = nullptr;
};

QUILLON_VIEW_DEF_LIST(TConnectionPointDefList, TConnectionPointDef)
QUILLON_VIEW_DEF_LIST(TViewPropertyDefList, TViewPropertyDef)
QUILLON_VIEW_DEF_LIST(TViewComponentDefList, TViewComponentDef)
QUILLON_VIEW_DEF_LIST(TViewComponentPropValueDefList, TViewComponentPropValueDef)
QUILLON_VIEW_DEF_LIST(TViewComponentListenerDefList, TViewComponentListenerDef)
QUILLON_VIEW_DEF_LIST(TViewListenerParamPassDefList, TViewListenerParamPassDef)
QUILLON_VIEW_DEF_LIST(TViewStyleSheetDefList, TViewStyleSheetDef)
QUILLON_VIEW_DEF_LIST(TViewStyleDefList, TViewStyleDef)
QUILLON_VIEW_DEF_LIST(TViewStyleSettingDefList, TViewStyleSettingDef)
QUILLON_VIEW_DEF_LIST(TViewGlobalStyleDefList, TViewGlobalStyleDef)
QUILLON_VIEW_DEF_LIST(TViewGlobalStyleSettingsDefList, TViewGlobalStyleSettingsDef)
#undef QUILLON_VIEW_DEF_LIST

//! "System.StyleSheetDefs": a style sheet by "ИмяСтилевойТаблицы" (letter case ignored); false
//! for a name no record bears.
class TStyleSheetsDefFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TStyleSheetsDefFactory, TDescriptionLayerFactory)
  TStyleSheetsDefFactory()
      : TDescriptionLayerFactory("", Uviewdefs::kStyleSheetsAlias, "ИмяСтилевойТаблицы") {}

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override { return record; }
};

//! "System.GlobalStyleDefs": a global style by "ИмяСтиля".
class TGlobalStylesDefFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TGlobalStylesDefFactory, TDescriptionLayerFactory)
  TGlobalStylesDefFactory()
      : TDescriptionLayerFactory("", Uviewdefs::kGlobalStylesAlias, "ИмяСтиля") {}

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override { return record; }
};
