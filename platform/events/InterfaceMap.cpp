/*
 * Keeps interfaces in insertion order. The map pairs a vector of entries, which holds order,
 * spelling and values, with a hash index from the folded or exact key to the vector position. Key
 * look-ups go through the index and positional reads go straight to the vector, so each change
 * must leave both in agreement. The list is a plain vector searched linearly.
 */
#include "platform/events/InterfaceMap.h"

#include "platform/core/Text.h"

std::string TInterfaceMap::KeyOf(const std::string& key) const {
  return ignoreCase_ ? Text::FoldCase(key) : key;
}

void TInterfaceMap::CheckIndex(int index, const char* method) const {
  if (index < 0 || index >= static_cast<int>(entries_.size()))
    throw EIndexOutOfBoundsException(ClassName(), index, method);
}

void TInterfaceMap::Put(const std::string& key, const Ref<IInterface>& value) {
  int i = IndexOf(key);
  if (i >= 0) {
    // The entry keeps its first spelling: when case is ignored, Put("Abc") then Put("ABC") leaves
    // one entry, still named "Abc".
    entries_[i].second = value;
    return;
  }
  // The size before the append is the new entry's position, so this must precede emplace_back.
  index_[KeyOf(key)] = static_cast<int>(entries_.size());
  entries_.emplace_back(key, value);
}

Ref<IInterface> TInterfaceMap::Get(const std::string& key) {
  int i = IndexOf(key);
  return i >= 0 ? entries_[i].second : nullptr;
}

int TInterfaceMap::IndexOf(const std::string& key) {
  auto it = index_.find(KeyOf(key));
  return it == index_.end() ? -1 : it->second;
}

bool TInterfaceMap::Remove(const std::string& key) {
  int i = IndexOf(key);
  if (i < 0) return false;
  entries_.erase(entries_.begin() + i);
  // Erasing shifts later entries down (of 0, 1, 2, removing 1 moves 2 to 1), so the index is
  // rebuilt, at a cost linear in the map's size.
  index_.clear();
  for (int k = 0; k < static_cast<int>(entries_.size()); ++k) index_[KeyOf(entries_[k].first)] = k;
  return true;
}

std::string TInterfaceMap::Get_Key(int index) {
  CheckIndex(index, "Get_Key");
  return entries_[index].first;
}

Ref<IInterface> TInterfaceMap::Get_Value(int index) {
  CheckIndex(index, "Get_Value");
  return entries_[index].second;
}

void TInterfaceMap::Clear() {
  entries_.clear();
  index_.clear();
}

void TInterfaceListEx::CheckIndex(int index, int limit, const char* method) const {
  if (index < 0 || index >= limit) throw EIndexOutOfBoundsException(ClassName(), index, method);
}

int TInterfaceListEx::Add(const Ref<IInterface>& item) {
  items_.push_back(item);
  return Count() - 1;
}

void TInterfaceListEx::Insert(int index, const Ref<IInterface>& item) {
  // The limit is one past Count, so an index equal to Count appends.
  CheckIndex(index, Count() + 1, "Insert");
  items_.insert(items_.begin() + index, item);
}

void TInterfaceListEx::Delete(int index) {
  CheckIndex(index, Count(), "Delete");
  items_.erase(items_.begin() + index);
}

int TInterfaceListEx::Remove(const Ref<IInterface>& item) {
  int i = IndexOf(item);
  if (i >= 0) items_.erase(items_.begin() + i);
  return i;
}

int TInterfaceListEx::IndexOf(const Ref<IInterface>& item) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i] == item) return i;
  return -1;
}

Ref<IInterface> TInterfaceListEx::Get(int index) const {
  CheckIndex(index, Count(), "Get");
  return items_[index];
}

void TInterfaceListEx::Put(int index, const Ref<IInterface>& item) {
  CheckIndex(index, Count(), "Put");
  items_[index] = item;
}
