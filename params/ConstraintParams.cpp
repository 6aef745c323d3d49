/*
 * Keeps a collection of constraint parameters in an object cache and lets each parameter form a
 * tree of children that find their owner by asking through an event. The collection announces
 * additions and deletions, runs initialization over its parameters and merges their results into
 * one set of variables. A parameter inherits context and parameter set down the owner chain.
 * Setting its value may also fill the layer found in its context and pass linked field values to
 * sibling parameters, with a busy flag on the owner stopping the siblings from filling back. Both
 * classes record their handler connections and drop them first on finalization.
 */
#include "params/ConstraintParams.h"

#include <set>

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ObjectPath.h"
#include "controllers/Pipeline.h"
#include "controllers/StdControllerCaller.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-model/ProjectUtils.h"
#include "params/ConstraintParamsDefs.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

using namespace Uconstraintparams;

namespace {

Ref<TParamValues> MakeParams(std::initializer_list<std::pair<const char*, Variant>> values) {
  Ref<TParamValues> params = TParamValues::Create();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return params;
}

// Answers nil both for a value that is no interface and for an interface of another kind, so
// callers can filter mixed values with one test.
Ref<IParamDescription> ParamOf(const Variant& value) {
  return value.IsInterface() ? Supports<IParamDescription>(value.AsInterface()) : nullptr;
}

// A container that callers reach without keeping the object alive: the object holds the callers
// through its events.
Ref<IInterface> WeakContainerOf(const Ref<IInterface>& object) {
  return Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(object)));
}

// A nil `from` adds nothing, so optional results of the setup steps can be passed without a check.
void Append(const Ref<IList>& to, const Ref<IList>& from) {
  for (int i = 0; from && i < from->Size(); ++i) to->Add(from->Get(i));
}

// The names are added to the list the base class returned, so inherited events stay in front and
// `base` itself is changed.
Ref<IList> WithEvents(Ref<IList> base, std::initializer_list<const char*> names,
                      Ref<IInterface> (*record)(const std::string&)) {
  for (const char* name : names) base->Add(record(name));
  return base;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names)
    if (Text::SameText(name, candidate)) return true;
  return false;
}

}  // namespace

// ---- TConstraintParams -------------------------------------------------------------------------

TConstraintParams::TConstraintParams()
    : cache_(MakeRef<TObjectCache>()), connections_(MakeRef<TArrayList>()) {}

// Builds in a fixed order: creation parameters, described structure, component handlers, then the
// pipeline, whose steps can therefore rely on a filled cache and connected handlers. `object`
// holds a reference through the whole build, and a failure at any step finalizes the half-built
// collection before the error goes on.
Ref<TConstraintParams> TConstraintParams::Create(const Ref<IConstraintParamsDef>& description,
                                                 const Ref<IParamValues>& creationParams) {
  Ref<TConstraintParams> self = MakeRef<TConstraintParams>();
  const Ref<IInterface> object(Ref<IConstraintParams>(self.get()));
  try {
    if (creationParams) self->cache_->PutAll(creationParams);
    Ref<IList> structure = description->GetComponentStructure();
    if (structure && structure->Size() > 0) {
      // The filler is told not to replace existing entries, so the creation parameters put into
      // the cache above take precedence over described objects of the same name.
      Ref<TParamValues> fill =
          MakeParams({{"Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(self->cache_.get())))},
                      {"Описание", Variant(Ref<IInterface>(structure))},
                      {"ЗаменятьСуществующие", Variant(false)}});
      MakeRef<TObjectCacheFiller>()->Perform(fill);
      // Connections made by the filler and by the component setup go into one list, because
      // DoFinalize disconnects just what `connections_` holds.
      Append(self->connections_,
             Supports<IList>(fill->Get_Value("ПодключенияОбработчиков").AsInterface()));
    }
    Ref<IList> made;
    Ucomponentsetup::SetupComponentObject(WeakContainerOf(object), object,
                                          description->GetComponentDescription(), made);
    Append(self->connections_, made);
    Ref<IList> steps = description->GetPipelineStructure();
    if (steps && steps->Size() > 0) {
      auto pipeline = MakeRef<TPipeline2>(steps, WeakContainerOf(object));
      // Finalizes the pipeline on leaving the block, also when Perform raises; the outer handler
      // then finalizes the collection.
      struct TRelease {
        TPipeline2& Pipeline;
        ~TRelease() { Pipeline.Finalize(); }
      } release{*pipeline};
      pipeline->Perform(TParamValues::Create());
    }
  } catch (...) {
    // What was made so far goes: the parameters with their handlers.
    self->Finalize();
    throw;
  }
  return self;
}

const TPropertyTable* TConstraintParams::GetPropertyTable() const {
  static const TPropertyTable table(
      TEventedObject::StaticPropertyTable(),
      {PropOf<TConstraintParams>("Кэш", ptCollection, [](TConstraintParams& c) {
        return Variant(Ref<IInterface>(Ref<IObjectCache>(c.cache_.get())));
      })});
  return &table;
}

// Reads by name go to the cache, so a parameter is reachable as if it were a property. Only "Кэш"
// takes the property table; after finalization any other name reads as Null.
Variant TConstraintParams::Get_PropValue(const std::string& name) {
  if (Text::SameText(name, "Кэш")) return TEventedObject::Get_PropValue(name);
  return cache_ ? cache_->Get(name) : Variant::Null();
}

// Puts the value straight into the cache without firing kParamAdded; use AddParam when listeners
// have to hear of a new parameter.
void TConstraintParams::Set_PropValue(const std::string& name, const Variant& value) {
  if (cache_) cache_->Put(name, value, false);
}

Ref<IList> TConstraintParams::EnumConnectionPoints() {
  return WithEvents(TEventedObject::EnumConnectionPoints(),
                    {kBeforeInit, kAfterInit, kParamAdded, kParamDeleted}, &ConnectionPointRecord);
}

// The names here match those added in EnumConnectionPoints; a new event has to go into both lists,
// or it is announced without getting its delegate here.
Ref<IControllerDelegate> TConstraintParams::CreateDelegateForEvent(const std::string& eventName) {
  if (IsOneOf(eventName, {kBeforeInit, kAfterInit, kParamAdded, kParamDeleted}))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// A parameter with the name of an existing entry replaces it through DeleteParam, so listeners
// hear kParamDeleted for the old one before kParamAdded for the new one. The new entry is in the
// cache before its event fires, so a handler can already look it up.
void TConstraintParams::AddParam(const Ref<IParamDescription>& param) {
  if (!param) return;
  const std::string name = param->GetName();
  if (cache_->Contains(name)) DeleteParam(name);
  const Variant value{Ref<IInterface>(param)};
  cache_->Put(name, value, true);
  FireEvent(kParamAdded, MakeParams({{"Параметр", value}}));
}

void TConstraintParams::DeleteParam(const std::string& name) {
  if (!cache_->Contains(name)) return;
  // Fired before the removal, while the entry can still be read from the cache by handlers.
  FireEvent(kParamDeleted, MakeParams({{"Параметр", cache_->Get(name)}}));
  cache_->Remove(name);
}

// The cache may also hold objects that are not parameters; those are skipped. The answer is a
// separate vector, so handlers that add or delete parameters do not disturb a loop running over
// it.
std::vector<Ref<IParamDescription>> TConstraintParams::Params() {
  std::vector<Ref<IParamDescription>> params;
  Ref<IParamValues> values = cache_->GetValues();
  for (int i = 0; i < values->Count(); ++i)
    if (Ref<IParamDescription> param = ParamOf(values->Get_ValueByIndex(i)))
      params.push_back(param);
  return params;
}

// Params() is read after kBeforeInit, so parameters added by its handlers are initialized too,
// while those added during the loop are not. kAfterInit fires once the whole loop is done.
void TConstraintParams::Initialize(const Variant& context) {
  const Variant self(Ref<IInterface>(Ref<IConstraintParams>(this)));
  FireEvent(kBeforeInit, MakeParams({{"КоллекцияПараметров", self}}));
  for (const Ref<IParamDescription>& param : Params()) param->Initialize(context);
  FireEvent(kAfterInit, MakeParams({{"КоллекцияПараметров", self}}));
}

Ref<IVariables> TConstraintParams::GetResult() {
  Ref<IVariables> result = CoVariables::Create();
  for (const Ref<IParamDescription>& param : Params())
    if (Ref<IVariables> own = param->GetResult()) result->AddAll(own);
  return result;
}

// Handlers are disconnected while the cache still holds its objects, and only then is it cleared.
// The nil test lets this run on an object whose cache is already gone.
void TConstraintParams::DoFinalize() {
  Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  TEventedObject::DoFinalize();
  if (cache_) cache_->Clear();
  cache_ = nullptr;
}

// ---- TGetOwnerParamListener --------------------------------------------------------------------

void TGetOwnerParamListener::Perform(const Ref<IParamValues>& params) {
  // The owner is held weakly, so the children's listener does not keep it alive. When it is gone
  // or detached, "Владелец" stays unset and GetOwner answers nil.
  if (Ref<IParamDescription> owner = owner_.Lock())
    params->Set_Value("Владелец", Variant(Ref<IInterface>(owner)));
}

// ---- TParamDescription -------------------------------------------------------------------------

TParamDescription::TParamDescription()
    : context_(CoVariables::Create()),
      paramSet_(CoVariables::Create()),
      childMap_(MakeRef<TStringKeyMap>()),
      childList_(MakeRef<TArrayList>()),
      connections_(MakeRef<TArrayList>()) {}

// The fields are copied directly, not through the properties: `value_` in particular bypasses
// SetValue, so creation never asks for an owner or touches a layer. Handlers are connected last
// and see a parameter with its fields in place.
Ref<TParamDescription> TParamDescription::Create(const Ref<IParamDescriptionDef>& definition) {
  Ref<TParamDescription> self = MakeRef<TParamDescription>();
  self->name_ = definition->GetName();
  self->caption_ = definition->GetCaption();
  self->valueType_ = definition->GetValueType();
  self->mask_ = definition->GetMask();
  self->active_ = definition->GetActive();
  self->readOnly_ = definition->GetReadOnly();
  self->valueList_ = definition->GetValueList();
  self->value_ = definition->GetValue();
  self->isHandbook_ = definition->GetIsHandbook();
  self->isList_ = definition->GetIsList();
  self->checkState_ = definition->GetCheckState();
  const Ref<IInterface> object(Ref<IParamDescription>(self.get()));
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(object, WeakContainerOf(object),
                                             definition->GetHandlerConnections(), false, "", made);
  self->connections_ = made ? made : MakeRef<TArrayList>();
  return self;
}

const TPropertyTable* TParamDescription::GetPropertyTable() const {
  using T = TParamDescription;
  // These helpers pair a getter and a setter for one field. The inner lambdas capture the member
  // pointer by value because the static table keeps them after this call has returned.
  auto text = [](std::string T::*member) {
    return std::make_pair([member](T& p) { return Variant(p.*member); },
                          [member](T& p, const Variant& v) { p.*member = VarToStr(v); });
  };
  // A cleared value writes 0 here and false in `flag` below, instead of being converted.
  auto number = [](int T::*member) {
    return std::make_pair(
        [member](T& p) { return Variant(p.*member); },
        [member](T& p, const Variant& v) { p.*member = v.IsClear() ? 0 : v.AsInteger(); });
  };
  auto flag = [](bool T::*member) {
    return std::make_pair(
        [member](T& p) { return Variant(p.*member); },
        [member](T& p, const Variant& v) { p.*member = !v.IsClear() && v.AsBoolean(); });
  };
  auto prop = [](const char* name, int type, auto accessors) {
    return PropOf<T>(name, type, accessors.first, accessors.second);
  };
  // Three entries do more than store on writing. "Значение" goes through SetValue and so may fill
  // the layer; "СписокЗначений" appends to the list, and only an empty text clears it;
  // "НаборПараметров" takes one name-and-value text and adds that single entry.
  static const TPropertyTable table(
      TEventedObject::StaticPropertyTable(),
      {prop("Имя", ptString, text(&T::name_)), prop("Название", ptString, text(&T::caption_)),
       prop("ТипЗначения", ptInteger, number(&T::valueType_)),
       prop("Маска", ptString, text(&T::mask_)), prop("Уровень", ptInteger, number(&T::level_)),
       prop("Позиция", ptInteger, number(&T::position_)),
       PropOf<T>(
           "Значение", ptInteger, [](T& p) { return p.value_; },
           [](T& p, const Variant& v) { p.SetValue(v); }),
       prop("ЭтоСправочник", ptBoolean, flag(&T::isHandbook_)),
       prop("ПараметрАктивен", ptBoolean, flag(&T::active_)),
       prop("ТолькоЧтение", ptBoolean, flag(&T::readOnly_)),
       prop("ЭтоСписок", ptBoolean, flag(&T::isList_)),
       prop("СостояниеЧек", ptInteger, number(&T::checkState_)),
       PropOf<T>(
           "СписокЗначений", ptString, [](T& p) { return Variant(p.valueList_); },
           [](T& p, const Variant& v) { p.AddValueListItems(VarToStr(v)); }),
       PropOf<T>("Контекст", ptObject,
                 [](T& p) { return Variant(Ref<IInterface>(p.GetContext())); }),
       PropOf<T>(
           "НаборПараметров", ptObject,
           [](T& p) { return Variant(Ref<IInterface>(p.GetParamSet())); },
           [](T& p, const Variant& v) {
             std::string name, value;
             Text::SplitNameValue(VarToStr(v), name, value);
             p.SetParamSetValue(name, Variant(value));
           })});
  return &table;
}

// "СкрытьНаУРМ" is no stored property: a 1 in the workplace process switches the parameter off,
// and any other value or process changes nothing. It never switches the parameter on, but a later
// write of "ПараметрАктивен" can, so the order of the two writes matters.
void TParamDescription::Set_PropValue(const std::string& name, const Variant& value) {
  if (Text::SameText(name, "СкрытьНаУРМ")) {
    // Hidden in the remote workplace: there the parameter is not shown.
    if (Uprojectutils::IsWorkplaceProcess() && !value.IsClear() && value.AsInteger() == 1)
      active_ = false;
    return;
  }
  TEventedObject::Set_PropValue(name, value);
}

Ref<IList> TParamDescription::EnumConnectionPoints() {
  return WithEvents(TEventedObject::EnumConnectionPoints(),
                    {kSetValue, kGetValue, kBeforeInit, kAfterInit, kShowHandbook, kGetOwner,
                     kGetCheckState, kSetCheckState, kGetResult, kCollapse, kChildAdded,
                     kChildRemoved, kDropDown, kBeforeChildAdded},
                    &ConnectionPointRecord);
}

// The two initialization events get another kind of delegate than the rest. Together both lists
// cover the names in EnumConnectionPoints and have to be kept in step with it.
Ref<IControllerDelegate> TParamDescription::CreateDelegateForEvent(const std::string& eventName) {
  if (IsOneOf(eventName, {kBeforeInit, kAfterInit}))
    return MakeRef<TControllerDelegate>(eventName, 1);
  if (IsOneOf(eventName,
              {kSetValue, kGetValue, kShowHandbook, kGetOwner, kGetCheckState, kSetCheckState,
               kGetResult, kCollapse, kChildAdded, kChildRemoved, kDropDown, kBeforeChildAdded}))
    return MakeRef<TDirectControllerDelegate>(eventName, 3);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// Writes accumulate: "1,2" followed by "3" gives "1,2,3", and an empty text starts the list
// afresh.
void TParamDescription::AddValueListItems(const std::string& items) {
  if (items.empty())
    valueList_.clear();
  else if (valueList_.empty())
    valueList_ = items;
  else
    valueList_ += "," + items;
}

// The owner's context, itself gathered from its own owners, is merged into this parameter's object
// on each call. The caller gets that live object, not a copy, so changes made to it stay with the
// parameter.
Ref<IVariables> TParamDescription::GetContext() {
  if (Ref<IParamDescription> owner = GetOwner())
    if (Ref<IVariables> inherited = owner->GetContext()) context_->AddAll(inherited);
  return context_;
}

// The recursion climbs to the topmost owner, which starts a new set, and each level adds its own
// values on the way back. The answer is thus separate from `paramSet_`, and writing to it changes
// no parameter.
Ref<IVariables> TParamDescription::GetParamSet() {
  Ref<IParamDescription> owner = GetOwner();
  Ref<IVariables> result = owner ? owner->GetParamSet() : nullptr;
  if (paramSet_) {
    if (!result) result = CoVariables::Create();
    result->AddAll(paramSet_);
  }
  return result;
}

// The first value wins along the owner chain: if an owner already has "A", setting "A" here is
// silently ignored, as is setting it a second time on this parameter.
void TParamDescription::SetParamSetValue(const std::string& name, const Variant& value) {
  Ref<IVariables> effective = GetParamSet();
  if (effective && effective->Exists(name)) return;
  if (paramSet_) paramSet_->SetValue(name, value);
}

// The parameter stores no pointer to its owner. It fires kGetOwner and reads the answer that the
// listener connected by ListenOwnerOf writes into the same set of values, so a parameter without
// such a listener has no owner unless another handler names one.
Ref<IParamDescription> TParamDescription::GetOwner() {
  Ref<TParamValues> params =
      MakeParams({{"ПодчиненныйПараметр", Variant(Ref<IInterface>(Ref<IParamDescription>(this)))}});
  FireEvent(kGetOwner, params);
  return params->Exists("Владелец") ? ParamOf(params->Get_Value("Владелец")) : nullptr;
}

// One listener, made with the first child, serves all children of this parameter; detaching it
// cuts them all off from the owner at once.
void TParamDescription::ListenOwnerOf(const Ref<IParamDescription>& child) {
  if (!ownerListener_)
    ownerListener_ = MakeRef<TGetOwnerParamListener>(Ref<IParamDescription>(this));
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(child))
    points->ConnectController(kGetOwner, Ref<IController>(ownerListener_));
}

void TParamDescription::FireChildEvent(const char* eventName, const Ref<IParamDescription>& child) {
  FireEvent(eventName,
            MakeParams({{"Параметр", Variant(Ref<IInterface>(child))},
                        {"Владелец", Variant(Ref<IInterface>(Ref<IParamDescription>(this)))}}));
}

// Answers nil when the name is taken, leaving the existing child alone. Unlike AddChild it fires
// no kChildAdded, so the caller has to announce the child if listeners need it.
Ref<IParamDescription> TParamDescription::AddChildByName(const std::string& name) {
  if (childMap_->ContainsKey(name)) return nullptr;
  Ref<TParamDescription> child = MakeRef<TParamDescription>();
  child->name_ = name;
  Ref<IParamDescription> itf(child.get());
  ListenOwnerOf(itf);
  childMap_->Put(name, Ref<IInterface>(itf));
  childList_->Add(Ref<IInterface>(itf));
  return itf;
}

// Answers the child that had this name before, or nil. kChildAdded fires only for a new name, and
// by then the child can already ask for its owner and is in both the map and the list.
Ref<IParamDescription> TParamDescription::AddChild(const Ref<IParamDescription>& child) {
  if (!child) return nullptr;
  ListenOwnerOf(child);
  Ref<IParamDescription> previous =
      Supports<IParamDescription>(childMap_->Put(child->GetName(), Ref<IInterface>(child)));
  childList_->Add(Ref<IInterface>(child));
  if (!previous) FireChildEvent(kChildAdded, child);
  return previous;
}

void TParamDescription::RemoveChild(const Ref<IParamDescription>& child) {
  if (!child) return;
  const std::string name = child->GetName();
  if (!childMap_->ContainsKey(name)) return;
  // Fired before the child leaves the map and the list, so handlers still find it among the
  // children.
  FireChildEvent(kChildRemoved, child);
  childMap_->Remove(name);
  childList_->Remove(Ref<IInterface>(child));
}

// Each child is announced as removed first, then cut from its owner and finalized. The loop runs
// by index over the live map, so kChildRemoved handlers must not add or remove children here.
void TParamDescription::ClearChildren() {
  for (int i = 0; i < childMap_->Size(); ++i) {
    Ref<IParamDescription> child = Supports<IParamDescription>(childMap_->ValueAt(i));
    if (!child) continue;
    FireChildEvent(kChildRemoved, child);
    if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(child)) {
      if (ownerListener_) points->DisconnectController(kGetOwner, Ref<IController>(ownerListener_));
      // Each event of the child that still has listeners loses its first one.
      Ref<IStringKeyMap> delegates = points->Get_ConnectionPoints();
      for (int k = 0; delegates && k < delegates->Size(); ++k) {
        Ref<IControllerDelegate> delegate = Supports<IControllerDelegate>(delegates->ValueAt(k));
        if (delegate && delegate->Get_ListenerCount() > 0)
          delegate->RemoveListener(delegate->Get_Listener(0));
      }
    }
    if (Ref<IObject> object = Supports<IObject>(child)) object->Finalize();
  }
  // A listener may still be connected to a child that left the map earlier; detached, it answers
  // no owner. Clearing the field makes the next added child get a new one.
  if (ownerListener_) ownerListener_->Detach();
  ownerListener_ = nullptr;
  childMap_->Clear();
  childList_->Clear();
}

// The context argument is not used: a parameter gets its context through GetContext. Children are
// not initialized here either; that is left to the handlers of the two events.
void TParamDescription::Initialize(const Variant&) {
  const Variant self(Ref<IInterface>(Ref<IParamDescription>(this)));
  FireEvent(kBeforeInit, MakeParams({{"Параметр", self}}));
  FireEvent(kAfterInit, MakeParams({{"Параметр", self}}));
}

// A kGetResult handler may replace the result: variables are answered as they are, a set of
// parameter values is converted first. Any other answer, or none, falls through to the parameter's
// own value under its name.
Ref<IVariables> TParamDescription::GetResult() {
  Ref<TParamValues> params =
      MakeParams({{"Параметр", Variant(Ref<IInterface>(Ref<IParamDescription>(this)))}});
  FireEvent(kGetResult, params);
  if (params->Exists("Результат")) {
    const Variant answer = params->Get_Value("Результат");
    if (answer.IsInterface()) {
      if (Ref<IVariables> variables = Supports<IVariables>(answer.AsInterface())) return variables;
      if (Ref<IParamValues> set = Supports<IParamValues>(answer.AsInterface()))
        return Uvariablesobject::ParamValuesToVariables(set, nullptr);
    }
  }
  Ref<IVariables> result = CoVariables::Create();
  // A value never set reads as none, as Null does.
  if (!value_.IsClear()) result->SetValue(name_, value_);
  return result;
}

// The value is stored before anything else, so it is kept even without an owner or while the owner
// is busy. The busy flag ends the recursion: FillLayer sets sibling values, each sibling comes
// here, finds the common owner busy and stops after storing.
void TParamDescription::SetValue(const Variant& value) {
  value_ = value;
  const std::vector<std::string> items = Text::CommaTextSplit(VarToStr(value));
  Ref<IParamDescription> owner = GetOwner();
  if (!owner || owner->GetBusy()) return;
  owner->SetBusy(true);
  // Clears the flag on every way out, including an error in FillLayer; left set, it would stop
  // later fills under this owner.
  struct TIdle {
    Ref<IParamDescription> Owner;
    ~TIdle() { Owner->SetBusy(false); }
  } idle{owner};
  FillLayer(owner, items);
}

// Does nothing without an active layer in the context variable "Layer". Otherwise it finds the
// links that use this parameter's field, adds the chosen items to the layer as records, and hands
// the values of the other linked fields to the sibling parameters.
void TParamDescription::FillLayer(const Ref<IParamDescription>& owner,
                                  const std::vector<std::string>& items) {
  Ref<IVariables> context = GetContext();
  const Variant layerValue = context ? context->GetValue("Layer") : Variant::Null();
  if (layerValue.IsClear() || !layerValue.IsInterface()) return;
  Ref<ILayer> layer = Supports<ILayer>(layerValue.AsInterface());
  if (!layer) return;
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active()) return;
  layer->DisableEvents(kLayerFillEvents);
  // The events come back on and the data set is read again also when the fill fails: a layer
  // left with its accept events off or its rows closed would go on silently broken.
  struct TRestore {
    Ref<ILayer> Layer;
    Ref<TStaticSet> Data;
    // An error from Reopen is dropped because this destructor may run while another error is
    // unwinding, and EnableEvents below must be reached in any case.
    ~TRestore() {
      try {
        Data->Reopen();
      } catch (...) {
      }
      Layer->EnableEvents(kLayerFillEvents);
    }
  } restore{layer, data};
  std::string prefix, field;
  SplitLastNameSegment(name_, prefix, field);
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  std::vector<std::string> linkedFields;
  if (!customizer || !customizer->GetLinkedFields(linkedFields)) return;
  for (const std::string& parent : linkedFields) {
    Ref<IObject> object = customizer->GetLinkedFieldInfo(parent);
    auto* info = dynamic_cast<TLinkedFieldInfo*>(object.get());
    if (!info || !info->FindLinkByField(field)) continue;
    if (!value_.IsClear() && !VarToStr(value_).empty()) {
      TField* target = data->FieldByName(field);
      // Records are appended only when the data set is empty or the current record has no value in
      // this field. The items "10" and "20" then give two records, each with just this field set
      // here.
      if (data->IsEmpty() || target->IsNull())
        for (const std::string& item : items) {
          data->Append();
          data->FieldByName(field)->SetAsString(item);
          data->Post();
        }
    }
    Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(object);
    // A link that is no reference book has no list of fields to pass on. The error leaves through
    // `restore` and the owner's idle guard, so events and the busy flag are put back.
    if (!book)
      throw EBaseException(
          ClassName(),
          "Параметр \"" + name_ + "\": поле \"" + field + "\" связано не через справочник",
          "SetValue");
    Ref<IList> links = book->GetHandbookFields();
    for (int i = 0; links && i < links->Size(); ++i) {
      Ref<IHandbookField> link = Supports<IHandbookField>(links->Get(i));
      if (!link) continue;
      const std::string linked = link->GetHostFieldName();
      // Siblings are looked up under the same prefix as this parameter: for "Layer.Code" and a
      // linked field "Name" the child "Layer.Name" is sought. A linked field without such a
      // parameter is skipped.
      Ref<IParamDescription> sibling =
          Supports<IParamDescription>(owner->GetChildMap()->Get(prefix + linked));
      if (!sibling) continue;
      std::vector<std::string> values;
      // Keeps the first occurrence of each text in record order and drops empty ones: the field
      // values "7", "3", "7" and "" are joined as "7,3".
      std::set<std::string> seen;
      for (data->First(); !data->Eof(); data->Next()) {
        const std::string text = data->FieldByName(linked)->AsString();
        if (!text.empty() && seen.insert(text).second) values.push_back(text);
      }
      std::string joined;
      for (const std::string& text : values) joined += (joined.empty() ? "" : ",") + text;
      // The sibling takes over this parameter's check state along with the values. Its SetValue
      // only stores them, since the owner is busy.
      sibling->SetCheckState(checkState_);
      sibling->SetValue(Variant(joined));
    }
  }
}

// Handlers go first, then the children, then the shared variables. GetParamSet and
// SetParamSetValue test `paramSet_` for nil because it is released here.
void TParamDescription::DoFinalize() {
  Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  TEventedObject::DoFinalize();
  if (childMap_ && childMap_->Size() > 0) ClearChildren();
  // Children kept elsewhere answer no owner from now on.
  if (ownerListener_) ownerListener_->Detach();
  ownerListener_ = nullptr;
  context_ = nullptr;
  paramSet_ = nullptr;
}

// ---- TDelParamFromPCController -----------------------------------------------------------------

void TDelParamFromPCController::Perform(const Ref<IParamValues>& params) {
  // Both names are required. An object in "Параметры" that is not a parameter collection raises
  // EInvalidCast, while an unknown parameter name passes silently because DeleteParam ignores it.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяПараметра", "Параметры"});
  Ref<IConstraintParams> collection =
      Supports<IConstraintParams>(params->Get_Value("Параметры").AsInterface());
  if (!collection) throw EInvalidCast();
  collection->DeleteParam(VarToStr(params->Get_Value("ИмяПараметра")));
}

// ---- Operations --------------------------------------------------------------------------------

namespace Uconstraintparams {

// The name is looked up among the known descriptions before the object factory is asked, so an
// unknown component gives nil. The collection is optional: without one the parameter is made and
// answered but added nowhere.
Ref<IParamDescription> CreateParamByDescription(const Ref<IConstraintParams>& collection,
                                                const std::string& componentName) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return nullptr;
  if (!manager->GetEntityList(Uconstraintparamsdefs::kDescriptionsAlias)
           ->FindByKey("НаименованиеКомпонента", Variant(componentName)))
    return nullptr;
  const Variant made = Uobjectpath::GetValueByPath(
      Variant(Ref<IInterface>(Uglobalvars::ObjectFactory())), "Объект[" + componentName + "]");
  Ref<IParamDescription> param = ParamOf(made);
  if (param && collection) collection->AddParam(param);
  return param;
}

// Only the segment directly before the last one becomes the prefix, with its dot: "A.Layer.Code"
// gives "Layer." and "Code", since the dots stand at 1 and 7 and the prefix starts at 2. Without a
// dot `prefix` is left as the caller passed it.
void SplitLastNameSegment(const std::string& name, std::string& prefix, std::string& last) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    last = name;
    return;
  }
  last = name.substr(dot + 1);
  // The search for the earlier dot starts just before the last one; a leading dot is handled
  // apart, as `dot - 1` would wrap round. For ".Code" the prefix is then ".".
  const size_t before = name.rfind('.', dot == 0 ? 0 : dot - 1);
  const size_t start = (before == std::string::npos || dot == 0) ? 0 : before + 1;
  prefix = name.substr(start, dot - start) + ".";
}

}  // namespace Uconstraintparams
