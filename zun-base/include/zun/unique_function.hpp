/*
 * Erases a callable's type by pairing a raw buffer with a pointer to a static table of three
 * functions: invoke, relocate and destroy. The constructor picks the table that matches where the
 * callable was put, and from then on calls, moves and destruction go through it without knowing
 * the type. A null table pointer means empty, and the buffer has meaning only while that pointer
 * is set.
 */
#pragma once

// zun::UniqueFunction<R(A...)>: a move-only callable, for one-shot callbacks and posted tasks
// (a lambda that owns a unique_ptr fits; std::function would refuse it). Small callables live
// inline; larger ones on the heap. Shared callables whose identity matters are
// std::shared_ptr<std::function<Sig>> instead (zun::SharedFn).

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <zun/panic.hpp>

namespace zun {

template <class Sig>
class UniqueFunction;

template <class Sig>
using SharedFn = std::shared_ptr<std::function<Sig>>;

// Each call makes a new function object, so two results built from the same callable still differ
// in identity.
template <class F>
SharedFn<void()> make_shared_fn(F&& f) {
  return std::make_shared<std::function<void()>>(std::forward<F>(f));
}

template <class R, class... A>
class UniqueFunction<R(A...)> {
  // With 8-byte pointers this is 32 bytes: a lambda capturing four pointers stays inline, one
  // capturing five goes to the heap.
  static constexpr std::size_t kInline = 4 * sizeof(void*);

  struct Ops {
    R (*invoke)(void* self, A&&... args);
    void (*relocate)(void* from, void* to) noexcept;  // move-construct into to, destroy from
    void (*destroy)(void* self) noexcept;
  };

  // The nothrow move matters because relocate is noexcept, and an exception there would end the
  // program.
  template <class F>
  static constexpr bool kFitsInline =
      sizeof(F) <= kInline &&
      alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

  template <class F>
  static const Ops* inline_ops() {
    static constexpr Ops ops{
        [](void* self, A&&... args) -> R {
          return std::invoke(*static_cast<F*>(self), std::forward<A>(args)...);
        },
        [](void* from, void* to) noexcept {
          ::new (to) F(std::move(*static_cast<F*>(from)));
          static_cast<F*>(from)->~F();
        },
        [](void* self) noexcept { static_cast<F*>(self)->~F(); },
    };
    return &ops;
  }

  template <class F>
  static const Ops* heap_ops() {
    static constexpr Ops ops{
        [](void* self, A&&... args) -> R {
          return std::invoke(**static_cast<F**>(self), std::forward<A>(args)...);
        },
        [](void* from, void* to) noexcept { *static_cast<F**>(to) = *static_cast<F**>(from); },
        [](void* self) noexcept { delete *static_cast<F**>(self); },
    };
    return &ops;
  }

 public:
  UniqueFunction() noexcept = default;
  UniqueFunction(std::nullptr_t) noexcept {}

  // Excluding UniqueFunction itself leaves moves to the move constructor. Invocability is tested
  // on D& because the stored callable is called as an lvalue.
  template <class F, class D = std::decay_t<F>>
  requires(!std::is_same_v<D, UniqueFunction> && std::is_invocable_r_v<R, D&, A...>)
      UniqueFunction(F&& f) {  // NOLINT(google-explicit-constructor): callables convert implicitly
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
      // A null function or member pointer gives an empty wrapper, which tests false.
      if (f == nullptr) return;
    }
    if constexpr (kFitsInline<D>) {
      ::new (static_cast<void*>(buf_)) D(std::forward<F>(f));
      ops_ = inline_ops<D>();
    } else {
      *reinterpret_cast<D**>(buf_) = new D(std::forward<F>(f));
      ops_ = heap_ops<D>();
    }
  }

  UniqueFunction(UniqueFunction&& o) noexcept { take(o); }
  UniqueFunction& operator=(UniqueFunction&& o) noexcept {
    // Without this test, a self-move would destroy the callable before taking it.
    if (this != &o) {
      reset();
      take(o);
    }
    return *this;
  }
  UniqueFunction& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;
  ~UniqueFunction() { reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  R operator()(A... args) {
    if (!ops_) panic("zun: call of an empty UniqueFunction");
    return ops_->invoke(buf_, std::forward<A>(args)...);
  }

  // Calls the callable once and destroys it, also when the call fails.
  R call_once(A... args) {
    // Moving into a local empties this wrapper before the call, so the callable may store a new
    // one here while it runs. The local's destructor cleans up on return or unwinding.
    UniqueFunction self(std::move(*this));
    return self(std::forward<A>(args)...);
  }

  void reset() noexcept {
    // The table pointer is cleared before destroy runs, so a reset() reached from the callable's
    // own destructor does nothing.
    if (ops_) std::exchange(ops_, nullptr)->destroy(buf_);
  }

 private:
  // This wrapper must be empty on entry, since whatever the buffer held would be overwritten
  // without being destroyed.
  void take(UniqueFunction& o) noexcept {
    if (o.ops_) {
      o.ops_->relocate(o.buf_, buf_);
      ops_ = std::exchange(o.ops_, nullptr);
    }
  }

  alignas(std::max_align_t) unsigned char buf_[kInline];
  const Ops* ops_ = nullptr;
};

}  // namespace zun
