#include "platform/core/Interface.h"

#include <unordered_map>

namespace {
// Bumped by ForgetCastResults; each memo compares it with the one it was filled under.
std::atomic<uint64_t> castGeneration{0};

// A count no real object reaches: set while an object is being destroyed so that references
// taken and dropped by its destructor never destroy it a second time.
constexpr long kDestroying = 1L << 30;
}  // namespace

long TInterfacedObject::Release() noexcept {
  long count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    refCount_.store(kDestroying, std::memory_order_relaxed);
    if (auto* weak = weak_.load(std::memory_order_acquire))
      weak->alive.store(false, std::memory_order_release);
    delete this;
  }
  return count;
}

detail::WeakControl* TInterfacedObject::WeakControlBlock() const {
  auto* block = weak_.load(std::memory_order_acquire);
  if (block) return block;
  auto* fresh = new detail::WeakControl;
  if (!weak_.compare_exchange_strong(block, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return block;
  }
  return fresh;
}

TInterfacedObject::~TInterfacedObject() {
  if (auto* weak = weak_.load(std::memory_order_acquire)) {
    weak->alive.store(false, std::memory_order_release);
    weak->ReleaseWeak();
  }
}

void ForgetCastResults() noexcept {
  castGeneration.fetch_add(1, std::memory_order_relaxed);
}

namespace {
struct TCastKey {
  const void* Cast;
  const void* Vtable;
  bool operator==(const TCastKey&) const = default;
};
struct TCastKeyHash {
  size_t operator()(const TCastKey& key) const noexcept {
    return std::hash<const void*>()(key.Cast) * 31 + std::hash<const void*>()(key.Vtable);
  }
};
//! One thread's remembered casts. Objects destroyed after it at the thread's end (statics at the
//! program's) still cast: they find `memoGone` set and cast without it.
struct TThreadCasts {
  std::unordered_map<TCastKey, ptrdiff_t, TCastKeyHash> Offsets;
  uint64_t Generation = 0;
  ~TThreadCasts();
};
thread_local bool memoGone = false;  // trivially destroyed: readable to the thread's very end
thread_local TThreadCasts threadCasts;
TThreadCasts::~TThreadCasts() {
  memoGone = true;
}
}  // namespace

bool detail::FindCast(const void* cast, const void* vtable, ptrdiff_t& offset) noexcept {
  if (memoGone) return false;
  TThreadCasts& casts = threadCasts;
  const uint64_t generation = castGeneration.load(std::memory_order_relaxed);
  if (casts.Generation != generation) {
    casts.Offsets.clear();
    casts.Generation = generation;
    return false;
  }
  const auto it = casts.Offsets.find({cast, vtable});
  if (it == casts.Offsets.end()) return false;
  offset = it->second;
  return true;
}

void detail::RememberCast(const void* cast, const void* vtable, ptrdiff_t offset) noexcept {
  if (memoGone) return;
  try {
    threadCasts.Offsets.emplace(TCastKey{cast, vtable}, offset);
  } catch (...) {
    // Without memory the cast is simply made again next time.
  }
}
