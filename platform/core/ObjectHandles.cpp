#include "platform/core/ObjectHandles.h"

#include <unordered_map>

namespace ObjectHandles {
namespace {

struct Slot {
  Ref<IInterface> Object;
  long Holds = 0;
};

struct Table {
  std::unordered_map<int64_t, Slot> slots;
  int64_t next = 1;  // handles are never reused, so a stale one is recognised
};

Table& TheTable() {
  // Never destroyed: holders kept in other process-wide objects (the registry) release their
  // handles while those objects are torn down at exit, whatever the order of static teardown.
  static Table* table = new Table;
  return *table;
}

[[noreturn]] void Stale(int64_t handle) {
  throw EInvalidCast("Недействительная ссылка на объект: " + std::to_string(handle));
}

}  // namespace

int64_t Acquire(const Ref<IInterface>& object) {
  if (!object) return 0;
  Table& t = TheTable();
  int64_t handle = t.next++;
  t.slots.emplace(handle, Slot{object, 1});
  return handle;
}

void AddHold(int64_t handle) {
  if (handle == 0) return;
  auto& slots = TheTable().slots;
  auto it = slots.find(handle);
  if (it == slots.end()) Stale(handle);
  ++it->second.Holds;
}

void Release(int64_t handle) noexcept {
  if (handle == 0) return;
  auto& slots = TheTable().slots;
  auto it = slots.find(handle);
  if (it == slots.end()) return;
  if (--it->second.Holds > 0) return;
  // Erase first: releasing the object may release other handles.
  Ref<IInterface> object = std::move(it->second.Object);
  slots.erase(it);
  object = nullptr;
}

Ref<IInterface> Resolve(int64_t handle) {
  if (handle == 0) return nullptr;
  auto& slots = TheTable().slots;
  auto it = slots.find(handle);
  if (it == slots.end()) Stale(handle);
  return it->second.Object;
}

bool IsLive(int64_t handle) noexcept {
  return handle != 0 && TheTable().slots.count(handle) > 0;
}

size_t LiveCount() noexcept {
  return TheTable().slots.size();
}

}  // namespace ObjectHandles

TObjectReference::TObjectReference(const Ref<IInterface>& object)
    : handle_(ObjectHandles::Acquire(object)) {}

TObjectReference::~TObjectReference() {
  ObjectHandles::Release(handle_);
}

Ref<IInterface> TObjectReference::GetObject() {
  return ObjectHandles::IsLive(handle_) ? ObjectHandles::Resolve(handle_) : nullptr;
}

namespace Ucorebase {

Ref<IInterface> FixReference(const Ref<IInterface>& object) {
  if (!object) return nullptr;
  // The canonical face: the core-object interface when offered, else the counted base of the
  // most-derived object, so every interface of one object gives the same pointer.
  if (auto* o = dynamic_cast<IObject*>(object.get()))
    return Ref<IInterface>(static_cast<IInterface*>(o));
  if (auto* owner = dynamic_cast<TInterfacedObject*>(object.get()))
    return Ref<IInterface>(static_cast<IInterface*>(owner));
  return object;
}

intptr_t ObjectIdentity(const Ref<IInterface>& object) {
  if (!object) return 0;
  return reinterpret_cast<intptr_t>(dynamic_cast<const void*>(object.get()));
}

}  // namespace Ucorebase
