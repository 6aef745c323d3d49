// Host variables and parameter sets: the adapter that shows a variables object as a parameter
// set, the conversions of values and whole sets between the two, and the parameter-passing
// event with its factory "System.AssignParamsEvent".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/CoreBase.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/EventedObject.h"
#include "platform/events/InterfaceMap.h"
#include "platform/host/HostInterfaces.h"

namespace Uvariablesobject {

//! The registered name of the parameter-passing event factory.
inline constexpr const char* AssignParamsEventName = "System.AssignParamsEvent";

//! A value for a COM caller: ToComValue(value, Null).
Variant ValueToComVariant(const Variant& value);
//! A value for a COM caller: COM-convertible objects give their face, parameter sets and maps
//! become variables objects (a set is written into `existing` when that is a variables object),
//! boxed values are unboxed; anything else passes unchanged.
Variant ToComValue(const Variant& value, const Variant& existing);
//! A value coming from a COM caller: FromComValue(value, Null).
Variant ComVariantToValue(const Variant& value);
//! A value coming from a COM caller: COM-convertible objects give their native object,
//! variables objects become parameter sets (written into `existing` when that is a set).
Variant FromComValue(const Variant& value, const Variant& existing);
//! Writes every parameter into `target` (a new variables object when nil) and answers it;
//! variables the parameters do not name stay. These conversions, and those of maps and
//! variables objects, raise naming the parameter path when a set holds itself, directly or
//! through nested sets or maps.
Ref<IVariables> ParamValuesToVariables(const Ref<IParamValues>& params,
                                       const Ref<IVariables>& target);
//! Writes every variable into `target` (a new parameter set when nil) and answers it.
Ref<IParamValues> VariablesToParamValues(const Ref<IVariables>& variables,
                                         const Ref<IParamValues>& target);
//! Writes every entry of a map into `target` (a new variables object when nil) and answers it.
Ref<IVariables> MapToVariables(const Ref<IInterfaceMap>& map, const Ref<IVariables>& target);

//! Registers the parameter-passing event factory under "System.AssignParamsEvent".
void RegisterAssignParamsEventFactory();
//! What RegisterAssignParamsEventFactory registers.
TRegisteredNames AssignParamsEventFactoryNames();
//! The context a layer hands on: a new variables object filled by the handlers of the event
//! "ПередачаПараметров" of `points`, fired with an event from `layer` (source: `layerContext`)
//! of the assignment variant `variant`.
Ref<IVariables> CreateContextForLayer(const Ref<IInterface>& layer,
                                      const Ref<IVariables>& layerContext,
                                      const Ref<IConnectionPoints>& points, int variant = 1);
//! Copies the variable `name` from the event's source to its receiver when the source has it.
void PassParamIfPresent(const Ref<IAssignParamsEvent>& event, const std::string& name);

}  // namespace Uvariablesobject

//! A host variables object seen as a parameter set (shared, not copied).
class TVariablesObject : public TAbstractParamValues {
 public:
  QUILLON_CLASS(TVariablesObject, TAbstractParamValues)
  //! Over a new variables object.
  TVariablesObject();
  //! Over `variables` (nil: a new one).
  explicit TVariablesObject(Ref<IVariables> variables);
  //! The variables object.
  Ref<IVariables> Variables() const { return variables_; }

  Variant Get_Value(const std::string& name) override;
  void Set_Value(const std::string& name, Variant value) override;
  bool Exists(const std::string& name) override;
  std::string GetNames() override;
  void Clear() override;
  int Count() override;
  //! Same count and, variable by variable, the name present in `other` with the same text.
  bool Equals(const Ref<IObject>& other) override;
  //! "(name=value)" per variable, concatenated.
  std::string ToString() override;
  //! Hash of the sorted name=value lines, names folded (empty values left out).
  size_t HashCode() override;

 private:
  Ref<IVariables> variables_;
};

//! The parameter-passing event: source and receiver variables, the object passing, the
//! assignment kind and an optional renaming map. Its COM face is a variables object.
class TAssignParamsEvent : public TInterfacedObject,
                           public virtual IAssignParamsEvent,
                           public virtual IComConvertible,
                           public virtual IObjectPropsAccessor {
 public:
  //! An empty event (no source, receiver or object, kind 0, no map).
  TAssignParamsEvent() = default;
  //! An event of `object` with `kind` from `source` to `receiver`.
  TAssignParamsEvent(Ref<IInterface> object, int kind, Ref<IVariables> receiver,
                     Ref<IVariables> source);

  Ref<IInterface> Get_Source() override { return Ref<IInterface>(source_); }
  Ref<IInterface> Get_Receiver() override { return Ref<IInterface>(receiver_); }
  Ref<IInterface> Get_Object() override { return object_; }
  int Get_Variant() override { return kind_; }
  //! Raises EInvalidCast for an object that is not a variables object.
  void Set_Source(const Ref<IInterface>& source) override;
  //! Raises EInvalidCast for an object that is not a variables object.
  void Set_Receiver(const Ref<IInterface>& receiver) override;
  void Set_Object(const Ref<IInterface>& object) override { object_ = object; }
  void Set_Variant(int kind) override { kind_ = kind; }
  bool HasMap() override { return map_ != nullptr; }
  std::vector<std::string> Get_Map() override;
  void Set_Map(const std::string& commaText) override;
  std::string ReceiverName(const std::string& name) override;

  //! A new variables object holding the event's properties.
  Ref<IInterface> GetImplementator() override;
  //! The event itself.
  Ref<IInterface> GetNativeObject() override;

  Variant GetValue(const std::string& name) override;
  void SetValue(const std::string& name, const Variant& value) override;
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  Ref<IList> GetPropNames() override;

 private:
  Ref<IVariables> source_, receiver_;
  Ref<IInterface> object_;
  int kind_ = 0;
  std::unique_ptr<std::vector<std::string>> map_;
};

//! Makes a new empty parameter-passing event for every request.
class TAssignParamsEventFactory : public TAbstractObjectFactory {
 public:
  QUILLON_CLASS(TAssignParamsEventFactory, TAbstractObjectFactory)
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
};
