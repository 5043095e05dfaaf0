#pragma once

// The one way the backend connects to GObject signals. The handler is a C++ callable that takes
// the signal's own arguments (the instance first, without the user data) and returns what the
// signal's handlers return. It runs inside the FFI guard: a failure is logged, the turn is reset
// and GTK gets the default value (FALSE, null), so no exception ever crosses a C frame. The
// callable lives as long as the connection and is destroyed with it.
//
//   connect_signal(window, "close-request", [](GtkWindow* w) -> gboolean { ... });
//   connect_signal(button, "clicked", [node](GtkButton*) { ... });

#include <type_traits>
#include <utility>

#include <glib-object.h>

#include <zun_process/ffi_guard.hpp>

namespace zun_toolkit_gtk {

namespace detail {

template <class M>
struct HandlerSignature;
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...)> {
  using Type = R(A...);
};
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...) const> {
  using Type = R(A...);
};
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...) noexcept> {
  using Type = R(A...);
};
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...) const noexcept> {
  using Type = R(A...);
};

template <class F, class Sig>
struct SignalTrampoline;
template <class F, class R, class... A>
struct SignalTrampoline<F, R(A...)> {
  static R call(A... args, gpointer data) {
    return zun_process::ffi_guard([&]() -> R { return (*static_cast<F*>(data))(args...); });
  }
  static void destroy(gpointer data, GClosure*) {
    zun_process::ffi_guard([data] { delete static_cast<F*>(data); });
  }
};

}  // namespace detail

// Connects the handler; answers the handler id (0 when GLib refused the connection, which it
// reports as a critical).
template <class F>
gulong connect_signal(gpointer instance, const char* signal, F&& handler,
                      GConnectFlags flags = static_cast<GConnectFlags>(0)) {
  using Handler = std::decay_t<F>;
  using Sig = typename detail::HandlerSignature<decltype(&Handler::operator())>::Type;
  using Trampoline = detail::SignalTrampoline<Handler, Sig>;
  return g_signal_connect_data(instance, signal, G_CALLBACK(&Trampoline::call),
                               new Handler(std::forward<F>(handler)), &Trampoline::destroy, flags);
}

}  // namespace zun_toolkit_gtk
