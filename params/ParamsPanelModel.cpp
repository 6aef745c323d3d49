/*
 * Keeps a panel's constraint parameters as live objects made from an assembly's definitions. The
 * factory turns an assembly record into a model, and the model creates its parameters, looks them
 * up by name and announces those added or removed later. A parameter copies its definition's
 * values and then tells changes through events, so controllers and rows react without knowing each
 * other. The model holds its parameters in a list; a parameter knows its owner and may keep a map
 * of child parameters that also belong to that owner, which is why children are removed through
 * the model.
 */
#include "params/ParamsPanelModel.h"

#include <initializer_list>
#include <vector>

#include "controllers/ControllerConnections.h"
#include "controllers/StdControllerCaller.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerDelegate.h"

namespace M = Uparamspanelmodel;

namespace {

// Builds a property record with the keys of accPropParams, in the order name, type, value; both
// EnumProps methods describe their additions this way.
Ref<IInterface> ModelPropRecord(const std::string& name, int type, const Variant& value) {
  return Ref<IInterface>(
      Ref<IParamValues>(TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                                              {Ucorecollection::accPropParams[1], Variant(type)},
                                              {Ucorecollection::accPropParams[2], value}})));
}

// The index must lie within the list. The parameters list receives only parameters, so its callers
// use the result without testing it for null.
Ref<IParamBase> ModelParamAt(const Ref<IList>& list, int index) {
  return Supports<IParamBase>(list->Get(index));
}

bool ModelIsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names)
    if (Text::SameText(name, candidate)) return true;
  return false;
}

// The events of a parameter, in their order: the row-adding events of the panel view first
// (fired by the panel's controllers, not by the parameter), then its own.
constexpr const char* kParamBaseEvents[] = {"ДобавлениеПараметраСлой",
                                            "ДобавлениеПараметраКлассификатор",
                                            "ДобавлениеПараметраЦелое",
                                            "ДобавлениеПараметраДробное",
                                            "ДобавлениеПараметраСтрока",
                                            "ДобавлениеПараметраДата",
                                            "ДобавлениеПараметраФлаг",
                                            "ДобавлениеПараметраПикЛистРасш",
                                            "ДобавлениеПараметраФлагРасш",
                                            "ДобавлениеПараметра",
                                            M::kEditByClick,
                                            M::kStdSetValue,
                                            M::kSetValue,
                                            M::kSetConditionType,
                                            M::kSetCaption,
                                            M::kSetCheckState,
                                            M::kSetPosition,
                                            "ДобавлениеПараметраПеречисление",
                                            M::kGetValue,
                                            M::kSetValueList,
                                            M::kEnable};

// A container that callers reach without keeping the parameter alive: the parameter holds the
// callers through its events.
Ref<IInterface> ParamContainerOf(const Ref<IInterface>& object) {
  return Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(object)));
}

}  // namespace

// ---- TParamBaseStyle ---------------------------------------------------------------------------

TParamBaseStyle::TParamBaseStyle(const Ref<IParamBaseStyleDef>& def)
    : id_(def->GetID()),
      name_(def->GetName()),
      editStyle_(def->GetEditStyleText()),
      options_(def->GetOptionsText()) {}

// ---- TParamsConstraint -------------------------------------------------------------------------

TParamsConstraint::TParamsConstraint()
    : params_(MakeRef<TArrayList>()), defs_(MakeRef<TArrayList>()) {}

// Builds a model from an assembly in two passes: first a parameter for each definition, then their
// insertion by position. The list is filled directly, so no added event fires for these initial
// parameters.
Ref<TParamsConstraint> TParamsConstraint::Create(const Ref<IParamsAssemblyDef>& assembly) {
  Ref<TParamsConstraint> self = MakeRef<TParamsConstraint>();
  const Ref<IParamsConstraint> owner(self.get());
  Ref<IList> defs = assembly->GetParams();
  std::vector<Ref<IParamBase>> made;
  for (int i = 0; defs && i < defs->Size(); ++i) {
    Ref<IParamBaseDef> def = Supports<IParamBaseDef>(defs->Get(i));
    if (!def) continue;
    self->defs_->Add(Ref<IInterface>(def));
    made.push_back(Ref<IParamBase>(TParamBase::Create(def, owner)));
  }
  // Insertion before the first parameter of a greater position: equal positions keep the
  // definitions' order.
  for (const Ref<IParamBase>& param : made) {
    // Positions 3, 1, 3 end up as 1, 3, 3, with the two threes in definition order thanks to the
    // <= test. The list is sorted only here: AddParamFromDef adds without looking at positions,
    // and SetPosition does not move anything in it.
    int at = 0;
    const int size = self->params_->Size();
    while (at < size && ModelParamAt(self->params_, at)->GetPosition() <= param->GetPosition())
      ++at;
    self->params_->Insert(at, Ref<IInterface>(param));
  }
  return self;
}

Variant TParamsConstraint::Get_PropValue(const std::string& name) {
  // A parameter's name goes before the model's own properties, so a path can reach a parameter by
  // name, and a parameter named like a property hides that property.
  if (Ref<IParamBase> param = FindParam(name)) return Variant(Ref<IInterface>(param));
  return TEventedObject::Get_PropValue(name);
}

// Lists the parameters as object properties next to the inherited ones, matching what
// Get_PropValue can answer.
Ref<IList> TParamsConstraint::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  for (int i = 0; i < params_->Size(); ++i) {
    Ref<IParamBase> param = ModelParamAt(params_, i);
    list->Add(ModelPropRecord(param->GetName(), ptObject, Variant(Ref<IInterface>(param))));
  }
  return list;
}

Ref<IList> TParamsConstraint::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  for (const char* name : {M::kParamAdded, M::kParamRemoved})
    list->Add(ConnectionPointRecord(name));
  return list;
}

Ref<IControllerDelegate> TParamsConstraint::CreateDelegateForEvent(const std::string& eventName) {
  // Events named here must also be listed in EnumConnectionPoints above, so that what is announced
  // can be connected to.
  if (ModelIsOneOf(eventName, {M::kParamAdded, M::kParamRemoved}))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// Creates a parameter and announces it once it is in the list, so a handler can already find it in
// the model. Everything the handlers need should be in the definition beforehand, as with the
// overlays; later setters come after the event. The definition is not added to defs_.
Ref<IParamBase> TParamsConstraint::AddParamFromDef(const Ref<IParamBaseDef>& def) {
  if (!def) return nullptr;
  Ref<IParamBase> param(TParamBase::Create(def, Ref<IParamsConstraint>(this)));
  if (params_->Add(Ref<IInterface>(param)))
    FireEvent(M::kParamAdded, TParamValues::Create({{"МодельПараметра", Variant(param)}}));
  return param;
}

// Matches by name, not by identity, and removes only the first parameter of that name. An unknown
// name does nothing.
void TParamsConstraint::RemoveParam(const Ref<IParamBase>& param) {
  if (!param) return;
  const std::string name = param->GetName();
  for (int i = 0; i < params_->Size(); ++i) {
    Ref<IParamBase> found = ModelParamAt(params_, i);
    if (!Text::SameText(found->GetName(), name)) continue;
    // Fired while the parameter is still in the list and not finalized, so handlers can read its
    // name and value to drop their rows.
    FireEvent(M::kParamRemoved, TParamValues::Create({{"МодельПараметра", Variant(found)}}));
    // The parameter found is the one that leaves and ends; a handler may have moved it.
    params_->Remove(Ref<IInterface>(found));
    if (Ref<IObject> object = Supports<IObject>(found)) object->Finalize();
    // A given parameter of the same name that was not in the list ends as well.
    if (found.get() != param.get() && params_->IndexOf(Ref<IInterface>(param)) < 0)
      if (Ref<IObject> object = Supports<IObject>(param)) object->Finalize();
    return;
  }
}

// Walks the whole list, so among parameters of equal name the one added last is returned. An empty
// name finds nothing, even if a nameless parameter exists.
Ref<IParamBase> TParamsConstraint::FindParam(const std::string& name) {
  if (name.empty()) return nullptr;
  Ref<IParamBase> last;
  for (int i = 0; i < params_->Size(); ++i)
    if (Ref<IParamBase> param = ModelParamAt(params_, i); Text::SameText(param->GetName(), name))
      last = param;
  return last;
}

// The parameters are finalized before the list is cleared, as the list is what still reaches them.
// The definitions are only released, because they come from the assembly.
void TParamsConstraint::DoFinalize() {
  for (int i = 0; i < params_->Size(); ++i)
    if (Ref<IObject> object = Supports<IObject>(params_->Get(i))) object->Finalize();
  params_->Clear();
  defs_->Clear();
  TEventedObject::DoFinalize();
}

// ---- TParamBase --------------------------------------------------------------------------------

Ref<TParamBase> TParamBase::Create(const Ref<IParamBaseDef>& def,
                                   const Ref<IParamsConstraint>& owner) {
  // Copies the definition's values straight into the fields, so no event fires during creation and
  // later setters change this parameter, not its definition.
  Ref<TParamBase> self = MakeRef<TParamBase>();
  self->def_ = def;
  self->owner_ = owner;
  self->caption_ = def->GetCaption();
  self->name_ = def->GetName();
  self->value_ = def->GetValue();
  self->valueType_ = def->GetValueType();
  self->level_ = def->GetLevel();
  self->mask_ = def->GetMask();
  self->editing_ = def->GetEditing();
  self->position_ = def->GetPosition();
  self->enabled_ = def->GetEnabled();
  self->visible_ = def->GetVisible();
  self->tag_ = def->GetTag();
  self->valueList_ = def->GetValueList();
  if (Ref<IParamBaseStyleDef> style = def->Get_fParamStyle())
    self->style_ = Ref<IParamBaseStyle>(MakeRef<TParamBaseStyle>(style));
  self->children_ = MakeRef<TStringKeyMap>();
  self->choices_ = MakeRef<TArrayList>();
  self->handlerConnections_ = def->GetHandlerConnections();
  // Controllers are connected last, when every field is filled, because a handler may read the
  // parameter as soon as it is attached.
  const Ref<IInterface> object(Ref<IParamBase>(self.get()));
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(object, ParamContainerOf(object),
                                             self->handlerConnections_, false, "", made);
  // Never left null: Silently walks this list on each SetValue and SetConditionType.
  self->connections_ = made ? made : Ref<IList>(MakeRef<TArrayList>());
  return self;
}

// Maps both ways, from the Russian name to the English one and back, so either spelling leads to
// the other. The remaining names go to the base class.
std::string TParamBase::MapPropName(const std::string& name) {
  if (Text::SameText(name, "Кэш")) return "Cache";
  if (Text::SameText(name, "Разблокировать")) return "Enable";
  if (Text::SameText(name, "Cache")) return "Кэш";
  if (Text::SameText(name, "Enable")) return "Разблокировать";
  return TEventedObject::MapPropName(name);
}

Variant TParamBase::Get_PropValue(const std::string& name) {
  if (Text::SameText(name, "Кэш") || Text::SameText(name, "Cache")) {
    // The cache is made on first access, so even reading the property creates it. AddByLayer and
    // SetAddByLayer keep their flag in it, and DoFinalize ends it.
    if (!cache_) cache_ = MakeRef<TObjectCache>();
    return Variant(Ref<IInterface>(Ref<IObjectCache>(cache_.get())));
  }
  if (Text::SameText(name, "Разблокировать") || Text::SameText(name, "Enable"))
    return Variant(enabled_);
  return TEventedObject::Get_PropValue(name);
}

void TParamBase::Set_PropValue(const std::string& name, const Variant& value) {
  if (Text::SameText(name, "Разблокировать") || Text::SameText(name, "Enable")) {
    // An empty value means disabled. Going through SetEnabled rather than the field makes the
    // enable event fire for changes by property as well.
    SetEnabled(!value.IsClear() && value.AsBoolean());
    return;
  }
  TEventedObject::Set_PropValue(name, value);
}

// Reading "Кэш" for the record creates the cache if there was none, so merely listing the
// properties has that effect.
Ref<IList> TParamBase::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  list->Add(ModelPropRecord("Кэш", ptObject, Get_PropValue("Кэш")));
  list->Add(ModelPropRecord("Разблокировать", ptBoolean, Variant(enabled_)));
  return list;
}

Ref<IList> TParamBase::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  for (const char* name : kParamBaseEvents) list->Add(ConnectionPointRecord(name));
  return list;
}

Ref<IControllerDelegate> TParamBase::CreateDelegateForEvent(const std::string& eventName) {
  // Must stand before the loop: both names are also in kParamBaseEvents, which would give them the
  // direct delegate.
  if (ModelIsOneOf(eventName, {M::kSetValue, M::kSetPosition}))
    return MakeRef<TControllerDelegate>(eventName, 1);
  for (const char* name : kParamBaseEvents)
    if (Text::SameText(eventName, name)) return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// Stores before firing, so a handler that reads the caption back gets the new one.
void TParamBase::SetCaption(const std::string& caption) {
  caption_ = caption;
  FireEvent(M::kSetCaption, TParamValues::Create({{"Текст", Variant(caption)}}));
}

// Offers the stored value to the handlers as "Результат" and returns whatever stands there
// afterwards. With no handler the stored value comes back; a handler's replacement goes to the
// caller but is not written to value_. Every read fires the event.
Variant TParamBase::GetValue() {
  Ref<IParamValues> params = TParamValues::Create({{"Результат", value_}});
  FireEvent(M::kGetValue, params);
  return params->Get_Value("Результат");
}

// Stores a change and announces it with this parameter's own controllers switched off, so they
// cannot answer their own parameter's change. Handlers connected from elsewhere, which are not in
// connections_, still hear the event.
template <class Store>
void TParamBase::Silently(Store store, const char* eventName, const Ref<IParamValues>& params) {
  // A copy: the handlers may connect or disconnect while the event runs.
  auto own = MakeRef<TArrayList>();
  for (int i = 0; i < connections_->Size(); ++i) own->Add(connections_->Get(i));
  Ucontrollerconnections::DisconnectControllers(Ref<IList>(own), true, "");
  struct TReconnect {
    TParamBase& Self;
    Ref<IList> Own;
    // Reconnects on an exception too. Nothing may leave this destructor, since a second exception
    // during unwinding would end the program.
    ~TReconnect() {
      try {
        Ucontrollerconnections::ReconnectControllers(Ref<IInterface>(Ref<IParamBase>(&Self)), Own,
                                                     "");
      } catch (...) {
        // A connection whose object cannot be reached again stays off; the event's own error,
        // if any, is the one reported.
      }
    }
  } reconnect{*this, Ref<IList>(own)};
  // The new state is in place before the event, so handlers that ask the parameter see it.
  store();
  FireEvent(eventName, params);
}

// The event carries the value as text while value_ keeps the original type: for the number 7,
// handlers get "7" and GetValue starts from 7.
void TParamBase::SetValue(const Variant& value) {
  Silently([&] { value_ = value; }, M::kSetValue,
           TParamValues::Create({{"Текст", Variant(VarToStr(value))}}));
}

void TParamBase::SetConditionType(const std::string& type) {
  Silently([&] { conditionType_ = type; }, M::kSetConditionType,
           TParamValues::Create({{"ТипОграничения", Variant(type)}}));
}

// Fired with the parameter's own controllers still connected, unlike SetValue. The place in the
// model's list does not change.
void TParamBase::SetPosition(int position) {
  position_ = position;
  FireEvent(M::kSetPosition, TParamValues::Create({{"Позиция", Variant(position)}}));
}

void TParamBase::SetEnabled(bool enabled) {
  enabled_ = enabled;
  FireEvent(M::kEnable, TParamValues::Create({{"Значение", Variant(enabled)}}));
}

void TParamBase::SetValueList(const std::string& list) {
  valueList_ = list;
  FireEvent(M::kSetValueList, TParamValues::Create({{"СписокЗначений", Variant(list)}}));
}

void TParamBase::StdEditByClick(const Ref<IParamValues>& params) {
  FireEvent(M::kEditByClick, params);
}

// The entry "ИмяПараметра" carries the new text, not a name, and is passed on as "Текст": given
// "Clients", handlers get "Clients". The value itself is not changed here; that is left to the
// handlers, which receive the parameter to change as "Модель".
void TParamBase::StdSetValue(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("ИмяПараметра"))
    throw EIllegalArgumentException(ClassName(), "не задано значение параметра: ИмяПараметра",
                                    "TParamBase.StdSetValue");
  FireEvent(M::kStdSetValue,
            TParamValues::Create({{"Текст", Variant(params->Get_AsString("ИмяПараметра"))},
                                  {"Модель", params->Get_Value("Модель")}}));
}

// Works like StdSetValue, but "ИмяПараметра" carries the check state as an integer, passed on as
// "Состояние". No field of this parameter is changed here.
void TParamBase::StdSetCheckState(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("ИмяПараметра"))
    throw EIllegalArgumentException(ClassName(), "не задано значение параметра: ИмяПараметра",
                                    "TParamBase.StdSetCheckState");
  FireEvent(M::kSetCheckState,
            TParamValues::Create({{"Состояние", Variant(params->Get_AsInteger("ИмяПараметра"))},
                                  {"Модель", params->Get_Value("Модель")}}));
}

// Takes the child parameters out of the owner model, which fires the removed event for each one
// found and finalizes it. Without an owner nothing happens and the map stays as it is.
void TParamBase::RemoveChildren() {
  Ref<IParamsConstraint> owner = GetOwner();
  if (!owner) return;
  // Collected first, because RemoveParam runs handlers and finalizes children, and either could
  // change the map during the walk.
  std::vector<Ref<IParamBase>> children;
  for (Ref<IStringIterator> it = children_->KeyIterator(); it->HasNext();)
    if (Ref<IParamBase> child = Supports<IParamBase>(children_->Get(it->Next())))
      children.push_back(child);
  for (const Ref<IParamBase>& child : children) owner->RemoveParam(child);
  // The removed children are finalized: none stays reachable through the map.
  children_->Clear();
}

// Starts again from the definition, so values set since creation are not carried over. The clone
// has the same owner but is not in its list, and no added event fires. It must be called before
// finalization, which drops def_.
Ref<IParamBase> TParamBase::CloneParam() {
  return Ref<IParamBase>(Create(def_, GetOwner()));
}

void TParamBase::DoFinalize() {
  if (cache_) cache_->Finalize();
  cache_ = nullptr;
  // Done while the parameter is still whole, so no controller stays attached to an object that is
  // being taken apart.
  if (connections_) Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  def_ = nullptr;
  owner_ = WeakRef<IParamsConstraint>();
  style_ = nullptr;
  if (children_) {
    std::vector<Ref<IObject>> children;
    for (Ref<IStringIterator> it = children_->KeyIterator(); it->HasNext();)
      if (Ref<IObject> child = Supports<IObject>(children_->Get(it->Next())))
        children.push_back(child);
    // The map is emptied before the children end, so a handler or a repeated call finds no
    // half-finished child in it.
    children_->Clear();
    for (const Ref<IObject>& child : children) child->Finalize();
  }
  handlerConnections_ = nullptr;
  // From here on SetValue and SetConditionType must not be called, since Silently needs this list.
  connections_ = nullptr;
  choices_ = nullptr;
  TEventedObject::DoFinalize();
}

// ---- The factory -------------------------------------------------------------------------------

TParamsConstraintFactory::TParamsConstraintFactory()
    : TDescriptionLayerFactory("ПараметрыОграничений", Uparamspaneldefs::kAssembliesAlias,
                               "Название") {}

// The record itself must offer the assembly interface; any other record raises a cast error
// instead of giving an empty model.
Ref<IInterface> TParamsConstraintFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<IParamsAssemblyDef> assembly = Supports<IParamsAssemblyDef>(record);
  if (!assembly) throw EInvalidCast();
  return Ref<IInterface>(Ref<IParamsConstraint>(TParamsConstraint::Create(assembly)));
}

// Names the assembly that was looked for, so a misspelt name shows in the message.
void TParamsConstraintFactory::NoRecord(const std::string& name) {
  throw EBaseException(ClassName(), "Сборка параметров не найдена: " + name, "GetChild");
}

namespace Uparamspanelmodel {

// Has to run before ModelOf, which looks the factory up under the same name and throws if it is
// absent.
void RegisterParamsConstraintFactory() {
  auto root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kFactoryName, Ref<IObjectFactory>(MakeRef<TParamsConstraintFactory>()));
  root->SetChildCaption(kFactoryName, "ПараметрыОграничений");
}

TRegisteredNames ParamsConstraintFactoryNames() {
  return {{"", kFactoryName}};
}

// Makes the model of an assembly by name through the registered factory. The caller ends the model
// when done, as TTemplates does in its destructor.
Ref<IParamsConstraint> ModelOf(const std::string& assembly) {
  Ref<IDynamicObjectFactory> factory =
      Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild(kFactoryName));
  if (!factory) throw EClassNotSupported(kFactoryName);
  return Supports<IParamsConstraint>(factory->GetChild(assembly)->CreateObject(assembly));
}

}  // namespace Uparamspanelmodel
