/*
 * Turns connection and mapping definitions of whatever class into independent ones by reading them
 * through their interfaces, and keeps the state of connections already made. Delayed connections
 * wait in a container until an object is announced under their name; each match is then asked to
 * connect itself. Announcements are not remembered, so a delayed connection has to be added before
 * the announcement it is meant for.
 */
#include "platform/events/ControllerConnection.h"

#include "platform/core/Text.h"
#include "platform/events/EventedObject.h"

// Total over int: -1 or 7 fails both tests and gives mdInOut.
int NormalizeMappingDirection(int stored) {
  return stored == mdIn ? mdIn : stored == mdOut ? mdOut : mdInOut;
}

TCallerParamMappingDefImpl::TCallerParamMappingDefImpl(std::string paramName,
                                                       std::string sourceName,
                                                       std::string sourceString, int direction,
                                                       std::string converterName)
    : paramName_(std::move(paramName)),
      sourceName_(std::move(sourceName)),
      sourceString_(std::move(sourceString)),
      converterName_(std::move(converterName)),
      direction_(direction) {}

Ref<TCallerParamMappingDefImpl> TCallerParamMappingDefImpl::CopyOf(
    const Ref<ICallerParamMappingDef>& def) {
  // `def` must not be null. The direction is taken over unnormalized, so a stored 7 stays 7 in the
  // copy.
  return MakeRef<TCallerParamMappingDefImpl>(def->Get_ParamName(), def->Get_SourceName(),
                                             def->Get_SourceString(), def->Get_Direction(),
                                             def->Get_ConverterName());
}

Ref<IObject> TCallerParamMappingDefImpl::Clone() {
  return CopyOf(Ref<ICallerParamMappingDef>(this));
}

TControllerConnectionDefImpl::TControllerConnectionDefImpl(std::string objectPath,
                                                           std::string eventName,
                                                           std::string controllerName)
    : objectPath_(std::move(objectPath)),
      eventName_(std::move(eventName)),
      controllerName_(std::move(controllerName)) {}

Ref<TControllerConnectionDefImpl> TControllerConnectionDefImpl::CopyOf(
    const Ref<IControllerConnectionDef>& def) {
  auto copy = MakeRef<TControllerConnectionDefImpl>(
      def->Get_ObjectPath(), def->Get_ConnectionPointName(), def->Get_ControllerName());
  // The constructor takes only the three names, so the remaining state is carried over here; a
  // field added to the class needs a line here too, or Clone loses it.
  copy->disabled_ = def->Get_Disabled();
  copy->priority_ = def->Get_Priority();
  copy->condition_ = def->Get_Condition();
  // A null list leaves the copy with its own empty one. Elements that are not mappings are
  // skipped, so three elements with one foreign among them give two.
  if (Ref<IList> mappings = def->Get_ParamsMapping())
    for (int i = 0; i < mappings->Size(); ++i)
      if (auto mapping = Supports<ICallerParamMappingDef>(mappings->Get(i)))
        copy->mappings_->Add(Ref<IInterface>(static_cast<ICallerParamMappingDef*>(
            TCallerParamMappingDefImpl::CopyOf(mapping).get())));
  return copy;
}

Ref<IObject> TControllerConnectionDefImpl::Clone() {
  return CopyOf(Ref<IControllerConnectionDef>(this));
}

TControllerConnection::TControllerConnection(Ref<IConnectionPoints> target,
                                             Ref<IController> controller, std::string objectPath,
                                             std::string eventName)
    : target_(target ? Ref<IInterface>(static_cast<IConnectionPoints*>(target.get())) : nullptr),
      controller_(std::move(controller)),
      objectPath_(std::move(objectPath)),
      eventName_(std::move(eventName)) {}

// The field is held as a plain IInterface, so each call asks it for the connection points again.
Ref<IConnectionPoints> TControllerConnection::Get_Target() {
  return Supports<IConnectionPoints>(target_);
}

void TControllerConnection::Set_Target(const Ref<IConnectionPoints>& target) {
  target_ = target ? Ref<IInterface>(static_cast<IConnectionPoints*>(target.get())) : nullptr;
}

// Drops both references; the path and event name stay readable.
void TControllerConnection::DoFinalize() {
  target_ = nullptr;
  controller_ = nullptr;
}

void TDynamicObjectContainer::AddDelayedConnection(const Ref<IDelayedConnection>& connection) {
  // Null is refused here because DynamicObjectCreated calls every kept entry without a test.
  // Duplicates are accepted, and one added twice connects twice.
  if (!connection)
    throw EIllegalArgumentException(ClassName(), "Пустое отложенное подключение",
                                    "AddDelayedConnection");
  connections_.push_back(connection);
}

void TDynamicObjectContainer::DynamicObjectCreated(const std::string& name,
                                                   const Ref<IInterface>& object,
                                                   const Ref<IInterface>& owner) {
  // A copy: a connection made now may add further delayed connections to this container.
  const std::vector<Ref<IDelayedConnection>> connections = connections_;
  // Holds the container through the loop and is what each connection receives as its container.
  Ref<IInterface> self(static_cast<IDynamicObjectContainer*>(this));
  // An exception from Connect ends the loop, leaving later matches unconnected for this object.
  for (const auto& connection : connections)
    if (Text::SameText(connection->GetName(), name)) connection->Connect(object, self, owner);
}
