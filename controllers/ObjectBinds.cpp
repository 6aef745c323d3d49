/*
 * Builds and connects groups of named objects from stored definitions. A definition gives the slot
 * names, the controller connections and the child binds; TObjectsBindParts::Read gathers them and
 * TStdObjectsBind::Create makes the bind. Filling a slot, connecting and disconnecting are passed
 * down to the child binds, with stored paths telling which object of the parent belongs in which
 * slot of the child. Aspects come from the same definitions: TConnectAspectsController adds whole
 * binds to an object, while TConnectAspectSimple connects just the controllers of a definition.
 * Both ways of walking child binds share one chain per thread that stops a definition from
 * containing itself.
 */
#include "controllers/ObjectBinds.h"

#include <algorithm>

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "controllers/StdControllerCaller.h"
#include "controllers/SystemLists.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerDelegate.h"

using namespace Uobjectbinds;
using Usystemlists::SystemList;

namespace {

// A clear value gives an empty text, so an error message can be put together even when the id it
// should show is missing.
std::string AsText(const Variant& value) {
  return value.IsClear() ? std::string() : value.AsString();
}

//! The object a value holds, or nil.
Ref<IObject> ObjectOf(const Variant& value) {
  return value.IsInterface() ? Supports<IObject>(value.AsInterface()) : nullptr;
}

// An empty prefix matches every text, and a prefix longer than the text matches none. Case is
// ignored.
bool StartsWithText(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() && Text::SameText(text.substr(0, prefix.size()), prefix);
}

//! The bind definitions being built or connected on this thread, outermost first: a definition
//! whose child binds lead back to itself would recurse without end.
class TDefinitionChain {
 public:
  // The name is compared before it is added, so a refused definition leaves the chain unchanged.
  // With A and B open, a request for A gives `what` followed by "A -> B -> A".
  TDefinitionChain(const std::string& name, const char* what) {
    std::vector<std::string>& chain = Chain();
    for (const std::string& open : chain)
      if (Text::SameText(open, name)) {
        std::string text;
        for (const std::string& n : chain) text += n + " -> ";
        throw EBaseException(std::string(what) + text + name);
      }
    chain.push_back(name);
  }
  ~TDefinitionChain() { Chain().pop_back(); }
  // Not copyable, since a copy would remove a second name when it is destroyed.
  TDefinitionChain(const TDefinitionChain&) = delete;
  TDefinitionChain& operator=(const TDefinitionChain&) = delete;

 private:
  static std::vector<std::string>& Chain() {
    // One chain per thread: two threads may build the same definition at once without being taken
    // for a cycle.
    thread_local std::vector<std::string> chain;
    return chain;
  }
};

constexpr const char* kChildCycle = "Подчиненные соединения образуют цикл: ";

//! The callers' container standing for `bind`: the bind holds those callers through the events
//! they hang on, so they reach it without keeping it alive.
Ref<IInterface> WeakContainerOf(const Ref<IInterface>& bind) {
  return Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(bind)));
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------------

Ref<IList> TBindDefRecord::KeptRelated(const std::string& alias, const std::string& field,
                                       Ref<IList>& kept) {
  // The kept list is used again until the related layer is reported as refreshed. The related
  // records are those whose `field` holds this record's "ИД".
  if (!kept || IsRelatedListRefreshed(alias))
    kept = SelectRelated(alias, field, FieldAsString("ИД"));
  return kept;
}

// Follows the id in `field` to a record of `alias` and keeps what it finds in `kept`. A miss is
// not remembered: while `kept` is nil, each call looks again, so a record stored later is found.
template <class I>
Ref<I> TBindDefRecord::KeptReference(const std::string& alias, const std::string& field,
                                     Ref<I>& kept, const char* method) {
  // A refreshed layer or a record that is no longer live makes the kept reference stale. Dropping
  // it here forces the new lookup below.
  if (kept && (IsRelatedListRefreshed(alias) || !Urecordadapter::IsLiveReference(kept)))
    kept = nullptr;
  if (kept) return kept;
  Variant id;
  GetFieldValue(field, id);
  if (!id.IsClear()) EntityManager()->GetEntityList(alias)->FindByKey({id}, kept);
  if (!kept) {
    // Nil is a valid answer when the record has no owner list or the list does not require the
    // field, so callers have to test for it, as Create and TConnectAspectSimple do for child
    // binds.
    Ref<TLayerEntityList> list = OwnerList();
    if (list && list->IsFieldRequired(field)) throw EUnresolvRef(ClassName(), method);
  }
  return kept;
}

Ref<IList> TObjectsBindTypeDef::ObjectNames() {
  return KeptRelated(kObjectNamesAlias, "ИДВидаСвязи", names_);
}
void TObjectsBindTypeDef::DoFinalize() {
  names_ = nullptr;
  TBindDefRecord::DoFinalize();
}

Ref<IObjectsBindTypeDef> TObjectsBindDef::Get_BindType() {
  return KeptReference(kBindTypesAlias, "ИДВидаСвязи", type_, "Get_BindType");
}
void TObjectsBindDef::Set_BindType(const Ref<IObjectsBindTypeDef>&) {
  throw ENotImplemented(ClassName(), "", "Set_BindType");
}
Ref<IList> TObjectsBindDef::ControllerConnections() {
  return KeptRelated(Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка", connections_);
}
Ref<IList> TObjectsBindDef::ChildBinds() {
  return KeptRelated(kChildBindsAlias, "ИДГлавнойСвязи", children_);
}
// Returns the kept parts while the layers they were read from are unchanged, and reads them again
// otherwise. The result is a reference to a member that a later call may overwrite, so a caller
// that goes on working with definitions needs its own copy.
const TObjectsBindParts& TObjectsBindDef::Parts() {
  Ref<ILayersEntityManager> manager = EntityManager();
  // An empty partsFrom_ means that nothing valid is kept. Otherwise its entry i belongs to
  // parts_.Sources[i], and the loop relies on that pairing.
  bool current = !partsFrom_.empty();
  for (size_t i = 0; current && i < partsFrom_.size(); ++i) {
    Ref<TLayerEntityList> list = manager->GetEntityList(parts_.Sources[i]);
    // Both tests are needed: a list object may have been replaced by another one, and the same
    // object may have been cleared and filled again. Parts read at clear count 3 are out of date
    // once the count is 4.
    current =
        list && partsFrom_[i].first.Lock() == list && list->GetClearCount() == partsFrom_[i].second;
  }
  if (current) return parts_;
  // Cleared before the reading starts: if Read throws, the next call finds no valid entry and
  // reads again instead of returning half-made parts.
  partsFrom_.clear();
  parts_ = TObjectsBindParts::Read(Ref<IObjectsBindDef>(this));
  for (const char* alias : parts_.Sources) {
    Ref<TLayerEntityList> list = manager->GetEntityList(alias);
    // A layer without a list gets -1. Its entry can't pass the test above, so the parts are then
    // read on each call.
    partsFrom_.emplace_back(list, list ? list->GetClearCount() : -1);
  }
  return parts_;
}

void TObjectsBindDef::DoFinalize() {
  type_ = nullptr;
  connections_ = children_ = nullptr;
  // The parts and their sources are dropped together; an entry left in partsFrom_ would vouch for
  // parts that are gone.
  parts_ = {};
  partsFrom_.clear();
  TBindDefRecord::DoFinalize();
}

Ref<IObjectsBindDef> TChildObjectsBindDef::Get_ChildBind() {
  return KeptReference(kBindsAlias, "ИДПодчиненнойСвязи", bind_, "Get_ChildBind");
}
void TChildObjectsBindDef::Set_ChildBind(const Ref<IObjectsBindDef>&) {
  throw ENotImplemented(ClassName(), "", "Set_ChildBind");
}
Ref<IList> TChildObjectsBindDef::Paths() {
  return KeptRelated(kChildPathsAlias, "ИДЗаголовка", paths_);
}
void TChildObjectsBindDef::DoFinalize() {
  bind_ = nullptr;
  paths_ = nullptr;
  TBindDefRecord::DoFinalize();
}

// Unlike the references read through KeptReference, this one is not kept and is never nil: a
// missing column, an empty id and an unknown id all raise. TConnectAspectsController relies on
// this and uses the result untested.
Ref<IObjectsBindDef> TAspectConnectDef::Get_Aspect() {
  Variant id;
  if (HasField("ИДАспекта")) GetFieldValue("ИДАспекта", id);
  Ref<IObjectsBindDef> aspect;
  if (!id.IsClear()) EntityManager()->GetEntityList(kBindsAlias)->FindByKey({id}, aspect);
  if (!aspect)
    throw EBaseException(ClassName(), "Не удалось найти аспект " + AsText(id), "Get_Aspect");
  return aspect;
}
void TAspectConnectDef::Set_Aspect(const Ref<IObjectsBindDef>&) {
  throw ENotImplemented(ClassName(), "", "Set_Aspect");
}
Ref<IList> TAspectConnectDef::PropertySettings() {
  return KeptRelated(Ucomponentsetup::kPropertySettingsAlias, "ИДЗаголовка", settings_);
}
Ref<IList> TAspectConnectDef::ControllerConnections() {
  return KeptRelated(Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка", connections_);
}
void TAspectConnectDef::DoFinalize() {
  settings_ = connections_ = nullptr;
  TBindDefRecord::DoFinalize();
}

// ---- Lists --------------------------------------------------------------------------------------

void TObjectsBindTypeDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Имя");
}
void TObjectsBindDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Имя", "ИДВидаСвязи"}) RequiredColumn(name);
}
void TBindTypesObjectNameDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Имя", "ИДВидаСвязи"}) RequiredColumn(name);
}
void TChildObjectPathDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДЗаголовка", "ИмяОбъекта", "ПутьКОбъекту"}) RequiredColumn(name);
}
void TChildObjectsBindDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДГлавнойСвязи", "ИДПодчиненнойСвязи", "Приоритет"})
    RequiredColumn(name);
  // Sorts by the main bind first, then by the priority field. The order of children matters, since
  // Create makes them, and a bind later fills and connects them, in the order of the list.
  GetData()->SetIndexFieldNames("ИДГлавнойСвязи;-Приоритет");
}
void TAspectConnectDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("ИДЗаголовка");
  // The other columns are read when the layer has them.
  GetData()->SetIndexFieldNames(GetData()->FindField("ПриоритетПодключения")
                                    ? "ИДЗаголовка;-ПриоритетПодключения"
                                    : "ИДЗаголовка");
}

// ---- TStdObjectsBind ----------------------------------------------------------------------------

TObjectsBindParts TObjectsBindParts::Read(const Ref<IObjectsBindDef>& def) {
  // Besides the parts themselves, Sources collects the layers they were read from, which
  // TObjectsBindDef::Parts watches for changes. A new kind of part has to add its layer here, or a
  // change in it would go unnoticed.
  TObjectsBindParts parts;
  // These two are listed even when they yield no records, so that the first connection or child
  // added later is noticed.
  parts.Sources = {Ucontrollerdefs::kConnectionsAlias, kChildBindsAlias};
  if (Ref<IObjectsBindTypeDef> type = def->Get_BindType()) {
    parts.Sources.insert(parts.Sources.end(), {kBindTypesAlias, kObjectNamesAlias});
    Ref<IList> records = type->ObjectNames();
    for (int i = 0; records && i < records->Size(); ++i)
      if (Ref<IBindTypesObjectNameDef> n = Supports<IBindTypesObjectNameDef>(records->Get(i)))
        parts.ObjectNames.push_back(n->Name());
  }
  // Disabled connections are left out unread, as connecting skips them.
  parts.Connections = MakeRef<TArrayList>();
  bool mapped = false;
  Ref<IList> connections = def->ControllerConnections();
  for (int i = 0; connections && i < connections->Size(); ++i) {
    Ref<IControllerConnectionDef> c = Supports<IControllerConnectionDef>(connections->Get(i));
    // A foreign element among the connections raises, whereas a foreign element among the object
    // names above is just skipped.
    if (!c) throw EInvalidCast();
    if (c->Get_Disabled()) continue;
    // The parts hold the copy and not the record of the layer. The child binds below are not
    // copied: there the parts hold the list itself.
    Ref<TControllerConnectionDefImpl> copy = TControllerConnectionDefImpl::CopyOf(c);
    mapped = mapped || copy->Get_ParamsMapping()->Size() > 0;
    parts.Connections->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(copy)));
  }
  // These layers matter just when at least one connection is enabled, and the parameters layer
  // only when some connection maps parameters. Leaving them out otherwise avoids reading the parts
  // again for changes that cannot affect them.
  if (parts.Connections->Size() > 0)
    parts.Sources.insert(parts.Sources.end(), {Ucontrollerdefs::kConnectionParamsAlias,
                                               Ucontrollerdefs::kControllersAlias});
  if (mapped) parts.Sources.push_back(Ucontrollerdefs::kParamsAlias);
  parts.ChildBinds = def->ChildBinds();
  return parts;
}

Ref<TStdObjectsBind> TStdObjectsBind::Create(const Ref<IObjectsBindDef>& def) {
  if (!def)
    throw EIllegalArgumentException("TStdObjectsBind", "Не задано описание соединения", "Create");
  const std::string defName = def->Name();
  // Stays open until the bind is finished, because TChildObjectsBind calls Create again for its
  // own definition. If A has the child B and B has the child A, the third Create raises with "A ->
  // B -> A".
  TDefinitionChain chain(defName, kChildCycle);
  // A copy: the definition may drop its parts while the bind is made.
  auto* stored = dynamic_cast<TObjectsBindDef*>(def.get());
  // A stored record answers from the parts it keeps; any other implementation of the interface is
  // read anew for each bind.
  const TObjectsBindParts parts = stored ? stored->Parts() : TObjectsBindParts::Read(def);
  Ref<TStdObjectsBind> bind = MakeRef<TStdObjectsBind>(parts.ObjectNames);
  const Ref<IInterface> self = Ref<IObjectsBind>(bind);
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(self, WeakContainerOf(self), parts.Connections, true,
                                             "", made);
  // Connections of the bind's own events stay for its life and take no part in reconnecting.
  for (int i = made->Size() - 1; i >= 0; --i) {
    Ref<IControllerConnection> c = Supports<IControllerConnection>(made->Get(i));
    // Counting down lets an element be deleted without shifting those still to be visited.
    if (c && Text::Trim(c->Get_ObjectPath()).empty()) made->Delete(i);
  }
  bind->made_ = made;
  const Ref<IList>& children = parts.ChildBinds;
  if (children && children->Size() > 0) {
    // Stays nil for a definition without child records, so code that walks the children tests the
    // list first.
    bind->children_ = MakeRef<TArrayList>();
    for (int i = 0; i < children->Size(); ++i)
      if (Ref<IChildObjectsBindDef> c = Supports<IChildObjectsBindDef>(children->Get(i)))
        if (c->Get_ChildBind())
          bind->children_->Add(
              Ref<IInterface>(Ref<IChildObjectsBind>(MakeRef<TChildObjectsBind>(c))));
  }
  bind->SetInternalObjectName(defName);
  return bind;
}

// Gives a new list over the same children: a caller may add to it or delete from it without
// changing the bind.
Ref<IList> TStdObjectsBind::GetChildBinds() {
  Ref<IList> list = MakeRef<TArrayList>();
  for (int i = 0; children_ && i < children_->Size(); ++i) list->Add(children_->Get(i));
  return list;
}

void TStdObjectsBind::Set_Obj(const std::string& name, const Ref<IObject>& object) {
  // The slot is stored first, because the paths below start from this bind and have to find the
  // new object in it.
  TAbstractObjectsBind::Set_Obj(name, object);
  const Variant self(Ref<IInterface>(Ref<IObjectsBind>(this)));
  for (int i = 0; children_ && i < children_->Size(); ++i) {
    Ref<IChildObjectsBind> child = Supports<IChildObjectsBind>(children_->Get(i));
    Ref<IList> paths = child->Paths();
    for (int k = 0; k < paths->Size(); ++k) {
      Ref<IChildObjectPathDef> path = Supports<IChildObjectPathDef>(paths->Get(k));
      // Only children fed from the changed slot are touched: the path has to begin with the slot's
      // name. For the slot "Форма" a path "Форма.Кнопка" is read again, while "Таблица" is left
      // alone.
      if (!StartsWithText(path->Path(), name)) continue;
      // A path value that is no object becomes nil, so the child's slot is emptied and does not
      // keep the previous object.
      child->ObjectsBind()->Set_Obj(path->ObjectName(),
                                    ObjectOf(Uobjectpath::GetValueByPath(self, path->Path())));
    }
  }
}

// Lets a handler of the event supply the owner by writing "Объект" into the parameters. An Empty
// result means that nobody answered; callers test exactly for that, so a Null answer still counts
// as one.
Variant TStdObjectsBind::AskOwner() {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  FireEvent(kOwnerEvent, params);
  return params->Exists("Объект") ? params->Get_Value("Объект") : Variant();
}

Ref<IObject> TStdObjectsBind::Get_Obj(const std::string& name) {
  if (Text::SameText(name, "Объект")) {
    const Variant owner = AskOwner();
    // An answer from the event goes before the slot of the same name, and an answer that holds no
    // object gives nil. The slot is asked only when there was no answer.
    if (!owner.IsEmpty()) return ObjectOf(owner);
  }
  return TAbstractObjectsBind::Get_Obj(name);
}

std::string TStdObjectsBind::MapPropName(const std::string& name) {
  if (Text::SameText(name, "Кэш")) return "Cache";
  if (Text::SameText(name, "Элемент")) return "Item";
  if (Text::SameText(name, "Объект")) return "Owner";
  return TAbstractObjectsBind::MapPropName(name);
}

// Made on first use. Disconnecting empties the cache but keeps the object, so a reference handed
// out earlier still reaches the same cache until the bind is finalized.
Ref<IObjectCache> TStdObjectsBind::Cache() {
  if (!cache_) cache_ = MakeRef<TObjectCache>();
  return cache_;
}

Variant TStdObjectsBind::Get_PropValue(const std::string& name) {
  if (Text::SameText(name, "Cache")) return Variant(Ref<IInterface>(Cache()));
  if (Text::SameText(name, "Item"))
    return children_ ? Variant(Ref<IInterface>(children_)) : Variant();
  if (Text::SameText(name, "Owner")) {
    const Variant owner = AskOwner();
    if (!owner.IsEmpty()) return owner;
    // The property is called "Owner" but the slot behind it "Объект", so the slot's own name is
    // used when the event gives nothing. Set_PropValue makes the same translation for writing.
    return TAbstractObjectsBind::Get_PropValue("Объект");
  }
  return TAbstractObjectsBind::Get_PropValue(name);
}

void TStdObjectsBind::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string slot = Text::SameText(name, "Owner") ? std::string("Объект") : name;
  if (SlotIndex(slot) >= 0) {
    // A slot written by path reaches the child binds too.
    Ref<IInterface> itf = value.IsClear() ? nullptr : value.AsInterface();
    Ref<IObject> object = Supports<IObject>(itf);
    // A nil value passes and empties the slot; an interface without IObject is refused and not
    // silently stored as nil.
    if (itf && !object) throw EInvalidCast();
    return Set_Obj(slot, object);
  }
  TAbstractObjectsBind::Set_PropValue(name, value);
}

Ref<IObjectPropsAccessor> TStdObjectsBind::CheckOverridingAccessor(const std::string& name) {
  // Gives the accessor that finds a child by name or index, whereas Get_PropValue returns the
  // plain list for the same name.
  if (Text::SameText(name, "Item")) return MakeRef<TChildObjectsBindAccessor>(children_);
  return TAbstractObjectsBind::CheckOverridingAccessor(name);
}

Ref<IList> TStdObjectsBind::EnumProps() {
  const Variant owner = AskOwner();
  Ref<IList> list = TAbstractObjectsBind::EnumProps();
  auto add = [&](const char* name, int kind, const Variant& value) {
    list->Add(Ref<IInterface>(
        Ref<IParamValues>(TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                                                {Ucorecollection::accPropParams[1], Variant(kind)},
                                                {Ucorecollection::accPropParams[2], value}}))));
  };
  add("Кэш", ptCollection, Variant(Ref<IInterface>(Cache())));
  add("Элемент", ptCollection,
      Variant(Ref<IInterface>(
          Ref<IObjectPropsAccessor>(MakeRef<TChildObjectsBindAccessor>(children_)))));
  // Listed only when the event gave an owner; the slots themselves come from the base class.
  if (!owner.IsEmpty()) add("Объект", ptObject, owner);
  return list;
}

Ref<IList> TStdObjectsBind::EnumConnectionPoints() {
  Ref<IList> list = TAbstractObjectsBind::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kOwnerEvent));
  return list;
}

Ref<IControllerDelegate> TStdObjectsBind::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kOwnerEvent))
    return MakeRef<TDirectControllerDelegate>(eventName, 10);
  return TAbstractObjectsBind::CreateDelegateForEvent(eventName);
}

// An empty name stands for the whole bind: the children get their objects and are connected in
// full. With a name, only the children whose paths cover it are reconnected, under the name they
// use themselves.
void TStdObjectsBind::DoReconnectObjects(const std::string& name) {
  const Ref<IInterface> self(Ref<IObjectsBind>(this));
  if (made_) Ucontrollerconnections::ReconnectControllers(self, made_, name);
  for (int i = 0; children_ && i < children_->Size(); ++i) {
    // The cast is not tested, since Create fills children_ with TChildObjectsBind objects. Another
    // kind of element would need a test here and in DoDisconnectObjects.
    Ref<TChildObjectsBind> child = dynamic_cast<TChildObjectsBind*>(children_->Get(i).get());
    if (name.empty()) {
      // The slots are filled before Connect, so that the child's connections find their objects.
      child->ConnectToParent(self);
      child->ObjectsBind()->Connect();
    } else if (std::string translated; child->TranslateChildObjectName(name, translated)) {
      child->ObjectsBind()->ReconnectObjects(translated);
    }
  }
}

void TStdObjectsBind::DoDisconnectObjects(const std::string& name) {
  // The own connections go first, then those of the children, in the same order in which
  // DoReconnectObjects restores them.
  if (made_) Ucontrollerconnections::DisconnectControllers(made_, true, name);
  for (int i = 0; children_ && i < children_->Size(); ++i) {
    Ref<TChildObjectsBind> child = dynamic_cast<TChildObjectsBind*>(children_->Get(i).get());
    if (name.empty())
      child->ObjectsBind()->Disconnect();
    else if (std::string translated; child->TranslateChildObjectName(name, translated))
      child->ObjectsBind()->DisconnectObjects(translated);
  }
  // The whole cache is emptied even when just one name is disconnected.
  if (cache_) cache_->Clear();
}

void TStdObjectsBind::DoFinalize() {
  // Has to come first: DoDisconnectObjects works from made_, children_ and cache_, which are
  // dropped below.
  Disconnect();
  for (int i = 0; children_ && i < children_->Size(); ++i)
    if (Ref<IChildObjectsBind> child = Supports<IChildObjectsBind>(children_->Get(i)))
      if (Ref<IObject> bind = Supports<IObject>(child->ObjectsBind())) bind->Finalize();
  children_ = nullptr;
  made_ = nullptr;
  cache_ = nullptr;
  TAbstractObjectsBind::DoFinalize();
}

// ---- TChildObjectsBind --------------------------------------------------------------------------

TChildObjectsBind::TChildObjectsBind(const Ref<IChildObjectsBindDef>& def) {
  // The definition has to lead to a bind; Create tests this before it makes the child.
  Ref<IObjectsBindDef> bindDef = def->Get_ChildBind();
  // Builds the whole subtree, under the chain that the parent's Create still holds open.
  bind_ = Ref<IObjectsBind>(TStdObjectsBind::Create(bindDef));
  name_ = bindDef->Name();
  Ref<IList> paths = def->Paths();
  // The paths are copied into objects of the child's own, so connecting later does not depend on
  // the stored records.
  for (int i = 0; paths && i < paths->Size(); ++i)
    if (Ref<IChildObjectPathDef> p = Supports<IChildObjectPathDef>(paths->Get(i)))
      paths_->Add(Ref<IInterface>(
          Ref<IChildObjectPathDef>(MakeRef<TChildObjectPathDefImpl>(p->ObjectName(), p->Path()))));
}

void TChildObjectsBind::ConnectToParent(const Ref<IInterface>& parent) {
  for (int i = 0; i < paths_->Size(); ++i) {
    Ref<IChildObjectPathDef> path = Supports<IChildObjectPathDef>(paths_->Get(i));
    bind_->Set_Obj(path->ObjectName(),
                   ObjectOf(Uobjectpath::GetValueByPath(Variant(parent), path->Path())));
  }
}

// Turns a name of the parent into the child's name by replacing the path with the slot it feeds.
// With the path "Форма" and the slot "Окно", "Форма.Кнопка" becomes "Окно.Кнопка". The first
// matching path wins; without a match `translated` is left as it was.
bool TChildObjectsBind::TranslateChildObjectName(const std::string& name, std::string& translated) {
  for (int i = 0; i < paths_->Size(); ++i) {
    Ref<IChildObjectPathDef> path = Supports<IChildObjectPathDef>(paths_->Get(i));
    const std::string prefix = path->Path();
    if (!StartsWithText(name, prefix)) continue;
    translated = path->ObjectName() + name.substr(prefix.size());
    return true;
  }
  return false;
}

// ---- TChildObjectsBindAccessor ------------------------------------------------------------------

Variant TChildObjectsBindAccessor::GetValue(const std::string& name) {
  // Without a list of children every name gives Null, "Count" included.
  if (!children_) return Variant::Null();
  if (Text::SameText(name, "Count") || Text::SameText(name, "Количество"))
    return Variant(children_->Size());
  auto bindAt = [&](int i) {
    return Variant(Ref<IInterface>(Supports<IChildObjectsBind>(children_->Get(i))->ObjectsBind()));
  };
  const std::string trimmed = Text::Trim(name);
  // A name made of digits alone is a zero-based index, so a child with such a name is not searched
  // for by name. Spaces around the digits are ignored, while the search by name below uses the
  // text as given.
  if (!trimmed.empty() &&
      std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Nine digits are at most 999999999, which fits an int. Longer numbers become -1 and so end in
    // Null, without a conversion that could overflow.
    const long long index = trimmed.size() > 9 ? -1 : std::stoll(trimmed);
    return index >= 0 && index < children_->Size() ? bindAt(static_cast<int>(index))
                                                   : Variant::Null();
  }
  for (int i = 0; i < children_->Size(); ++i)
    if (Text::SameText(Supports<IChildObjectsBind>(children_->Get(i))->Name(), name))
      return bindAt(i);
  return Variant::Null();
}

Ref<IList> TChildObjectsBindAccessor::GetPropNames() {
  Ref<IList> list = MakeRef<TArrayList>();
  auto add = [&](const std::string& name, int kind, const Variant& value) {
    list->Add(Ref<IInterface>(
        Ref<IParamValues>(TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                                                {Ucorecollection::accPropParams[1], Variant(kind)},
                                                {Ucorecollection::accPropParams[2], value}}))));
  };
  // Without children the count is listed as 0 and no child follows.
  const int count = children_ ? children_->Size() : 0;
  add("Количество", ptInteger, Variant(count));
  for (int i = 0; i < count; ++i) {
    Ref<IChildObjectsBind> child = Supports<IChildObjectsBind>(children_->Get(i));
    add(child->Name(), ptObject, Variant(Ref<IInterface>(child->ObjectsBind())));
  }
  return list;
}

// ---- TObjectBindsFactory ------------------------------------------------------------------------

namespace {
//! The bind definition named `name` (case ignored), or nil.
Ref<IObjectsBindDef> FindBindDef(const std::string& name) {
  Ref<IObjectsBindDef> def;
  SystemList(kBindsAlias)->FindByKey("Имя", Variant(name), def);
  return def;
}
}  // namespace

// A registered child goes first. A stored name gives a complete new bind on each request, built
// already here, so errors in the definition and cycles come from GetChild. The result is not
// registered.
Ref<IObjectFactory> TObjectBindsFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> child = FindChild(name)) return child;
  Ref<IObjectsBindDef> def = FindBindDef(name);
  if (!def) throw EClassNotSupported(name);
  return MakeRef<TSingletoneBasedFactory>(
      Ref<IInterface>(Ref<IObjectsBind>(TStdObjectsBind::Create(def))));
}

bool TObjectBindsFactory::ClassSupported(const std::string& name) {
  return FindChild(name) || Usystemlists::HasRecordNamed(kBindsAlias, "Имя", name);
}

Ref<ISet> TObjectBindsFactory::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>(MakeRef<TArrayList>());
  names->AddAll(TDynamicObjectFactory::GetSupportedClassNames());
  Usystemlists::AddRecordNames(*names, kBindsAlias, "Имя");
  return names;
}

// ---- Controllers --------------------------------------------------------------------------------

namespace Uobjectbinds {

// The text is a list of "name=value" parts divided by ";", and all of them have to hold: "A=1;B=2"
// needs A to be 1 and B to be 2. An empty text sets no condition.
bool CheckContextCondition(const std::string& text) {
  if (text.empty()) return true;
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(';', start);
    const std::string part =
        Text::Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const size_t eq = part.find('=');
    // A part without "=" makes the whole condition false. This includes an empty part, so "A=1;"
    // does not hold either.
    if (eq == std::string::npos) return false;
    // Only the first "=" divides: "A=b=c" compares A with "b=c". Spaces are trimmed around the
    // part but not around the sign.
    if (properties->Get(part.substr(0, eq)) != part.substr(eq + 1)) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace Uobjectbinds

void TDisconnectObjectsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Связь"});
  // A nil bind has nothing to disconnect and is passed over, while TConnectObjectsController
  // raises for it.
  if (Ref<IObjectsBind> bind = params->Get_AsItf<IObjectsBind>("Связь")) bind->Disconnect();
}

void TConnectObjectsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Связь"});
  Ref<IObjectsBind> bind = params->Get_AsItf<IObjectsBind>("Связь");
  if (!bind)
    throw EBaseException(ClassName(), "Параметр \"Связь\" не содержит соединения", "Perform");
  if (params->Exists("ИменаОбъектов")) {
    const std::vector<std::string> names =
        Text::CommaTextSplit(params->Get_AsString("ИменаОбъектов"));
    for (size_t i = 0; i < names.size(); ++i) {
      // The position in the list of names picks the parameter: with "Форма,Таблица" the slot
      // "Форма" is filled from "Объект0" and "Таблица" from "Объект1".
      const std::string param = "Объект" + std::to_string(i);
      if (!params->Exists(param)) continue;
      const Variant value = params->Get_Value(param);
      // An absent or Null parameter leaves the slot as it is; any other value that holds no object
      // sets it to nil.
      if (value.IsNull()) continue;
      bind->Set_Obj(names[i], ObjectOf(value));
    }
  }
  // Connecting comes after all slots are filled, and its answer goes back to the caller.
  params->Set_Value("СоединениеУстановлено", Variant(bind->Connect()));
}

namespace {

//! One aspect made by a call, with what the call connected on it.
struct TMadeAspect {
  Ref<IObjectsBind> Bind;
  // Set once AddAspect has returned, so that undoing a failed call removes only aspects the object
  // really took.
  bool Added = false;
  Ref<IList> Own, Pathed;  // the connection's controllers with a blank path and with a path
};

//! The controller connection definitions of `defs` with a blank path and the others.
void SplitByPath(const Ref<IList>& defs, Ref<IList>& blank, Ref<IList>& pathed) {
  blank = MakeRef<TArrayList>();
  pathed = MakeRef<TArrayList>();
  for (int i = 0; defs && i < defs->Size(); ++i) {
    Ref<IControllerConnectionDef> def = Supports<IControllerConnectionDef>(defs->Get(i));
    if (!def) continue;
    (Text::Trim(def->Get_ObjectPath()).empty() ? blank : pathed)->Add(defs->Get(i));
  }
}

//! "Подключения" of the parameter set, made when absent.
Ref<IList> ConnectionsParam(const Ref<IParamValues>& params) {
  Ref<IList> list =
      params->Exists("Подключения") ? params->Get_AsItf<IList>("Подключения") : nullptr;
  if (!list) {
    list = MakeRef<TArrayList>();
    params->Set_Value("Подключения", Variant(Ref<IInterface>(list)));
  }
  return list;
}

}  // namespace

void TConnectAspectsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Аспекты", "Объект"});
  const Ref<IInterface> object = params->Get_AsItf("Объект");
  // Without an owner (absent or nil) the settings read from the object itself.
  Ref<IInterface> owner = object;
  if (params->Exists("Владелец")) {
    const Variant given = params->Get_Value("Владелец");
    if (given.IsInterface() && given.AsInterface()) owner = given.AsInterface();
  }
  Ref<IConnectionPoints> points = Ucontrollerconnections::GetConnectionPoints(Variant(object));
  Ref<IList> aspects = params->Get_AsItf<IList>("Аспекты");
  // Remembers how many connections the caller already had, so that undoing can cut the list back
  // to exactly that length.
  const int before = params->Exists("Подключения") && params->Get_AsItf<IList>("Подключения")
                         ? params->Get_AsItf<IList>("Подключения")->Size()
                         : 0;
  std::vector<TMadeAspect> made;
  try {
    for (int i = 0; aspects && i < aspects->Size(); ++i) {
      Ref<IAspectConnectDef> aspect = Supports<IAspectConnectDef>(aspects->Get(i));
      // Tested before Get_Aspect, which raises for a missing aspect: a disabled row, or one for
      // another context, may therefore point to an aspect that does not exist.
      if (!aspect || aspect->Disabled() || !CheckContextCondition(aspect->Context())) continue;
      const std::string name = aspect->Get_Aspect()->Name();
      Ref<IObjectsBind> bind;
      if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectsBind>(name, bind) || !bind)
        throw EClassNotSupported(name);
      // Recorded as soon as the bind exists, so that a failure in any later step finds it in the
      // list and undoes it.
      made.push_back({bind, false, nullptr, nullptr});
      // Valid for this round only: the next push_back may move the elements.
      TMadeAspect& m = made.back();
      // Tested inside the loop, so an object without connection points is an error only when there
      // is an aspect to add.
      if (!points)
        throw EBaseException(ClassName(), "Объект не поддерживает подключение аспектов", "Perform");
      points->AddAspect(Supports<IObject>(bind));
      m.Added = true;
      Ucomponentsetup::ApplyPropertySettings(Variant(Ref<IInterface>(bind)),
                                             aspect->PropertySettings(), owner);
      Ref<IList> blank, pathed;
      SplitByPath(aspect->ControllerConnections(), blank, pathed);
      const Ref<IInterface> source(bind), container = WeakContainerOf(source);
      // The connections of the bind itself are in place before Connect, so they can answer events
      // fired while it connects, such as the request for the owner. Those with a path follow when
      // the bind's objects are connected.
      Ucontrollerconnections::ConnectControllers(source, container, blank, false, "", m.Own);
      bind->Connect();
      Ucontrollerconnections::ConnectControllers(source, container, pathed, false, "", m.Pathed);
      Ref<IList> list = ConnectionsParam(params);
      if (Ref<IStdObjectsBind> std = Supports<IStdObjectsBind>(bind))
        for (int k = 0; std->Connections() && k < std->Connections()->Size(); ++k)
          list->Add(std->Connections()->Get(k));
    }
  } catch (const EBaseException& e) {
    // Nothing of this call stays: the aspects leave the object, their connections go, and
    // "Подключения" is as it was before the call.
    for (TMadeAspect& m : made) {
      Ref<IObject> bind = Supports<IObject>(m.Bind);
      // The aspect leaves the object before its connections are cut and the bind is finalized, so
      // the object does not hold a finalized aspect.
      if (m.Added && points) points->RemoveAspect(bind);
      Ucontrollerconnections::DisconnectControllers(m.Own, false, "");
      Ucontrollerconnections::DisconnectControllers(m.Pathed, false, "");
      if (bind) bind->Finalize();
    }
    if (params->Exists("Подключения"))
      if (Ref<IList> list = params->Get_AsItf<IList>("Подключения"))
        while (list->Size() > before) list->Delete(list->Size() - 1);
    // The caller gets an EBaseException with the sender, message and method of the error, whatever
    // its derived class was; an EClassNotSupported raised above can't be caught by that type
    // outside.
    throw EBaseException(e.Sender(), e.Message(), e.Method());
  }
}

void TConnectAspectSimple::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяАспекта", "Объект"});
  std::string name = params->Get_AsString("ИмяАспекта");
  if (Ref<IComponentCustomizationSupport> support =
          Supports<IComponentCustomizationSupport>(Uglobalvars::ObjectFactory()))
    if (Ref<IComponentCustomization> hook = support->GetComponentCustomization()) {
      bool keep = true;
      std::string finalName;
      // The hook may put another aspect in place of the requested one. An empty final name keeps
      // the requested name.
      hook->ReplaceComponentName(name, keep, finalName);
      if (!finalName.empty()) name = finalName;
    }
  Ref<IObjectsBindDef> def = FindBindDef(name);
  if (!def) throw EBaseException(Text::Format("Не могу получить описание аспекта \"%s\"", {name}));
  // Uses the same chain as TStdObjectsBind::Create and the name from the definition, so the
  // recursion below is stopped when child binds lead back to an open one.
  TDefinitionChain chain(def->Name(), kChildCycle);
  const bool keepOwner =
      params->Exists("СохранитьВладельца") && params->Get_Value("СохранитьВладельца").AsBoolean();
  const Ref<IInterface> object = params->Get_AsItf("Объект");
  Ref<IList> made;
  // No bind is made here: the parameter set itself is the source of the connections. The object is
  // passed as their container only when "СохранитьВладельца" is true.
  Ucontrollerconnections::ConnectControllers(
      Ref<IInterface>(params), keepOwner ? Ref<IInterface>(Supports<IObject>(object)) : nullptr,
      def->ControllerConnections(), false, "", made);
  // Stored before the children are handled. The parameter holds this same list, so connections
  // added below reach the caller too.
  params->Set_Value("Подключения", Variant(Ref<IInterface>(made)));
  Ref<IList> children = def->ChildBinds();
  for (int i = 0; children && i < children->Size(); ++i) {
    Ref<IChildObjectsBindDef> child = Supports<IChildObjectsBindDef>(children->Get(i));
    Ref<IObjectsBindDef> childBind = child ? child->Get_ChildBind() : nullptr;
    if (!childBind) continue;
    // The child gets a parameter set of its own, because its call writes "Подключения" as well and
    // would otherwise replace the list of this call.
    Ref<IParamValues> childParams = TParamValues::Create(
        {{"ИмяАспекта", Variant(childBind->Name())}, {"Объект", Variant(object)}});
    MakeRef<TConnectAspectSimple>()->Perform(childParams);
    if (Ref<IList> more = childParams->Get_AsItf<IList>("Подключения"))
      for (int k = 0; k < more->Size(); ++k) made->Add(more->Get(k));
  }
}

// ---- Registration -------------------------------------------------------------------------------

namespace Uobjectbinds {

namespace {
// One table serves both registration and the list of names, so a row added here reaches both. It
// is built on the first call.
const std::vector<Uentitymanager::TEntityListRow>& DefListRows() {
  using Uentitymanager::ListRow;
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TObjectsBindTypeDefList>(kBindTypesAlias),
      ListRow<TObjectsBindDefList>(kBindsAlias),
      ListRow<TBindTypesObjectNameDefList>(kObjectNamesAlias),
      ListRow<TChildObjectPathDefList>(kChildPathsAlias),
      ListRow<TChildObjectsBindDefList>(kChildBindsAlias),
      ListRow<TAspectConnectDefList>(kAspectConnectionsAlias),
  };
  return rows;
}

// Kept apart from ControllerRows because it is registered together with the definitions, by
// RegisterObjectsBindDefs.
const std::vector<Ucontrollerfactory::TControllerRow>& DefControllerRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TConnectAspectSimple>()};
  return rows;
}

const std::vector<Ucontrollerfactory::TControllerRow>& ControllerRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TDisconnectObjectsController>(),
      Ucontrollerfactory::Row<TConnectObjectsController>(),
      Ucontrollerfactory::Row<TConnectAspectsController>(),
  };
  return rows;
}
}  // namespace

void RegisterObjectsBindDefs() {
  Uentitymanager::RegisterEntityLists(DefListRows());
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  // The factory is registered before its caption, since the caption is set by the name of the
  // child.
  root->RegisterChild(kFactoryName, Ref<IObjectFactory>(MakeRef<TObjectBindsFactory>()));
  root->SetChildCaption(kFactoryName, kFactoryCaption);
  Ucontrollerfactory::RegisterRows(DefControllerRows());
}

// Has to name exactly what RegisterObjectsBindDefs registers. The lists and controllers come from
// the shared tables, but the factory is added by hand, so another child registered there needs its
// own line here.
TRegisteredNames ObjectsBindDefsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(DefListRows());
  names.push_back({"", kFactoryName});
  const TRegisteredNames controllers = Ucontrollerfactory::NamesOf(DefControllerRows());
  names.insert(names.end(), controllers.begin(), controllers.end());
  return names;
}

void RegisterObjectsBindControllers() {
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

TRegisteredNames ObjectsBindControllersNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

}  // namespace Uobjectbinds
