/*
 * Converts values between the program's parameter sets and the host's variables objects, and
 * carries parameters from one context to another through an event. The conversions call each other
 * for nested sets, and a per-thread path of the sets in progress stops a set that contains itself.
 * TVariablesObject presents a host variables object as a parameter set, converting values as they
 * are written. TAssignParamsEvent bundles source, receiver, object, variant and renaming map;
 * CreateContextForLayer fills one, fires it at the connection points and returns the receiver that
 * handlers have filled.
 */
#include "controllers/VariablesObject.h"

#include <algorithm>

#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/host/Variables.h"

namespace Uvariablesobject {

namespace {
//! The interface of a value, or nil.
Ref<IInterface> InterfaceOf(const Variant& value) {
  return value.IsInterface() ? value.AsInterface() : nullptr;
}

//! One set (or map, or variables object) being converted on this thread, with the name of its
//! entry whose value is being converted.
struct TConversionStep {
  // Used only as an identity to compare, never dereferenced; it owns nothing. The guard's caller
  // holds the set for the duration of the conversion.
  const void* Object;
  std::string Entry;
};

//! The sets being converted on this thread, outermost first. A set that holds itself, directly
//! or through nested sets, would be converted without end: it is found here instead.
thread_local std::vector<TConversionStep> conversionPath;

//! Enters the conversion of a set for the life of the guard; raises, naming the parameter path
//! from the outermost set, when the set is already being converted further out.
class TConversionGuard {
 public:
  // Raises before adding its own step. A constructor that throws gets no destructor call, so the
  // path stays balanced and the outer guards remove their own steps.
  TConversionGuard(const IInterface* object, const char* function) {
    // The cast gives the address of the whole object, so one object reached through different
    // interfaces, such as IParamValues and IVariables, is recognized as the same.
    const void* identity = dynamic_cast<const void*>(object);
    // Only sets still being converted are on the path. A set that appears twice side by side is
    // therefore allowed and converted twice; only one nested inside itself is refused.
    for (const TConversionStep& step : conversionPath)
      if (step.Object == identity) throw CycleError(function);
    conversionPath.push_back({identity, {}});
  }
  ~TConversionGuard() { conversionPath.pop_back(); }
  TConversionGuard(const TConversionGuard&) = delete;
  TConversionGuard& operator=(const TConversionGuard&) = delete;

  //! Names the entry whose value is converted next.
  void Entry(const std::string& name) { conversionPath.back().Entry = name; }

 private:
  // Joins the current entry of each step from the outermost set inwards. If set A holds B under
  // "Х" and B holds A under "У", entering A again finds the steps "Х" and "У" and reports "Х.У".
  static EBaseException CycleError(const char* function) {
    std::string path;
    for (const TConversionStep& step : conversionPath)
      path += (path.empty() ? "" : ".") + step.Entry;
    return EBaseException({},
                          "Параметр \"" + path +
                              "\" ссылается на набор параметров, в который сам входит: "
                              "набор с циклом не может быть преобразован",
                          function);
  }
};
}  // namespace

Variant ValueToComVariant(const Variant& value) {
  return ToComValue(value, Variant::Null());
}

// The order of the tests decides for objects with several interfaces: one that supplies its own
// host face is asked for it before it could be copied as a parameter set. `existing` matters only
// for parameter sets, which are written into it when it is a variables object. A boxed value is
// unwrapped once, and what was inside is not converted further. Anything else passes unchanged.
Variant ToComValue(const Variant& value, const Variant& existing) {
  Ref<IInterface> object = InterfaceOf(value);
  if (!object) return value;
  if (Ref<IComConvertible> convertible = Supports<IComConvertible>(object))
    return Variant(convertible->GetImplementator());
  if (Ref<IParamValues> params = Supports<IParamValues>(object))
    return Variant(ParamValuesToVariables(params, Supports<IVariables>(InterfaceOf(existing))));
  if (Ref<IInterfaceMap> map = Supports<IInterfaceMap>(object))
    return Variant(MapToVariables(map, nullptr));
  if (Ref<IVarValue> boxed = Supports<IVarValue>(object)) return boxed->GetValue();
  return value;
}

Variant ComVariantToValue(const Variant& value) {
  return FromComValue(value, Variant::Null());
}

// The way back is not a full mirror of ToComValue: a map that became a variables object returns as
// a parameter set, and an unboxed value stays unboxed. `existing` is filled in place when it is a
// parameter set.
Variant FromComValue(const Variant& value, const Variant& existing) {
  Ref<IInterface> object = InterfaceOf(value);
  if (!object) return value;
  if (Ref<IComConvertible> convertible = Supports<IComConvertible>(object))
    return Variant(convertible->GetNativeObject());
  if (Ref<IVariables> variables = Supports<IVariables>(object))
    return Variant(
        VariablesToParamValues(variables, Supports<IParamValues>(InterfaceOf(existing))));
  return value;
}

// Merges rather than replaces: entries of `target` that `params` does not have stay as they were.
// Nil `params` gives the target untouched, or a new empty object. If a value fails to convert, the
// entries before it have already been written.
Ref<IVariables> ParamValuesToVariables(const Ref<IParamValues>& params,
                                       const Ref<IVariables>& target) {
  Ref<IVariables> result = target ? target : CoVariables::Create();
  if (!params) return result;
  TConversionGuard guard(params.get(), "ParamValuesToVariables");
  // By index, not by re-parsing the comma text of names: a name with a comma or quote survives.
  for (int i = 0; i < params->Count(); ++i) {
    const std::string name = params->Get_Name(i);
    guard.Entry(name);
    // Read before the write so that a variables object already under this name can receive the
    // nested set. Whoever holds that inner object then sees the new values, and its extra entries
    // survive.
    const Variant old = result->GetValue(name);
    result->SetValue(name, ToComValue(params->Get_ValueByIndex(i), old));
  }
  return result;
}

// The counterpart of ParamValuesToVariables, with the same rules: `target` is merged into, nested
// sets already there are filled in place, and a nil source adds nothing. The guard is separate for
// each level, so the recursion through FromComValue is covered too.
Ref<IParamValues> VariablesToParamValues(const Ref<IVariables>& variables,
                                         const Ref<IParamValues>& target) {
  Ref<IParamValues> result = target ? target : Ref<IParamValues>(MakeRef<TParamValues>());
  if (!variables) return result;
  TConversionGuard guard(variables.get(), "VariablesToParamValues");
  for (int i = 0; i < variables->Count(); ++i) {
    const std::string name = variables->GetName(i);
    guard.Entry(name);
    const Variant old = result->Get_Value(name);
    result->Set_Value(name, FromComValue(variables->GetValueByIndex(i), old));
  }
  return result;
}

// Nested values are converted without regard to what the target holds under the key, so an inner
// set gets a new variables object instead of being merged into the old one. A nil item is written
// as a nil interface, not as Null, which keeps it an object value for the reader.
Ref<IVariables> MapToVariables(const Ref<IInterfaceMap>& map, const Ref<IVariables>& target) {
  Ref<IVariables> result = target ? target : CoVariables::Create();
  if (!map) return result;
  TConversionGuard guard(map.get(), "MapToVariables");
  for (int i = 0; i < map->Count(); ++i) {
    guard.Entry(map->Get_Key(i));
    Ref<IInterface> item = map->Get_Value(i);
    result->SetValue(map->Get_Key(i),
                     ValueToComVariant(item ? Variant(item) : Variant::NilInterface()));
  }
  return result;
}

void RegisterAssignParamsEventFactory() {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterClass(
      AssignParamsEventName, Ref<IObjectFactory>(MakeRef<TAssignParamsEventFactory>()));
}

TRegisteredNames AssignParamsEventFactoryNames() {
  return {{"", AssignParamsEventName}};
}

// The new context is the event's receiver, and handlers fill it during FireEvent through the
// reference they share. Without connection points nobody is asked, and the context comes back
// empty.
Ref<IVariables> CreateContextForLayer(const Ref<IInterface>& layer,
                                      const Ref<IVariables>& layerContext,
                                      const Ref<IConnectionPoints>& points, int variant) {
  Ref<IVariables> context = CoVariables::Create();
  Ref<IAssignParamsEvent> event;
  // A raised error and an answer without the interface are brought to the same state, a nil event,
  // so that the caller sees one message for both.
  try {
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IAssignParamsEvent>(AssignParamsEventName,
                                                                         event);
  } catch (const EBaseException&) {
    event = nullptr;
  }
  if (!event)
    throw EBaseException("CreateContextForLayer: Не могу получить объект IAssignParamsEvent");
  event->Set_Object(layer);
  event->Set_Source(Ref<IInterface>(layerContext));
  event->Set_Receiver(Ref<IInterface>(context));
  event->Set_Variant(variant);
  event->Set_Map("");
  if (points)
    points->FireEvent("ПередачаПараметров",
                      TParamValues::Create({{"ОписаниеПередачи", Variant(event)}}));
  return context;
}

// An absent name leaves the receiver's own value alone instead of overwriting it with an empty
// one. The value keeps its name: the event's renaming map is not consulted here.
void PassParamIfPresent(const Ref<IAssignParamsEvent>& event, const std::string& name) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  if (!source || !source->Exists(name)) return;
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (receiver) receiver->SetValue(name, source->GetValue(name));
}

}  // namespace Uvariablesobject

// ---- TVariablesObject -----------------------------------------------------------------------

TVariablesObject::TVariablesObject() : variables_(CoVariables::Create()) {}

// Wraps the given object without copying it, so changes made through either side are seen by the
// other. Nil is replaced with a new object, which is why the methods use variables_ without a
// test.
TVariablesObject::TVariablesObject(Ref<IVariables> variables)
    : variables_(variables ? std::move(variables) : CoVariables::Create()) {}

Variant TVariablesObject::Get_Value(const std::string& name) {
  return variables_->GetValue(name);
}

// Objects are converted on the way in, but Get_Value does not convert them back: a plain parameter
// set stored here is read as a variables object. It is a converted copy, so later changes to the
// original set do not show.
void TVariablesObject::Set_Value(const std::string& name, Variant value) {
  variables_->SetValue(name, Uvariablesobject::ValueToComVariant(value));
}

bool TVariablesObject::Exists(const std::string& name) {
  return variables_->Exists(name);
}

std::string TVariablesObject::GetNames() {
  std::vector<std::string> names;
  for (int i = 0; i < variables_->Count(); ++i) names.push_back(variables_->GetName(i));
  return Text::CommaTextJoin(names);
}

void TVariablesObject::Clear() {
  variables_->Clear();
}

int TVariablesObject::Count() {
  return variables_->Count();
}

// With equal counts it is enough to find each name of this object in the other; the reverse check
// would add nothing. Values are compared as text, so the number 1 equals the string "1".
bool TVariablesObject::Equals(const Ref<IObject>& other) {
  Ref<IParamValues> params = Supports<IParamValues>(other);
  if (!params || params->Count() != Count()) return false;
  for (int i = 0; i < variables_->Count(); ++i) {
    const std::string name = variables_->GetName(i);
    if (!params->Exists(name)) return false;
    if (VarToStr(variables_->GetValueByIndex(i)) != VarToStr(params->Get_Value(name))) return false;
  }
  return true;
}

std::string TVariablesObject::ToString() {
  std::string text;
  for (int i = 0; i < variables_->Count(); ++i)
    text += "(" + variables_->GetName(i) + "=" + VarToStr(variables_->GetValueByIndex(i)) + ")";
  return text;
}

// Sorting makes the hash independent of the order of entries, as Equals is. Entries with empty
// text are left out, so objects differing only in those share a hash, and Equals still tells them
// apart.
size_t TVariablesObject::HashCode() {
  std::vector<std::string> lines;
  for (int i = 0; i < variables_->Count(); ++i) {
    const std::string value = VarToStr(variables_->GetValueByIndex(i));
    // Names folded as Equals finds them: objects it calls equal have one hash.
    if (!value.empty()) lines.push_back(Text::FoldCase(variables_->GetName(i)) + "=" + value);
  }
  std::sort(lines.begin(), lines.end());
  return MakeRef<TStringValue>(Text::CommaTextJoin(lines))->HashCode();
}

// ---- TAssignParamsEvent ---------------------------------------------------------------------

namespace {
// The position is the key: kEventPropKinds runs parallel to this array, and the methods below
// address properties by index. Inserting or moving a name means changing all of them, along with
// the loop bound in GetPropNames.
const char* const kEventProps[] = {"ПараметрыИсточника", "ПараметрыПриемника", "Объект",
                                   "ВариантПрисвоения", "МаппингПереименования"};
const int kEventPropKinds[] = {ptObject, ptObject, ptObject, ptInteger, ptString};

//! A variables object from a value's interface; nil stays nil, another object raises.
Ref<IVariables> VariablesOf(const Ref<IInterface>& object) {
  if (!object) return nullptr;
  Ref<IVariables> variables = Supports<IVariables>(object);
  if (!variables) throw EInvalidCast();
  return variables;
}

Variant ItfVariant(const Ref<IInterface>& object) {
  return object ? Variant(object) : Variant::NilInterface();
}
}  // namespace

// The receiver comes before the source here, while the fields are set source first. Both have the
// same type, so the compiler will not notice swapped arguments.
TAssignParamsEvent::TAssignParamsEvent(Ref<IInterface> object, int kind, Ref<IVariables> receiver,
                                       Ref<IVariables> source)
    : source_(std::move(source)),
      receiver_(std::move(receiver)),
      object_(std::move(object)),
      kind_(kind) {}

// The check runs before the assignment, so an object that is no variables object raises and leaves
// the former source in place. Nil is accepted and clears it.
void TAssignParamsEvent::Set_Source(const Ref<IInterface>& source) {
  source_ = VariablesOf(source);
}

void TAssignParamsEvent::Set_Receiver(const Ref<IInterface>& receiver) {
  receiver_ = VariablesOf(receiver);
}

std::vector<std::string> TAssignParamsEvent::Get_Map() {
  return map_ ? *map_ : std::vector<std::string>();
}

// Once called, even with an empty text, the map counts as set. GetImplementator makes that visible
// by writing the map property only for an event whose map was set.
void TAssignParamsEvent::Set_Map(const std::string& commaText) {
  if (!map_) map_ = std::make_unique<std::vector<std::string>>();
  *map_ = Text::CommaTextSplit(commaText);
}

// Uses the first line that matches; lines that do not split into name and value are skipped. With
// the map "А=Б,А=В" the name "А" gives "Б", and "Г", which has no line, stays "Г".
std::string TAssignParamsEvent::ReceiverName(const std::string& name) {
  if (!map_) return name;
  for (const std::string& line : *map_) {
    std::string key, value;
    if (Text::SplitNameValue(line, key, value) && Text::SameText(key, name)) return value;
  }
  return name;
}

// Builds a new variables object on each call, a snapshot of the event. Source and receiver are put
// in by reference, so values written into the receiver reach the event's own; replacing a property
// of the snapshot does not change the event.
Ref<IInterface> TAssignParamsEvent::GetImplementator() {
  Ref<IVariables> face = CoVariables::Create();
  face->SetValue(kEventProps[0], ItfVariant(Ref<IInterface>(source_)));
  face->SetValue(kEventProps[1], ItfVariant(Ref<IInterface>(receiver_)));
  face->SetValue(kEventProps[2], Uvariablesobject::ValueToComVariant(ItfVariant(object_)));
  face->SetValue(kEventProps[3], kind_);
  if (map_) face->SetValue(kEventProps[4], Text::CommaTextJoin(*map_));
  return Ref<IInterface>(face);
}

Ref<IInterface> TAssignParamsEvent::GetNativeObject() {
  return Ref<IInterface>(Ref<IAssignParamsEvent>(this));
}

// Names are compared exactly, case included, and an unknown one gives Null. The object is returned
// as held, whereas GetImplementator converts it for the host.
Variant TAssignParamsEvent::GetValue(const std::string& name) {
  if (name == kEventProps[0]) return ItfVariant(Ref<IInterface>(source_));
  if (name == kEventProps[1]) return ItfVariant(Ref<IInterface>(receiver_));
  if (name == kEventProps[2]) return ItfVariant(object_);
  if (name == kEventProps[3]) return kind_;
  if (name == kEventProps[4]) return map_ ? Text::CommaTextJoin(*map_) : std::string();
  return Variant::Null();
}

// A value that is no interface counts as nil and clears the source, receiver or object. An object
// must also be a base object, and this is tested before the field changes. Unknown names are
// ignored without an error.
void TAssignParamsEvent::SetValue(const std::string& name, const Variant& value) {
  auto objectOf = [&]() { return value.IsInterface() ? value.AsInterface() : nullptr; };
  if (name == kEventProps[0]) {
    Set_Source(objectOf());
  } else if (name == kEventProps[1]) {
    Set_Receiver(objectOf());
  } else if (name == kEventProps[2]) {
    Ref<IInterface> object = objectOf();
    if (object && !Supports<IObject>(object)) throw EInvalidCast();
    object_ = object;
  } else if (name == kEventProps[3]) {
    kind_ = value.AsInteger();
  } else if (name == kEventProps[4]) {
    Set_Map(VarToStr(value));
  }
}

// The properties are simple values and references, so no accessor is offered for any name.
bool TAssignParamsEvent::GetAccessor(const std::string&, Ref<IObjectPropsAccessor>& accessor) {
  accessor = nullptr;
  return false;
}

// Each description carries the name, kind and current value of a property. The values are read
// when the list is built and do not follow later changes to the event.
Ref<IList> TAssignParamsEvent::GetPropNames() {
  auto list = MakeRef<TArrayList>();
  for (int i = 0; i < 5; ++i)
    list->Add(
        TParamValues::Create({{Ucorecollection::accPropParams[0], kEventProps[i]},
                              {Ucorecollection::accPropParams[1], kEventPropKinds[i]},
                              {Ucorecollection::accPropParams[2], GetValue(kEventProps[i])}}));
  return list;
}

// Each request gets a new, empty event, so transfers do not share state; the name and parameters
// are ignored, and the caller fills in the properties.
Ref<IInterface> TAssignParamsEventFactory::CreateObject(const std::string&,
                                                        const Ref<IParamValues>&) {
  return Ref<IInterface>(Ref<IAssignParamsEvent>(MakeRef<TAssignParamsEvent>()));
}
