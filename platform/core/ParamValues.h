// Parameter sets: the named values handed to every controller call.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"

//! A named parameter set. Names are compared case-insensitively (Cyrillic included) and kept in
//! insertion order. A missing name reads as an empty value (Empty, 0, "", false, nil), never an
//! error; setting a new name appends it, an existing one is replaced in place; there is no
//! removal (a removed entry is set to Null).
class IParamValues : public virtual IObject {
 public:
  //! The value of a name; Empty when absent.
  virtual Variant Get_Value(const std::string& name) = 0;
  //! Sets the value of a name (appends a new name, replaces an existing one in place). The value
  //! is taken by value: a temporary moves into the entry without a copy.
  virtual void Set_Value(const std::string& name, Variant value) = 0;
  //! Whether the name is present.
  virtual bool Exists(const std::string& name) = 0;
  //! The names in insertion order as comma text.
  virtual std::string GetNames() = 0;
  //! Removes every entry.
  virtual void Clear() = 0;
  //! Number of entries.
  virtual int Count() = 0;
  //! Name of the entry at index (0-based); raises EIndexOutOfBoundsException outside.
  virtual std::string Get_Name(int index) = 0;
  //! Value of the entry at index (0-based); raises EIndexOutOfBoundsException outside.
  virtual Variant Get_ValueByIndex(int index) = 0;
  //! Replaces every entry by the entries of `other` (values shared).
  virtual void Assign(const Ref<IParamValues>& other) = 0;

  //! The value as an integer; 0 when absent or Null.
  int32_t Get_AsInteger(const std::string& name);
  //! The value as a float; 0 when absent or Null.
  double Get_AsFloat(const std::string& name);
  //! The value as text; "" when absent or Null.
  std::string Get_AsString(const std::string& name);
  //! The value as a boolean (VariantToBool); false when absent.
  bool Get_AsBoolean(const std::string& name);
  //! The value as a pointer-sized object reference; 0 when absent.
  intptr_t Get_AsObject(const std::string& name);
  //! The value as an interface; nil when absent, Null or not an interface.
  Ref<IInterface> Get_AsItf(const std::string& name);
  //! The value as interface I; nil when absent or when the object does not offer I.
  template <class I>
  Ref<I> Get_AsItf(const std::string& name) {
    return Supports<I>(Get_AsItf(name));
  }
  void Set_AsInteger(const std::string& name, int32_t value) { Set_Value(name, Variant(value)); }
  void Set_AsFloat(const std::string& name, double value) { Set_Value(name, Variant(value)); }
  void Set_AsString(const std::string& name, std::string value) {
    Set_Value(name, Variant(std::move(value)));
  }
  void Set_AsBoolean(const std::string& name, bool value) { Set_Value(name, Variant(value)); }
  void Set_AsObject(const std::string& name, intptr_t value) {
    Set_Value(name, Variant::FromPointer(value));
  }
  void Set_AsItf(const std::string& name, const Ref<IInterface>& value) {
    Set_Value(name, value ? Variant(value) : Variant::NilInterface());
  }
  //! A new, independent set with the same entries (nested objects shared).
  Ref<IParamValues> CloneParams();
};

//! IParamValues over six abstract operations (get, set, test, names, clear, count); entries by
//! index default to walking the names.
class TAbstractParamValues : public TBaseObject, public virtual IParamValues {
 public:
  QUILLON_CLASS(TAbstractParamValues, TBaseObject)

  std::string Get_Name(int index) override;
  Variant Get_ValueByIndex(int index) override;
  void Assign(const Ref<IParamValues>& other) override;
  //! A TParamValues copy of the entries.
  Ref<IObject> Clone() override;

  // Property access: every entry is a property of the set.
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
};

//! The parameter set of the system. Small sets are walked; a set of more than kWalkedEntries
//! names also keeps an index of its names' case folds, so filling, reading and copying a large set
//! stay linear. Clear keeps the names of its entries: a set filled again with the same names in
//! the same order (a question asked record by record) appends each without looking it up.
class TParamValues : public TAbstractParamValues {
 public:
  QUILLON_CLASS(TParamValues, TAbstractParamValues)

  TParamValues() = default;
  //! A set from parallel arrays; raises EIllegalArgumentException when the lengths differ.
  TParamValues(const std::vector<std::string>& names, const std::vector<Variant>& values);

  //! Shortcut for MakeRef<TParamValues>() filled from name/value pairs.
  static Ref<TParamValues> Create(
      std::initializer_list<std::pair<std::string, Variant>> entries = {});

  Variant Get_Value(const std::string& name) override;
  void Set_Value(const std::string& name, Variant value) override;
  bool Exists(const std::string& name) override;
  std::string GetNames() override;
  void Clear() override;
  int Count() override { return static_cast<int>(count_); }
  std::string Get_Name(int index) override;
  Variant Get_ValueByIndex(int index) override;
  void Assign(const Ref<IParamValues>& other) override;
  //! A TParamValues copy of the entries (the names are copied, not looked up again).
  Ref<IObject> Clone() override;
  //! The value of a name where the set holds it (no copy), or nullptr when absent; valid until
  //! the set changes.
  const Variant* Find(const std::string& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &entries_[static_cast<size_t>(i)].Value;
  }
  //! The same, to change in place (its owner may move an answer out instead of copying it).
  Variant* Find(const std::string& name) {
    return const_cast<Variant*>(static_cast<const TParamValues*>(this)->Find(name));
  }

  //! Sets with more names than this keep the index of folded names.
  static constexpr size_t kWalkedEntries = 8;

 protected:
  void DoFinalize() override;

 private:
  struct Entry {
    std::string Name;
    Variant Value;
  };
  //! Index of a name among the entries in use, or -1.
  int IndexOf(const std::string& name) const;
  //! Puts a name absent from the set into the next entry.
  void Append(const std::string& name, Variant&& value);
  //! Counts the next entry, named `name`, as in use (and indexes it in a large set).
  void TakeNext(const std::string& name);
  //! Copies the entries in use of another set of this class.
  void CopyFrom(const TParamValues& other);
  //! Indexes every entry in use by its folded name.
  void BuildIndex();

  // entries_[0, count_) are the set. The entries after them hold the names of an earlier filling
  // (Empty values), in the order they were appended; the names of every entry, in use or not, are
  // pairwise different ignoring case (renaming an entry drops the ones after it).
  std::vector<Entry> entries_;
  size_t count_ = 0;
  // Folded name -> entry, kept while more than kWalkedEntries entries are in use.
  std::unordered_map<std::string, int> byFolded_;
};
