/*
 * Turns connection definitions into live event subscriptions. ConnectControllers walks a
 * definition list, evaluates the object path from a source, wraps the named controller in a
 * standard caller and hooks that caller to the event of the object reached. A path with a dynamic
 * segment goes to ConnectDynamicPath, which leaves a TDelayedConnection with a container; its
 * Connect later feeds the rest of the path back through ConnectControllers. The `made` list ties
 * the passes together: disconnecting and reconnecting work only from its entries. The controllers
 * at the end offer the same steps to callers that pass named parameters.
 */
#include "controllers/ControllerConnections.h"

#include <utility>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "controllers/StdControllerCaller.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace Ucontrollerconnections {

// The order matters: ParseDynamicPath derives the kind from the position, and ConnectDynamicPath
// treats kind 1 differently from the other two.
const std::vector<std::string> DynamicPathWords = {"ДинОбъект", "ДинДетализация",
                                                   "ДинПредставлениеДетали"};

namespace {

// A text shorter than the prefix compares unequal and does not throw. The match is by characters,
// not by path segments: the prefix "Модель" also accepts "Модель2.Имя", while "Модель." does not.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

//! Whether a made connection's path starts with `prefix`; every path does with an empty one,
//! which is how a whole bind is disconnected (its paths are not copied out for it).
bool Within(const Ref<IControllerConnection>& connection, const std::string& prefix) {
  return prefix.empty() || StartsWith(connection->Get_ObjectPath(), prefix);
}

//! No object: Empty, Null or a nil interface.
bool NoObject(const Variant& value) {
  return value.IsClear() || (value.IsInterface() && !value.AsInterface());
}

[[noreturn]] void RaiseNoEvents(const std::string& path) {
  throw EBaseException("Объект \"" + path +
                       "\" не поддерживает интерфейс подключения обработчиков");
}

[[noreturn]] void RaiseNotAContainer(const std::string& prefix) {
  throw EBaseException("Объект по пути " + prefix +
                       " не может быть контейнером для отложенных подключений");
}

//! The connection points at `path` from `source`; nil for no object; raises for an object
//! without events.
Ref<IConnectionPoints> TargetAt(const Ref<IInterface>& source, const std::string& path) {
  // Absence is tested before events, so an object that is not there gives nil, while a value that
  // is there but has no events, a plain number included, raises.
  const Variant value = Uobjectpath::GetValueByPath(Variant(source), path);
  if (NoObject(value)) return nullptr;
  Ref<IConnectionPoints> points = GetConnectionPoints(value);
  if (!points) RaiseNoEvents(path);
  return points;
}

//! The targets one pass over a list of connections reached from one source, by path: the
//! connections of a bind mostly share a few paths ("Представление", "Модель"), and each
//! evaluation walks the path through the objects' property accessors again.
class TTargetsByPath {
 public:
  // An instance serves one pass only. The objects behind a path may be replaced between passes, so
  // a longer-lived cache could hand out stale targets.
  explicit TTargetsByPath(const Ref<IInterface>& source) : source_(source) {}
  Ref<IConnectionPoints> At(const std::string& path) {
    for (const auto& [reached, target] : reached_)
      if (reached == path) return target;
    // A nil target is remembered too, so an unreachable path is walked once per pass. When
    // TargetAt raises, nothing is stored.
    Ref<IConnectionPoints> target = TargetAt(source_, path);
    reached_.emplace_back(path, target);
    return target;
  }

 private:
  Ref<IInterface> source_;
  std::vector<std::pair<std::string, Ref<IConnectionPoints>>> reached_;
};

//! The controller of a registered name; EClassNotSupported when there is none.
Ref<IController> ControllerOf(const std::string& name) {
  Ref<IController> controller;
  // A factory that reports success but leaves the reference nil counts as a failure as well, so
  // callers need no nil check.
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IController>(name, controller) ||
      !controller)
    throw EClassNotSupported(name);
  return controller;
}

}  // namespace

// The object's own connection points win over those it offers as an evented object. Nil stands
// both for no object and for an object without events; callers that must tell these apart check
// NoObject first.
Ref<IConnectionPoints> GetConnectionPoints(const Variant& value) {
  if (!value.IsInterface() || !value.AsInterface()) return nullptr;
  Ref<IInterface> object = value.AsInterface();
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(object)) return points;
  if (Ref<IEventedObject> evented = Supports<IEventedObject>(object))
    return evented->ConnectionPoints();
  return nullptr;
}

// For "Модель.ДинОбъект[Имя].Представление" this gives prefix "Модель.", name "Имя", rest
// "Представление" and kind 1. On false, name, rest and kind keep their old values, but prefix may
// hold the segments already scanned, so use it only after true.
bool ParseDynamicPath(const std::string& path, std::string& name, std::string& rest, int& kind,
                      std::string& prefix) {
  prefix.clear();
  // Quick refusals for ordinary paths, made before any splitting. Finding a word somewhere in the
  // text is only a hint, since it may be part of a longer name; the loop below decides by whole
  // segment names.
  if (path.find('[') == std::string::npos) return false;
  bool mentioned = false;
  for (const auto& word : DynamicPathWords) mentioned = mentioned || Text::PosText(word, path) > 0;
  if (!mentioned) return false;
  std::string remaining = path;
  while (!Text::Trim(remaining).empty()) {
    std::string after, head, index, segmentName;
    Uobjectpath::SplitPathHead(remaining, after, head);
    Uobjectpath::SplitIndexedName(head, index, segmentName);
    // A segment without a name ends the search, and the path counts as not dynamic.
    if (segmentName.empty()) return false;
    const int found = Text::IndexOfText(segmentName, DynamicPathWords);
    if (found >= 0) {
      kind = found + 1;
      name = index;
      rest = after;
      return true;
    }
    // The whole head is added, not just the segment name, so an ordinary indexed segment before
    // the dynamic one keeps its index in the prefix.
    prefix += head + ".";
    remaining = after;
  }
  return false;
}

// True means the definition is dealt with and the caller must not connect it itself. False comes
// back only with `delayed` set; without it the call returns true or raises.
bool ConnectDynamicPath(int kind, const Ref<IInterface>& source, const Ref<IInterface>& container,
                        bool delayed, const std::string& name, const std::string& rest,
                        const std::string& prefix, const Ref<IControllerConnectionDef>& def) {
  if (kind == 1) {
    Ref<IDynamicObjectContainer> holder;
    // With a prefix, the object at that path has to be the container itself; the fallbacks below
    // apply only when the dynamic segment comes first in the path.
    if (!prefix.empty()) {
      if (!source)
        throw EBaseException("Не возможно найти объект по пути " + prefix +
                             " для отложенного подключения. Исходный объект отсутствует.");
      const Variant value = Uobjectpath::GetValueByPath(Variant(source), prefix);
      if (value.IsInterface()) holder = Supports<IDynamicObjectContainer>(value.AsInterface());
      if (!holder) {
        if (delayed) return false;
        RaiseNotAContainer(prefix);
      }
    }
    // The order of choice is the object at the prefix, then `container`, then the source. If none
    // of them can hold dynamic objects, the call still returns true and the definition is passed
    // over without an error.
    Ref<IDynamicObjectContainer> receiver = holder;
    if (!receiver) receiver = Supports<IDynamicObjectContainer>(container);
    if (!receiver && source) receiver = Supports<IDynamicObjectContainer>(source);
    if (!receiver) return true;
    // No containers are passed for kind 1, so Perform of this connection does nothing; the
    // receiver has to apply it through Connect.
    receiver->AddDelayedConnection(
        MakeRef<TDelayedConnection>(name, rest, def, 1, nullptr, nullptr));
    return true;
  }

  // Used only in the error texts below; the definition may be nil.
  const std::string objectPath = def ? def->Get_ObjectPath() : std::string();
  Ref<IConnectionPoints> target;
  Ref<IInterface> targetObject;
  if (source) {
    const Variant value =
        prefix.empty() ? Variant(source) : Uobjectpath::GetValueByPath(Variant(source), prefix);
    if (!NoObject(value)) {
      // GetConnectionPoints gives nil for a value that is not an interface, and that raises, so
      // AsInterface two lines down is reached only with a real object.
      target = GetConnectionPoints(value);
      if (!target) RaiseNoEvents(prefix);
      targetObject = value.AsInterface();
    }
  }
  if (!target) {
    if (delayed) return false;
    throw EBaseException("Не определён объект для отложенного подключения к объекту по пути: " +
                         objectPath);
  }
  // Having events is not enough: the object at the prefix must also accept delayed connections,
  // which is asked of the object and not of its connection points.
  Ref<IDelayedConnectionContainer> delayedContainer =
      Supports<IDelayedConnectionContainer>(targetObject);
  if (!delayedContainer) RaiseNotAContainer(prefix);
  // Errors from the container, and the refusal raised inside this block, are raised again with the
  // object path in front, so the reader can tell which definition failed.
  try {
    auto connection =
        MakeRef<TDelayedConnection>(name, rest, def, kind, container, delayedContainer);
    if (!delayedContainer->AddDelayedConnection(connection))
      throw EBaseException("Объектом не поддерживается указанный тип подключения");
  } catch (const std::exception& e) {
    throw EBaseException("Ошибка при отложенном подключении к объекту по пути: " + objectPath +
                         "\r\n" + e.what());
  }
  return true;
}

void ConnectControllers(const Ref<IInterface>& source, const Ref<IInterface>& container,
                        const Ref<IList>& defs, bool delayed, const std::string& prefix,
                        Ref<IList>& made) {
  // The caller's list is replaced before anything can fail, so `made` is set even when an
  // exception leaves this function. Connections handed over by ConnectDynamicPath are not entered
  // in it.
  made = MakeRef<TArrayList>();
  TTargetsByPath targets(source);
  try {
    // A nil `defs` acts as an empty list.
    for (int i = 0; defs && i < defs->Size(); ++i) {
      Ref<IControllerConnectionDef> def = Supports<IControllerConnectionDef>(defs->Get(i));
      if (!def) throw EInvalidCast();
      if (def->Get_Disabled()) continue;
      const std::string path = def->Get_ObjectPath();
      bool dynamic = false;
      std::string name, rest, dynamicPrefix;
      int kind = 0;
      if (ParseDynamicPath(path, name, rest, kind, dynamicPrefix)) {
        if (ConnectDynamicPath(kind, source, container, delayed, name, rest, dynamicPrefix, def))
          continue;
        // Reached only in delayed mode, when the container is not there yet. The definition is
        // then listed without a target, for ReconnectControllers to try again.
        dynamic = true;
      }
      if (!prefix.empty() && !StartsWith(path, prefix)) continue;
      // A dynamic object that is not there yet is no target; its path is not evaluated.
      Ref<IConnectionPoints> target = source && !dynamic ? targets.At(path) : nullptr;
      // Outside delayed mode an unreachable object is passed over without an error and leaves no
      // entry.
      if (!target && !delayed) continue;
      Ref<IController> controller = ControllerOf(def->Get_ControllerName());
      // The mapping text is empty because the mappings come as definitions a few lines below.
      auto caller = MakeRef<TStdControllerCaller>(container, "", controller);
      if (Ref<IObject> object = Supports<IObject>(controller))
        caller->SetInternalObjectName(object->GetInternalObjectName());
      auto connection = MakeRef<TControllerConnection>(target, Ref<IController>(caller), path,
                                                       def->Get_ConnectionPointName());
      caller->AddParamsMapping(def->Get_ParamsMapping());
      caller->AddCondition(def->Get_Condition());
      // ReconnectControllers reads the definition back from the caller to repeat the hand-over for
      // a dynamic path; ordinary paths need only the connection itself.
      if (dynamic) caller->SetConnectionDef(def);
      // The caller is hooked after its mappings and condition are set, so no event can reach it
      // half prepared. The entry goes into `made` after the hook, so a failing ConnectController
      // leaves nothing there for the rollback to undo.
      if (target)
        target->ConnectController(def->Get_ConnectionPointName(), Ref<IController>(caller));
      made->Add(Ref<IInterface>(Ref<IControllerConnection>(connection)));
    }
  } catch (...) {
    // The empty prefix selects every connection. The entries stay in `made` with their targets
    // cleared, and the original exception goes on to the caller.
    DisconnectControllers(made, true, "");
    throw;
  }
}

void DisconnectControllers(const Ref<IList>& made, bool clearTargets, const std::string& prefix) {
  if (!made) return;
  // The index moves only past entries that stay, since Delete shifts the next one into place. With
  // three matching entries and `clearTargets` false, index 0 is deleted three times and the loop
  // ends at size 0.
  for (int i = 0; i < made->Size();) {
    Ref<IControllerConnection> connection = Supports<IControllerConnection>(made->Get(i));
    if (!connection || !Within(connection, prefix)) {
      ++i;
      continue;
    }
    // An entry listed in delayed mode may have no target; there is nothing to unhook then, but it
    // is still removed like the others.
    if (Ref<IConnectionPoints> target = connection->Get_Target())
      target->DisconnectController(connection->Get_EventName(), connection->Get_Controller());
    if (clearTargets) {
      connection->Set_Target(nullptr);
      ++i;
    } else {
      made->Delete(i);
    }
  }
}

// The existing callers are moved, not rebuilt, so their mappings and conditions stay as they were.
// A nil `newSource` only unhooks: the entries remain in the list without targets.
void ReconnectControllers(const Ref<IInterface>& newSource, const Ref<IList>& made,
                          const std::string& prefix) {
  if (!made) return;
  TTargetsByPath targets(newSource);
  for (int i = 0; i < made->Size(); ++i) {
    Ref<IControllerConnection> connection = Supports<IControllerConnection>(made->Get(i));
    if (!connection || !Within(connection, prefix)) continue;
    if (Ref<IConnectionPoints> target = connection->Get_Target()) {
      target->DisconnectController(connection->Get_EventName(), connection->Get_Controller());
      // Cleared before the new path is evaluated, so if that raises or finds nothing, the entry
      // does not go on pointing at the object it has just left.
      connection->Set_Target(nullptr);
    }
    if (!newSource) continue;
    const std::string path = connection->Get_ObjectPath();
    std::string name, rest, dynamicPrefix;
    int kind = 0;
    if (ParseDynamicPath(path, name, rest, kind, dynamicPrefix)) {
      // Only a dynamic path needs the caller's definition and container.
      Ref<IStdControllerCaller> caller =
          Supports<IStdControllerCaller>(connection->Get_Controller());
      // A controller that is not a standard caller gives no definition; the delayed connection is
      // then made without one, and its Connect does nothing.
      Ref<IControllerConnectionDef> def = caller ? caller->GetConnectionDef() : nullptr;
      // With `delayed` false this returns true or raises, so a dynamic path does not reach the
      // ordinary lookup below. Its entry stays in `made` without a target.
      if (ConnectDynamicPath(kind, newSource, caller ? caller->GetContainer() : nullptr, false,
                             name, rest, dynamicPrefix, def))
        continue;
    }
    Ref<IConnectionPoints> target = targets.At(path);
    if (!target) continue;
    target->ConnectController(connection->Get_EventName(), connection->Get_Controller());
    connection->Set_Target(target);
  }
}

}  // namespace Ucontrollerconnections

// ---- TDelayedConnection ---------------------------------------------------------------------

TDelayedConnection::TDelayedConnection(std::string name, std::string path,
                                       const Ref<IControllerConnectionDef>& def, int kind,
                                       Ref<IInterface> container,
                                       Ref<IDelayedConnectionContainer> delayedContainer)
    : name_(std::move(name)),
      path_(std::move(path)),
      kind_(kind),
      container_(std::move(container)),
      delayedContainer_(delayedContainer) {
  // Must run after path_ is initialised, because SetDef writes that path into the copy.
  SetDef(def);
}

// Works on a copy because the definition handed in still carries the full path and may be in use
// elsewhere. For "ДинОбъект[Имя].Модель" the copy gets "Модель", which is relative to the dynamic
// object.
void TDelayedConnection::SetDef(const Ref<IControllerConnectionDef>& def) {
  def_ = def ? TControllerConnectionDefImpl::CopyOf(def) : nullptr;
  if (def_) def_->Set_ObjectPath(path_);
}

void TDelayedConnection::Perform(const Ref<IParamValues>& params) {
  // The container holds this object, so a strong reference back would keep both alive. If the
  // container is gone or was never given, nothing happens.
  if (Ref<IDelayedConnectionContainer> container = delayedContainer_.Lock())
    container->ApplyDelayedConnection(params, Ref<IDelayedConnection>(this));
}

// `source` is the object from which the remaining path starts. If that path has a dynamic segment
// of its own, ConnectControllers hands it on again, so nested dynamic objects are resolved one
// level at a time. The list of made connections is dropped on return.
void TDelayedConnection::Connect(const Ref<IInterface>& source, const Ref<IInterface>& container,
                                 const Ref<IInterface>& owner) {
  if (!def_) return;
  auto defs = MakeRef<TArrayList>();
  defs->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(def_)));
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(source, owner ? owner : container, defs, false, "",
                                             made);
}

void TDelayedConnection::DoFinalize() {
  def_ = nullptr;
  container_ = nullptr;
  delayedContainer_ = WeakRef<IDelayedConnectionContainer>();
  TBaseObject::DoFinalize();
}

Ref<IControllerDelegate> TEventedController::CreateDelegateForEvent(const std::string& eventName) {
  return MakeRef<TDirectControllerDelegate>(eventName, 1);
}

// ---- Run-time connection controllers --------------------------------------------------------

void TConnectToConnectionPointContoller::Perform(const Ref<IParamValues>& params) {
  const std::string who = "TConnectToConnectionPointContoller.Perform: ";
  Ref<IEventedObject> evented = params->Get_AsItf<IEventedObject>("Объект");
  if (!evented)
    throw EBaseException(who +
                         "Не указан объект для подключения или он не поддерживает интерфейс "
                         "IEventedObject");
  if (!params->Exists("ИмяТочкиПодключения"))
    throw EBaseException(who + "не задано имя точки поключения. Параметр \"ИмяТочкиПодключения\"");
  if (!params->Exists("ТипКонтроллера"))
    throw EBaseException(who + "не задан тип контроллера. Параметр \"ТипКонтроллера\"");
  Ref<IController> handler =
      Ucontrollersitf::CreateController(params->Get_AsString("ТипКонтроллера"));
  const std::string mapping = params->Get_AsString("МаппингПараметров");
  const bool hasCondition = params->Exists("УсловиеВызова");
  // A wrapper is made only when it has work to do; otherwise the controller is hooked directly. A
  // mapping counts when its text is not empty, a condition as soon as the parameter exists.
  if (!mapping.empty() || hasCondition) {
    auto caller = MakeRef<TStdControllerCaller>(params->Get_AsItf("Владелец"), mapping, handler);
    if (hasCondition) caller->AddCondition(params->Get_AsString("УсловиеВызова"));
    handler = Ref<IController>(caller);
  }
  evented->ConnectionPoints()->ConnectController(params->Get_AsString("ИмяТочкиПодключения"),
                                                 handler);
}

// Starts from a given definition or from a bare controller name, lays the other parameters over
// it, then connects it as a list of one.
void TConnectStdCallerController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "ТочкаПодключения"});
  Ref<TControllerConnectionDefImpl> def;
  // A copy: the definition handed in may be shared metadata and must not change.
  if (Ref<IControllerConnectionDef> given =
          params->Get_AsItf<IControllerConnectionDef>("ОписаниеКонтроллера")) {
    def = TControllerConnectionDefImpl::CopyOf(given);
  } else {
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяКонтроллера"});
    def = MakeRef<TControllerConnectionDefImpl>("", "", params->Get_AsString("ИмяКонтроллера"));
  }
  // The connection point is required and replaces the one in the definition. Path and condition
  // replace theirs only when given, so a copied definition otherwise keeps its own.
  def->Set_ConnectionPointName(params->Get_AsString("ТочкаПодключения"));
  if (params->Exists("Путь")) def->Set_ObjectPath(params->Get_AsString("Путь"));
  if (params->Exists("УсловиеВызова")) def->Set_Condition(params->Get_AsString("УсловиеВызова"));
  {
    // A trial creation whose result is dropped. A definition with a dynamic path may be handed to
    // a container without its controller being created, so an unknown name would otherwise show up
    // only when the object appears.
    Ref<IController> controller;
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IController>(def->Get_ControllerName(),
                                                                       controller) ||
        !controller)
      throw EClassNotSupported(def->Get_ControllerName());
  }
  // The list in "Параметры" takes precedence, and the mapping text is not read when it is given.
  // Either way the mappings are added to those the definition already holds.
  if (Ref<IParamValues> mappings = params->Get_AsItf<IParamValues>("Параметры")) {
    for (int i = 0; i < mappings->Count(); ++i) {
      const Variant value = mappings->Get_ValueByIndex(i);
      Ref<ICallerParamMappingDef> mapping =
          value.IsInterface() ? Supports<ICallerParamMappingDef>(value.AsInterface()) : nullptr;
      // One item that is not a mapping raises before anything is connected.
      if (!mapping) throw EInvalidCast();
      def->Get_ParamsMapping()->Add(Ref<IInterface>(mapping));
    }
  } else if (params->Exists("МаппингПараметров")) {
    for (const auto& mapping :
         TAbstractControllerCaller::ParseMappingText(params->Get_AsString("МаппингПараметров")))
      def->Get_ParamsMapping()->Add(Ref<IInterface>(mapping));
  }
  auto defs = MakeRef<TArrayList>();
  defs->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(def)));
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(params->Get_AsItf("Объект"),
                                             params->Get_AsItf("Владелец"), defs, true, "", made);
}

void TDelayedEventController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Объект", "ИмяДинОбъекта", "Контейнер"});
  // The check above covers only the presence of the parameter; whether the object can hold dynamic
  // objects is tested here. "Владелец" is not among the required ones.
  Ref<IDynamicObjectContainer> container = params->Get_AsItf<IDynamicObjectContainer>("Контейнер");
  if (!container)
    throw EBaseException(ClassName() + ": контейнер не поддерживает отложенных подключений");
  container->DynamicObjectCreated(params->Get_AsString("ИмяДинОбъекта"),
                                  params->Get_AsItf("Объект"), params->Get_AsItf("Владелец"));
}

void TFireEventController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "ИмяСобытия"});
  Ref<IParamValues> eventParams = params->Get_AsItf<IParamValues>("Параметры");
  // Listeners get an empty parameter set, not nil, when none is given.
  if (!eventParams) eventParams = MakeRef<TParamValues>();
  // This tests presence, not truth: a missing or Null "Вызвать" stops the event, while any other
  // value, False included, lets it fire.
  if (!params->Exists("Вызвать") || params->Get_Value("Вызвать").IsNull()) return;
  // An object without events is ignored here, whereas connecting to one raises.
  if (Ref<IConnectionPoints> points =
          Ucontrollerconnections::GetConnectionPoints(params->Get_Value("Объект")))
    points->FireEvent(params->Get_AsString("ИмяСобытия"), eventParams);
}
