// Window commands and window state: the framework's commands on a window, the state a window is
// in and its reports, the decoration layout and the title-bar actions.

#include <string>
#include <utility>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

#include "shell/state.hpp"

namespace zun_toolkit_gtk::shell {

using namespace detail;

namespace {

// How long after a state command the state is reported once more, whatever GTK notified.
constexpr std::uint32_t kStateSettleMs = 1000;

GdkToplevelState default_toplevel_state(GtkWindow* window) {
  unsigned state = 0;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface != nullptr && GDK_IS_TOPLEVEL(surface))
    state |= gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
  if (gtk_window_is_fullscreen(window)) state |= GDK_TOPLEVEL_STATE_FULLSCREEN;
  if (gtk_window_is_maximized(window)) state |= GDK_TOPLEVEL_STATE_MAXIMIZED;
  return static_cast<GdkToplevelState>(state);
}

GdkToplevelState toplevel_state(GtkWindow* window) {
  std::shared_ptr<const ToplevelStateSource> source = *shell_state().toplevel_state.read();
  return source && *source ? (*source)(window) : default_toplevel_state(window);
}

bool on_wayland(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  return display != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0;
}

std::optional<std::string> setting_text(const char* name) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return std::nullopt;
  gchar* value = nullptr;
  g_object_get(settings, name, &value, nullptr);
  if (value == nullptr) return std::nullopt;
  std::string text = value;
  g_free(value);
  return text;
}

// The state command: moves the window toward the state, then reports its state, forced, once it
// had time to settle.
void apply_state(GtkWindow* window, WindowState target) {
  std::shared_ptr<WindowRecord> record = window_record_lookup(window);
  if (!record) return;
  const WindowState current = current_window_state(window);
  const GdkToplevelState flags = toplevel_state(window);
  const bool fullscreen = (flags & GDK_TOPLEVEL_STATE_FULLSCREEN) != 0;
  const bool maximized = (flags & GDK_TOPLEVEL_STATE_MAXIMIZED) != 0;
  switch (target) {
    case WindowState::Minimized:
      gtk_window_minimize(window);
      // Wayland never tells a client it was minimized: the state is taken as given.
      if (on_wayland(window)) {
        record->flags |= WindowRecord::kMinimizePending;
        notify_window_state(window, false);
      }
      break;
    case WindowState::Maximized:
      if (fullscreen) gtk_window_unfullscreen(window);
      if (current == WindowState::Minimized) gtk_window_present(window);
      gtk_window_maximize(window);
      break;
    case WindowState::Fullscreen:
      if (current == WindowState::Minimized) gtk_window_present(window);
      gtk_window_fullscreen(window);
      break;
    case WindowState::Normal:
      if (fullscreen) gtk_window_unfullscreen(window);
      if (maximized) gtk_window_unmaximize(window);
      if (current == WindowState::Minimized) gtk_window_present(window);
      break;
  }
  timeout_add(kStateSettleMs, [weak = WeakRef<GtkWindow>(window)] {
    if (GRef<GtkWindow> alive = weak.upgrade()) notify_window_state(alive.get(), true);
  });
}

// A content size from the framework as a window size: the title-bar inset added to the height.
std::pair<int, int> window_size(GtkWindow* window, const zun_spec::WindowSize& size) {
  const double inset = title_bar_inset(window).value_or(0.0);
  return {zun::sat_cast<int>(size.width), zun::sat_cast<int>(size.height + inset)};
}

void set_chrome_flag(GtkWindow* window, bool WindowChrome::*flag, bool value) {
  if (std::shared_ptr<WindowChrome> chrome = chrome_of(window)) (*chrome).*flag = value;
  refresh_decoration_layout(window);
}

}  // namespace

WindowState current_window_state(GtkWindow* window) {
  if (std::shared_ptr<WindowRecord> record = window_record_lookup(window);
      record && (record->flags & WindowRecord::kMinimizePending) != 0)
    return WindowState::Minimized;
  const GdkToplevelState state = toplevel_state(window);
  if ((state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0) return WindowState::Minimized;
  if ((state & GDK_TOPLEVEL_STATE_FULLSCREEN) != 0) return WindowState::Fullscreen;
  if ((state & GDK_TOPLEVEL_STATE_MAXIMIZED) != 0) return WindowState::Maximized;
  return WindowState::Normal;
}

void set_toplevel_state_source(ToplevelStateSource source) {
  std::shared_ptr<const ToplevelStateSource> installed =
      source ? std::make_shared<const ToplevelStateSource>(std::move(source)) : nullptr;
  std::shared_ptr<const ToplevelStateSource> previous;
  {
    auto slot = shell_state().toplevel_state.write();
    previous = std::exchange(*slot, std::move(installed));
  }
}

WindowCommand window_command_for(const zun_core::tree::WindowStateRequest& request) {
  using Request = zun_core::tree::WindowStateRequest;
  if (const auto* state = std::get_if<Request::State>(&request.request))
    return SetState{state->state};
  const auto& frame = std::get<Request::Frame>(request.request);
  return SetDefaultSize{zun_spec::WindowSize{frame.width, frame.height}};
}

void apply_window_command(GtkWindow* window, const WindowCommand& command) {
  struct Apply {
    GtkWindow* window;
    void operator()(const SetState& c) const { apply_state(window, c.state); }
    void operator()(const SetDefaultSize& c) const {
      if (!c.size) return;
      auto [width, height] = window_size(window, *c.size);
      gtk_window_set_default_size(window, width, height);
    }
    void operator()(const SetSizeRequest& c) const {
      if (!c.size) {
        gtk_widget_set_size_request(GTK_WIDGET(window), -1, -1);
        return;
      }
      auto [width, height] = window_size(window, *c.size);
      gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
    }
    void operator()(const SetResizable& c) const { gtk_window_set_resizable(window, c.resizable); }
    void operator()(const SetMinimizable& c) const {
      set_chrome_flag(window, &WindowChrome::minimizable, c.minimizable);
    }
    void operator()(const SetMaximizable& c) const {
      set_chrome_flag(window, &WindowChrome::maximizable, c.maximizable);
    }
    void operator()(const SetDeletable& c) const {
      gtk_window_set_deletable(window, c.deletable);
      refresh_decoration_layout(window);
    }
    void operator()(const SetVisible& c) const {
      if (c.visible)
        gtk_window_present(window);
      else
        gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    }
  };
  std::visit(Apply{window}, command);
}

std::string filter_decoration_items(std::string_view layout, bool deletable, bool minimizable,
                                    bool maximizable) {
  std::string out;
  std::size_t side_start = 0;
  for (;;) {
    const std::size_t side_end = layout.find(':', side_start);
    const std::string_view side =
        layout.substr(side_start, side_end == std::string_view::npos ? std::string_view::npos
                                                                     : side_end - side_start);
    std::string kept;
    bool first = true;
    std::size_t item_start = 0;
    for (;;) {
      const std::size_t item_end = side.find(',', item_start);
      const std::string_view item =
          side.substr(item_start, item_end == std::string_view::npos ? std::string_view::npos
                                                                     : item_end - item_start);
      const bool keep = (item != "close" || deletable) && (item != "minimize" || minimizable) &&
                        (item != "maximize" || maximizable);
      if (keep) {
        if (!first) kept += ',';
        kept += item;
        first = false;
      }
      if (item_end == std::string_view::npos) break;
      item_start = item_end + 1;
    }
    out += kept;
    if (side_end == std::string_view::npos) break;
    out += ':';
    side_start = side_end + 1;
  }
  return out;
}

void refresh_decoration_layout(GtkWindow* window) {
  std::shared_ptr<WindowChrome> chrome = chrome_of(window);
  if (!chrome) return;
  const std::string layout =
      setting_text("gtk-decoration-layout").value_or("menu:minimize,maximize,close");
  const std::string filtered = filter_decoration_items(layout, gtk_window_get_deletable(window),
                                                       chrome->minimizable, chrome->maximizable);
  adw_header_bar_set_decoration_layout(chrome->header_bar.get(), filtered.c_str());
  for (const WeakRef<GtkWidget>& weak : chrome->window_controls) {
    if (GRef<GtkWidget> controls = weak.upgrade())
      gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls.get()),
                                                filtered.c_str());
  }
}

void titlebar_double_click(GtkWindow* window, GtkGesture* gesture) {
  const std::string action = setting_text("gtk-titlebar-double-click").value_or("toggle-maximize");
  if (action == "toggle-maximize") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  } else if (action == "minimize") {
    gtk_window_minimize(window);
  } else if (action == "menu") {
    show_window_menu(window, gesture);
  }
}

void show_window_menu(GtkWindow* window, GtkGesture* gesture) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface) || event == nullptr) return;
  gdk_toplevel_show_window_menu(GDK_TOPLEVEL(surface), event);
}

}  // namespace zun_toolkit_gtk::shell

namespace zun_toolkit_gtk {

void notify_window_state(GtkWindow* window, bool force) {
  std::shared_ptr<WindowRecord> record = window_record_lookup(window);
  if (!record) return;
  const shell::WindowState now = shell::current_window_state(window);
  const shell::WindowState last = std::exchange(record->state, now);
  if (!force && now == last) return;
  ZUN_LOG_DEBUG(shell::detail::kStateTarget, "gtk: window state {} {}",
                now == last ? "settled at" : "now", shell::window_state_name(now));
  dispatch_native_event(static_cast<std::uint64_t>(record->node),
                        zun_core::WindowState{static_cast<std::uint8_t>(now)});
}

void set_window_state(GtkBackend& backend, GtkWidget* widget, const shell::WindowCommand& command) {
  shell::detail::Target target = shell::detail::target_of(backend, widget);
  if (target.sheet || target.window == nullptr) return;  // sheets have no window state
  shell::apply_window_command(target.window, command);
}

}  // namespace zun_toolkit_gtk
