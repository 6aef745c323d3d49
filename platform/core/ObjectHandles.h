// Objects passed "as an integer": a process-wide table of counted references with 64-bit
// handles, and the canonical identity of an object.
#pragma once

#include <cstdint>

#include "platform/core/BaseObject.h"

//! A counted reference to an object, for holders that keep objects by handle.
class IObjectReference : public virtual IInterface {
 public:
  //! The object referred to (nil once released).
  virtual Ref<IInterface> GetObject() = 0;
  //! The handle of the reference in the handle table.
  virtual int64_t GetHandle() = 0;
};

//! The process-wide handle table. A handle holds one counted reference until released; handles
//! are never reused, so a stale handle is recognised.
namespace ObjectHandles {
//! A new handle holding one counted reference to `object` (0 for nil).
int64_t Acquire(const Ref<IInterface>& object);
//! One more counted hold on an existing handle (for a second holder of the same handle);
//! raises EInvalidCast for a stale handle.
void AddHold(int64_t handle);
//! Drops one hold; the object is released with the last. Unknown handles are ignored.
void Release(int64_t handle) noexcept;
//! The object of a handle (nil for 0); raises EInvalidCast for a stale handle.
Ref<IInterface> Resolve(int64_t handle);
//! The object of a handle as interface I; raises EInvalidCast when stale or lacking I.
template <class I>
Ref<I> ResolveAs(int64_t handle) {
  Ref<IInterface> object = Resolve(handle);
  if (!object) return nullptr;
  Ref<I> result = Supports<I>(object);
  if (!result) throw EInvalidCast();
  return result;
}
//! Whether a handle is live.
bool IsLive(int64_t handle) noexcept;
//! Number of live handles (for tests and diagnostics).
size_t LiveCount() noexcept;
}  // namespace ObjectHandles

//! An object reference holding a handle of the table for its lifetime.
class TObjectReference : public TInterfacedObject, public virtual IObjectReference {
 public:
  explicit TObjectReference(const Ref<IInterface>& object);
  ~TObjectReference() override;
  Ref<IInterface> GetObject() override;
  int64_t GetHandle() override { return handle_; }

 private:
  int64_t handle_;
};

namespace Ucorebase {
//! The canonical identity of an object (the same for every interface of one object; nil for
//! nil), for "the same object" tests.
Ref<IInterface> FixReference(const Ref<IInterface>& object);
//! The canonical identity as a pointer-sized integer (0 for nil); not a counted hold.
intptr_t ObjectIdentity(const Ref<IInterface>& object);
}  // namespace Ucorebase
