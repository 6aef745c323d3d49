// Setting a component up from its description: property settings (with the value strings that
// reach the registry, a container or a controller caller's sources), delegates, controller
// connections and aspects. Also the stored property settings of components.
#pragma once

#include <string>

#include "controllers/ObjectBinds.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/ComponentDef.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerConnection.h"

namespace Ucomponentsetup {
//! The component structure: the objects a component is made of.
inline constexpr const char* kCompositionAlias = "Платформа.Компоненты.ОписаниеСтруктурыКомпонента";
//! Property settings of components.
inline constexpr const char* kPropertySettingsAlias =
    "Платформа.Компоненты.ОписаниеНастроекСвойств";
//! The controller that creates and connects a component's aspects.
inline constexpr const char* kConnectAspectsController = TConnectAspectsController::RegisteredName;
//! Registers the list classes of the component layers in "Layers.EntityListFactory".
void RegisterCoreEntitiesDefs();
//! What RegisterCoreEntitiesDefs registers.
TRegisteredNames CoreEntitiesDefsNames();
//! Writes each setting's parsed value to `target` at the object path of its name, in order.
void ApplyPropertySettings(const Variant& target, const Ref<IList>& settings,
                           const Ref<IInterface>& context);
//! Adds the description's delegates to the events of an evented object.
void ConnectComponentDelegates(const Ref<IInterface>& object,
                               const Ref<IComponentDef>& description);
//! Runs the aspect-connecting controller for the description's aspects; the connections it made
//! go into the new list `connections`.
void ConnectComponentAspects(const Ref<IComponentDef>& description,
                             const Ref<IInterface>& container, const Ref<IInterface>& object,
                             Ref<IList>& connections);
//! Applies a description to an object: settings, delegates, controllers, aspects. When the
//! aspects fail the controllers connected here are disconnected.
void SetupComponentObject(const Ref<IInterface>& container, const Ref<IInterface>& object,
                          const Ref<IComponentDef>& description, Ref<IList>& connections);
}  // namespace Ucomponentsetup

//! Property value strings: plain text, or ">Source:Object" read from the registry ("Фабрика"),
//! the context ("Контейнер") or a controller caller's source ("Контроллер", "Настройки",
//! "Реестр").
class TPropValueParser : public TBaseObject, public virtual IValueParser {
 public:
  QUILLON_CLASS(TPropValueParser, TBaseObject)
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;
};

//! One object of a component's structure: its name, where it comes from and its priority.
class IObjectCompositionDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B7E42A19-6C03-4F5D-9A81-2D6F0C3E8B54}");
  virtual std::string ObjectName() = 0;                    //!< "ИмяОбъекта"
  virtual void SetObjectName(const std::string& v) = 0;    //!< writes it
  virtual std::string SourceName() = 0;                    //!< "ИмяИсточника"
  virtual void SetSourceName(const std::string& v) = 0;    //!< writes it
  virtual std::string GetterString() = 0;                  //!< "СтрокаПолучения"
  virtual void SetGetterString(const std::string& v) = 0;  //!< writes it
  virtual int Priority() = 0;                              //!< "Приоритет"
  virtual void SetPriority(int v) = 0;                     //!< writes it
  virtual bool Internal() = 0;           //!< "ВнутреннийОбъект" not 0
  virtual void SetInternal(bool v) = 0;  //!< writes 1 or 0
};

//! A stored object of a component's structure, also the description it is set up from.
class TObjectCompositionDef : public TRecordAdapter,
                              public virtual IObjectCompositionDef,
                              public virtual IComponentDef {
 public:
  QUILLON_CLASS(TObjectCompositionDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string ObjectName() override { return FieldAsString("ИмяОбъекта"); }
  void SetObjectName(const std::string& v) override { SetFieldValue("ИмяОбъекта", Variant(v)); }
  std::string SourceName() override { return FieldAsString("ИмяИсточника"); }
  void SetSourceName(const std::string& v) override { SetFieldValue("ИмяИсточника", Variant(v)); }
  std::string GetterString() override { return FieldAsString("СтрокаПолучения"); }
  void SetGetterString(const std::string& v) override {
    SetFieldValue("СтрокаПолучения", Variant(v));
  }
  int Priority() override { return FieldAsInteger("Приоритет"); }
  void SetPriority(int v) override { SetFieldValue("Приоритет", Variant(v)); }
  bool Internal() override { return FieldAsInteger("ВнутреннийОбъект") != 0; }
  void SetInternal(bool v) override { SetFieldValue("ВнутреннийОбъект", Variant(v ? 1 : 0)); }

  //! Kept until the connection list is refreshed.
  Ref<IList> ControllerConnections() override;
  //! Kept until the settings list is refreshed.
  Ref<IList> PropertySettings() override;
  //! Selected anew on every call.
  Ref<IList> AspectConnections() override;
  //! None.
  Ref<IList> Delegates() override { return nullptr; }

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> connections_, settings_;
};

//! The list of component structure records.
class TObjectCompositionDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TObjectCompositionDefList, TIDIndexedLayerEntityList)
  //! TObjectCompositionDef.
  ClassRef GetRecordClass() const override { return TObjectCompositionDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TObjectCompositionDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! A stored property setting.
class TPropertyValueDef : public TRecordAdapter, public virtual IPropertyValueDef {
 public:
  QUILLON_CLASS(TPropertyValueDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_Name() override { return FieldAsString("ИмяСвойства"); }
  //! "Значение" as text ("" for null).
  Variant Get_Value() override { return Variant(FieldAsString("Значение")); }
  void Set_Name(const std::string& v) { SetFieldValue("ИмяСвойства", Variant(v)); }
  void Set_Value(const Variant& v) { SetFieldValue("Значение", v); }
};

//! The list of stored property settings.
class TPropertyValueDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TPropertyValueDefList, TIDIndexedLayerEntityList)
  //! TPropertyValueDef.
  ClassRef GetRecordClass() const override { return TPropertyValueDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TPropertyValueDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};
