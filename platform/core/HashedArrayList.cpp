#include "platform/core/HashedArrayList.h"

#include <functional>

#include "platform/core/Exceptions.h"

namespace {

// Equal elements get equal keys: Equals holds only between objects of equal hash codes, and an
// element that is no object equals only itself.
size_t ElementHash(const Ref<IInterface>& item) {
  if (!item) return 0;
  if (Ref<IObject> object = Supports<IObject>(item)) return object->HashCode();
  return std::hash<const void*>()(item.get());
}

}  // namespace

bool THashedArrayList::Contains(const Ref<IInterface>& item) {
  const auto [first, last] = byHash_.equal_range(ElementHash(item));
  if (first == last) return false;
  // The same test as IndexOf's walk, on the elements of the item's hash code only.
  const Ref<IObject> object = item ? Supports<IObject>(item) : nullptr;
  for (auto it = first; it != last; ++it) {
    const Ref<IInterface>& element = it->second;
    if (!item || !element) {
      if (!item && !element) return true;
      continue;
    }
    if (element == item) return true;
    if (!object) continue;
    if (Ref<IObject> other = Supports<IObject>(element); other && object->Equals(other))
      return true;
  }
  return false;
}

int THashedArrayList::IndexOf(const Ref<IInterface>& item) {
  return Contains(item) ? TArrayList::IndexOf(item) : -1;
}

void THashedArrayList::Insert(int index, const Ref<IInterface>& item) {
  TArrayList::Insert(index, item);
  byHash_.emplace(ElementHash(item), item);
}

Ref<IInterface> THashedArrayList::Delete(int index) {
  Ref<IInterface> old = TArrayList::Delete(index);
  Forget(old);
  return old;
}

Ref<IInterface> THashedArrayList::Replace(int index, const Ref<IInterface>& item) {
  Ref<IInterface> old = TArrayList::Replace(index, item);
  Forget(old);
  byHash_.emplace(ElementHash(item), item);
  return old;
}

void THashedArrayList::Clear() {
  TArrayList::Clear();
  byHash_.clear();
}

void THashedArrayList::RemoveRange(int from, int to) {
  CheckIndex(from, Size() + 1, "RemoveRange");
  CheckIndex(to, Size() + 1, "RemoveRange");
  if (to < from) throw EIndexOutOfBoundsException(ClassName(), to, "RemoveRange");
  for (int i = from; i < to; ++i) Forget(Get(i));
  TArrayList::RemoveRange(from, to);
}

Ref<IObject> THashedArrayList::Clone() {
  auto copy = MakeRef<THashedArrayList>();
  for (int i = 0, n = Size(); i < n; ++i) copy->Add(Get(i));
  return copy;
}

void THashedArrayList::DoFinalize() {
  byHash_.clear();
  TArrayList::DoFinalize();
}

void THashedArrayList::Forget(const Ref<IInterface>& item) {
  // One entry of this very element: another equal element keeps its own.
  const auto [first, last] = byHash_.equal_range(ElementHash(item));
  for (auto it = first; it != last; ++it)
    if (it->second == item) {
      byHash_.erase(it);
      return;
    }
}
