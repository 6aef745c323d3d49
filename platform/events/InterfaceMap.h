// Ordered maps and lists of interfaces.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"

//! An ordered map from text keys to interfaces.
class IInterfaceMap : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{358B11AC-B926-4015-A027-B01914B23D96}");
  //! Sets the value of a key (a new key is appended, an existing one replaced in place).
  virtual void Put(const std::string& key, const Ref<IInterface>& value) = 0;
  //! The value of a key, or nil.
  virtual Ref<IInterface> Get(const std::string& key) = 0;
  //! Whether the key is present.
  virtual bool ContainsKey(const std::string& key) = 0;
  //! Index of a key, or -1.
  virtual int IndexOf(const std::string& key) = 0;
  //! Removes a key; answers whether it was present.
  virtual bool Remove(const std::string& key) = 0;
  //! Number of entries.
  virtual int Count() = 0;
  //! Key at a 0-based index.
  virtual std::string Get_Key(int index) = 0;
  //! Value at a 0-based index.
  virtual Ref<IInterface> Get_Value(int index) = 0;
  //! Removes every entry.
  virtual void Clear() = 0;
};

//! The interface map; keys compared ignoring case (Cyrillic included) or exactly, as chosen at
//! creation.
class TInterfaceMap : public TBaseObject, public virtual IInterfaceMap {
 public:
  QUILLON_CLASS(TInterfaceMap, TBaseObject)
  //! A map with case-insensitive keys (`ignoreCase`) or exact keys.
  explicit TInterfaceMap(bool ignoreCase = true) : ignoreCase_(ignoreCase) {}

  void Put(const std::string& key, const Ref<IInterface>& value) override;
  Ref<IInterface> Get(const std::string& key) override;
  bool ContainsKey(const std::string& key) override { return IndexOf(key) >= 0; }
  int IndexOf(const std::string& key) override;
  bool Remove(const std::string& key) override;
  int Count() override { return static_cast<int>(entries_.size()); }
  std::string Get_Key(int index) override;
  Ref<IInterface> Get_Value(int index) override;
  void Clear() override;
  //! Whether keys ignore case.
  bool IgnoreCase() const { return ignoreCase_; }

 protected:
  void DoFinalize() override { Clear(); }

 private:
  std::string KeyOf(const std::string& key) const;
  void CheckIndex(int index, const char* method) const;
  bool ignoreCase_;
  std::vector<std::pair<std::string, Ref<IInterface>>> entries_;
  std::unordered_map<std::string, int> index_;
};

//! A list of interfaces.
class TInterfaceListEx : public TBaseObject {
 public:
  QUILLON_CLASS(TInterfaceListEx, TBaseObject)
  //! Appends an item; answers its index.
  int Add(const Ref<IInterface>& item);
  //! Inserts an item at an index (0..Count).
  void Insert(int index, const Ref<IInterface>& item);
  //! Removes the item at an index.
  void Delete(int index);
  //! Removes the first item identical to `item`; answers its former index or -1.
  int Remove(const Ref<IInterface>& item);
  //! Index of the first item identical to `item`, or -1.
  int IndexOf(const Ref<IInterface>& item) const;
  //! Item at an index.
  Ref<IInterface> Get(int index) const;
  //! Item at an index as interface I (nil when it does not offer it).
  template <class I>
  Ref<I> GetAs(int index) const {
    return Supports<I>(Get(index));
  }
  //! Replaces the item at an index.
  void Put(int index, const Ref<IInterface>& item);
  //! Number of items.
  int Count() const { return static_cast<int>(items_.size()); }
  //! Removes every item.
  void Clear() { items_.clear(); }

 protected:
  void DoFinalize() override { items_.clear(); }

 private:
  void CheckIndex(int index, int limit, const char* method) const;
  std::vector<Ref<IInterface>> items_;
};
