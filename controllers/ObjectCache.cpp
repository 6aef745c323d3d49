/*
 * Keeps named values in a cache that may also own some of the objects among them, and fills such a
 * cache from a list of item descriptions. Each value sits in one slot of a list, and two maps lead
 * from a name to its slot; owned objects are held apart and finalized when no slot refers to them
 * any longer or when the cache is cleared. The filler takes descriptions in priority order,
 * expands placeholders from values already cached, fetches each value from its source, puts it in
 * the cache and then sets it up and connects its controllers.
 */
#include "controllers/ObjectCache.h"

#include <algorithm>

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ObjectPath.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace {
// The object a value holds, or nil.
Ref<IObject> ObjectOf(const Variant& value) {
  return value.IsInterface() ? Supports<IObject>(value.AsInterface()) : nullptr;
}
}  // namespace

TObjectCache::TObjectCache() = default;

TObjectCache::~TObjectCache() {
  try {
    Clear();
  } catch (...) {
    // A destructor never throws: an owned object that fails to finalize is dropped as it is.
  }
}

// The set answers the common "not owned" case without walking the list. It holds bare pointers
// while the list holds the references, so both must be changed together.
int TObjectCache::OwnedIndex(IObject* object) {
  if (!owned_ || !object || !ownedSet_.count(object)) return -1;
  for (int i = 0; i < owned_->Size(); ++i)
    if (Supports<IObject>(owned_->Get(i)).get() == object) return i;
  return -1;
}

// Looks for the exact spelling first, then for the folded one. A spelling found by folding is
// added to byName_, so its next lookup skips the folding. Slot numbers stay valid because single
// slots are not erased; Clear drops the slots and both maps together.
int TObjectCache::EntryIndex(const std::string& name) {
  if (auto it = byName_.find(name); it != byName_.end()) return it->second;
  auto it = byFolded_.find(Text::FoldCase(name));
  if (it == byFolded_.end()) return -1;
  byName_.emplace(name, it->second);
  return it->second;
}

// Finalizes an owned object unless some slot other than `skip` still holds it. Put passes the slot
// it is about to overwrite, which still holds the object; Remove has already emptied its slot and
// passes -1, which matches no slot.
void TObjectCache::LetGo(const Ref<IObject>& object, int skip) {
  const int index = OwnedIndex(object.get());
  if (index < 0) return;
  for (size_t i = 0; i < values_.size(); ++i)
    if (static_cast<int>(i) != skip && ObjectOf(values_[i].second).get() == object.get()) return;
  // Ownership ends before Finalize runs, so a call back into the cache from there no longer finds
  // the object as owned and cannot finalize it a second time.
  owned_->Delete(index);
  ownedSet_.erase(object.get());
  object->Finalize();
}

// Stores under an existing slot or appends a new one, which keeps the first spelling of the name.
// `own` matters for objects alone, and passing false does not take away ownership the cache
// already has.
void TObjectCache::Put(const std::string& name, const Variant& value, bool own) {
  Ref<IObject> object = ObjectOf(value);
  // The old value goes first, unless it is the value put again.
  int index = EntryIndex(name);
  if (index >= 0)
    if (Ref<IObject> old = ObjectOf(values_[static_cast<size_t>(index)].second);
        old && old.get() != object.get()) {
      LetGo(old, index);
      index = EntryIndex(name);  // finalizing the old value may have cleared the cache
    }
  if (index >= 0) {
    values_[static_cast<size_t>(index)].second = value;
  } else {
    index = static_cast<int>(values_.size());
    values_.emplace_back(name, value);
    byName_.emplace(name, index);
    byFolded_.emplace(Text::FoldCase(name), index);
  }
  if (own && object && OwnedIndex(object.get()) < 0) {
    if (!owned_) owned_ = MakeRef<TArrayList>();
    // Inserting at the front keeps the newest object first, so Clear finalizes in reverse order of
    // adoption: A then B adopted means B is finalized before A.
    owned_->Insert(0, Ref<IInterface>(object));
    ownedSet_.insert(object.get());
  }
}

void TObjectCache::PutAll(const Ref<IParamValues>& params) {
  for (int i = 0; i < params->Count(); ++i)
    Put(params->Get_Name(i), params->Get_ValueByIndex(i), false);
}

// A missing name and a removed one look the same to the caller: both give Null.
Variant TObjectCache::Get(const std::string& name) {
  const int index = EntryIndex(name);
  return index >= 0 ? values_[static_cast<size_t>(index)].second : Variant::Null();
}

bool TObjectCache::Contains(const std::string& name) {
  const int index = EntryIndex(name);
  return index >= 0 && !values_[static_cast<size_t>(index)].second.IsNull();
}

void TObjectCache::Remove(const std::string& name) {
  const int index = EntryIndex(name);
  if (index < 0) return;
  Ref<IObject> old = ObjectOf(values_[static_cast<size_t>(index)].second);
  // The slot stays, holding Null, because erasing it would shift the later slots and make the
  // numbers in both maps wrong. It must be emptied before LetGo, which would otherwise find the
  // object still in use here.
  values_[static_cast<size_t>(index)].second = Variant::Null();
  if (old) LetGo(old, -1);
}

void TObjectCache::Clear() {
  // The list is taken out first: an object finalized here may reach the cache again.
  Ref<IList> owned = owned_;
  owned_ = nullptr;
  ownedSet_.clear();
  if (owned) {
    for (int i = 0; i < owned->Size(); ++i)
      if (Ref<IObject> object = Supports<IObject>(owned->Get(i))) object->Finalize();
    owned->Clear();
  }
  // The slots go last, so objects being finalized above can still look up values by name.
  values_.clear();
  byName_.clear();
  byFolded_.clear();
}

// Removed names come along with a Null value. The cache keeps ownership of the objects in the
// result, so they may be finalized while the caller still holds it.
Ref<IParamValues> TObjectCache::GetValues() {
  auto copy = MakeRef<TParamValues>();
  for (const auto& [name, value] : values_) copy->Set_Value(name, value);
  return copy;
}

// Index 0 is the object adopted last; adopting or releasing an object shifts the positions.
Ref<IObject> TObjectCache::GetOwnedObject(int index) {
  if (!owned_ || index < 0 || index >= owned_->Size())
    throw EIndexOutOfBoundsException(ClassName(), index, "GetOwnedObject");
  return Supports<IObject>(owned_->Get(index));
}

int TObjectCache::GetOwnedCount() {
  return owned_ ? owned_->Size() : 0;
}

// Objects without a name leave no empty part: names "A", "" and "B" give "A;B".
std::string TObjectCache::GetInternalObjectNames() {
  std::string names;
  for (int i = 0; i < GetOwnedCount(); ++i) {
    const std::string name = GetOwnedObject(i)->GetInternalObjectName();
    if (name.empty()) continue;
    if (!names.empty()) names += ";";
    names += name;
  }
  return names;
}

Ref<IList> TObjectCache::EnumProps() {
  Ref<IList> list = MakeRef<TArrayList>();
  for (const auto& [name, value] : values_)
    list->Add(Ref<IInterface>(Ref<IParamValues>(
        TParamValues::Create({{Ucorecollection::accPropParams[0], Text::Trim(name)},
                              {Ucorecollection::accPropParams[1], int(ptObject)},
                              {Ucorecollection::accPropParams[2], value}}))));
  return list;
}

// Puts a new, empty cache into the owner at the given path.
void TInitCache::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Владелец", "ПутьККэшу"});
  Uobjectpath::SetValueByPath(params->Get_Value("Владелец"), params->Get_AsString("ПутьККэшу"),
                              Variant(Ref<IInterface>(Ref<IObjectCache>(MakeRef<TObjectCache>()))));
}

// ---- TObjectCacheFiller -------------------------------------------------------------------------

namespace {

//! The name of the first placeholder of `text` from `from` (a "%" and the next "%" after it),
//! its position in `at`; false when there is none.
bool NextPlaceholder(const std::string& text, size_t from, std::string& name, size_t& at) {
  // In "a%b%c" the signs are at 1 and 3, so the name is "b" and `at` is 1. A single "%" with no
  // partner is plain text, and "%%" gives an empty name.
  const size_t open = text.find('%', from);
  if (open == std::string::npos) return false;
  const size_t close = text.find('%', open + 1);
  if (close == std::string::npos) return false;
  name = text.substr(open + 1, close - open - 1);
  at = open;
  return true;
}

//! The text of a placeholder's value, or false when the value is no string.
bool PlaceholderText(const Variant& source, const std::string& name, std::string& text) {
  const Variant value = Uobjectpath::GetValueByPath(source, name);
  if (!value.IsString()) return false;
  text = value.AsString();
  return true;
}

//! Whether the value of `name` leads back to `name` through the placeholders of the values.
bool LeadsBack(const Variant& source, const std::string& name) {
  // `pending` holds names whose values are still to be scanned. `seen` lets each name in once, so
  // a loop among other names, such as b to c to b, ends the walk instead of repeating it.
  std::vector<std::string> pending{name}, seen;
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    std::string value;
    // A value that is no string has no placeholders to follow; SubstitutePlaceholders reports it
    // if it gets to that name.
    if (!PlaceholderText(source, current, value)) continue;
    std::string inner;
    for (size_t at = 0, pos = 0; NextPlaceholder(value, pos, inner, at);
         pos = at + inner.size() + 2) {
      if (inner == name) return true;
      if (std::find(seen.begin(), seen.end(), inner) != seen.end()) continue;
      seen.push_back(inner);
      pending.push_back(inner);
    }
  }
  return false;
}

}  // namespace

// Inserts each item before the first one of lower priority, so higher numbers come first and equal
// ones keep their order: 1, 5, 1, 3 becomes 5, 3, 1, 1. An item without a priority counts as 0,
// and a nil list gives an empty one.
Ref<IList> TObjectCacheFiller::SortByPriority(const Ref<IList>& list) {
  Ref<IList> sorted = MakeRef<TArrayList>();
  for (int i = 0; list && i < list->Size(); ++i) {
    Ref<IObjectCompositionDef> item = Supports<IObjectCompositionDef>(list->Get(i));
    const int priority = item ? item->Priority() : 0;
    int at = sorted->Size();
    for (int k = 0; k < sorted->Size(); ++k) {
      Ref<IObjectCompositionDef> placed = Supports<IObjectCompositionDef>(sorted->Get(k));
      if ((placed ? placed->Priority() : 0) < priority) {
        at = k;
        break;
      }
    }
    sorted->Insert(at, list->Get(i));
  }
  return sorted;
}

std::string TObjectCacheFiller::SubstitutePlaceholders(const std::string& text,
                                                       const Variant& source) {
  // A value that brings back its own placeholder would be substituted without end; so would a
  // value that makes one with the text around it ("%а" before a "%"): the first is found in the
  // values, the second stops at a bound far above what substitutions in metadata take.
  constexpr int kMaxSubstitutions = 1000;
  // The length needs its own bound, since values that each hold several placeholders can make the
  // text huge long before the count runs out.
  constexpr size_t kMaxLength = size_t(1) << 20;
  auto endless = [](const std::string& name) {
    return EBaseException(Text::Format(
        "Параметр с именем \"%s\" подставляет сам себя, подстановка не может быть завершена",
        {name}));
  };
  std::string result = text, name;
  size_t at = 0;
  // The search restarts at 0 each time, so placeholders brought in by a value are expanded too:
  // with a = "%b%" and b = "c", "%a%/x" becomes "%b%/x" and then "c/x".
  for (int count = 0; NextPlaceholder(result, 0, name, at); ++count) {
    std::string value;
    if (!PlaceholderText(source, name, value))
      throw EBaseException(
          Text::Format("Параметр с именем \"%s\" не содержит строкового значения, и не может быть "
                       "использован в подстановке",
                       {name}));
    if (count >= kMaxSubstitutions || LeadsBack(source, name)) throw endless(name);
    result = Text::StringReplace(result, "%" + name + "%", value, true);
    if (result.size() > kMaxLength) throw endless(name);
  }
  return result;
}

void TObjectCacheFiller::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Кэш", "Описание", "ЗаменятьСуществующие"});
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  Ref<IList> description = params->Get_AsItf<IList>("Описание");
  const bool replace = params->Get_Value("ЗаменятьСуществующие").AsBoolean();
  if (!cache)
    throw EBaseException(ClassName(), "Параметр \"Кэш\" не содержит кэша объектов", "Perform");
  Ref<IList> made = MakeRef<TArrayList>();
  // Order matters because an item can read from the cache what items before it have put there.
  Ref<IList> items = SortByPriority(description);
  for (int i = 0; i < items->Size(); ++i)
    if (Ref<IObjectCompositionDef> item = Supports<IObjectCompositionDef>(items->Get(i)))
      FillItem(cache, item, replace, made, params);
  // The connections made go back to the caller through the same parameters. If an item throws,
  // this is not reached, though items filled before it stay in the cache.
  params->Set_Value("ПодключенияОбработчиков", Variant(Ref<IInterface>(made)));
}

void TObjectCacheFiller::FillItem(const Ref<IObjectCache>& cache,
                                  const Ref<IObjectCompositionDef>& item, bool replace,
                                  const Ref<IList>& made, const Ref<IParamValues>& fillerParams) {
  const std::string name = item->ObjectName();
  Ref<IComponentDef> component = Supports<IComponentDef>(item);
  const Ref<IInterface> container(cache);
  auto append = [&](const Ref<IList>& connections) {
    for (int i = 0; connections && i < connections->Size(); ++i) made->Add(connections->Get(i));
  };
  // A name whose value is Null counts as absent, so it is filled even without `replace`. An object
  // that is kept gets its controllers connected but is not set up again.
  if (cache->Contains(name) && !replace) {
    Ref<IObject> object = ObjectOf(cache->Get(name));
    if (object && component) {
      Ref<IList> connections;
      Ucontrollerconnections::ConnectControllers(Ref<IInterface>(object), container,
                                                 component->ControllerConnections(), false, "",
                                                 connections);
      append(connections);
    }
    return;
  }
  const std::string source = item->SourceName();
  Variant value;
  if (source == "Константа") {
    // A constant is taken as written, so "%" signs in it stay.
    value = Variant(item->GetterString());
  } else {
    // Placeholders take their values from the cache whichever source the finished path is then
    // read from.
    const std::string path = SubstitutePlaceholders(item->GetterString(), Variant(container));
    if (source == "Контейнер")
      value = Uobjectpath::GetValueByPath(Variant(container), path);
    else if (source == "Параметры")
      value = Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(fillerParams)), path);
    else if (source == "Фабрика")
      value =
          Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(Uglobalvars::ObjectFactory())), path);
    else
      throw EBaseException(Text::Format(
          "TObjectCacheFiller: источник объектов с именем \"%s\" не поддерживается", {source}));
  }
  // The value is fetched before this call, so its path may still read the entry being replaced.
  // Storing comes before setup, so the object can already be found in the container by name while
  // it is set up.
  cache->Put(name, value, item->Internal());
  Ref<IObject> object = ObjectOf(value);
  if (object && component) {
    Ref<IList> connections;
    Ucomponentsetup::SetupComponentObject(container, Ref<IInterface>(object), component,
                                          connections);
    append(connections);
  }
}

namespace Uobjectcache {

void RegisterObjectCacheControllers() {
  Ucontrollerfactory::RegisterRows({Ucontrollerfactory::Row<TInitCache>()});
}

// Lists the same rows as the registration above; a controller added to one belongs in the other
// too.
TRegisteredNames ObjectCacheControllersNames() {
  return Ucontrollerfactory::NamesOf({Ucontrollerfactory::Row<TInitCache>()});
}

}  // namespace Uobjectcache
