// A small chained hash table with a bucket count fixed at creation, whose entries know their own
// hash and equality, and the entry kind with a text key that owns an object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

//! An entry of TSimpleHashTable.
class THashTableEntry {
 public:
  virtual ~THashTableEntry() = default;
  //! Hash of the entry's key.
  virtual int32_t HashCode() const = 0;
  //! Whether the entry's key equals `other`'s.
  virtual bool Equals(const THashTableEntry& other) const = 0;
};

//! An entry with a text key that owns an object of any class (freed with the entry). The key may
//! be changed, so that one entry can serve as the probe of many lookups.
class TStrHashTableEntry : public THashTableEntry {
 public:
  //! An entry that owns no object (a probe).
  explicit TStrHashTableEntry(std::string key) : key_(std::move(key)) {}
  //! An entry owning `obj`.
  template <class T>
  TStrHashTableEntry(std::string key, std::unique_ptr<T> obj)
      : key_(std::move(key)),
        obj_(obj.release(), [](void* p) { delete static_cast<T*>(p); }),
        type_(&typeid(T)) {}

  //! Rotate-left-xor hash over the key's bytes (the empty key hashes to 0).
  int32_t HashCode() const override;
  //! Keys equal exactly (letter case counts); `other` must be a TStrHashTableEntry.
  bool Equals(const THashTableEntry& other) const override;

  //! The key.
  const std::string& Key() const { return key_; }
  //! Changes the key (for a probe; never for an entry stored in a table).
  void SetKey(std::string key) { key_ = std::move(key); }
  //! The owned object when it is of class T, else nullptr.
  template <class T>
  T* Obj() const {
    return type_ && *type_ == typeid(T) ? static_cast<T*>(obj_.get()) : nullptr;
  }
  //! Whether the entry owns an object.
  bool HasObj() const { return obj_ != nullptr; }

 private:
  std::string key_;
  std::unique_ptr<void, void (*)(void*)> obj_{nullptr, [](void*) {}};
  const std::type_info* type_ = nullptr;
};

//! Chained hash table; owns the entries it holds.
class TSimpleHashTable {
 public:
  //! A table of `bucketCount` empty buckets (at least 1).
  explicit TSimpleHashTable(int bucketCount);
  ~TSimpleHashTable() { Clear(); }
  TSimpleHashTable(const TSimpleHashTable&) = delete;
  TSimpleHashTable& operator=(const TSimpleHashTable&) = delete;

  //! The stored entry equal to `probe`, nullptr when none; the probe stays the caller's.
  THashTableEntry* Find(const THashTableEntry& probe) const;
  //! Stores `entry` and takes it (leaving `entry` empty) unless an equal entry is stored: then
  //! the table is unchanged, `entry` stays the caller's and the answer is false.
  bool Add(std::unique_ptr<THashTableEntry>& entry);
  //! Frees every entry (with its object); every bucket is empty afterwards.
  void Clear();
  //! Number of buckets.
  int BucketCount() const { return static_cast<int>(buckets_.size()); }
  //! Number of stored entries.
  int Count() const;
  //! The bucket an entry falls in: its hash as an unsigned number modulo the bucket count.
  int BucketOf(const THashTableEntry& entry) const;

 private:
  // A bucket's list exists only once an entry was added to it.
  std::vector<std::unique_ptr<std::vector<std::unique_ptr<THashTableEntry>>>> buckets_;
};
