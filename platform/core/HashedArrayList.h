// A list that keeps its elements by hash code beside their order.
#pragma once

#include <unordered_map>

#include "platform/core/Collections.h"

//! A list that also keeps its elements by hash code, so Contains, IndexOf and Remove of an
//! element it does not hold answer without a walk, and Contains of one it holds looks at the
//! elements of that hash code only. For lists asked about each of many elements (a layer's
//! changed details). Elements must keep their hash code while they are held, as map keys do.
class THashedArrayList : public TArrayList {
 public:
  QUILLON_CLASS(THashedArrayList, TArrayList)

  bool Contains(const Ref<IInterface>& item) override;
  int IndexOf(const Ref<IInterface>& item) override;
  void Insert(int index, const Ref<IInterface>& item) override;
  Ref<IInterface> Delete(int index) override;
  Ref<IInterface> Replace(int index, const Ref<IInterface>& item) override;
  void Clear() override;
  void RemoveRange(int from, int to) override;
  Ref<IObject> Clone() override;

 protected:
  void DoFinalize() override;

 private:
  void Forget(const Ref<IInterface>& item);
  // The held elements by hash code (IObject.HashCode, else the address; nil has its own).
  std::unordered_multimap<size_t, Ref<IInterface>> byHash_;
};
