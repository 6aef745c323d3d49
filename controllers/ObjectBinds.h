// Object binds and aspects: bind definitions kept in system layers, the binds built from them
// (named object slots whose controller connections follow the objects put in), child binds that
// carry objects of a parent bind into further binds, the registry "System.ObjectBinds", and the
// controllers that set, connect and disconnect binds and attach aspects to evented objects.
#pragma once

#include <string>
#include <vector>

#include "controllers/ObjectCache.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Controller.h"

namespace Uobjectbinds {
//! Bind types.
inline constexpr const char* kBindTypesAlias =
    "Платформа.Компоненты.Соединения.ОписаниеВидовСоединений";
//! Bind definitions (aspects are bind definitions too).
inline constexpr const char* kBindsAlias = "Платформа.Компоненты.Соединения.ОписаниеСоединений";
//! Object names of bind types.
inline constexpr const char* kObjectNamesAlias =
    "Платформа.Компоненты.Соединения.ОписаниеИменОбъектов";
//! Paths of child binds.
inline constexpr const char* kChildPathsAlias =
    "Платформа.Компоненты.Соединения.ОписаниеНастроекПодчиненныхСоединений";
//! Child binds of bind definitions.
inline constexpr const char* kChildBindsAlias =
    "Платформа.Компоненты.Соединения.ОписаниеПодчиненныхСоединений";
//! Aspect connections of components.
inline constexpr const char* kAspectConnectionsAlias = Ulayerdefs::kAspectConnectionsAlias;
//! The registry of binds by definition name.
inline constexpr const char* kFactoryName = "System.ObjectBinds";
//! Its caption.
inline constexpr const char* kFactoryCaption = "СоединенияОбъектов";
//! The event of a bind that answers its owner object.
inline constexpr const char* kOwnerEvent = "ПолучитьВладельца";

//! Whether "Name=Value;..." holds for the system properties (exact comparison); an empty text
//! holds, a part without "=" fails.
bool CheckContextCondition(const std::string& text);
//! Registers the six list classes, "System.ObjectBinds" and "Платформа.ПодключитьАспект".
void RegisterObjectsBindDefs();
//! What RegisterObjectsBindDefs registers.
TRegisteredNames ObjectsBindDefsNames();
//! Registers the disconnecting, connecting and aspect-connecting controllers.
void RegisterObjectsBindControllers();
//! What RegisterObjectsBindControllers registers.
TRegisteredNames ObjectsBindControllersNames();
}  // namespace Uobjectbinds

//! A bind type: the names of the objects its binds hold.
class IObjectsBindTypeDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2C6E9A41-7B05-4D3F-8E12-A9F4C07D3B58}");
  virtual std::string Name() = 0;                     //!< "Имя"
  virtual void SetName(const std::string& name) = 0;  //!< writes "Имя"
  //! The object-name records (IBindTypesObjectNameDef) of the type.
  virtual Ref<IList> ObjectNames() = 0;
};

class IObjectsBindDef;

//! A child bind of a bind definition.
class IChildObjectsBindDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F0B3D72-1E84-4A9C-B5D6-3C28E7F10A94}");
  //! The child's bind definition ("ИДПодчиненнойСвязи").
  virtual Ref<IObjectsBindDef> Get_ChildBind() = 0;
  //! Raises ENotImplemented.
  virtual void Set_ChildBind(const Ref<IObjectsBindDef>& bind) = 0;
  virtual int Priority() = 0;  //!< "Приоритет"
  //! The path records (IChildObjectPathDef) of the child.
  virtual Ref<IList> Paths() = 0;
};

//! A bind definition.
class IObjectsBindDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A41D7C85-0F36-4B29-9E73-D5B8024C6F1A}");
  virtual std::string Name() = 0;                     //!< "Имя"
  virtual void SetName(const std::string& name) = 0;  //!< writes "Имя"
  //! The bind type ("ИДВидаСвязи"); nil when unset and the column is optional.
  virtual Ref<IObjectsBindTypeDef> Get_BindType() = 0;
  //! Raises ENotImplemented.
  virtual void Set_BindType(const Ref<IObjectsBindTypeDef>& type) = 0;
  //! The controller connection definitions whose "ИДЗаголовка" is ИД.
  virtual Ref<IList> ControllerConnections() = 0;
  //! The child binds (IChildObjectsBindDef), descending "Приоритет".
  virtual Ref<IList> ChildBinds() = 0;
};

//! An object name of a bind type.
class IBindTypesObjectNameDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D83F5E16-9A27-4C40-B1E8-67A2F9C3D045}");
  virtual std::string Name() = 0;                     //!< "Имя"
  virtual void SetName(const std::string& name) = 0;  //!< writes "Имя"
};

//! Where a child bind takes one of its objects from in its parent.
class IChildObjectPathDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B92A0E7-C46D-4F18-8A3B-F07E1D5C2986}");
  virtual std::string ObjectName() = 0;                     //!< "ИмяОбъекта"
  virtual void SetObjectName(const std::string& name) = 0;  //!< writes it
  virtual std::string Path() = 0;                           //!< "ПутьКОбъекту"
  virtual void SetPath(const std::string& path) = 0;        //!< writes it
};

//! An aspect connection of a component.
class IAspectConnectDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E0C4B7A9-3D51-4E62-9F80-1A6D2B8C5E73}");
  virtual int Header() = 0;                //!< "ИДЗаголовка"
  virtual void SetHeader(int header) = 0;  //!< writes it
  //! The aspect's bind definition ("ИДАспекта"); raises "Не удалось найти аспект " + ИДАспекта.
  virtual Ref<IObjectsBindDef> Get_Aspect() = 0;
  //! Raises ENotImplemented.
  virtual void Set_Aspect(const Ref<IObjectsBindDef>& aspect) = 0;
  virtual bool Disabled() = 0;                  //!< "Отключено"
  virtual void SetDisabled(bool disabled) = 0;  //!< writes it
  virtual int Priority() = 0;                   //!< "ПриоритетПодключения"
  virtual void SetPriority(int priority) = 0;   //!< writes it
  virtual std::string Context() = 0;            //!< "Контекст"
  //! The property settings applied to the aspect's bind.
  virtual Ref<IList> PropertySettings() = 0;
  //! The controller connections hung on the aspect's bind.
  virtual Ref<IList> ControllerConnections() = 0;
};

//! The connections a bind made from its definition.
class IStdObjectsBind : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7A3E1F08-B925-4C6D-8D41-0E5F93B2C7A6}");
  //! The made controller connections with a path (those with a blank path are not listed).
  virtual Ref<IList> Connections() = 0;
};

//! A child bind held by its parent bind.
class IChildObjectsBind : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3D8B6C21-E47A-4F95-A0C3-B12E6D9F4708}");
  virtual std::string Name() = 0;               //!< the child's bind name
  virtual Ref<IObjectsBind> ObjectsBind() = 0;  //!< the child's bind
  virtual Ref<IList> Paths() = 0;               //!< copies of the path records
  //! Sets each of the child's objects to the value its path reaches from `parent` (nil when
  //! that is no object).
  virtual void ConnectToParent(const Ref<IInterface>& parent) = 0;
};

// ---- Records ------------------------------------------------------------------------------------

//! A definition record with kept related lists and references.
class TBindDefRecord : public TRecordAdapter {
 public:
  QUILLON_CLASS(TBindDefRecord, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;

 protected:
  //! The records of `alias` whose `field` is this record's "ИД"; `kept` is reused until that
  //! list is refreshed.
  Ref<IList> KeptRelated(const std::string& alias, const std::string& field, Ref<IList>& kept);
  //! The record of `alias` whose "ИД" is field `field` as I; `kept` is reused while live. Nil
  //! when there is none and the column is optional; EUnresolvRef from `method` when required.
  template <class I>
  Ref<I> KeptReference(const std::string& alias, const std::string& field, Ref<I>& kept,
                       const char* method);
  //! An optional integer column (0 when absent or null).
  int OptionalInteger(const std::string& name) { return HasField(name) ? FieldAsInteger(name) : 0; }
  //! Writes an optional column when it is there.
  void SetOptional(const std::string& name, const Variant& value) {
    if (HasField(name)) SetFieldValue(name, value);
  }
};

//! A stored bind type.
class TObjectsBindTypeDef : public TBindDefRecord, public virtual IObjectsBindTypeDef {
 public:
  QUILLON_CLASS(TObjectsBindTypeDef, TBindDefRecord)
  using TBindDefRecord::TBindDefRecord;
  std::string Name() override { return FieldAsString("Имя"); }
  void SetName(const std::string& name) override { SetFieldValue("Имя", Variant(name)); }
  Ref<IList> ObjectNames() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> names_;
};

//! What a bind is made of, read from its definition: the object names of its type, detached
//! copies of its enabled controller connections (controller names and mappings read) and its
//! child binds (IChildObjectsBindDef).
struct TObjectsBindParts {
  std::vector<std::string> ObjectNames;
  Ref<IList> Connections;
  Ref<IList> ChildBinds;
  //! The aliases of the stored lists the reading went through.
  std::vector<const char*> Sources;
  //! Reads the parts of any definition.
  static TObjectsBindParts Read(const Ref<IObjectsBindDef>& def);
};

//! A stored bind definition.
class TObjectsBindDef : public TBindDefRecord, public virtual IObjectsBindDef {
 public:
  QUILLON_CLASS(TObjectsBindDef, TBindDefRecord)
  using TBindDefRecord::TBindDefRecord;
  std::string Name() override { return FieldAsString("Имя"); }
  void SetName(const std::string& name) override { SetFieldValue("Имя", Variant(name)); }
  Ref<IObjectsBindTypeDef> Get_BindType() override;
  void Set_BindType(const Ref<IObjectsBindTypeDef>&) override;
  Ref<IList> ControllerConnections() override;
  Ref<IList> ChildBinds() override;
  //! The parts every bind of this definition is made of, read once and shared: a panel makes
  //! one bind per row, and reading nine connections with their mappings and controller names
  //! through the stored records was most of a bind's making. Read again once one of the lists
  //! they came from was cleared or had a record refreshed.
  const TObjectsBindParts& Parts();

 protected:
  void DoFinalize() override;

 private:
  Ref<IObjectsBindTypeDef> type_;
  Ref<IList> connections_, children_;
  TObjectsBindParts parts_;
  //! The lists the parts were read from with their clear counts then; empty until read.
  std::vector<std::pair<WeakRef<TLayerEntityList>, int>> partsFrom_;
};

//! A stored object name of a bind type.
class TBindTypesObjectNameDef : public TBindDefRecord, public virtual IBindTypesObjectNameDef {
 public:
  QUILLON_CLASS(TBindTypesObjectNameDef, TBindDefRecord)
  using TBindDefRecord::TBindDefRecord;
  std::string Name() override { return FieldAsString("Имя"); }
  void SetName(const std::string& name) override { SetFieldValue("Имя", Variant(name)); }
};

//! A stored path of a child bind.
class TChildObjectPathDef : public TBindDefRecord, public virtual IChildObjectPathDef {
 public:
  QUILLON_CLASS(TChildObjectPathDef, TBindDefRecord)
  using TBindDefRecord::TBindDefRecord;
  std::string ObjectName() override { return FieldAsString("ИмяОбъекта"); }
  void SetObjectName(const std::string& v) override { SetFieldValue("ИмяОбъекта", Variant(v)); }
  std::string Path() override { return FieldAsString("ПутьКОбъекту"); }
  void SetPath(const std::string& v) override { SetFieldValue("ПутьКОбъекту", Variant(v)); }
};

//! A detached copy of a child-bind path.
class TChildObjectPathDefImpl : public TBaseObject, public virtual IChildObjectPathDef {
 public:
  QUILLON_CLASS(TChildObjectPathDefImpl, TBaseObject)
  TChildObjectPathDefImpl() = default;
  //! A path to `path` for the object `objectName`.
  TChildObjectPathDefImpl(std::string objectName, std::string path)
      : objectName_(std::move(objectName)), path_(std::move(path)) {}
  std::string ObjectName() override { return objectName_; }
  void SetObjectName(const std::string& v) override { objectName_ = v; }
  std::string Path() override { return path_; }
  void SetPath(const std::string& v) override { path_ = v; }

 private:
  std::string objectName_, path_;
};

//! A stored child bind.
class TChildObjectsBindDef : public TBindDefRecord, public virtual IChildObjectsBindDef {
 public:
  QUILLON_CLASS(TChildObjectsBindDef, TBindDefRecord)
  using TBindDefRecord::TBindDefRecord;
  Ref<IObjectsBindDef> Get_ChildBind() override;
  void Set_ChildBind(const Ref<IObjectsBindDef>&) override;
  int Priority() override { return FieldAsInteger("Приоритет"); }
  Ref<IList> Paths() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IObjectsBindDef> bind_;
  Ref<IList> paths_;
};

//! A stored aspect connection.
class TAspectConnectDef : public TBindDefRecord, public virtual IAspectConnectDef {
 public:
  QUILLON_CLASS(TAspectConnectDef, TBindDefRecord)
  using TBindDefRecord::TBindDefRecord;
  int Header() override { return FieldAsInteger("ИДЗаголовка"); }
  void SetHeader(int header) override { SetFieldValue("ИДЗаголовка", Variant(header)); }
  Ref<IObjectsBindDef> Get_Aspect() override;
  void Set_Aspect(const Ref<IObjectsBindDef>&) override;
  bool Disabled() override { return OptionalInteger("Отключено") != 0; }
  void SetDisabled(bool v) override { SetOptional("Отключено", Variant(v ? 1 : 0)); }
  int Priority() override { return OptionalInteger("ПриоритетПодключения"); }
  void SetPriority(int v) override { SetOptional("ПриоритетПодключения", Variant(v)); }
  std::string Context() override {
    return HasField("Контекст") ? FieldAsString("Контекст") : std::string();
  }
  Ref<IList> PropertySettings() override;
  Ref<IList> ControllerConnections() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> settings_, connections_;
};

//! The list of a bind record class R, indexed by "ИД", over required columns.
template <class R>
class TBindDefListOf : public TIDIndexedLayerEntityList {
 public:
  //! R.
  ClassRef GetRecordClass() const override { return R::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<R>(this, record);
  }
};

//! The list of bind types.
class TObjectsBindTypeDefList : public TBindDefListOf<TObjectsBindTypeDef> {
 public:
  QUILLON_CLASS(TObjectsBindTypeDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of bind definitions.
class TObjectsBindDefList : public TBindDefListOf<TObjectsBindDef> {
 public:
  QUILLON_CLASS(TObjectsBindDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of object names of bind types.
class TBindTypesObjectNameDefList : public TBindDefListOf<TBindTypesObjectNameDef> {
 public:
  QUILLON_CLASS(TBindTypesObjectNameDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of child-bind paths.
class TChildObjectPathDefList : public TBindDefListOf<TChildObjectPathDef> {
 public:
  QUILLON_CLASS(TChildObjectPathDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of child binds, in descending "Приоритет" within a parent.
class TChildObjectsBindDefList : public TBindDefListOf<TChildObjectsBindDef> {
 public:
  QUILLON_CLASS(TChildObjectsBindDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

//! The list of aspect connections, in descending "ПриоритетПодключения" within a header.
class TAspectConnectDefList : public TBindDefListOf<TAspectConnectDef> {
 public:
  QUILLON_CLASS(TAspectConnectDefList, TIDIndexedLayerEntityList)
 protected:
  void BindColumns(const std::string& alias) override;
};

// ---- Binds --------------------------------------------------------------------------------------

//! A bind built from its definition: its controller connections follow the objects in its
//! slots, its child binds follow the objects their paths reach in it, and its event
//! "ПолучитьВладельца" answers the object "Объект".
class TStdObjectsBind : public TAbstractObjectsBind, public virtual IStdObjectsBind {
 public:
  QUILLON_CLASS(TStdObjectsBind, TAbstractObjectsBind)
  TStdObjectsBind() = default;
  //! A bind with one slot per name and nothing connected.
  explicit TStdObjectsBind(const std::vector<std::string>& objectNames)
      : TAbstractObjectsBind(objectNames) {}
  //! The bind of a definition: its slots, its controller connections (delayed), its child
  //! binds and its name. A definition whose child binds lead back to it raises.
  static Ref<TStdObjectsBind> Create(const Ref<IObjectsBindDef>& def);

  Ref<IList> Connections() override { return made_; }
  //! A new list of the child binds (empty when there are none).
  Ref<IList> GetChildBinds();

  //! The inherited slot, then the children's objects whose paths begin with the name.
  void Set_Obj(const std::string& name, const Ref<IObject>& object) override;
  //! "Объект": the owner a handler of "ПолучитьВладельца" answers, else the slot.
  Ref<IObject> Get_Obj(const std::string& name) override;

  //! "Кэш" → "Cache", "Элемент" → "Item", "Объект" → "Owner".
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  //! "Item": an accessor over the child binds.
  Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name) override;
  //! The inherited properties, then "Кэш", "Элемент" and (when a handler answers) "Объект".
  Ref<IList> EnumProps() override;
  //! The inherited events and "ПолучитьВладельца".
  Ref<IList> EnumConnectionPoints() override;

 protected:
  //! Direct delegate for "ПолучитьВладельца".
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoReconnectObjects(const std::string& name) override;
  void DoDisconnectObjects(const std::string& name) override;
  //! Disconnects, finalizes the children's binds and drops the connections.
  void DoFinalize() override;

 private:
  //! The object cache (created on first use).
  Ref<IObjectCache> Cache();
  //! The owner a handler of "ПолучитьВладельца" put into a new parameter set, or Empty.
  Variant AskOwner();

  Ref<IList> made_;
  Ref<IList> children_;  // IChildObjectsBind, nil without child binds
  Ref<IObjectCache> cache_;
};

//! A child bind: the bind of the child definition and where its objects come from.
class TChildObjectsBind : public TBaseObject, public virtual IChildObjectsBind {
 public:
  QUILLON_CLASS(TChildObjectsBind, TBaseObject)
  TChildObjectsBind() = default;
  //! The child bind of a child definition (its bind definition must be there).
  explicit TChildObjectsBind(const Ref<IChildObjectsBindDef>& def);
  std::string Name() override { return name_; }
  Ref<IObjectsBind> ObjectsBind() override { return bind_; }
  Ref<IList> Paths() override { return paths_; }
  void ConnectToParent(const Ref<IInterface>& parent) override;
  //! The name the child gives `name` of its parent: the object name of the first path that is
  //! a prefix of it (case ignored) followed by the rest; false when no path is.
  bool TranslateChildObjectName(const std::string& name, std::string& translated);

 private:
  std::string name_;
  Ref<IObjectsBind> bind_;
  Ref<IList> paths_ = MakeRef<TArrayList>();
};

//! Property access over child binds: "Количество"/"Count", an index, or a child's name.
class TChildObjectsBindAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  //! An accessor over `children` (may be nil).
  explicit TChildObjectsBindAccessor(Ref<IList> children) : children_(std::move(children)) {}
  Variant GetValue(const std::string& name) override;
  //! Does nothing.
  void SetValue(const std::string&, const Variant&) override {}
  //! Never a ready accessor.
  bool GetAccessor(const std::string&, Ref<IObjectPropsAccessor>&) override { return false; }
  //! "Количество" (kind 2), then one entry per child (kind 5).
  Ref<IList> GetPropNames() override;

 private:
  Ref<IList> children_;
};

//! "System.ObjectBinds": a new bind of the definition whose "Имя" is the name (case ignored).
class TObjectBindsFactory : public TDynamicObjectFactory, public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TObjectBindsFactory, TDynamicObjectFactory)
  TObjectBindsFactory() : TDynamicObjectFactory(Uobjectbinds::kFactoryCaption) {}
  //! A registered child, else a factory handing out a new bind of the named definition;
  //! EClassNotSupported(name) when there is none.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! Whether the name is registered or a definition has it (false without the layer).
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then the "Имя" of every definition.
  Ref<ISet> GetSupportedClassNames() override;
  std::string GetDescriptionLayerAlias() override { return Uobjectbinds::kBindsAlias; }
  std::string GetKeyFieldName() override { return "Имя"; }
};

// ---- Controllers --------------------------------------------------------------------------------

//! "Платформа.Компоненты.Соединения.РазорватьСоединение": disconnects "Связь".
class TDisconnectObjectsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDisconnectObjectsController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Компоненты.Соединения.РазорватьСоединение";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Компоненты.Соединения.УстановитьСоединение": puts "Объект<i>" under the i-th of
//! "ИменаОбъектов", connects "Связь" and answers "СоединениеУстановлено".
class TConnectObjectsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectObjectsController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Компоненты.Соединения.УстановитьСоединение";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Компоненты.Соединения.ПодключитьАспекты": creates, sets up and connects the binds
//! of "Аспекты" as aspects of "Объект". When one fails, every aspect of the call is removed
//! from the object, disconnected and finalized, and the message raised again.
class TConnectAspectsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectAspectsController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.Компоненты.Соединения.ПодключитьАспекты";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПодключитьАспект": connects the controller connections of the bind definition
//! "ИмяАспекта" (after replacement) and of its child binds from the parameter set.
class TConnectAspectSimple : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectAspectSimple, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ПодключитьАспект";
  void Perform(const Ref<IParamValues>& params) override;
};
