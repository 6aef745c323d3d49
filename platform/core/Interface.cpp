#include "platform/core/Interface.h"

namespace {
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
