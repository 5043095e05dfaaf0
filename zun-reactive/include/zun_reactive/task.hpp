#pragma once

// zun::Task<T>: C++20 coroutines over the poll layer of local futures (zun_reactive/future.hpp).
// Application code writes a task as a coroutine and awaits dialogs, sleeps, blocking jobs, page
// calls and races of two of them:
//
//   zun::Task<std::optional<std::string>> ask_name(std::string title) {
//     auto answer = co_await zun_core::present::present(prompt_spec(std::move(title)));
//     ...
//     co_return name;
//   }
//
// The coroutine layer is syntax over polling and adds no scheduler: a Task is itself a future that
// its owner polls. Its first poll runs the body up to the first co_await whose future is not
// ready; every later poll polls that one future again with the new context and resumes the body
// only once it is ready. A Task<void> handed to the UI thread's executor (into_local_future) is
// thus polled when it is spawned and whenever the waker of the awaited future is called.
//
// What can be awaited: any pollable, that is any value with poll(TaskContext&) answering
// zun_reactive::Poll (ready with nothing) or std::optional<X> (ready with X): local futures,
// other Tasks, first_of, reply slots, blocking jobs. An rvalue is moved into the awaiting frame;
// an lvalue is polled in place and must outlive the co_await.
//
// Destroying a Task destroys its frame, and with it the futures it was awaiting: clean-up (cancel
// flags, temporary files, pending calls) lives in the destructors of the awaited objects. A Task
// is never polled again after it finished. Its frame is never destroyed from inside its own poll,
// which would pull the stack from under the running body: assigning another Task over one that
// is being polled is refused with a panic before anything changes, and a Task destroyed while it
// is being polled hands its frame to that poll, which destroys it when the body has suspended
// (the poll then answers pending and touches nothing else).
//
// With g++ 12: coroutines are free functions taking their parameters by value (no capturing lambda
// coroutines), and co_await stands in plain statements (auto r = co_await x;), not inside ?:,
// initializer lists or complex temporaries. In particular no aggregate or lambda temporary may
// stand inside the awaited expression (co_await run_blocking([p] {...}) or co_await f(Opts{...})):
// g++ 12 destroys such a temporary at the wrong address. Build it in a statement of its own and
// await the named value (std::move it to hand it over).
//
// A failure (an exception) inside the body, or raised by an awaited future's poll, comes out of
// the co_await where it happened; one that leaves the body comes out of the Task's poll.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <zun/panic.hpp>
#include <zun_reactive/future.hpp>

namespace zun {

template <class T = void>
class Task;

namespace detail {

template <class R>
struct PollAnswer {
  static constexpr bool kPollable = false;
};
template <>
struct PollAnswer<zun_reactive::Poll> {
  static constexpr bool kPollable = true;
  using Output = void;
};
template <class X>
struct PollAnswer<std::optional<X>> {
  static constexpr bool kPollable = true;
  using Output = X;
};

template <class F>
using PollResult = decltype(std::declval<F&>().poll(std::declval<zun_reactive::TaskContext&>()));

}  // namespace detail

// A value that can be polled: poll(TaskContext&) answers Poll or std::optional<X>.
template <class F>
concept Pollable = requires(F& f, zun_reactive::TaskContext& cx) {
  f.poll(cx);
}
&&detail::PollAnswer<detail::PollResult<F>>::kPollable;

// What a pollable is ready with (void for Poll).
template <Pollable F>
using poll_output_t = typename detail::PollAnswer<detail::PollResult<F>>::Output;

namespace detail {

// A ready value as it is kept: void outputs become std::monostate.
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Polls once; the output when ready.
template <Pollable F>
std::optional<Stored<poll_output_t<F>>> poll_once(F& future, zun_reactive::TaskContext& cx) {
  if constexpr (std::is_void_v<poll_output_t<F>>) {
    if (future.poll(cx) == zun_reactive::Poll::kReady) return std::monostate{};
    return std::nullopt;
  } else {
    return future.poll(cx);
  }
}

// The future a suspended coroutine waits on: its awaiter and the step that polls it.
struct Leaf {
  void* awaiter = nullptr;
  bool (*step)(void* awaiter, zun_reactive::TaskContext& cx) = nullptr;
};

template <class A>
class LeafAwaiter;

struct PromiseBase {
  zun_reactive::TaskContext* cx = nullptr;  // set while the Task is being polled
  Leaf leaf;
  bool started = false;
  bool polling = false;
  bool orphaned = false;  // its Task was destroyed during the running poll
  std::exception_ptr failure;

  std::suspend_always initial_suspend() const noexcept { return {}; }
  std::suspend_always final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { failure = std::current_exception(); }

  template <class A>
  requires Pollable<std::remove_cvref_t<A>> LeafAwaiter<A> await_transform(A&& future) {
    return LeafAwaiter<A>(std::forward<A>(future));
  }
};

// Awaits one pollable: polls it as the coroutine reaches the co_await (no suspension when it is
// ready at once), else registers itself as the Task's leaf and suspends. A failure of the poll is
// kept and rethrown into the coroutine by await_resume.
template <class A>
class LeafAwaiter {
  using F = std::remove_cvref_t<A>;
  using Out = poll_output_t<F>;
  using Held = std::conditional_t<std::is_lvalue_reference_v<A>, F*, F>;

 public:
  explicit LeafAwaiter(A&& future) : held_(hold(std::forward<A>(future))) {}
  LeafAwaiter(const LeafAwaiter&) = delete;
  LeafAwaiter& operator=(const LeafAwaiter&) = delete;

  bool await_ready() const noexcept { return false; }

  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    PromiseBase& promise = handle.promise();
    if (step(*promise.cx)) return false;  // ready: go on without suspending
    promise.leaf = Leaf{this, &LeafAwaiter::step_thunk};
    return true;
  }

  Out await_resume() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    if constexpr (!std::is_void_v<Out>) return std::move(*output_);
  }

 private:
  static Held hold(A&& future) {
    if constexpr (std::is_lvalue_reference_v<A>)
      return &future;
    else
      return Held(std::move(future));
  }
  F& future() {
    if constexpr (std::is_lvalue_reference_v<A>)
      return *held_;
    else
      return held_;
  }

  // True when the future is ready, or failed.
  bool step(zun_reactive::TaskContext& cx) noexcept {
    try {
      std::optional<Stored<Out>> ready = poll_once(future(), cx);
      if (!ready) return false;
      output_.emplace(std::move(*ready));
    } catch (...) {
      error_ = std::current_exception();
    }
    return true;
  }
  static bool step_thunk(void* self, zun_reactive::TaskContext& cx) {
    return static_cast<LeafAwaiter*>(self)->step(cx);
  }

  Held held_;
  std::optional<Stored<Out>> output_;
  std::exception_ptr error_;
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  void return_value(T v) { value.emplace(std::move(v)); }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

// Marks the Task as being polled with cx for the scope of one poll.
class PollScope {
 public:
  PollScope(PromiseBase& promise, zun_reactive::TaskContext& cx) : promise_(promise) {
    promise_.polling = true;
    promise_.cx = &cx;
  }
  ~PollScope() {
    promise_.polling = false;
    promise_.cx = nullptr;
  }
  PollScope(const PollScope&) = delete;
  PollScope& operator=(const PollScope&) = delete;

 private:
  PromiseBase& promise_;
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using PollAnswer = std::conditional_t<std::is_void_v<T>, zun_reactive::Poll, std::optional<T>>;

  // An empty Task: no coroutine; polling it is a broken rule.
  Task() noexcept = default;
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  // Refused while this Task is being polled: its frame would be destroyed under its own body.
  Task& operator=(Task&& other) {
    if (this != &other) {
      if (handle_ && handle_.promise().polling) {
        zun::panic("zun: a Task cannot be replaced from inside its own poll");
      }
      destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() { destroy(); }

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
  // Whether the body has finished (returned or failed).
  bool done() const noexcept { return handle_ && handle_.done(); }

  // The first poll runs the body; later ones poll the awaited future with this context and
  // resume the body once it is ready. Ready with the result when the body returned; a failure
  // that left the body is rethrown here.
  PollAnswer poll(zun_reactive::TaskContext& cx) {
    if (!handle_) zun::panic("zun: poll of an empty Task");
    // Held locally: the body may destroy this Task while it runs (see orphaned).
    const std::coroutine_handle<promise_type> handle = handle_;
    promise_type& promise = handle.promise();
    if (handle.done()) zun::panic("zun: a Task was polled after it finished");
    if (promise.polling) zun::panic("zun: a Task was polled from inside its own poll");
    struct Orphaned {
      std::coroutine_handle<promise_type> handle;
      ~Orphaned() {
        // The Task went away during this poll: its frame goes now that the body is suspended.
        if (handle.promise().orphaned) handle.destroy();
      }
    } orphaned{handle};
    {
      detail::PollScope scope(promise, cx);
      if (!promise.started) {
        promise.started = true;
        handle.resume();
      } else {
        detail::Leaf leaf = std::exchange(promise.leaf, {});
        if (!leaf.step) zun::panic("zun: a Task was suspended without an awaited future");
        if (!leaf.step(leaf.awaiter, cx)) {
          promise.leaf = leaf;
          return pending();
        }
        if (promise.orphaned) return pending();  // nobody waits for the rest of the body
        handle.resume();
      }
      if (promise.orphaned) return pending();
    }
    if (!handle_.done()) return pending();
    if (promise.failure) std::rethrow_exception(std::exchange(promise.failure, nullptr));
    if constexpr (std::is_void_v<T>)
      return zun_reactive::Poll::kReady;
    else
      return std::optional<T>(std::move(*promise.value));
  }

 private:
  friend promise_type;
  explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}

  static PollAnswer pending() {
    if constexpr (std::is_void_v<T>)
      return zun_reactive::Poll::kPending;
    else
      return std::nullopt;
  }

  void destroy() noexcept {
    if (!handle_) return;
    // A frame destroyed from inside its own resume would pull the stack from under it: the
    // running poll destroys it once the body has suspended.
    if (handle_.promise().polling) {
      std::exchange(handle_, {}).promise().orphaned = true;
      return;
    }
    std::exchange(handle_, {}).destroy();
  }

  std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// A Task<void> as an owned local future, for an executor (the UI thread's spawn_local).
class TaskFuture final : public zun_reactive::LocalFuture {
 public:
  explicit TaskFuture(Task<void> task) : task_(std::move(task)) {}
  zun_reactive::Poll poll(zun_reactive::TaskContext& cx) override { return task_.poll(cx); }

 private:
  Task<void> task_;
};

inline std::unique_ptr<zun_reactive::LocalFuture> into_local_future(Task<void> task) {
  return std::make_unique<TaskFuture>(std::move(task));
}

// A task already finished with the value: ready at its first poll. For the paths of an operation
// that answer at once where the others await something.
template <class T>
Task<T> ready_task(T value) {
  co_return value;
}

// first_of(a, b): a pollable that polls a, then b, and is ready with the output of the first of
// them that is ready, as a variant whose index says which (0: a; void outputs are monostate).
// Both are taken by value. Once one is ready both are destroyed at once, so the loser's clean-up
// (a timer, a pending call) runs before the result is handed on; when both would be ready in the
// same poll, a wins and b is not polled.
template <Pollable A, Pollable B>
class FirstOf {
 public:
  using Output = std::variant<detail::Stored<poll_output_t<A>>, detail::Stored<poll_output_t<B>>>;

  FirstOf(A a, B b) : a_(std::move(a)), b_(std::move(b)) {}

  std::optional<Output> poll(zun_reactive::TaskContext& cx) {
    if (!a_ || !b_) zun::panic("zun: first_of was polled after it finished");
    if (auto ready = detail::poll_once(*a_, cx)) {
      Output out(std::in_place_index<0>, std::move(*ready));
      finish();
      return out;
    }
    if (auto ready = detail::poll_once(*b_, cx)) {
      Output out(std::in_place_index<1>, std::move(*ready));
      finish();
      return out;
    }
    return std::nullopt;
  }

 private:
  void finish() {
    a_.reset();
    b_.reset();
  }

  std::optional<A> a_;
  std::optional<B> b_;
};

template <class A, class B>
requires Pollable<std::decay_t<A>> && Pollable<std::decay_t<B>>
    FirstOf<std::decay_t<A>, std::decay_t<B>> first_of(A&& a, B&& b) {
  return FirstOf<std::decay_t<A>, std::decay_t<B>>(std::forward<A>(a), std::forward<B>(b));
}

}  // namespace zun
