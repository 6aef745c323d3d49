// Counted interfaces: the object model every subsystem is built on.
//
// Interfaces are abstract classes deriving virtually from IInterface; an implementation class
// inherits the interfaces it offers and TInterfacedObject once. Objects live while a Ref<T>
// holds them; WeakRef<T> observes without keeping alive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/Guid.h"

//! Attaches an interface identifier to an interface class (used where an interface is asked for
//! by GUID, at the mini-COM boundary).
#define QUILLON_INTERFACE_ID(text) static constexpr TGUID IID = TGUID::Parse(text)

//! The counted base of every interface.
class IInterface {
 public:
  //! Adds a counted reference; answers the new count.
  virtual long AddRef() noexcept = 0;
  //! Drops a counted reference; the last one destroys the object. Never throws.
  virtual long Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

class TInterfacedObject;

namespace detail {
//! Shared block that outlives the object while weak references observe it.
struct WeakControl {
  std::atomic<long> weakCount{1};  // the object's own hold
  std::atomic<bool> alive{true};
  void ReleaseWeak() noexcept {
    if (weakCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};
}  // namespace detail

//! The one reference-count implementation. New objects start at zero references; the first
//! Ref<T> takes ownership. Constructors must not hand out counted references to `this`: wiring
//! that needs them belongs in AfterConstruction, which MakeRef calls.
class TInterfacedObject : public virtual IInterface {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  long AddRef() noexcept override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  long Release() noexcept override;

  //! Current count of counted references (for tests and diagnostics).
  long RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }
  //! Called by MakeRef once the first counted reference is held.
  virtual void AfterConstruction() {}

  //! Control block for weak references, created on first use.
  detail::WeakControl* WeakControlBlock() const;

 protected:
  ~TInterfacedObject() override;

 private:
  std::atomic<long> refCount_{0};
  mutable std::atomic<detail::WeakControl*> weak_{nullptr};
};

//! Counted smart pointer to an interface or implementation class.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  //! Takes a new counted reference to p.
  Ref(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& other) noexcept : Ref(other.p_) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) noexcept : Ref(static_cast<T*>(other.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) noexcept : p_(other.Detach()) {}
  ~Ref() {
    if (p_) p_->Release();
  }

  Ref& operator=(const Ref& other) noexcept {
    Ref(other).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    Ref(std::move(other)).swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    Ref().swap(*this);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void swap(Ref& other) noexcept { std::swap(p_, other.p_); }
  //! Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  //! Wraps a pointer whose reference the caller already holds.
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }

  template <class U>
  bool operator==(const Ref<U>& other) const noexcept {
    return static_cast<const void*>(Identity(p_)) ==
           static_cast<const void*>(Identity(other.get()));
  }
  bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

 private:
  template <class U>
  static const void* Identity(U* p) noexcept {
    if (!p) return nullptr;
    if constexpr (std::is_polymorphic_v<U>)
      return dynamic_cast<const void*>(p);
    else
      return p;
  }
  T* p_ = nullptr;
};

//! Creates an object and hands out its first counted reference.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  Ref<T> r(new T(std::forward<Args>(args)...));
  r->AfterConstruction();
  return r;
}

//! An object that answers, by identifier, interfaces it does not implement itself: a host
//! project handing out its services, an adapter answering for the object it wraps. Supports
//! asks it when the object itself does not offer the interface.
class IInterfaceProvider : public virtual IInterface {
 public:
  //! The object offered for the interface `iid` on behalf of this one, or nil.
  virtual Ref<IInterface> ProvideInterface(const TGUID& iid) = 0;
};

//! Forgets the cast results every thread remembered (see detail::CastTo). Called when the
//! program unloads a library: another one loaded at its addresses would reuse its vtables'.
void ForgetCastResults() noexcept;

namespace detail {
//! The offset remembered for a cast that found nothing.
inline constexpr ptrdiff_t kNoCast = PTRDIFF_MIN;
//! Whether this thread remembers the answer of the cast named by `cast` for objects pointing to
//! `vtable`; if so, into `offset`.
bool FindCast(const void* cast, const void* vtable, ptrdiff_t& offset) noexcept;
//! Remembers it (nothing once the thread's memo is gone, at the thread's end).
void RememberCast(const void* cast, const void* vtable, ptrdiff_t offset) noexcept;
//! A distinct address for each cast, from class U to class I.
template <class I, class U>
struct TCastName {
  static constexpr char Name = 0;
};

//! dynamic_cast<I*>(obj). Interfaces derive virtually from IInterface, so a cast across them
//! walks the object's whole class graph and compares type names (about 1,300 instructions, the
//! most for a cast that finds nothing; the panel of filter parameters made about 150 a row).
//! With the Itanium C++ ABI (GCC and Clang on Linux) a polymorphic object's first word is its
//! vtable, which fixes the complete class (or the class under construction) and the object's
//! place in it, and so the cast's answer as an offset: each thread remembers that per vtable.
template <class I, class U>
I* CastTo(U* obj) {
#if defined(__GXX_ABI_VERSION)
  const void* cast = &TCastName<I, U>::Name;
  const void* vtable = *reinterpret_cast<const void* const*>(obj);
  ptrdiff_t offset = 0;
  if (FindCast(cast, vtable, offset))
    return offset == kNoCast ? nullptr
                             : reinterpret_cast<I*>(reinterpret_cast<char*>(obj) + offset);
  I* answer = dynamic_cast<I*>(obj);
  RememberCast(cast, vtable,
               answer ? reinterpret_cast<char*>(answer) - reinterpret_cast<char*>(obj) : kNoCast);
  return answer;
#else
  return dynamic_cast<I*>(obj);
#endif
}

//! Asks a provider for an interface that carries an identifier; nil otherwise. Only whether the
//! object's class is a provider is remembered: a provider answers from its state.
template <class I, class U>
Ref<I> ProvidedInterface(U* obj) {
  if constexpr (requires { I::IID; }) {
    if (auto* provider = CastTo<IInterfaceProvider>(obj)) {
      Ref<IInterface> provided = provider->ProvideInterface(I::IID);
      return provided ? Ref<I>(CastTo<I>(provided.get())) : nullptr;
    }
  }
  return nullptr;
}
}  // namespace detail

//! Asks an object for an interface; nil when it does not offer it.
template <class I, class U>
Ref<I> Supports(U* obj) {
  if (!obj) return nullptr;
  if constexpr (std::is_convertible_v<U*, I*>) {
    return Ref<I>(static_cast<I*>(obj));
  } else {
    if (auto* direct = detail::CastTo<I>(obj)) return Ref<I>(direct);
    return detail::ProvidedInterface<I>(obj);
  }
}

template <class I, class U>
Ref<I> Supports(const Ref<U>& obj) {
  return Supports<I>(obj.get());
}

//! Asks an object for an interface into `out`; answers whether it offers it.
template <class I, class U>
bool Supports(const Ref<U>& obj, Ref<I>& out) {
  out = Supports<I>(obj);
  return static_cast<bool>(out);
}

//! Reference that does not keep its object alive; reads nil once the object is gone.
template <class T>
class WeakRef {
 public:
  WeakRef() noexcept = default;
  WeakRef(std::nullptr_t) noexcept {}
  WeakRef(const Ref<T>& r) { Assign(r.get()); }
  WeakRef(T* p) { Assign(p); }
  WeakRef(const WeakRef& other) noexcept : p_(other.p_), control_(other.control_) {
    if (control_) control_->weakCount.fetch_add(1, std::memory_order_relaxed);
  }
  WeakRef& operator=(const WeakRef& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      control_ = other.control_;
      if (control_) control_->weakCount.fetch_add(1, std::memory_order_relaxed);
    }
    return *this;
  }
  WeakRef& operator=(const Ref<T>& r) {
    Reset();
    Assign(r.get());
    return *this;
  }
  ~WeakRef() { Reset(); }

  //! A counted reference to the object, or nil once it is gone.
  Ref<T> Lock() const noexcept {
    if (!control_ || !control_->alive.load(std::memory_order_acquire)) return nullptr;
    return Ref<T>(p_);
  }
  //! Whether the object is gone (or none was set).
  bool Expired() const noexcept {
    return !control_ || !control_->alive.load(std::memory_order_acquire);
  }
  void Reset() noexcept {
    if (control_) control_->ReleaseWeak();
    control_ = nullptr;
    p_ = nullptr;
  }

 private:
  void Assign(T* p) {
    if (!p) return;
    // Through the memo of casts: a layer makes a weak reference to itself for each event
    // delegate of every detail, and the cast across its class graph cost more than the delegate.
    auto* owner = detail::CastTo<TInterfacedObject>(p);
    if (!owner) return;  // only counted objects can be observed
    p_ = p;
    control_ = owner->WeakControlBlock();
    control_->weakCount.fetch_add(1, std::memory_order_relaxed);
  }
  T* p_ = nullptr;
  detail::WeakControl* control_ = nullptr;
};

//! Identifier of an interface class (its attached GUID).
template <class I>
constexpr const TGUID& IidOf() {
  return I::IID;
}
