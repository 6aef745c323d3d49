// Controller connections made from definitions: a controller hung, through a standard caller,
// on the event of the object an object path reaches; delayed connections for objects that are
// created later ("ДинОбъект", "ДинДетализация", "ДинПредставлениеДетали" segments); and the
// controllers that connect, announce and fire at run time.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"

namespace Ucontrollerconnections {

//! The dynamic path words; a word's kind is its position plus one.
extern const std::vector<std::string> DynamicPathWords;

//! Connects every enabled definition of `defs` from `source`, callers over `container`; the made
//! connections go into the new list `made`. In delayed mode unreachable objects are listed
//! without a target. On an error everything made is disconnected and the error raised again.
void ConnectControllers(const Ref<IInterface>& source, const Ref<IInterface>& container,
                        const Ref<IList>& defs, bool delayed, const std::string& prefix,
                        Ref<IList>& made);
//! Disconnects the made connections whose path begins with `prefix`; keeps them without a
//! target when `clearTargets`, else removes them from the list.
void DisconnectControllers(const Ref<IList>& made, bool clearTargets, const std::string& prefix);
//! Moves the made connections whose path begins with `prefix` to `newSource`.
void ReconnectControllers(const Ref<IInterface>& newSource, const Ref<IList>& made,
                          const std::string& prefix);
//! The connection points of a value holding an object that has them, or nil.
Ref<IConnectionPoints> GetConnectionPoints(const Variant& value);
//! Finds the first dynamic segment of `path`: its index `name`, the path after it `rest`, its
//! `kind` and the path before it `prefix` (ending with "." when not empty).
bool ParseDynamicPath(const std::string& path, std::string& name, std::string& rest, int& kind,
                      std::string& prefix);
//! Hands a connection over a dynamic segment to its container; false when, in delayed mode,
//! the container cannot be reached yet.
bool ConnectDynamicPath(int kind, const Ref<IInterface>& source, const Ref<IInterface>& container,
                        bool delayed, const std::string& name, const std::string& rest,
                        const std::string& prefix, const Ref<IControllerConnectionDef>& def);

}  // namespace Ucontrollerconnections

//! A connection waiting for a dynamic object; performed by its container's event, it asks the
//! container to apply it.
class TDelayedConnection : public TBaseObject,
                           public virtual IController,
                           public virtual IDelayedConnection {
 public:
  QUILLON_CLASS(TDelayedConnection, TBaseObject)
  //! Registered name of the class.
  static constexpr const char* RegisteredName = "Платформа.Системные.ОтложенноеПодключение";
  TDelayedConnection() = default;
  //! A connection to the object `name` over `path`, a copy of `def` with that path.
  TDelayedConnection(std::string name, std::string path, const Ref<IControllerConnectionDef>& def,
                     int kind, Ref<IInterface> container,
                     Ref<IDelayedConnectionContainer> delayedContainer);

  void Perform(const Ref<IParamValues>& params) override;
  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  std::string GetPath() override { return path_; }
  void SetPath(const std::string& path) override { path_ = path; }
  Ref<IControllerConnectionDef> GetDef() override { return Ref<IControllerConnectionDef>(def_); }
  void SetDef(const Ref<IControllerConnectionDef>& def) override;
  //! Connects the definition from `source`; callers over `owner` when given, else `container`.
  void Connect(const Ref<IInterface>& source, const Ref<IInterface>& container,
               const Ref<IInterface>& owner) override;
  int GetKind() override { return kind_; }
  Ref<IInterface> GetContainer() override { return container_; }

 protected:
  void DoFinalize() override;

 private:
  std::string name_, path_;
  Ref<TControllerConnectionDefImpl> def_;
  int kind_ = 1;
  Ref<IInterface> container_;
  WeakRef<IDelayedConnectionContainer> delayedContainer_;  // the container holds this object
};

//! Base of controllers with events of their own: their events perform listeners directly.
class TEventedController : public TEventedObject, public virtual IController {
 public:
  QUILLON_CLASS(TEventedController, TEventedObject)

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
};

//! "Платформа.ПодключитьКонтроллер": connects a controller (wrapped in a caller when a mapping
//! or condition is given) to an event of an evented object.
class TConnectToConnectionPointContoller : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectToConnectionPointContoller, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ПодключитьКонтроллер";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПодключитьStdCaller": builds one definition and connects it in delayed mode.
class TConnectStdCallerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectStdCallerController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ПодключитьStdCaller";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ВыполнитьПодключения": tells a dynamic-object container that an object exists.
class TDelayedEventController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDelayedEventController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ВыполнитьПодключения";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ВызватьСобытиеУОбъекта": fires an event of an object when "Вызвать" is given.
class TFireEventController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFireEventController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ВызватьСобытиеУОбъекта";
  void Perform(const Ref<IParamValues>& params) override;
};
