/*
 * Implements lists, a set laid over a list, and two maps, one keyed by objects and one by texts
 * compared without regard to case. The abstract list builds its searches, bulk edits and iterators
 * from Size, Get, Insert and Delete, and the array list supplies these over a vector. Both maps
 * keep their entries in a vector in the order of first insertion, with an index from key to
 * position beside it. An erase shifts positions, so it must be followed by a rebuild of that
 * index. Equality of items goes through ObjectsEqual or the same steps.
 */
#include "platform/core/Collections.h"

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"

// Two nils are equal, and a nil never equals an object. Otherwise identity is tried first, then
// the Equals of `a` decides, so the order of the arguments matters if two classes disagree. Items
// without IObject are equal only when they are the same reference.
bool ObjectsEqual(const Ref<IInterface>& a, const Ref<IInterface>& b) {
  if (!a || !b) return !a && !b;
  if (a == b) return true;
  if (Ref<IObject> ao = Supports<IObject>(a)) {
    Ref<IObject> bo = Supports<IObject>(b);
    return bo && ao->Equals(bo);
  }
  return false;
}

namespace {

//! Iterator over any list by index; Remove and the editing operations act on the list.
class TListIterator : public TInterfacedObject, public virtual IListIterator {
 public:
  TListIterator(Ref<IList> list, int from) : list_(std::move(list)), next_(from) {}

  bool HasNext() override { return next_ < list_->Size(); }
  Ref<IInterface> Next() override {
    // The size is asked of the list at each step, so a list that shrank during the iteration
    // raises here instead of being read past its end.
    if (next_ >= list_->Size()) throw EIndexOutOfBoundsException("TListIterator", next_, "Next");
    last_ = next_++;
    return list_->Get(last_);
  }
  void Remove() override {
    if (last_ < 0) throw EBaseException("TListIterator", "Нет текущего элемента", "Remove");
    list_->Delete(last_);
    // After Next the removed item lay before the cursor, so the cursor steps back: last_ 2 and
    // next_ 3 become next_ 2. After Previous both are 2, the following item slides into place 2,
    // and the cursor stays.
    if (last_ < next_) --next_;
    last_ = -1;
  }
  void Insert(const Ref<IInterface>& item) override {
    // The cursor moves past the new item, so Next does not return it but Previous does. Remove and
    // Replace then need a fresh Next or Previous.
    list_->Insert(next_++, item);
    last_ = -1;
  }
  bool HasPrevious() override { return next_ > 0; }
  int NextIndex() override { return next_; }
  Ref<IInterface> Previous() override {
    if (next_ <= 0) throw EIndexOutOfBoundsException("TListIterator", next_ - 1, "Previous");
    last_ = --next_;
    return list_->Get(last_);
  }
  int PreviousIndex() override { return next_ - 1; }
  void Replace(const Ref<IInterface>& item) override {
    if (last_ < 0) throw EBaseException("TListIterator", "Нет текущего элемента", "Replace");
    // last_ is kept, so the same position can be replaced again or removed afterwards.
    list_->Replace(last_, item);
  }

 private:
  Ref<IList> list_;
  // Position of the item Next would return, from 0 to the list's size; Previous returns the one
  // before it.
  int next_;
  // Position of the item last returned, or -1 when there is none to remove or replace.
  int last_ = -1;
};

//! Iterator over a snapshot of texts; Remove calls back into the owner.
class TStringSnapshotIterator : public TInterfacedObject, public virtual IStringIterator {
 public:
  TStringSnapshotIterator(std::vector<std::string> items, Ref<IStringKeyMap> owner)
      : items_(std::move(items)), owner_(std::move(owner)) {}
  bool HasNext() override { return next_ < items_.size(); }
  std::string Next() override {
    if (next_ >= items_.size())
      throw EIndexOutOfBoundsException("TStringIterator", static_cast<long long>(next_), "Next");
    last_ = static_cast<long long>(next_);
    return items_[next_++];
  }
  void Remove() override {
    if (last_ < 0) throw EBaseException("TStringIterator", "Нет текущего элемента", "Remove");
    // Removal goes by key and not by position, so the shift of the owner's entries does not
    // disturb the walk over the snapshot.
    if (owner_) owner_->Remove(items_[last_]);
    last_ = -1;
  }

 private:
  std::vector<std::string> items_;
  Ref<IStringKeyMap> owner_;
  size_t next_ = 0;
  long long last_ = -1;
};

//! A map entry.
class TMapEntry : public TBaseObject, public virtual IMapEntry {
 public:
  TMapEntry(Ref<IInterface> key, Ref<IInterface> value)
      : key_(std::move(key)), value_(std::move(value)) {}
  Ref<IInterface> GetKey() override { return key_; }
  Ref<IInterface> GetValue() override { return value_; }

 private:
  Ref<IInterface> key_;
  Ref<IInterface> value_;
};

// Gives back the same object when the collection is already a list, so a caller that edits while
// reading must copy the items first. A nil collection gives an empty list.
Ref<IList> ToList(const Ref<ICollection>& c) {
  if (Ref<IList> l = Supports<IList>(c)) return l;
  auto list = MakeRef<TArrayList>();
  if (c)
    for (Ref<IIterator> it = c->Iterator(); it->HasNext();) list->Add(it->Next());
  return list;
}

}  // namespace

// ---- TAbstractList ---------------------------------------------------------------------------

void TAbstractList::CheckIndex(int index, int limit, const char* method) const {
  // The limit itself is excluded. Callers pass Size() to address an existing item and Size() + 1
  // for a position between items, where the end is allowed too.
  if (index < 0 || index >= limit) throw EIndexOutOfBoundsException(ClassName(), index, method);
}

Ref<IIterator> TAbstractList::Iterator() {
  return ListIterator(0);
}

Ref<IListIterator> TAbstractList::ListIterator(int from) {
  CheckIndex(from, Size() + 1, "ListIterator");
  // The iterator holds a reference to this list, not a copy, so edits through either are seen by
  // both.
  return MakeRef<TListIterator>(Ref<IList>(this), from);
}

bool TAbstractList::Add(const Ref<IInterface>& item) {
  Insert(Size(), item);
  return true;
}

bool TAbstractList::AddAll(const Ref<ICollection>& other) {
  return InsertAll(Size(), other);
}

bool TAbstractList::InsertAll(int index, const Ref<ICollection>& other) {
  CheckIndex(index, Size() + 1, "InsertAll");
  Ref<IList> items = ToList(other);  // a snapshot when other is this list
  // All items are read out before the first Insert. When a list is added to itself, `items` is
  // this very list, and inserting while reading would move the items still to be read.
  std::vector<Ref<IInterface>> copy;
  for (int i = 0, n = items->Size(); i < n; ++i) copy.push_back(items->Get(i));
  // Advancing the index keeps the order: x and y inserted at 1 end up at 1 and 2.
  for (auto& item : copy) Insert(index++, item);
  return !copy.empty();
}

void TAbstractList::Clear() {
  RemoveRange(0, Size());
}

bool TAbstractList::ContainsAll(const Ref<ICollection>& other) {
  // A nil collection counts as empty, and an empty one is contained in any list.
  if (!other) return true;
  for (Ref<IIterator> it = other->Iterator(); it->HasNext();)
    if (!Contains(it->Next())) return false;
  return true;
}

bool TAbstractList::Remove(const Ref<IInterface>& item) {
  // Only the first equal item goes; later duplicates stay.
  int i = IndexOf(item);
  if (i < 0) return false;
  Delete(i);
  return true;
}

bool TAbstractList::RemoveAll(const Ref<ICollection>& other) {
  if (!other) return false;
  bool changed = false;
  // Going from the end down, a Delete moves only items that were already checked, so none is
  // skipped.
  for (int i = Size() - 1; i >= 0; --i)
    if (other->Contains(Get(i))) {
      Delete(i);
      changed = true;
    }
  return changed;
}

bool TAbstractList::RetainAll(const Ref<ICollection>& other) {
  // A nil `other` counts as empty here, so nothing is retained and the list ends up empty.
  bool changed = false;
  for (int i = Size() - 1; i >= 0; --i)
    if (!other || !other->Contains(Get(i))) {
      Delete(i);
      changed = true;
    }
  return changed;
}

int TAbstractList::IndexOf(const Ref<IInterface>& item) {
  // As ObjectsEqual, with the item's object found once instead of for every element: a layer's
  // list of changed details is asked about each detail it may already hold.
  const Ref<IObject> object = item ? Supports<IObject>(item) : nullptr;
  for (int i = 0, n = Size(); i < n; ++i) {
    const Ref<IInterface> element = Get(i);
    // A nil item is found at the first nil element; a nil element never matches a real item.
    if (!item || !element) {
      if (!item && !element) return i;
      continue;
    }
    if (element == item) return i;
    // An item without IObject can match by identity only, which was just tried.
    if (!object) continue;
    if (Ref<IObject> other = Supports<IObject>(element); other && object->Equals(other)) return i;
  }
  return -1;
}

int TAbstractList::LastIndexOf(const Ref<IInterface>& item) {
  for (int i = Size() - 1; i >= 0; --i)
    if (ObjectsEqual(item, Get(i))) return i;
  return -1;
}

// Copies the references from `from` up to but not including `to` into a new list. It is no view:
// later edits of either list do not show in the other. Equal bounds give an empty list.
Ref<IList> TAbstractList::SubList(int from, int to) {
  CheckIndex(from, Size() + 1, "SubList");
  CheckIndex(to, Size() + 1, "SubList");
  if (to < from) throw EIndexOutOfBoundsException(ClassName(), to, "SubList");
  auto result = MakeRef<TArrayList>();
  for (int i = from; i < to; ++i) result->Add(Get(i));
  return result;
}

void TAbstractList::RemoveRange(int from, int to) {
  CheckIndex(from, Size() + 1, "RemoveRange");
  CheckIndex(to, Size() + 1, "RemoveRange");
  // Deleting from the end keeps the lower positions valid until their turn.
  for (int i = to - 1; i >= from; --i) Delete(i);
}

// ---- TArrayList ------------------------------------------------------------------------------

Ref<IInterface> TArrayList::Get(int index) {
  CheckIndex(index, Size(), "Get");
  return items_[index];
}

void TArrayList::Insert(int index, const Ref<IInterface>& item) {
  CheckIndex(index, Size() + 1, "Insert");
  items_.insert(items_.begin() + index, item);
}

Ref<IInterface> TArrayList::Delete(int index) {
  CheckIndex(index, Size(), "Delete");
  // The reference is moved out before the erase so that the caller still receives the removed
  // item.
  Ref<IInterface> old = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  return old;
}

Ref<IInterface> TArrayList::Replace(int index, const Ref<IInterface>& item) {
  CheckIndex(index, Size(), "Replace");
  Ref<IInterface> old = std::move(items_[index]);
  items_[index] = item;
  return old;
}

void TArrayList::RemoveRange(int from, int to) {
  CheckIndex(from, Size() + 1, "RemoveRange");
  CheckIndex(to, Size() + 1, "RemoveRange");
  // Checked before the erase, because a vector's erase with reversed bounds is undefined
  // behaviour.
  if (to < from) throw EIndexOutOfBoundsException(ClassName(), to, "RemoveRange");
  // One erase moves the tail once, where deleting item by item would move it for each.
  items_.erase(items_.begin() + from, items_.begin() + to);
}

Ref<IObject> TArrayList::Clone() {
  auto copy = MakeRef<TArrayList>();
  // The copy is shallow: both lists refer to the same items.
  copy->items_ = items_;
  return copy;
}

// ---- TListToSetAdapter -----------------------------------------------------------------------

TListToSetAdapter::TListToSetAdapter(Ref<IList> list)
    : list_(list ? std::move(list) : Ref<IList>(MakeRef<TArrayList>())) {}

bool TListToSetAdapter::Add(const Ref<IInterface>& item) {
  // Uniqueness is kept here alone, by a search through the list. Whatever is put straight into the
  // underlying list is not checked.
  if (list_->Contains(item)) return false;
  return list_->Add(item);
}

bool TListToSetAdapter::AddAll(const Ref<ICollection>& other) {
  if (!other) return false;
  bool changed = false;
  Ref<IList> items = ToList(other);
  // Add stands first in the condition so that it runs for each item; the other way round, the
  // first successful Add would end the adding.
  for (int i = 0, n = items->Size(); i < n; ++i) changed = Add(items->Get(i)) || changed;
  return changed;
}

// ---- THashMap --------------------------------------------------------------------------------

int THashMap::Find(const Ref<IObject>& key) {
  if (!key) return -1;
  // The index leads from a hash to positions in entries_. Different keys may share a hash, so each
  // candidate is compared as well. This needs equal keys to give equal hash codes.
  auto [lo, hi] = index_.equal_range(key->HashCode());
  for (auto it = lo; it != hi; ++it)
    if (ObjectsEqual(entries_[it->second].Key, key)) return it->second;
  return -1;
}

// Uses the hash stored in each entry, so the keys are not asked for it again. Needed after an
// erase: with position 1 gone, the entry at 2 now lies at 1.
void THashMap::Reindex() {
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i)
    index_.emplace(entries_[i].Hash, static_cast<int>(i));
}

void THashMap::Clear() {
  entries_.clear();
  index_.clear();
}

bool THashMap::ContainsValue(const Ref<IInterface>& value) {
  for (const Entry& e : entries_)
    if (ObjectsEqual(value, e.Value)) return true;
  return false;
}

Ref<IInterface> THashMap::Get(const Ref<IObject>& key) {
  int i = Find(key);
  // A nil answer means either an absent key or a key stored with a nil value.
  return i < 0 ? nullptr : entries_[i].Value;
}

Ref<IInterface> THashMap::Put(const Ref<IObject>& key, const Ref<IInterface>& value) {
  if (!key) throw EIllegalArgumentException(ClassName(), "Ключ карты не задан", "Put");
  int i = Find(key);
  // A known key keeps its entry, its place and the key object first put; only the value changes,
  // and the old one is returned.
  if (i >= 0) return std::exchange(entries_[i].Value, value);
  size_t hash = key->HashCode();
  entries_.push_back({key, value, hash});
  index_.emplace(hash, static_cast<int>(entries_.size() - 1));
  return nullptr;
}

void THashMap::PutAll(const Ref<IMap>& other) {
  if (!other) return;
  Ref<ISet> entries = other->EntrySet();
  for (Ref<IIterator> it = entries->Iterator(); it->HasNext();) {
    Ref<IMapEntry> e = Supports<IMapEntry>(it->Next());
    // A key that offers no IObject becomes nil here, and Put raises for it.
    Put(Supports<IObject>(e->GetKey()), e->GetValue());
  }
}

Ref<IInterface> THashMap::Remove(const Ref<IObject>& key) {
  int i = Find(key);
  if (i < 0) return nullptr;
  Ref<IInterface> value = entries_[i].Value;
  entries_.erase(entries_.begin() + i);
  Reindex();
  return value;
}

Ref<ISet> THashMap::KeySet() {
  auto set = MakeRef<TListToSetAdapter>();
  // Filled through the underlying list, skipping the set's search, since the map's keys are
  // already unique. The result is a copy that does not follow later changes of the map.
  for (const Entry& e : entries_) set->List()->Add(e.Key);
  return set;
}

Ref<ICollection> THashMap::Values() {
  auto list = MakeRef<TArrayList>();
  for (const Entry& e : entries_) list->Add(e.Value);
  return list;
}

Ref<ISet> THashMap::EntrySet() {
  auto set = MakeRef<TListToSetAdapter>();
  for (const Entry& e : entries_) set->List()->Add(MakeRef<TMapEntry>(e.Key, e.Value));
  return set;
}

// ---- TStringKeyMap ---------------------------------------------------------------------------

namespace {
//! Up to this many keys a map is searched in order and keeps no indexes: most maps are the
//! event tables of objects with a handful of events, made object after object, where the
//! indexes cost more to fill than the search saves.
constexpr size_t kSmallKeyMap = 8;

}  // namespace

int TStringKeyMap::Find(const std::string& key) const {
  // The size alone chooses the way: 8 entries are searched in order even if an index was made
  // ahead, and 9 go through the index, which must then hold every key.
  if (entries_.size() <= kSmallKeyMap) {
    // A key asked for as it was put is found by its bytes; the case-blind pass only after that.
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].Key() == key) return static_cast<int>(i);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (Text::SameText(entries_[i].Key(), key)) return static_cast<int>(i);
    return -1;
  }
  return index_.Find(key, EntryKeyAt());
}

void TStringKeyMap::Reindex() {
  // Raised by puts, rebuilds and clearing. A put that ends in Reindex raises it twice, so it marks
  // change and does not count changes.
  ++generation_;
  if (entries_.size() <= kSmallKeyMap)
    index_.Clear();
  else
    index_.Build(entries_.size(), EntryKeyAt());
}

void TStringKeyMap::Clear() {
  ++generation_;
  entries_.clear();
  index_.Clear();
}

bool TStringKeyMap::ContainsValue(const Ref<IInterface>& value) {
  for (const Entry& e : entries_)
    if (ObjectsEqual(value, e.Value)) return true;
  return false;
}

Ref<IInterface> TStringKeyMap::Get(const std::string& key) {
  int i = Find(key);
  return i < 0 ? nullptr : entries_[i].Value;
}

Ref<IInterface> TStringKeyMap::Put(const std::string& key, const Ref<IInterface>& value) {
  return PutEntry(key, nullptr, value);
}

Ref<IInterface> TStringKeyMap::PutShared(const TSharedText& key, const Ref<IInterface>& value) {
  return PutEntry(key.str(), &key, value);
}

Ref<IInterface> TStringKeyMap::PutEntry(const std::string& key, const TSharedText* shared,
                                        const Ref<IInterface>& value) {
  ++generation_;
  // The spelling first put stays: after "Name", a put under "NAME" replaces the value and KeyAt
  // still gives "Name".
  if (int i = Find(key); i >= 0) return std::exchange(entries_[i].Value, value);
  // The key is kept in one of two fields: the shared text when one is given and not empty, else a
  // string of the entry's own.
  entries_.push_back(shared && !shared->empty() ? Entry{{}, *shared, value}
                                                : Entry{key, {}, value});
  // The key that outgrows the search in order (the index is empty then), or one the index has no
  // room for: every key anew. An index made ahead (Reserve) takes every key.
  if ((entries_.size() > kSmallKeyMap || !index_.Empty()) &&
      !index_.Add(static_cast<int>(entries_.size() - 1), EntryKeyAt()))
    Reindex();
  return nullptr;
}

void TStringKeyMap::Reserve(size_t count) {
  // Room is only ever added; a count not above the present size changes nothing.
  if (count <= entries_.size()) return;
  entries_.reserve(count);
  // The index made once with room for all instead of anew at 9, 11, 22, 43... keys.
  if (count > kSmallKeyMap) index_.Build(entries_.size(), EntryKeyAt(), count);
}

void TStringKeyMap::PutAll(const Ref<IStringKeyMap>& other) {
  if (!other) return;
  // Goes by position, so new keys are appended in the other map's order. Keys already here, in
  // whatever case, take the other map's value.
  for (int i = 0, n = other->Size(); i < n; ++i) Put(other->KeyAt(i), other->ValueAt(i));
}

Ref<IInterface> TStringKeyMap::Remove(const std::string& key) {
  int i = Find(key);
  if (i < 0) return nullptr;
  Ref<IInterface> value = entries_[i].Value;
  entries_.erase(entries_.begin() + i);
  // Positions after the erased one have moved down. A map that falls from 9 keys to 8 also drops
  // its index here and returns to the search in order.
  Reindex();
  return value;
}

Ref<ISet> TStringKeyMap::KeySet() {
  auto set = MakeRef<TListToSetAdapter>();
  for (const Entry& e : entries_) set->List()->Add(MakeRef<TStringValue>(e.Key()));
  return set;
}

Ref<IStringIterator> TStringKeyMap::KeyIterator() {
  std::vector<std::string> keys;
  for (const Entry& e : entries_) keys.push_back(e.Key());
  // The iterator walks a copy of the keys and holds this map for its Remove, so keys put later are
  // not visited.
  return MakeRef<TStringSnapshotIterator>(std::move(keys), Ref<IStringKeyMap>(this));
}

Ref<ICollection> TStringKeyMap::Values() {
  auto list = MakeRef<TArrayList>();
  for (const Entry& e : entries_) list->Add(e.Value);
  return list;
}

Ref<ISet> TStringKeyMap::EntrySet() {
  auto set = MakeRef<TListToSetAdapter>();
  // Each entry object takes the value as it is now; a later Put does not reach it.
  for (const Entry& e : entries_)
    set->List()->Add(MakeRef<TMapEntry>(MakeRef<TStringValue>(e.Key()), e.Value));
  return set;
}

std::string TStringKeyMap::KeyAt(int index) {
  // Positions are shared with ValueAt, so the same index gives a key and its value until a removal
  // shifts them.
  if (index < 0 || index >= Size()) throw EIndexOutOfBoundsException(ClassName(), index, "KeyAt");
  return entries_[index].Key();
}

Ref<IInterface> TStringKeyMap::ValueAt(int index) {
  if (index < 0 || index >= Size()) throw EIndexOutOfBoundsException(ClassName(), index, "ValueAt");
  return entries_[index].Value;
}
