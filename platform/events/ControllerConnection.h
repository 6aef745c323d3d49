// Definitions of controller connections and parameter mappings made in code, made connections,
// and the containers of dynamic objects that take delayed connections.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/events/Controller.h"

class IConnectionPoints;

//! Direction codes of parameter mappings.
enum TMappingDirection : int {
  mdIn = 0,     //!< taken from the source before the call
  mdOut = 1,    //!< written to the source after the call
  mdInOut = 2,  //!< both
};

//! The direction code a stored value stands for: 0 → in, 1 → out, any other → in and out.
int NormalizeMappingDirection(int stored);

//! One parameter mapping of a controller call.
class ICallerParamMappingDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{31CC7577-E289-4182-A367-3C3D9DC08602}");
  //! The controller's parameter name.
  virtual std::string Get_ParamName() = 0;
  //! Sets the parameter name.
  virtual void Set_ParamName(const std::string& name) = 0;
  //! The source ("Параметры", "Константа", "Контейнер", "Фабрика", a step identifier, "").
  virtual std::string Get_SourceName() = 0;
  //! Sets the source.
  virtual void Set_SourceName(const std::string& name) = 0;
  //! The source string (object path or constant text).
  virtual std::string Get_SourceString() = 0;
  //! Sets the source string.
  virtual void Set_SourceString(const std::string& text) = 0;
  //! The direction code (TMappingDirection).
  virtual int Get_Direction() = 0;
  //! Sets the direction code.
  virtual void Set_Direction(int direction) = 0;
  //! The registered name of a value converter, or "".
  virtual std::string Get_ConverterName() = 0;
  //! Sets the converter name.
  virtual void Set_ConverterName(const std::string& name) = 0;
};

//! A parameter mapping made in code.
class TCallerParamMappingDefImpl : public TBaseObject, public virtual ICallerParamMappingDef {
 public:
  QUILLON_CLASS(TCallerParamMappingDefImpl, TBaseObject)
  TCallerParamMappingDefImpl() = default;
  //! A mapping of `paramName` from `sourceName`:`sourceString` in `direction`.
  TCallerParamMappingDefImpl(std::string paramName, std::string sourceName,
                             std::string sourceString, int direction,
                             std::string converterName = {});
  //! A copy of any mapping definition.
  static Ref<TCallerParamMappingDefImpl> CopyOf(const Ref<ICallerParamMappingDef>& def);

  std::string Get_ParamName() override { return paramName_; }
  void Set_ParamName(const std::string& name) override { paramName_ = name; }
  std::string Get_SourceName() override { return sourceName_; }
  void Set_SourceName(const std::string& name) override { sourceName_ = name; }
  std::string Get_SourceString() override { return sourceString_; }
  void Set_SourceString(const std::string& text) override { sourceString_ = text; }
  int Get_Direction() override { return direction_; }
  void Set_Direction(int direction) override { direction_ = direction; }
  std::string Get_ConverterName() override { return converterName_; }
  void Set_ConverterName(const std::string& name) override { converterName_ = name; }
  Ref<IObject> Clone() override;

 private:
  std::string paramName_, sourceName_, sourceString_, converterName_;
  int direction_ = mdIn;
};

//! A controller connection: an event of an object reached by a path, a controller, mappings.
class IControllerConnectionDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2DB97F02-B360-4703-9D2E-4C7E862DA344}");
  //! Object path of the event source.
  virtual std::string Get_ObjectPath() = 0;
  //! Sets the object path.
  virtual void Set_ObjectPath(const std::string& path) = 0;
  //! The event name.
  virtual std::string Get_ConnectionPointName() = 0;
  //! Sets the event name.
  virtual void Set_ConnectionPointName(const std::string& name) = 0;
  //! The registered controller name.
  virtual std::string Get_ControllerName() = 0;
  //! Sets the controller name.
  virtual void Set_ControllerName(const std::string& name) = 0;
  //! The parameter mappings (ICallerParamMappingDef elements).
  virtual Ref<IList> Get_ParamsMapping() = 0;
  //! Whether the connection is switched off.
  virtual bool Get_Disabled() = 0;
  //! Switches the connection off or on.
  virtual void Set_Disabled(bool disabled) = 0;
  //! The connection priority.
  virtual int Get_Priority() = 0;
  //! Sets the priority.
  virtual void Set_Priority(int priority) = 0;
  //! The call condition text ("" for none).
  virtual std::string Get_Condition() = 0;
  //! Sets the call condition text.
  virtual void Set_Condition(const std::string& condition) = 0;
};

//! A connection definition made in code; every setter works.
class TControllerConnectionDefImpl : public TBaseObject, public virtual IControllerConnectionDef {
 public:
  QUILLON_CLASS(TControllerConnectionDefImpl, TBaseObject)
  TControllerConnectionDefImpl() = default;
  //! A connection of `controllerName` to `eventName` of the object at `objectPath`.
  TControllerConnectionDefImpl(std::string objectPath, std::string eventName,
                               std::string controllerName);
  //! A copy of any connection definition, with copies of its mappings.
  static Ref<TControllerConnectionDefImpl> CopyOf(const Ref<IControllerConnectionDef>& def);

  std::string Get_ObjectPath() override { return objectPath_; }
  void Set_ObjectPath(const std::string& path) override { objectPath_ = path; }
  std::string Get_ConnectionPointName() override { return eventName_; }
  void Set_ConnectionPointName(const std::string& name) override { eventName_ = name; }
  std::string Get_ControllerName() override { return controllerName_; }
  void Set_ControllerName(const std::string& name) override { controllerName_ = name; }
  Ref<IList> Get_ParamsMapping() override { return mappings_; }
  bool Get_Disabled() override { return disabled_; }
  void Set_Disabled(bool disabled) override { disabled_ = disabled; }
  int Get_Priority() override { return priority_; }
  void Set_Priority(int priority) override { priority_ = priority; }
  std::string Get_Condition() override { return condition_; }
  void Set_Condition(const std::string& condition) override { condition_ = condition; }
  Ref<IObject> Clone() override;

 private:
  std::string objectPath_, eventName_, controllerName_, condition_;
  Ref<IList> mappings_ = MakeRef<TArrayList>();
  bool disabled_ = false;
  int priority_ = 0;
};

//! One step of a pipeline.
class IPipelineControllerDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9C689D12-796C-475F-8065-CC91074D1E05}");
  //! The step's registered controller name.
  virtual std::string Get_ControllerName() = 0;
  //! Sets the controller name.
  virtual void Set_ControllerName(const std::string& name) = 0;
  //! The step identifier (other steps name it as a source).
  virtual std::string Get_Identifier() = 0;
  //! Sets the identifier.
  virtual void Set_Identifier(const std::string& identifier) = 0;
  //! The priority (higher runs first).
  virtual int Get_Priority() = 0;
  //! Sets the priority.
  virtual void Set_Priority(int priority) = 0;
  //! The parameter passing of the step (ICallerParamMappingDef elements).
  virtual Ref<IList> Get_ParamsPassing() = 0;
  //! Sets the call condition.
  virtual void Set_Condition(const std::string& condition) = 0;
  //! The call condition ("" for none).
  virtual std::string Get_Condition() = 0;
};

//! A pipeline step made in code.
class TPipelineControllerDefImpl : public TBaseObject, public virtual IPipelineControllerDef {
 public:
  QUILLON_CLASS(TPipelineControllerDefImpl, TBaseObject)
  TPipelineControllerDefImpl() = default;
  //! A step of `controllerName` with `identifier` (may be empty) and `priority`.
  TPipelineControllerDefImpl(std::string controllerName, std::string identifier, int priority)
      : controllerName_(std::move(controllerName)),
        identifier_(std::move(identifier)),
        priority_(priority) {}

  std::string Get_ControllerName() override { return controllerName_; }
  void Set_ControllerName(const std::string& name) override { controllerName_ = name; }
  std::string Get_Identifier() override { return identifier_; }
  void Set_Identifier(const std::string& identifier) override { identifier_ = identifier; }
  int Get_Priority() override { return priority_; }
  void Set_Priority(int priority) override { priority_ = priority; }
  Ref<IList> Get_ParamsPassing() override { return passing_; }
  void Set_Condition(const std::string& condition) override { condition_ = condition; }
  std::string Get_Condition() override { return condition_; }

 private:
  std::string controllerName_, identifier_, condition_;
  int priority_ = 0;
  Ref<IList> passing_ = MakeRef<TArrayList>();
};

//! A name with a value (settings of calculators, property settings).
class IPropertyValueDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8DA876EA-4D5D-4C41-A841-B75DFD97635A}");
  //! The property name.
  virtual std::string Get_Name() = 0;
  //! The value.
  virtual Variant Get_Value() = 0;
};

//! A property-value pair made in code.
class TPropertyValueDefImpl : public TBaseObject, public virtual IPropertyValueDef {
 public:
  QUILLON_CLASS(TPropertyValueDefImpl, TBaseObject)
  TPropertyValueDefImpl() = default;
  //! The pair (`name`, `value`).
  TPropertyValueDefImpl(std::string name, Variant value)
      : name_(std::move(name)), value_(std::move(value)) {}
  std::string Get_Name() override { return name_; }
  Variant Get_Value() override { return value_; }

 private:
  std::string name_;
  Variant value_;
};

//! A made connection: which controller hangs on which event of which target.
class IControllerConnection : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{DF4534A5-7F86-4DE2-AC64-C3B0757998F8}");
  //! The controller hung on the event (the caller as a rule).
  virtual Ref<IController> Get_Controller() = 0;
  //! The object path the target was reached by.
  virtual std::string Get_ObjectPath() = 0;
  //! The target's connection points, or nil.
  virtual Ref<IConnectionPoints> Get_Target() = 0;
  //! Sets the target (nil: not connected now).
  virtual void Set_Target(const Ref<IConnectionPoints>& target) = 0;
  //! The event name.
  virtual std::string Get_EventName() = 0;
};

//! A made connection.
class TControllerConnection : public TBaseObject, public virtual IControllerConnection {
 public:
  QUILLON_CLASS(TControllerConnection, TBaseObject)
  TControllerConnection() = default;
  //! A connection of `controller` to `eventName` of `target` (may be nil), reached by `path`.
  TControllerConnection(Ref<IConnectionPoints> target, Ref<IController> controller,
                        std::string objectPath, std::string eventName);
  Ref<IController> Get_Controller() override { return controller_; }
  std::string Get_ObjectPath() override { return objectPath_; }
  Ref<IConnectionPoints> Get_Target() override;
  void Set_Target(const Ref<IConnectionPoints>& target) override;
  std::string Get_EventName() override { return eventName_; }

 protected:
  void DoFinalize() override;

 private:
  Ref<IInterface> target_;  // the target's connection points
  Ref<IController> controller_;
  std::string objectPath_, eventName_;
};

class IDynamicObjectContainer;

//! A connection waiting for a dynamic object to be created.
class IDelayedConnection : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A39A2E2D-2DBC-4731-A230-85961D50659B}");
  //! The dynamic object's name.
  virtual std::string GetName() = 0;
  //! Sets the name.
  virtual void SetName(const std::string& name) = 0;
  //! The path after the dynamic segment.
  virtual std::string GetPath() = 0;
  //! Sets the path.
  virtual void SetPath(const std::string& path) = 0;
  //! The connection definition.
  virtual Ref<IControllerConnectionDef> GetDef() = 0;
  //! Sets the connection definition.
  virtual void SetDef(const Ref<IControllerConnectionDef>& def) = 0;
  //! Connects the definition from `source` with `container` (or `owner` when given).
  virtual void Connect(const Ref<IInterface>& source, const Ref<IInterface>& container,
                       const Ref<IInterface>& owner) = 0;
  //! The kind (1 dynamic object, 2 detail, 3 detail view).
  virtual int GetKind() = 0;
  //! The container object of the connection.
  virtual Ref<IInterface> GetContainer() = 0;
};

//! A container of dynamic objects that connects delayed connections when the objects appear.
class IDynamicObjectContainer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{CE22A250-8C32-4E89-AFC8-AF4F9B267D3C}");
  //! Keeps a delayed connection.
  virtual void AddDelayedConnection(const Ref<IDelayedConnection>& connection) = 0;
  //! The dynamic object `name` exists now: connects every delayed connection of that name, in
  //! the order they were added; they stay for later objects of the same name.
  virtual void DynamicObjectCreated(const std::string& name, const Ref<IInterface>& object,
                                    const Ref<IInterface>& owner) = 0;
};

//! The container of dynamic objects of the framework.
class TDynamicObjectContainer : public TBaseObject, public virtual IDynamicObjectContainer {
 public:
  QUILLON_CLASS(TDynamicObjectContainer, TBaseObject)
  void AddDelayedConnection(const Ref<IDelayedConnection>& connection) override;
  void DynamicObjectCreated(const std::string& name, const Ref<IInterface>& object,
                            const Ref<IInterface>& owner) override;
  //! Number of kept delayed connections.
  int DelayedConnectionCount() const { return static_cast<int>(connections_.size()); }

 protected:
  void DoFinalize() override { connections_.clear(); }

 private:
  std::vector<Ref<IDelayedConnection>> connections_;
};
