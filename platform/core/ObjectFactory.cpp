/*
 * Creates objects by name. Each registration becomes an entry with a server factory, found through
 * an index of case-folded names. At the root a request runs through Create: Resolve takes the
 * serving factory from its cache or from Walk, the customization hook may replace the name, the
 * factory makes the object and the hook may extend it. Routes are remembered, so whatever changes
 * entries, routes or captions must also clear that cache. Owned objects are finalized when the
 * entries are freed, and TObjectFactoryAccessor presents a factory's names as properties.
 */
#include "platform/core/ObjectFactory.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"

// ---- Log sink and name checks ----------------------------------------------------------------

namespace ObjectFactoryLog {
namespace {
// Nil until SetSink is called; lines written before that are dropped.
TSink sink = nullptr;
}
void SetSink(TSink s) {
  sink = s;
}
void Write(const std::string& line) {
  if (sink) sink(line);
}
}  // namespace ObjectFactoryLog

namespace {
TRegistrationOrigin currentOrigin = TRegistrationOrigin::System;
}

// Marks the registrations made during its lifetime with an origin, which PutEntry reads. Each
// scope puts back the origin it found, so nested scopes must end in the reverse order of their
// start.
TRegistrationOriginScope::TRegistrationOriginScope(TRegistrationOrigin origin)
    : previous_(currentOrigin) {
  currentOrigin = origin;
}

TRegistrationOriginScope::~TRegistrationOriginScope() {
  currentOrigin = previous_;
}

TRegistrationOrigin TRegistrationOriginScope::Current() {
  return currentOrigin;
}

namespace {

//! What is remembered of a name as spelt: names are asked for again and again (every controller
//! of every connection of a bind is created by name, checked at the root and again at the child
//! that serves it, and folded at each factory it passes), and checking or folding a long
//! Cyrillic name costs a decode per character. Read at once or copy: a later call may clear the
//! ones remembered.
struct TNameFacts {
  std::string Key;       //!< the key names are compared by (case folded)
  bool Checked = false;  //!< passed CheckFactoryName
};

// One map per thread, so names are looked up without a lock.
std::unordered_map<std::string, TNameFacts>& RememberedNames() {
  thread_local std::unordered_map<std::string, TNameFacts> names;
  return names;
}

TNameFacts& FactsOf(const std::string& name) {
  auto& names = RememberedNames();
  if (auto it = names.find(name); it != names.end()) return it->second;
  // The clear ends the life of the references FactsOf and Fold handed out, while a mere rehash
  // would not. Copy a key that must outlast another lookup, as PutEntry does.
  if (names.size() >= 4096) names.clear();  // names made from data do not pile up
  return names.emplace(name, TNameFacts{Text::FoldCase(name)}).first->second;
}

const std::string& Fold(const std::string& name) {
  return FactsOf(name).Key;
}

//! The identity of an object, to refresh each object once.
const void* IdentityOf(const Ref<IInterface>& object) {
  // An object has a different address for each interface it is reached through; the cast to void
  // gives the address of the complete object, equal for them all.
  return object ? dynamic_cast<const void*>(object.get()) : nullptr;
}

//! Hands out a Clone of the prototype for every request.
class TPrototypeFactory : public TAbstractObjectFactory {
 public:
  explicit TPrototypeFactory(Ref<IObject> prototype) : prototype_(std::move(prototype)) {}
  Ref<IInterface> CreateObject(const std::string&, const Ref<IParamValues>&) override {
    return prototype_->Clone();
  }

 private:
  Ref<IObject> prototype_;
};

}  // namespace

void CheckFactoryName(const std::string& name, const char* what) {
  // A name that passed once passes again: only names not yet seen are remembered after the
  // checks, so a bad name is checked (and reported) every time.
  auto& names = RememberedNames();
  // The flag matters as well as the presence: Fold remembers names that have not been checked.
  if (auto it = names.find(name); it != names.end() && it->second.Checked) return;
  if (Text::Trim(name).empty())
    throw EIllegalArgumentException("TDynamicObjectFactory", std::string("Пустое имя объекта"),
                                    what);
  if (!Text::IsValidUtf8(name))
    throw EIllegalArgumentException("TDynamicObjectFactory",
                                    "Имя объекта не является текстом UTF-8: " + name, what);
  // Going by bytes is enough: in UTF-8 the bytes of a multi-byte character are 0x80 or above, so a
  // smaller one is a character of its own.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F)
      throw EIllegalArgumentException(
          "TDynamicObjectFactory", "Недопустимый символ в имени объекта: \"" + name + "\"", what);
  FactsOf(name).Checked = true;
}

// ---- TSingletoneBasedFactory -----------------------------------------------------------------

TSingletoneBasedFactory::TSingletoneBasedFactory(Ref<IInterface> object, bool owns)
    : object_(std::move(object)), owns_(owns) {
  // Refused here so that CreateObject has an object to hand out until DoFinalize drops it.
  if (!object_)
    throw EIllegalArgumentException("TSingletoneBasedFactory", "Объект не задан (nil)", "Create");
}

Ref<IInterface> TSingletoneBasedFactory::CreateObject(const std::string&,
                                                      const Ref<IParamValues>&) {
  return object_;
}

bool TSingletoneBasedFactory::CreateObjectGetItf(const std::string&, const TInterfaceQuery& iid,
                                                 Ref<IInterface>& object,
                                                 const Ref<IParamValues>&) {
  // The object's own answer to the query decides; when it does not offer the interface, `object`
  // becomes nil and the result is false.
  object = iid.Query(object_);
  return static_cast<bool>(object);
}

void TSingletoneBasedFactory::DoFinalize() {
  if (owns_)
    if (Ref<IObject> o = Supports<IObject>(object_)) o->Finalize();
  object_ = nullptr;
}

// ---- TAbstractObjectFactory ------------------------------------------------------------------

bool TAbstractObjectFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                                Ref<IInterface>& object,
                                                const Ref<IParamValues>& params) {
  // The object is made before it is asked for the interface. If it does not offer it, the
  // temporary reference is dropped and the caller gets nil and false.
  object = iid.Query(CreateObject(name, params));
  return static_cast<bool>(object);
}

// ---- TClassFactory ---------------------------------------------------------------------------

Ref<TClassFactory> TClassFactory::CreateFactory(ClassRef cls) {
  // Called on a registered template to get a factory for one class; ClassServer chooses the
  // template.
  return MakeRef<TClassFactory>(cls);
}

ClassRef TClassFactory::BaseClass() const {
  // The ancestor ClassServer looks for when it measures how near a template is to a class.
  return TBaseObject::StaticClass();
}

Ref<IInterface> TClassFactory::CreateObject(const std::string& name, const Ref<IParamValues>&) {
  // The name serves only the error text; what is created depends on class_ alone.
  if (!class_ || !class_->CanCreate()) throw ECreateObjectNotSupported(name);
  return class_->CreateInstance();
}

bool TClassFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                       Ref<IInterface>& object, const Ref<IParamValues>& params) {
  object = iid.Query(CreateObject(name, params));
  return static_cast<bool>(object);
}

// ---- TDynamicObjectFactory -------------------------------------------------------------------

void TDynamicObjectFactory::PutEntry(TEntry entry) {
  CheckFactoryName(entry.Name, "Register");
  entry.Origin = TRegistrationOriginScope::Current();
  // A copy, since the key must survive later calls that fold other names.
  std::string key = Fold(entry.Name);
  auto it = index_.find(key);
  if (it != index_.end()) {
    TEntry& old = entries_[it->second];
    // A registration of a higher origin is not replaced by one of a lower origin. Equal origins
    // fall through, so among them the latest wins. Nothing has changed at the early return, so the
    // set of supported names stays valid.
    if (old.Origin > entry.Origin) {
      ObjectFactoryLog::Write(ClassName() + ": имя \"" + entry.Name +
                              "\" уже зарегистрировано библиотекой расширения, регистрация "
                              "системы пропущена");
      return;
    }
    ObjectFactoryLog::Write(ClassName() + ": имя \"" + entry.Name +
                            "\" зарегистрировано повторно, прежняя регистрация заменена");
    entry.Name = old.Name;  // the first spelling stays
    // The new entry takes the old one's position, so a replaced child keeps its turn when Walk
    // asks the children in registration order.
    old = std::move(entry);
  } else {
    index_.emplace(std::move(key), entries_.size());
    entries_.push_back(std::move(entry));
  }
  InvalidateSupportedNames();
}

const TDynamicObjectFactory::TEntry* TDynamicObjectFactory::FindEntry(
    const std::string& name) const {
  auto it = index_.find(Fold(name));
  // The pointer leads into the entries_ vector and is good only until an entry is added or
  // removed. Copy what is needed before calling code that may register.
  return it == index_.end() ? nullptr : &entries_[it->second];
}

TDynamicObjectFactory::TEntry* TDynamicObjectFactory::FindEntry(const std::string& name) {
  auto it = index_.find(Fold(name));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

bool TDynamicObjectFactory::RemoveEntry(const std::string& name) {
  auto it = index_.find(Fold(name));
  if (it == index_.end()) return false;
  size_t pos = it->second;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  // Erasing shifts the later positions, so the index is built anew: with A, B, C registered,
  // removing B moves C from 2 to 1.
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(Fold(entries_[i].Name), i);
  InvalidateSupportedNames();
  return true;
}

void TDynamicObjectFactory::FreeEntries() {
  // Reverse registration order: later registrations may rely on earlier ones.
  std::vector<TEntry> entries = std::move(entries_);
  // Emptied before anything is finalized: an object that looks up a name here from its Finalize
  // does not find entries that are being taken down.
  entries_.clear();
  index_.clear();
  InvalidateSupportedNames();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // Only entries marked Owned are finalized; for the others just the references are dropped.
    if (it->Owned)
      if (Ref<IObject> o = Supports<IObject>(it->Object)) o->Finalize();
    it->Server = nullptr;
    it->Object = nullptr;
  }
  templates_.clear();
  defaultClassFactory_ = nullptr;
}

Ref<IObjectFactory> TDynamicObjectFactory::FindChild(const std::string& name) {
  const TEntry* e = FindEntry(name);
  return e ? e->Server : nullptr;
}

Ref<IObjectFactory> TDynamicObjectFactory::GetChild(const std::string& name) {
  Ref<IObjectFactory> f = FindChild(name);
  // Turns the nil of FindChild into an exception, so CreateObject can use the answer at once.
  if (!f) throw EClassNotSupported(name);
  return f;
}

Ref<IInterface> TDynamicObjectFactory::CreateObject(const std::string& name,
                                                    const Ref<IParamValues>& params) {
  CheckFactoryName(name, "CreateObject");
  return GetChild(name)->CreateObject(name, params);
}

bool TDynamicObjectFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                               Ref<IInterface>& object,
                                               const Ref<IParamValues>& params) {
  // Cleared first, so that a failure cannot leave the caller's earlier object in place.
  object = nullptr;
  CheckFactoryName(name, "CreateObjectGetItf");
  Ref<IObjectFactory> f;
  // Only the lookup is guarded: an unknown name means false, while an exception thrown as the
  // object is made goes on to the caller.
  try {
    f = GetChild(name);
  } catch (const EClassNotSupported&) {
    return false;
  }
  // An override of GetChild may answer nil instead of throwing, as the root's does.
  if (!f) return false;
  if (!f->CreateObjectGetItf(name, iid, object, params)) {
    object = nullptr;
    return false;
  }
  return static_cast<bool>(object);
}

bool TDynamicObjectFactory::ClassSupported(const std::string& name) {
  // The set is filled from GetSupportedClassNames at the first question and kept until
  // InvalidateSupportedNames. A factory whose list changes in some other way must invalidate it,
  // or old answers remain.
  if (!supportedValid_) {
    supported_.clear();
    Ref<ISet> names = GetSupportedClassNames();
    if (names)
      for (Ref<IIterator> it = names->Iterator(); it->HasNext();)
        supported_.emplace(Fold(VarToStr(Ucorebase::UnpackValue(it->Next()))), true);
    supportedValid_ = true;
  }
  return supported_.count(Fold(name)) > 0;
}

Ref<IObjectFactory> TDynamicObjectFactory::ClassServer(ClassRef cls) {
  // The template whose BaseClass is the nearest ancestor serves; ties go to the first one.
  Ref<TClassFactory> best;
  int bestDistance = -1;
  // Distance counts the steps from cls up to the template's base. For C derived from B derived
  // from A, a template for A is at 2 and one for B at 1, so B's serves. Running out of ancestors
  // leaves c nil and rules the template out.
  for (const Ref<TClassFactory>& t : templates_) {
    int distance = 0;
    const TBaseClass* c = cls;
    for (; c && c != t->BaseClass(); c = c->BaseClass()) ++distance;
    if (c && (bestDistance < 0 || distance < bestDistance)) {
      best = t;
      bestDistance = distance;
    }
  }
  if (best) return best->CreateFactory(cls);
  if (defaultClassFactory_) return defaultClassFactory_->CreateFactory(cls);
  return MakeRef<TClassFactory>(cls);
}

void TDynamicObjectFactory::RegisterClass(const std::string& name, ClassRef cls) {
  CheckFactoryName(name, "RegisterClass");
  if (!cls)
    throw EIllegalArgumentException(ClassName(), "Класс не задан (nil) для имени " + name,
                                    "RegisterClass");
  // The server is chosen now and stored, so templates or a default registered later do not affect
  // this name.
  PutEntry({name, TEntryKind::Class, ClassServer(cls), nullptr});
}

void TDynamicObjectFactory::RegisterClass(const std::string& name,
                                          const Ref<IObjectFactory>& factory) {
  CheckFactoryName(name, "RegisterClass");
  if (!factory)
    throw EIllegalArgumentException(ClassName(), "Фабрика не задана (nil) для имени " + name,
                                    "RegisterClass");
  PutEntry({name, TEntryKind::Factory, factory, nullptr});
}

void TDynamicObjectFactory::RegisterInstance(const std::string& name,
                                             const Ref<IInterface>& instance) {
  CheckFactoryName(name, "RegisterInstance");
  if (!instance)
    throw EIllegalArgumentException(ClassName(), "Объект не задан (nil) для имени " + name,
                                    "RegisterInstance");
  // The instance is held twice: the server hands it out, and the entry's Object lets the root
  // refresh it or return it directly.
  PutEntry({name, TEntryKind::Instance, MakeRef<TSingletoneBasedFactory>(instance), instance});
}

void TDynamicObjectFactory::RegisterObject(const std::string& name, const Ref<IInterface>& object,
                                           int flag) {
  CheckFactoryName(name, "RegisterObject");
  if (!object)
    throw EIllegalArgumentException(ClassName(), "Объект не задан (nil) для имени " + name,
                                    "RegisterObject");
  TEntry e{name, TEntryKind::Object, MakeRef<TSingletoneBasedFactory>(object), object};
  // Only flag 1 passes the object's end to this factory: FreeEntries then calls its Finalize. With
  // another value the object is merely released.
  e.Owned = flag == 1;
  PutEntry(std::move(e));
}

void TDynamicObjectFactory::RegisterPrototype(const std::string& name,
                                              const Ref<IObject>& prototype) {
  CheckFactoryName(name, "RegisterPrototype");
  if (!prototype)
    throw EIllegalArgumentException(ClassName(), "Прототип не задан (nil) для имени " + name,
                                    "RegisterPrototype");
  // The prototype is kept as the entry's Object too, so the root's Refresh reaches the prototype
  // itself; clones already handed out are not tracked.
  PutEntry({name, TEntryKind::Prototype, MakeRef<TPrototypeFactory>(prototype), prototype});
}

void TDynamicObjectFactory::RegisterClassFactory(const Ref<TClassFactory>& factoryTemplate) {
  if (!factoryTemplate)
    throw EIllegalArgumentException(ClassName(), "Фабрика классов не задана (nil)",
                                    "RegisterClassFactory");
  // Order counts: of templates equally near to a class, ClassServer takes the one added first.
  templates_.push_back(factoryTemplate);
}

void TDynamicObjectFactory::SetDefaultClassFactory(const Ref<TClassFactory>& factoryTemplate) {
  // Used when no template's base is an ancestor of the class. Nil is accepted and leads back to a
  // plain TClassFactory.
  defaultClassFactory_ = factoryTemplate;
}

void TDynamicObjectFactory::UnregisterClass(const std::string& name) {
  // An unknown name is ignored: the answer of RemoveEntry is dropped.
  RemoveEntry(name);
}

Ref<IClassRegistrator> TDynamicObjectFactory::Registrator() {
  return Ref<IClassRegistrator>(this);
}

void TDynamicObjectFactory::Clear() {
  // Unlike FreeEntries this finalizes nothing, owned objects included, and leaves the templates
  // and the default class factory in place.
  entries_.clear();
  index_.clear();
  InvalidateSupportedNames();
}

std::vector<std::string> TDynamicObjectFactory::EntryNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const TEntry& e : entries_) names.push_back(e.Name);
  return names;
}

Ref<ISet> TDynamicObjectFactory::GetSupportedClassNames() {
  auto set = MakeRef<TListToSetAdapter>();
  // Names appear in registration order, as first spelt. They need no check for duplicates, since
  // PutEntry keeps one entry per folded name.
  for (const TEntry& e : entries_) set->List()->Add(MakeRef<TStringValue>(e.Name));
  return set;
}

void TDynamicObjectFactory::Refresh() {
  // Only the factory's own cache: the root refreshes the objects registered in it, and a child
  // that holds refreshable objects refreshes them in its own override.
  InvalidateSupportedNames();
}

// ---- TRootObjectFactory ----------------------------------------------------------------------

void TRootObjectFactory::PutEntry(TEntry entry) {
  TDynamicObjectFactory::PutEntry(std::move(entry));
  // A new entry can take over a name that was resolved to a child before, because Walk looks at
  // the root's entries first.
  ClearRouteCache();
}

std::string TRootObjectFactory::CaptionOf(const TEntry& entry) {
  // A caption set on the entry wins over the child's own. An empty result keeps the child out of
  // the caption search in Walk.
  if (!entry.Caption.empty()) return entry.Caption;
  if (Ref<IDynamicObjectFactory> d = Supports<IDynamicObjectFactory>(entry.Object))
    return d->Get_Caption();
  return "";
}

Ref<IObjectFactory> TRootObjectFactory::FindChild(const std::string& name) {
  const TEntry* e = FindEntry(name);
  if (!e) return nullptr;
  // A child's Server is only a wrapper that hands the child out, so the child itself is taken from
  // Object.
  if (e->Child) return Supports<IObjectFactory>(e->Object);
  return e->Server;
}

Ref<IObjectFactory> TRootObjectFactory::GetChild(const std::string& name) {
  const TEntry* e = FindEntry(name);
  // Answers nil, without throwing, both for an unknown name and for an entry that is not a child.
  if (!e || !e->Child) return nullptr;
  return Supports<IObjectFactory>(e->Object);
}

// Finds who serves a name, trying four rules from the most explicit to the loosest and stopping at
// the first that fits. It leaves the cache to Resolve. An empty route means nobody serves the
// name; GetChild of a child reached by its caption may throw EClassNotSupported instead.
TRootObjectFactory::TRoute TRootObjectFactory::Walk(const std::string& name) {
  auto servedBy = [](Ref<IObjectFactory> factory, const std::string& childName, bool askAgain) {
    TRoute route;
    route.Factory = std::move(factory);
    route.AskAgain = askAgain;
    route.Layers = Text::SameText(childName, "System.Layers");
    return route;
  };
  // 1. An exact entry of the root (a child's own name yields the child).
  if (const TEntry* e = FindEntry(name)) return servedBy(e->Server, "", false);
  // 2. An explicit route.
  if (auto it = routes_.find(Fold(name)); it != routes_.end()) {
    const TEntry* c = FindEntry(it->second);
    // A route whose target is no longer registered as a child is passed over, and the search goes
    // on with the next rules.
    if (c && c->Child)
      if (Ref<IObjectFactory> child = Supports<IObjectFactory>(c->Object))
        return servedBy(std::move(child), c->Name, false);
  }
  // 3. The first child, in registration order, that serves the name. Copy the children first:
  // a child may register into the root while it answers.
  std::vector<std::pair<std::string, Ref<IObjectFactory>>> children;
  for (const TEntry& e : Entries())
    if (e.Child) children.emplace_back(e.Name, Supports<IObjectFactory>(e.Object));
  for (auto& [childName, child] : children)
    if (child && child->ClassSupported(name)) return servedBy(child, childName, true);
  // 4. The child with the longest caption that prefixes the name followed by a dot.
  const TEntry* best = nullptr;
  size_t bestLength = 0;
  for (const TEntry& e : Entries()) {
    if (!e.Child) continue;
    std::string caption = CaptionOf(e);
    // Only a strictly longer caption replaces the best so far: with captions "Lib" and "Lib.Ext",
    // the name "Lib.Ext.Button" goes to the second whatever their order, and of equal lengths the
    // first stays.
    if (caption.empty() || caption.size() <= bestLength) continue;
    if (name.size() > caption.size() + 1 && Text::StartsText(caption + ".", name)) {
      best = &e;
      bestLength = caption.size();
    }
  }
  if (!best) return {};
  // The prefix matched ignoring case; cut it by its length in characters.
  TRoute route = servedBy(Supports<IObjectFactory>(best->Object), best->Name, false);
  route.Cut = true;
  // Positions count from 1, and the extra 2 passes the last caption character and the dot: for
  // "Lib.Button" the length is 3, so the copy starts at character 5 and gives "Button".
  route.Rest = Text::CopyFrom(name, static_cast<long long>(Text::Length(CaptionOf(*best))) + 2);
  if (Ref<IDynamicObjectFactory> d = Supports<IDynamicObjectFactory>(route.Factory))
    route.Factory = d->GetChild(route.Rest);
  return route;
}

// `check` names the operation for error reports, or is nil when the name need not be checked. The
// Checked flag kept with a route lets a name first resolved without a check be checked once later.
TRootObjectFactory::TRoute TRootObjectFactory::Resolve(const std::string& name, const char* check) {
  // Names are asked for again and again (every controller of every connection of a bind is
  // made by name), so what a name as spelt resolved to is kept: a repeated request neither
  // folds nor walks. A child that said it serves the name is asked again, for what a child
  // serves can change behind the root's back (a description removed, a list refreshed).
  if (auto it = resolved_.find(name); it != resolved_.end()) {
    if (check && !it->second.Checked) {
      CheckFactoryName(name, check);
      it->second.Checked = true;
    }
    TRoute route = it->second;  // a copy: the child asked below may register into the root
    if (!route.AskAgain || route.Factory->ClassSupported(name)) return route;
    // The child no longer serves the name, so its route is dropped and the walk below may find
    // another one.
    resolved_.erase(name);
  } else if (check) {
    CheckFactoryName(name, check);
  }
  TRoute route = Walk(name);
  route.Checked = check != nullptr;
  // Misses are not kept, so a name that becomes served later is found. Cut routes are not kept
  // either: they are worked out again at each request, asking the child anew.
  if (route.Factory && !route.Cut) {
    if (resolved_.size() >= 4096) resolved_.clear();  // names made from data do not pile up
    resolved_.insert_or_assign(name, route);
  }
  return route;
}

Ref<IObjectFactory> TRootObjectFactory::ResolveFactory(const std::string& name) {
  // A blank name is answered here without a walk. Together with the catch below this lets
  // ClassSupported answer false for a name nobody serves.
  if (Text::Trim(name).empty()) return nullptr;
  try {
    return Resolve(name).Factory;
  } catch (const EClassNotSupported&) {
    return nullptr;
  }
}

// The common path of both creation methods: `iid` is nil when a plain object is asked for, and
// `raise` tells whether an unserved name throws or answers false. Other exceptions pass through in
// either mode.
bool TRootObjectFactory::Create(const std::string& name, const TInterfaceQuery* iid,
                                Ref<IInterface>& object, const Ref<IParamValues>& params,
                                bool raise) {
  object = nullptr;
  const char* operation = iid ? "CreateObjectGetItf" : "CreateObject";
  try {
    // Customization options: bit 2 follows replacements, bit 4 applies extensions. Absent, they
    // are both on, except for names served by "System.Layers".
    TRoute route;
    int options;
    // With explicit options the name is only checked here and `route` stays empty, so it is
    // resolved further down, once a replacement is known.
    if (params && params->Exists("$CustomizeComponent")) {
      CheckFactoryName(name, operation);
      options = params->Get_AsInteger("$CustomizeComponent");
    } else {
      route = Resolve(name, operation);
      // 6 is 2 + 4, both steps on; 0 means the hook is neither asked for a replacement nor given
      // the object.
      options = route.Layers ? 0 : 6;
    }
    // A name the hook leaves alone is made without asking it (nor holding it), until the hook or
    // its generation changes.
    const bool cached = options == 6 && route.Factory && !route.Cut;
    // The remembered answer holds only for the same installed hook at the same generation; if
    // either number differs, the hook is asked again.
    const bool alone = hook_ && cached && route.Alone && route.AloneHook == hooksInstalled_ &&
                       route.AloneGeneration == hook_->Generation();
    Ref<IComponentCustomization> hook = alone ? nullptr : hook_;
    if (hook && cached) {
      // What the answer is of, taken before it (asking may create objects by name).
      const uint64_t installed = hooksInstalled_, generation = hook->Generation();
      if (hook->LeavesAlone(name)) {
        // Looked up anew, since the hook's answer may have created objects or registered names and
        // so emptied the cache.
        if (auto kept = resolved_.find(name); kept != resolved_.end()) {
          kept->second.Alone = true;
          kept->second.AloneHook = installed;
          kept->second.AloneGeneration = generation;
        }
        hook = nullptr;
      }
    }
    std::string finalName = name;
    bool keepOld = false;
    if (hook && (options & 2)) {
      hook->ReplaceComponentName(name, keepOld, finalName);
      // A blank replacement (spaces and control characters only) keeps the name asked for.
      if (std::all_of(finalName.begin(), finalName.end(), [](unsigned char c) { return c <= ' '; }))
        finalName = name;
    }
    // Resolved here when explicit options skipped it above, or again when the hook gave another
    // name; otherwise the first route serves.
    if (!route.Factory || finalName != name) route = Resolve(finalName);
    if (!route.Factory) {
      if (raise) throw EClassNotSupported(finalName);
      return false;
    }
    // A child found by its caption knows the name without that prefix; the others get the full
    // name.
    const std::string& asked = route.Cut ? route.Rest : finalName;
    if (iid) {
      if (!route.Factory->CreateObjectGetItf(asked, *iid, object, params) || !object) {
        object = nullptr;
        return false;
      }
    } else {
      object = route.Factory->CreateObject(asked, params);
    }
    // The hook gets both names, the one asked for and the one made. This comes last, so it sees
    // only objects that were really created.
    if (hook && (options & 4) && object) hook->CustomizeCreated(name, finalName, object, keepOld);
    return static_cast<bool>(object);
  } catch (const EClassNotSupported&) {
    object = nullptr;
    if (raise) throw;
    return false;
  }
}

Ref<IInterface> TRootObjectFactory::CreateObject(const std::string& name,
                                                 const Ref<IParamValues>& params) {
  Ref<IInterface> object;
  Create(name, nullptr, object, params, true);
  return object;
}

bool TRootObjectFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                            Ref<IInterface>& object,
                                            const Ref<IParamValues>& params) {
  return Create(name, &iid, object, params, false);
}

bool TRootObjectFactory::ClassSupported(const std::string& name) {
  return static_cast<bool>(ResolveFactory(name));
}

void TRootObjectFactory::UnregisterClass(const std::string& name) {
  RemoveEntry(name);
  // The explicit route of the same name goes too; otherwise Walk would still lead the name to a
  // child.
  routes_.erase(Fold(name));
  ClearRouteCache();
}

void TRootObjectFactory::Clear() {
  TDynamicObjectFactory::Clear();
  routes_.clear();
  ClearRouteCache();
}

Ref<ISet> TRootObjectFactory::GetSupportedClassNames() {
  // Lists the root's own entries, children's names among them, but not the names the children
  // serve; ClassSupported does cover those.
  return TDynamicObjectFactory::GetSupportedClassNames();
}

// Refreshes the registered objects, then the hook, then the handlers. `done` starts with the root
// itself, so a root registered in its own entries does not call itself without end, and an object
// under two names is refreshed once.
void TRootObjectFactory::Refresh() {
  InvalidateSupportedNames();
  ClearRouteCache();
  // Copied first, because an object may register or remove entries as it refreshes, which would
  // upset a walk over the entries themselves.
  std::vector<Ref<IInterface>> objects;
  for (const TEntry& e : Entries()) objects.push_back(e.Object ? e.Object : e.Server);
  std::unordered_set<const void*> done{IdentityOf(Ref<IInterface>(static_cast<IObject*>(this)))};
  for (const Ref<IInterface>& o : objects)
    if (Ref<IRefreshable> r = Supports<IRefreshable>(o))
      if (done.insert(IdentityOf(o)).second) r->Refresh();
  if (Ref<IRefreshable> r = Supports<IRefreshable>(hook_))
    if (done.insert(IdentityOf(hook_)).second) r->Refresh();
  // A copy for the same reason. Handlers are not compared with `done`: one that is also registered
  // as an object is called again.
  std::vector<Ref<IRefreshable>> handlers = handlers_;
  for (const Ref<IRefreshable>& h : handlers) h->Refresh();
  // Cleared a second time, as the refreshing objects may have resolved names while others were not
  // yet refreshed.
  ClearRouteCache();
}

void TRootObjectFactory::RegisterChild(const std::string& name,
                                       const Ref<IObjectFactory>& factory) {
  CheckFactoryName(name, "RegisterChild");
  if (!factory)
    throw EIllegalArgumentException(ClassName(), "Фабрика не задана (nil) для имени " + name,
                                    "RegisterChild");
  // The wrapper makes a request for the child's own name yield the child factory, while Object
  // keeps the child at hand for Walk to question.
  TEntry e{name, TEntryKind::Instance, MakeRef<TSingletoneBasedFactory>(factory), factory};
  e.Child = true;
  PutEntry(std::move(e));
}

void TRootObjectFactory::SetChildCaption(const std::string& name, const std::string& caption) {
  TEntry* e = FindEntry(name);
  if (!e || !e->Child) throw EClassNotSupported(name);
  // An empty caption brings the child's own back into force.
  e->Caption = caption;
  ClearRouteCache();
}

std::string TRootObjectFactory::GetChildCaption(const std::string& name) {
  const TEntry* e = FindEntry(name);
  return e && e->Child ? CaptionOf(*e) : "";
}

std::vector<std::string> TRootObjectFactory::GetChildNames() {
  std::vector<std::string> names;
  for (const TEntry& e : Entries())
    if (e.Child) names.push_back(e.Name);
  return names;
}

void TRootObjectFactory::RegisterSingleton(const std::string& className,
                                           const Ref<IInterface>& object, bool owned) {
  CheckFactoryName(className, "RegisterSingleton");
  if (!object)
    throw EIllegalArgumentException(ClassName(), "Объект не задан (nil) для имени " + className,
                                    "RegisterSingleton");
  TEntry e{className, TEntryKind::Object, MakeRef<TSingletoneBasedFactory>(object), object};
  e.Owned = owned;
  // GetSingleton answers only for entries with this mark; an object added by RegisterObject is not
  // found there.
  e.Singleton = true;
  PutEntry(std::move(e));
}

void TRootObjectFactory::RegisterSingletonFactory(const std::string& className,
                                                  const Ref<IObjectFactory>& factory) {
  CheckFactoryName(className, "RegisterSingletonFactory");
  if (!factory)
    throw EIllegalArgumentException(ClassName(), "Фабрика не задана (nil) для имени " + className,
                                    "RegisterSingletonFactory");
  // Object stays nil, which is how GetSingleton knows that it must ask the factory.
  TEntry e{className, TEntryKind::Factory, factory, nullptr};
  e.Singleton = true;
  PutEntry(std::move(e));
}

Ref<IInterface> TRootObjectFactory::GetSingleton(const std::string& className) {
  const TEntry* e = FindEntry(className);
  if (!e || !e->Singleton) return nullptr;
  if (e->Object) return e->Object;
  // The server is held by its own reference, for creating the object may change the entries and
  // leave `e` pointing nowhere. The result is not stored, so the factory is asked at each call.
  Ref<IObjectFactory> server = e->Server;
  return server->CreateObject(className);
}

// Looks only among the root's own entries: explicit routes, children's names and the hook play no
// part. An entry that cannot give the interface counts as not found.
bool TRootObjectFactory::GetNamedObject(const std::string& name, const TInterfaceQuery& iid,
                                        Ref<IInterface>& object) {
  object = nullptr;
  const TEntry* e = FindEntry(name);
  if (!e) return false;
  Ref<IObjectFactory> server = e->Server;
  try {
    if (!server->CreateObjectGetItf(e->Name, iid, object, nullptr)) object = nullptr;
  } catch (const EClassNotSupported&) {
    object = nullptr;
  }
  return static_cast<bool>(object);
}

void TRootObjectFactory::RegisterRoute(const std::string& name, const std::string& childName) {
  CheckFactoryName(name, "RegisterRoute");
  const TEntry* c = FindEntry(childName);
  // The child must be registered before a route to it. Its registered spelling is stored, and Walk
  // looks it up afresh, so a child replaced under that name is followed.
  if (!c || !c->Child) throw EClassNotSupported(childName);
  routes_[Fold(name)] = c->Name;
  ClearRouteCache();
}

void TRootObjectFactory::SetComponentCustomization(const Ref<IComponentCustomization>& hook) {
  hook_ = hook;
  // Changes with every installation, so answers remembered from an earlier hook stop counting
  // without a clear of the cache.
  ++hooksInstalled_;
}

void TRootObjectFactory::AddNotificationHandler(const Ref<IRefreshable>& handler) {
  if (!handler)
    throw EIllegalArgumentException(ClassName(), "Обработчик не задан (nil)",
                                    "AddNotificationHandler");
  handlers_.push_back(handler);
}

Ref<IInterface> TRootObjectFactory::ProvideInterface(const TGUID& iid) {
  // This lets Supports find the customization hook through the root, which does not implement that
  // interface itself.
  if (iid == IComponentCustomization::IID && hook_) return hook_;
  return nullptr;
}

void TRootObjectFactory::FreeAll() {
  // Entries go first, so the hook and the handlers are still in place while owned objects are
  // finalized.
  FreeEntries();
  routes_.clear();
  ClearRouteCache();
  hook_ = nullptr;
  handlers_.clear();
}

// ---- TObjectFactoryAccessor ------------------------------------------------------------------

Variant TObjectFactoryAccessor::GetValue(const std::string& name) {
  // This one name yields the factory itself and is tested before the check for nil; other names
  // are created as objects.
  if (Text::SameText(name, "Объект")) return Variant(factory_);
  if (!factory_) return Variant::Null();
  try {
    Ref<IInterface> object;
    try {
      object = factory_->CreateObject(name);
    } catch (const ECreateObjectNotSupported&) {
      // A factory that makes its objects only as an asked interface (layers).
      factory_->CreateObjectGetItf(name, TInterfaceQuery::Of<IInterface>(), object);
    } catch (const ENotImplemented& e) {
      // The same said as an operation not implemented (workplace descriptions).
      if (e.Method() != "CreateObject") throw;
      factory_->CreateObjectGetItf(name, TInterfaceQuery::Of<IInterface>(), object);
    }
    return object ? Variant(object) : Variant::Null();
  } catch (const EClassNotSupported&) {
    return Variant::Null();  // a path step that cannot be reached is no error
  }
}

bool TObjectFactoryAccessor::GetAccessor(const std::string& name,
                                         Ref<IObjectPropsAccessor>& accessor) {
  accessor = nullptr;
  Variant value = GetValue(name);
  if (!value.IsInterface()) return false;
  Ref<IInterface> object = value.AsInterface();
  // A factory is asked for first and wrapped in an accessor of its own, so a path can go on
  // through nested factories. Another object must bring its accessor itself, or the step fails.
  if (Ref<IObjectFactory> f = Supports<IObjectFactory>(object))
    accessor = MakeRef<TObjectFactoryAccessor>(f);
  else
    accessor = Supports<IObjectPropsAccessor>(object);
  return static_cast<bool>(accessor);
}

Ref<IList> TObjectFactoryAccessor::GetPropNames() {
  auto list = MakeRef<TArrayList>();
  Ref<IDynamicObjectFactory> d = Supports<IDynamicObjectFactory>(factory_);
  // A factory that cannot list its names gives an empty list, not an error.
  if (!d) return list;
  Ref<ISet> names = d->GetSupportedClassNames();
  // Each name is described as a property of object type with a Null value, so listing the names
  // creates none of the objects.
  for (Ref<IIterator> it = names->Iterator(); it->HasNext();)
    list->Add(TParamValues::Create(
        {{Ucorecollection::accPropParams[0], VarToStr(Ucorebase::UnpackValue(it->Next()))},
         {Ucorecollection::accPropParams[1], int(ptObject)},
         {Ucorecollection::accPropParams[2], Variant::Null()}}));
  return list;
}
