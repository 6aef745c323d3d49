// Block descriptors: the delivered blocks of the system with their replacements and extensions
// of components, dependencies and logical blocks, the registry "System.BlockDescriptorDefs", and
// the maps of enabled replacements and extensions the component-customization hook applies.
#pragma once

#include <string>

#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/ComponentDef.h"

namespace Ublockdescriptors {
//! Block descriptors.
inline constexpr const char* kDescriptorsAlias = "Платформа.ДескрипторыБлоков";
//! Replacements of components.
inline constexpr const char* kReplacementsAlias = "Платформа.ДескрипторыБлоков.ЗаменыКомпонентов";
//! Extensions of components.
inline constexpr const char* kExtensionsAlias = "Платформа.ДескрипторыБлоков.РасширенияКомпонентов";
//! Dependencies between descriptors.
inline constexpr const char* kDependenciesAlias = "Платформа.ДескрипторыБлоков.Зависимости";
//! Logical blocks of the system structure.
inline constexpr const char* kBlocksAlias = "Платформа.СтруктураСистемы";
//! The registry of descriptors.
inline constexpr const char* kFactoryName = "System.BlockDescriptorDefs";
//! The event whose controllers run once a component is created.
inline constexpr const char* kInitializationEvent = "ИнициализацияКомпонента";

//! Registers the five list classes and "System.BlockDescriptorDefs".
void RegisterBlockDescriptorsDefs();
//! What RegisterBlockDescriptorsDefs registers.
TRegisteredNames BlockDescriptorsDefsNames();
//! The records (IConditionalDef) not switched off by "Отключить" = "1" whose conditions hold.
Ref<IList> SelectEnabledForSystemType(const Ref<IList>& records);
//! Whether every condition holds for the system properties, and the system type when no
//! condition names "ТипСистемы" (Null: no system type requirement).
bool ConditionsHold(const Ref<IList>& conditions, const Variant& systemType);
//! Replaced name → TComponentReplacementDefImpl; a later record takes the key.
void BuildComponentReplacementsMap(const Ref<IList>& records, Ref<IStringKeyMap>& map);
//! Component name → list of TComponentExtensionDefImpl (as IComponentDef), in record order.
void BuildComponentExtensionsMap(const Ref<IList>& records, Ref<IStringKeyMap>& map);
}  // namespace Ublockdescriptors

//! A definition switched on by conditions on the system properties.
class IConditionalDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4F1C2E7A-8B93-4D05-A6E1-3C7D9F2B0A15}");
  //! The conditions (IPropertyValueDef elements).
  virtual Ref<IList> Conditions() = 0;
};

//! A conditional definition that also names the system type it is for.
class ISystemTypeDef : public virtual IConditionalDef {
 public:
  QUILLON_INTERFACE_ID("{9A2D6B14-3E5F-4C78-B0D2-71E8A4C3F9B6}");
  //! "ТипСистемы" (0 when null).
  virtual int SystemType() = 0;
};

//! A block descriptor.
class IBlockDescriptorDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D3E7A1B5-6C24-4F89-9E0B-2A5C8D1F4E73}");
  virtual std::string Name() = 0;                     //!< "Имя"
  virtual void SetName(const std::string& name) = 0;  //!< writes "Имя"
  virtual std::string Version() = 0;                  //!< "Версия"
  virtual Ref<IList> Replacements() = 0;  //!< replacements whose "ИДЗаголовка" is ИД
  virtual Ref<IList> Extensions() = 0;    //!< extensions whose "ИДЗаголовка" is ИД
  virtual Ref<IList> Dependencies() = 0;  //!< dependencies whose "ИДЗаголовка" is ИД
  virtual Ref<IList> Blocks() = 0;  //!< logical blocks whose "ИДДескриптора" is ИД
  virtual std::string SettingsLayer() = 0;  //!< "СлойНастроек" ("" when the column is absent)
};

//! A stored replacement of a component.
class IComponentReplacementDef : public virtual IConditionalDef {
 public:
  QUILLON_INTERFACE_ID("{6B8F0C23-D4A1-4E97-8C35-E9F2B7A6D041}");
  virtual std::string ReplacedName() = 0;   //!< "ИмяЗамещаемого"
  virtual std::string ReplacingName() = 0;  //!< "ИмяЗамещающего"
  virtual bool UseOldHandlers() = 0;  //!< "ИспользоватьСтарыеОбработчики"
};

//! A replacement as the hook uses it.
class IComponentReplacement : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E2C5A9F7-1B36-4D80-A4F3-5D0E8B9C7A26}");
  virtual std::string ReplacingName() = 0;    //!< the name to create instead
  virtual bool UseOldHandlers() = 0;          //!< whether the replaced name's extensions apply too
  virtual Ref<IStringKeyMap> Settings() = 0;  //!< condition name → value text
};

//! An extension of a component.
class IComponentExtensionDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1D7B4E92-A5C8-4F36-B1E0-8C3F6A2D5B97}");
  virtual std::string ComponentName() = 0;                     //!< "ИмяКомпонента"
  virtual void SetComponentName(const std::string& name) = 0;  //!< writes it
  virtual Ref<IList> ControllerConnections() = 0;              //!< the controller connections
  virtual Ref<IList> NewList() = 0;                            //!< a new empty list
  virtual Ref<IComponentDef> Description() = 0;                //!< the component description
};

//! The initialization controllers of an extension.
class IComponentInitialization : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C8A3F1D6-2E74-4B59-9D08-B6E1A5C4F327}");
  //! Connections of the event "ИнициализацияКомпонента".
  virtual Ref<IList> InitConnections() = 0;
};

//! A dependency of one descriptor on another.
class IBlockDependencyDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E0A8C47-F3B1-4D26-A9C5-2B7D4E1F8A63}");
  virtual Ref<IBlockDescriptorDef> Get_WhoDepends() = 0;  //!< the descriptor "ИДЗаголовка"
  virtual Ref<IBlockDescriptorDef> Get_OnWhoDepends() = 0;  //!< the descriptor "ИДГлавного"
  virtual std::string FirstVersion() = 0;  //!< "ВерсияГлавногоНачальная"
  virtual std::string LastVersion() = 0;   //!< "ВерсияГлавногоКонечная"
};

//! A logical block of the system structure.
class IBlockDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A7F2C5E1-9D48-4B63-8E1A-D4B0C7F3E592}");
  virtual std::string Name() = 0;                     //!< "НаименованиеБлока"
  virtual void SetName(const std::string& name) = 0;  //!< writes it
  virtual int Code() = 0;                             //!< "КодБлока"
  virtual std::string Namespace() = 0;                //!< "ПространствоИмен"
  virtual std::string Description() = 0;              //!< "Описание"
  virtual Ref<IBlockDescriptorDef> Get_Descriptor() = 0;  //!< the descriptor "ИДДескриптора"
};

//! A stored block descriptor.
class TBlockDescriptorDef : public TRecordAdapter, public virtual IBlockDescriptorDef {
 public:
  QUILLON_CLASS(TBlockDescriptorDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Name() override { return FieldAsString("Имя"); }
  void SetName(const std::string& name) override { SetFieldValue("Имя", Variant(name)); }
  std::string Version() override { return FieldAsString("Версия"); }
  Ref<IList> Replacements() override;
  Ref<IList> Extensions() override;
  Ref<IList> Dependencies() override;
  Ref<IList> Blocks() override;
  std::string SettingsLayer() override {
    return HasField("СлойНастроек") ? FieldAsString("СлойНастроек") : std::string();
  }
};

//! A stored replacement of a component.
class TComponentReplacementDef : public TRecordAdapter, public virtual IComponentReplacementDef {
 public:
  QUILLON_CLASS(TComponentReplacementDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<IList> Conditions() override;
  std::string ReplacedName() override { return FieldAsString("ИмяЗамещаемого"); }
  std::string ReplacingName() override { return FieldAsString("ИмяЗамещающего"); }
  bool UseOldHandlers() override { return FieldAsInteger("ИспользоватьСтарыеОбработчики") != 0; }
};

//! A stored extension of a component.
class TComponentExtensionDef : public TRecordAdapter,
                               public virtual IComponentExtensionDef,
                               public virtual IComponentDef,
                               public virtual ISystemTypeDef {
 public:
  QUILLON_CLASS(TComponentExtensionDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string ComponentName() override { return FieldAsString("ИмяКомпонента"); }
  void SetComponentName(const std::string& name) override {
    SetFieldValue("ИмяКомпонента", Variant(name));
  }
  Ref<IList> ControllerConnections() override;
  Ref<IList> NewList() override { return MakeRef<TArrayList>(); }
  Ref<IComponentDef> Description() override { return Ref<IComponentDef>(this); }
  Ref<IList> PropertySettings() override;
  Ref<IList> AspectConnections() override;
  Ref<IList> Delegates() override { return nullptr; }
  Ref<IList> Conditions() override { return PropertySettings(); }
  int SystemType() override { return FieldAsInteger("ТипСистемы"); }
};

//! A stored dependency between descriptors.
class TBlockDependencyDef : public TRecordAdapter, public virtual IBlockDependencyDef {
 public:
  QUILLON_CLASS(TBlockDependencyDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<IBlockDescriptorDef> Get_WhoDepends() override;
  Ref<IBlockDescriptorDef> Get_OnWhoDepends() override;
  std::string FirstVersion() override { return FieldAsString("ВерсияГлавногоНачальная"); }
  std::string LastVersion() override { return FieldAsString("ВерсияГлавногоКонечная"); }
};

//! A stored logical block.
class TBlockDef : public TRecordAdapter, public virtual IBlockDef {
 public:
  QUILLON_CLASS(TBlockDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Name() override { return FieldAsString("НаименованиеБлока"); }
  void SetName(const std::string& name) override {
    SetFieldValue("НаименованиеБлока", Variant(name));
  }
  int Code() override { return FieldAsInteger("КодБлока"); }
  std::string Namespace() override { return FieldAsString("ПространствоИмен"); }
  std::string Description() override { return FieldAsString("Описание"); }
  Ref<IBlockDescriptorDef> Get_Descriptor() override;
};

//! The list of a record class R over required columns.
template <class R>
class TBlockDefListOf : public TIDIndexedLayerEntityList {
 public:
  //! R.
  ClassRef GetRecordClass() const override { return R::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<R>(this, record);
  }
};

//! The list of block descriptors.
class TBlockDescriptorDefList : public TBlockDefListOf<TBlockDescriptorDef> {
 public:
  QUILLON_CLASS(TBlockDescriptorDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of component replacements.
class TComponentReplacementDefList : public TBlockDefListOf<TComponentReplacementDef> {
 public:
  QUILLON_CLASS(TComponentReplacementDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of component extensions.
class TComponentExtensionDefList : public TBlockDefListOf<TComponentExtensionDef> {
 public:
  QUILLON_CLASS(TComponentExtensionDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of descriptor dependencies.
class TBlockDependencyDefList : public TBlockDefListOf<TBlockDependencyDef> {
 public:
  QUILLON_CLASS(TBlockDependencyDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of logical blocks.
class TBlockDefList : public TBlockDefListOf<TBlockDef> {
 public:
  QUILLON_CLASS(TBlockDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! A replacement copied from its record.
class TComponentReplacementDefImpl : public TBaseObject, public virtual IComponentReplacement {
 public:
  QUILLON_CLASS(TComponentReplacementDefImpl, TBaseObject)
  TComponentReplacementDefImpl() = default;
  //! A copy of `def`: its replacing name, flag and conditions.
  explicit TComponentReplacementDefImpl(const Ref<IComponentReplacementDef>& def);
  std::string ReplacingName() override { return replacingName_; }
  bool UseOldHandlers() override { return useOldHandlers_; }
  Ref<IStringKeyMap> Settings() override { return settings_; }

 private:
  std::string replacingName_;
  bool useOldHandlers_ = false;
  Ref<IStringKeyMap> settings_ = MakeRef<TStringKeyMap>();
};

//! An extension copied from its record.
class TComponentExtensionDefImpl : public TBaseObject,
                                   public virtual IComponentExtensionDef,
                                   public virtual IComponentDef,
                                   public virtual IComponentInitialization {
 public:
  QUILLON_CLASS(TComponentExtensionDefImpl, TBaseObject)
  TComponentExtensionDefImpl() = default;
  //! A copy of `def`: enabled connections split into ordinary and initialization ones, enabled
  //! aspects, property settings.
  TComponentExtensionDefImpl(const Ref<IComponentExtensionDef>& def,
                             const Ref<IComponentDef>& description);
  std::string ComponentName() override { return componentName_; }
  void SetComponentName(const std::string& name) override { componentName_ = name; }
  Ref<IList> ControllerConnections() override;
  Ref<IList> NewList() override { return MakeRef<TArrayList>(); }
  Ref<IComponentDef> Description() override { return Ref<IComponentDef>(this); }
  Ref<IList> PropertySettings() override { return settings_; }
  Ref<IList> AspectConnections() override;
  Ref<IList> Delegates() override { return nullptr; }
  Ref<IList> InitConnections() override { return initConnections_; }

 private:
  std::string componentName_;
  Ref<IList> connections_, initConnections_ = MakeRef<TArrayList>(), aspects_,
                           settings_ = MakeRef<TArrayList>();
};

//! "System.BlockDescriptorDefs": the descriptor whose "Имя" is the name (letter case ignored).
class TBlockDescriptorsFactory : public TDynamicObjectFactory, public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TBlockDescriptorsFactory, TDynamicObjectFactory)
  TBlockDescriptorsFactory() : TDynamicObjectFactory("ДескрипторыБлоков") {}
  //! The descriptor record under `iid`; false when there is none.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object, const Ref<IParamValues>& params) override;
  //! Whether the name is registered or a descriptor has it (false without the descriptors layer).
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then the "Имя" of every descriptor (none without the layer).
  Ref<ISet> GetSupportedClassNames() override;
  std::string GetDescriptionLayerAlias() override { return Ublockdescriptors::kDescriptorsAlias; }
  std::string GetKeyFieldName() override { return "Имя"; }
};
