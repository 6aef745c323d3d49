#pragma once
// The handle of an installed hook: it removes the hook when it ends (or when Remove is called),
// as a connection of a signal does, so that no owner has to remember to take its hook back.
#include <functional>
#include <utility>

class THookHandle {
 public:
  THookHandle() = default;
  //! A handle whose end runs `remove` once. `remove` must hold only counted or weak references
  //! to what it changes: the hooked object may have ended first.
  explicit THookHandle(std::function<void()> remove) : remove_(std::move(remove)) {}
  THookHandle(THookHandle&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
  THookHandle& operator=(THookHandle&& other) noexcept {
    if (this != &other) {
      Remove();
      remove_ = std::exchange(other.remove_, {});
    }
    return *this;
  }
  THookHandle(const THookHandle&) = delete;
  THookHandle& operator=(const THookHandle&) = delete;
  ~THookHandle() { Remove(); }

  //! Removes the hook now (nothing when it is removed already).
  void Remove() noexcept {
    if (auto remove = std::exchange(remove_, {})) remove();
  }
  //! Whether the handle still holds a hook.
  explicit operator bool() const noexcept { return static_cast<bool>(remove_); }

 private:
  std::function<void()> remove_;
};
