// A list of the workflow whose items are read as one interface thousands of times per action:
// the documents an action moves and the contexts its checks look at.
#pragma once

#include <vector>

#include "platform/core/Collections.h"

//! An IList like any other (scripts and handlers read and change it through IList) that also
//! keeps every item as the interface I it offers, asked once as the item goes in (nil for an
//! item that offers none). An action's handlers read every document's context; asking each
//! item for its interface on every read (a cast across the virtual interface bases) cost them
//! more than the reading itself.
template <class I>
class TTypedList : public TArrayList {
 public:
  void Insert(int index, const Ref<IInterface>& item) override {
    TArrayList::Insert(index, item);
    typed_.insert(typed_.begin() + index, Supports<I>(item).get());
  }
  Ref<IInterface> Delete(int index) override {
    Ref<IInterface> old = TArrayList::Delete(index);
    typed_.erase(typed_.begin() + index);
    return old;
  }
  Ref<IInterface> Replace(int index, const Ref<IInterface>& item) override {
    Ref<IInterface> old = TArrayList::Replace(index, item);
    typed_[index] = Supports<I>(item).get();
    return old;
  }
  void RemoveRange(int from, int to) override {
    TArrayList::RemoveRange(from, to);
    typed_.erase(typed_.begin() + from, typed_.begin() + to);
  }
  void Clear() override {
    TArrayList::Clear();
    typed_.clear();
  }
  //! Appends an item already held as I: no question asked of it.
  void AddTyped(const Ref<I>& item) {
    TArrayList::Insert(Size(), Ref<IInterface>(item));
    typed_.push_back(item.get());
  }
  //! Item `index` as I (nil when it offers none); raises for an index outside like Get.
  Ref<I> TypedAt(int index) {
    CheckIndex(index, Size(), "Get");
    return Ref<I>(typed_[index]);
  }

 protected:
  void DoFinalize() override {
    typed_.clear();
    TArrayList::DoFinalize();
  }

 private:
  // In step with the items, which hold the counted references: a pointer here never outlives
  // the item at its place.
  std::vector<I*> typed_;
};

//! Reads the items of any list as I: those of a TTypedList<I> as it keeps them, those of any
//! other list by asking each item.
template <class I>
class TItemsAs {
 public:
  explicit TItemsAs(Ref<IList> list)
      : list_(std::move(list)), typed_(dynamic_cast<TTypedList<I>*>(list_.get())) {}
  int Size() const { return list_ ? list_->Size() : 0; }
  //! Item `index` as I; nil when it offers none.
  Ref<I> At(int index) const {
    return typed_ ? typed_->TypedAt(index) : Supports<I>(list_->Get(index));
  }

 private:
  Ref<IList> list_;
  TTypedList<I>* typed_;  // list_ itself when it is one
};
