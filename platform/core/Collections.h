// Core collections: lists, iterators, sets, maps with object keys and maps with text keys.
//
// Elements and values are counted interfaces (normally core objects, IObject). Two elements are
// equal when the first is an IObject whose Equals answers true, otherwise when they are the same
// object.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/NameIndex.h"
#include "platform/core/SharedText.h"

//! Whether two elements are equal (IObject.Equals, else identity; two nils are equal).
bool ObjectsEqual(const Ref<IInterface>& a, const Ref<IInterface>& b);

//! Walks a collection.
class IIterator : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9407A6A5-2F7F-482D-AE62-6939BA118094}");
  //! Whether another element follows.
  virtual bool HasNext() = 0;
  //! The next element; raises EIndexOutOfBoundsException past the end.
  virtual Ref<IInterface> Next() = 0;
  //! Removes the element last returned by Next (or Previous); raises when there is none.
  virtual void Remove() = 0;
};

//! Walks a list both ways and edits it in place.
class IListIterator : public virtual IIterator {
 public:
  //! Inserts before the element Next would return.
  virtual void Insert(const Ref<IInterface>& item) = 0;
  //! Whether an element precedes.
  virtual bool HasPrevious() = 0;
  //! Index of the element Next would return.
  virtual int NextIndex() = 0;
  //! The previous element; raises EIndexOutOfBoundsException before the start.
  virtual Ref<IInterface> Previous() = 0;
  //! Index of the element Previous would return (-1 at the start).
  virtual int PreviousIndex() = 0;
  //! Replaces the element last returned by Next or Previous.
  virtual void Replace(const Ref<IInterface>& item) = 0;
};

//! Walks a sequence of texts.
class IStringIterator : public virtual IInterface {
 public:
  //! Whether another text follows.
  virtual bool HasNext() = 0;
  //! The next text; raises EIndexOutOfBoundsException past the end.
  virtual std::string Next() = 0;
  //! Removes the text last returned by Next (from the collection behind the iterator).
  virtual void Remove() = 0;
};

//! A collection of elements.
class ICollection : public virtual IObject {
 public:
  //! An iterator from the first element.
  virtual Ref<IIterator> Iterator() = 0;
  //! Adds an element; answers whether the collection changed.
  virtual bool Add(const Ref<IInterface>& item) = 0;
  //! Adds every element of `other`; answers whether the collection changed.
  virtual bool AddAll(const Ref<ICollection>& other) = 0;
  //! Removes every element.
  virtual void Clear() = 0;
  //! Whether an equal element is present.
  virtual bool Contains(const Ref<IInterface>& item) = 0;
  //! Whether every element of `other` is present.
  virtual bool ContainsAll(const Ref<ICollection>& other) = 0;
  //! Whether there are no elements.
  virtual bool IsEmpty() = 0;
  //! Removes the first equal element; answers whether one was removed.
  virtual bool Remove(const Ref<IInterface>& item) = 0;
  //! Removes every element equal to one of `other`; answers whether any was removed.
  virtual bool RemoveAll(const Ref<ICollection>& other) = 0;
  //! Keeps only the elements equal to one of `other`; answers whether any was removed.
  virtual bool RetainAll(const Ref<ICollection>& other) = 0;
  //! Number of elements.
  virtual int Size() = 0;
};

//! A collection without duplicates.
class ISet : public virtual ICollection {};

//! An indexed collection (0-based); an index outside raises EIndexOutOfBoundsException.
class IList : public virtual ICollection {
 public:
  //! Inserts at index (0..Size).
  virtual void Insert(int index, const Ref<IInterface>& item) = 0;
  //! Inserts every element of `other` at index; answers whether the list changed.
  virtual bool InsertAll(int index, const Ref<ICollection>& other) = 0;
  //! The element at index.
  virtual Ref<IInterface> Get(int index) = 0;
  //! Index of the first equal element, or -1.
  virtual int IndexOf(const Ref<IInterface>& item) = 0;
  //! Index of the last equal element, or -1.
  virtual int LastIndexOf(const Ref<IInterface>& item) = 0;
  //! A list iterator positioned before index `from`.
  virtual Ref<IListIterator> ListIterator(int from = 0) = 0;
  //! Removes the element at index and answers it.
  virtual Ref<IInterface> Delete(int index) = 0;
  //! Replaces the element at index and answers the old one.
  virtual Ref<IInterface> Replace(int index, const Ref<IInterface>& item) = 0;
  //! A new list with the elements from `from` up to, not including, `to`.
  virtual Ref<IList> SubList(int from, int to) = 0;
};

//! Base of lists: the collection operations over the indexed primitives (Size, Get, Insert,
//! Delete, Replace).
class TAbstractList : public TBaseObject, public virtual IList {
 public:
  QUILLON_CLASS(TAbstractList, TBaseObject)

  Ref<IIterator> Iterator() override;
  bool Add(const Ref<IInterface>& item) override;
  bool AddAll(const Ref<ICollection>& other) override;
  void Clear() override;
  bool Contains(const Ref<IInterface>& item) override { return IndexOf(item) >= 0; }
  bool ContainsAll(const Ref<ICollection>& other) override;
  bool IsEmpty() override { return Size() == 0; }
  bool Remove(const Ref<IInterface>& item) override;
  bool RemoveAll(const Ref<ICollection>& other) override;
  bool RetainAll(const Ref<ICollection>& other) override;
  bool InsertAll(int index, const Ref<ICollection>& other) override;
  int IndexOf(const Ref<IInterface>& item) override;
  int LastIndexOf(const Ref<IInterface>& item) override;
  Ref<IListIterator> ListIterator(int from = 0) override;
  Ref<IList> SubList(int from, int to) override;
  //! Removes the elements from `from` up to, not including, `to`.
  virtual void RemoveRange(int from, int to);

 protected:
  //! Raises EIndexOutOfBoundsException unless 0 <= index < limit.
  void CheckIndex(int index, int limit, const char* method) const;
};

//! The list of the system: a growable array of elements.
class TArrayList : public TAbstractList {
 public:
  QUILLON_CLASS(TArrayList, TAbstractList)

  int Size() override { return static_cast<int>(items_.size()); }
  Ref<IInterface> Get(int index) override;
  void Insert(int index, const Ref<IInterface>& item) override;
  Ref<IInterface> Delete(int index) override;
  Ref<IInterface> Replace(int index, const Ref<IInterface>& item) override;
  void Clear() override { items_.clear(); }
  void RemoveRange(int from, int to) override;
  //! A new list with the same elements (elements shared).
  Ref<IObject> Clone() override;

 protected:
  void DoFinalize() override { items_.clear(); }

 private:
  std::vector<Ref<IInterface>> items_;
};

//! A set view over a list: Add keeps elements unique; the list is shared with the adapter.
class TListToSetAdapter : public TBaseObject, public virtual ISet {
 public:
  QUILLON_CLASS(TListToSetAdapter, TBaseObject)

  //! A set over `list` (a new TArrayList when nil); the list should hold no duplicates.
  explicit TListToSetAdapter(Ref<IList> list = nullptr);
  //! The list behind the set.
  Ref<IList> List() const { return list_; }

  Ref<IIterator> Iterator() override { return list_->Iterator(); }
  bool Add(const Ref<IInterface>& item) override;
  bool AddAll(const Ref<ICollection>& other) override;
  void Clear() override { list_->Clear(); }
  bool Contains(const Ref<IInterface>& item) override { return list_->Contains(item); }
  bool ContainsAll(const Ref<ICollection>& other) override { return list_->ContainsAll(other); }
  bool IsEmpty() override { return list_->IsEmpty(); }
  bool Remove(const Ref<IInterface>& item) override { return list_->Remove(item); }
  bool RemoveAll(const Ref<ICollection>& other) override { return list_->RemoveAll(other); }
  bool RetainAll(const Ref<ICollection>& other) override { return list_->RetainAll(other); }
  int Size() override { return list_->Size(); }

 private:
  Ref<IList> list_;
};

//! One key/value pair of a map.
class IMapEntry : public virtual IInterface {
 public:
  //! The key (an IObject for IMap, a TStringValue for IStringKeyMap).
  virtual Ref<IInterface> GetKey() = 0;
  //! The value.
  virtual Ref<IInterface> GetValue() = 0;
};

//! A map whose keys are core objects compared by Equals and HashCode. Keeps insertion order.
class IMap : public virtual IObject {
 public:
  virtual void Clear() = 0;
  virtual bool ContainsKey(const Ref<IObject>& key) = 0;
  virtual bool ContainsValue(const Ref<IInterface>& value) = 0;
  //! The value of a key; nil when absent.
  virtual Ref<IInterface> Get(const Ref<IObject>& key) = 0;
  virtual bool IsEmpty() = 0;
  //! The keys, in insertion order.
  virtual Ref<ISet> KeySet() = 0;
  //! Sets the value of a key; answers the value it replaced (nil when new).
  virtual Ref<IInterface> Put(const Ref<IObject>& key, const Ref<IInterface>& value) = 0;
  //! Puts every entry of `other`.
  virtual void PutAll(const Ref<IMap>& other) = 0;
  //! Removes a key; answers its value (nil when absent).
  virtual Ref<IInterface> Remove(const Ref<IObject>& key) = 0;
  virtual int Size() = 0;
  //! The values, in key insertion order.
  virtual Ref<ICollection> Values() = 0;
  //! The entries (IMapEntry), in insertion order.
  virtual Ref<ISet> EntrySet() = 0;
};

//! A map whose keys are texts compared case-insensitively (Cyrillic included). Keeps insertion
//! order.
class IStringKeyMap : public virtual IObject {
 public:
  virtual void Clear() = 0;
  virtual bool ContainsKey(const std::string& key) = 0;
  virtual bool ContainsValue(const Ref<IInterface>& value) = 0;
  //! The value of a key; nil when absent.
  virtual Ref<IInterface> Get(const std::string& key) = 0;
  virtual bool IsEmpty() = 0;
  //! The keys as text value objects, in insertion order.
  virtual Ref<ISet> KeySet() = 0;
  //! An iterator over the keys (as first spelt), in insertion order.
  virtual Ref<IStringIterator> KeyIterator() = 0;
  //! Sets the value of a key; answers the value it replaced (nil when new). A replaced key keeps
  //! its place and first spelling.
  virtual Ref<IInterface> Put(const std::string& key, const Ref<IInterface>& value) = 0;
  //! Puts every entry of `other`.
  virtual void PutAll(const Ref<IStringKeyMap>& other) = 0;
  //! Removes a key; answers its value (nil when absent).
  virtual Ref<IInterface> Remove(const std::string& key) = 0;
  virtual int Size() = 0;
  //! The values, in key insertion order.
  virtual Ref<ICollection> Values() = 0;
  //! The entries (IMapEntry with TStringValue keys), in insertion order.
  virtual Ref<ISet> EntrySet() = 0;
  //! Key at an insertion index (0-based).
  virtual std::string KeyAt(int index) = 0;
  //! Value at an insertion index (0-based).
  virtual Ref<IInterface> ValueAt(int index) = 0;
};

//! Hash map with object keys.
class THashMap : public TBaseObject, public virtual IMap {
 public:
  QUILLON_CLASS(THashMap, TBaseObject)

  void Clear() override;
  bool ContainsKey(const Ref<IObject>& key) override { return Find(key) >= 0; }
  bool ContainsValue(const Ref<IInterface>& value) override;
  Ref<IInterface> Get(const Ref<IObject>& key) override;
  bool IsEmpty() override { return entries_.empty(); }
  Ref<ISet> KeySet() override;
  Ref<IInterface> Put(const Ref<IObject>& key, const Ref<IInterface>& value) override;
  void PutAll(const Ref<IMap>& other) override;
  Ref<IInterface> Remove(const Ref<IObject>& key) override;
  int Size() override { return static_cast<int>(entries_.size()); }
  Ref<ICollection> Values() override;
  Ref<ISet> EntrySet() override;

 protected:
  void DoFinalize() override { Clear(); }

 private:
  struct Entry {
    Ref<IObject> Key;
    Ref<IInterface> Value;
    size_t Hash;
  };
  int Find(const Ref<IObject>& key);
  void Reindex();
  std::vector<Entry> entries_;
  std::unordered_multimap<size_t, int> index_;
};

//! Map with case-insensitive text keys.
class TStringKeyMap : public TBaseObject, public virtual IStringKeyMap {
 public:
  QUILLON_CLASS(TStringKeyMap, TBaseObject)

  void Clear() override;
  bool ContainsKey(const std::string& key) override { return Find(key) >= 0; }
  bool ContainsValue(const Ref<IInterface>& value) override;
  Ref<IInterface> Get(const std::string& key) override;
  bool IsEmpty() override { return entries_.empty(); }
  Ref<ISet> KeySet() override;
  Ref<IStringIterator> KeyIterator() override;
  Ref<IInterface> Put(const std::string& key, const Ref<IInterface>& value) override;
  void PutAll(const Ref<IStringKeyMap>& other) override;
  Ref<IInterface> Remove(const std::string& key) override;
  int Size() override { return static_cast<int>(entries_.size()); }
  Ref<ICollection> Values() override;
  Ref<ISet> EntrySet() override;
  std::string KeyAt(int index) override;
  Ref<IInterface> ValueAt(int index) override;
  //! Changes with every change of the map: what was looked up under an older value may be stale.
  uint64_t Generation() const { return generation_; }
  //! Makes room for `count` keys at once (an object copying another's table knows how many).
  void Reserve(size_t count);
  //! Put for a key kept once per spelling (an event's name, which every object with that event
  //! repeats): the map holds the shared copy instead of a copy of its own.
  Ref<IInterface> PutShared(const TSharedText& key, const Ref<IInterface>& value);

 protected:
  void DoFinalize() override { Clear(); }

 private:
  struct Entry {
    std::string Own;     // the key, unless it is shared
    TSharedText Shared;  // the key put by PutShared
    Ref<IInterface> Value;
    const std::string& Key() const { return Shared.empty() ? Own : Shared.str(); }
  };
  int Find(const std::string& key) const;
  void Reindex();
  //! Put, holding the `shared` copy of the key when there is one.
  Ref<IInterface> PutEntry(const std::string& key, const TSharedText* shared,
                           const Ref<IInterface>& value);
  //! The key at a position, as the index reads it.
  auto EntryKeyAt() const {
    return [this](int i) -> const std::string& { return entries_[i].Key(); };
  }
  uint64_t generation_ = 0;
  std::vector<Entry> entries_;
  TNameIndex index_;  // the keys' positions, once the map outgrows a search in order
};
