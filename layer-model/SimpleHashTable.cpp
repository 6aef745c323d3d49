/*
 * Keeps owned entries in a fixed number of buckets, each a list searched in order. An entry's hash
 * picks the bucket and its equality decides the match, so equal entries must hash alike or a
 * lookup misses them. The table never grows, so lists lengthen as entries are added.
 */
#include "layer-model/SimpleHashTable.h"

#include "platform/core/Exceptions.h"

int32_t TStrHashTableEntry::HashCode() const {
  uint32_t h = 0;
  // For "ab" the hash is 0x61, then 0xC2 ^ 0x62 = 0xA0. The unsigned cast keeps bytes above 127
  // from sign-extending into the high bits.
  for (char c : key_) h = ((h << 1) | (h >> 31)) ^ static_cast<unsigned char>(c);
  return static_cast<int32_t>(h);
}

bool TStrHashTableEntry::Equals(const THashTableEntry& other) const {
  // Exact equality of the texts: a locale comparison would also call equal two keys that differ
  // only by characters the collation ignores, while their hashes differ.
  const auto* o = dynamic_cast<const TStrHashTableEntry*>(&other);
  return o != nullptr && o->key_ == key_;
}

TSimpleHashTable::TSimpleHashTable(int bucketCount) {
  if (bucketCount < 1)
    throw EIllegalArgumentException(
        "TSimpleHashTable",
        "Число корзин должно быть положительным: " + std::to_string(bucketCount), "Create");
  buckets_.resize(static_cast<size_t>(bucketCount));
}

int TSimpleHashTable::BucketOf(const THashTableEntry& entry) const {
  // The unsigned cast keeps the index from going negative: hash -1 with 10 buckets gives
  // 4294967295 % 10 = 5.
  return static_cast<int>(static_cast<uint32_t>(entry.HashCode()) % buckets_.size());
}

THashTableEntry* TSimpleHashTable::Find(const THashTableEntry& probe) const {
  const auto& list = buckets_[static_cast<size_t>(BucketOf(probe))];
  if (!list) return nullptr;
  for (const auto& e : *list)
    if (e->Equals(probe)) return e.get();
  return nullptr;
}

bool TSimpleHashTable::Add(std::unique_ptr<THashTableEntry>& entry) {
  if (!entry || Find(*entry)) return false;
  auto& list = buckets_[static_cast<size_t>(BucketOf(*entry))];
  if (!list) list = std::make_unique<std::vector<std::unique_ptr<THashTableEntry>>>();
  list->push_back(std::move(entry));
  return true;
}

void TSimpleHashTable::Clear() {
  for (auto& list : buckets_) list.reset();
}

int TSimpleHashTable::Count() const {
  size_t n = 0;
  for (const auto& list : buckets_)
    if (list) n += list->size();
  return static_cast<int>(n);
}
