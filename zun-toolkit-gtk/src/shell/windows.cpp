// The shell's windows: making them and their chrome, opening windows for tree roots, and their
// key, close, activity and state signals. The routing of the window operations is in
// window_operations.cpp, the monitors in monitors.cpp.

#include <any>
#include <cmath>
#include <string>
#include <utility>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/menus.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"
#include "shell/state.hpp"

namespace zun_toolkit_gtk::shell {

using zun_core::kNoTarget;
using zun_core::tree::NodeId;

namespace detail {

ShellState& shell_state() {
  return zun_core::tree::thread_block<ShellState>();
}

void record_chrome(std::shared_ptr<WindowChrome> chrome) {
  // Strong references taken to test liveness are dropped after the borrow, like the records of
  // dead windows: dropping the last one finalises an object.
  std::vector<GRef<GtkWindow>> resolved;
  std::vector<std::shared_ptr<WindowChrome>> dropped;
  {
    auto chromes = shell_state().chromes.write();
    std::vector<std::shared_ptr<WindowChrome>> kept;
    for (std::shared_ptr<WindowChrome>& entry : *chromes) {
      GRef<GtkWindow> alive = entry->window.upgrade();
      (alive ? kept : dropped).push_back(std::move(entry));
      resolved.push_back(std::move(alive));
    }
    kept.push_back(std::move(chrome));
    *chromes = std::move(kept);
  }
}

std::shared_ptr<WindowChrome> chrome_of(GtkWindow* window) {
  if (window == nullptr) return nullptr;
  std::vector<GRef<GtkWindow>> resolved;
  std::shared_ptr<WindowChrome> found;
  {
    auto chromes = shell_state().chromes.read();
    for (const std::shared_ptr<WindowChrome>& entry : *chromes) {
      GRef<GtkWindow> alive = entry->window.upgrade();
      const bool match = alive.get() == window;
      resolved.push_back(std::move(alive));
      if (match) {
        found = entry;
        break;
      }
    }
  }
  return found;
}

GRef<GtkWindow> last_active_window() {
  WeakRef<GtkWindow> last = *shell_state().last_active.read();
  return last.upgrade();
}

void set_last_active_window(GtkWindow* window) {
  WeakRef<GtkWindow> previous;
  {
    auto last = shell_state().last_active.write();
    previous = std::exchange(*last, WeakRef<GtkWindow>(window));
  }
}

double natural_height(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
  return natural;
}

GtkWindow* window_of(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  GtkRoot* root = gtk_widget_get_root(widget);
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

bool window_is_open(GtkWindow* window) {
  if (window == nullptr) return false;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    GRef<GObject> item =
        GRef<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
    if (item.get() == G_OBJECT(window)) return true;
  }
  return false;
}

Target target_of(GtkBackend& backend, GtkWidget* widget) {
  if (widget == nullptr) return {};
  if (std::shared_ptr<SheetWindow> sheet = sheet_of_content(widget)) return Target{sheet, nullptr};
  // A window that was destroyed no longer counts, though its object may live on.
  for (const GtkBackend::HostedWindow& hosted : backend.hosted_windows) {
    if (hosted.content_root.get() == widget)
      return Target{nullptr, window_is_open(hosted.window.get()) ? hosted.window.get() : nullptr};
  }
  if (backend.content_root.get() == widget) {
    GtkWindow* main = window_of(widget);
    return Target{nullptr, window_is_open(main) ? main : nullptr};
  }
  return {};
}

std::optional<std::uint64_t> window_node(GtkWindow* window) {
  std::shared_ptr<WindowRecord> record = window_record_lookup(window);
  if (!record) return std::nullopt;
  return static_cast<std::uint64_t>(record->node);
}

}  // namespace detail

using namespace detail;

namespace {

const char* const kTransparentCss =
    "window.zun-transparent, window.zun-transparent > * { background: none; box-shadow: none; }";

std::string title_of(const zun_spec::AppDescriptor& descriptor) {
  return descriptor.title ? descriptor.title() : descriptor.name;
}

void install_transparent_css() {
  ShellState& state = shell_state();
  GdkDisplay* display = gdk_display_get_default();
  if (state.transparent_css_installed || display == nullptr) return;
  state.transparent_css_installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kTransparentCss, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);  // the display keeps it
}

// The overlay style's strip: a box as high as the inset at the top edge, holding one window
// controls widget of that side.
GtkWidget* window_controls_strip(double inset, GtkPackType side, GtkWidget** controls) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  g_object_set(box, "height-request", zun::sat_cast<int>(inset), nullptr);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  gtk_widget_set_halign(box, side == GTK_PACK_START ? GTK_ALIGN_START : GTK_ALIGN_END);
  *controls = gtk_window_controls_new(side);
  gtk_widget_set_valign(*controls, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(*controls, 6);
  gtk_widget_set_margin_end(*controls, 6);
  gtk_box_append(GTK_BOX(box), *controls);
  return box;
}

bool main_window_has_close_handler() {
  std::optional<NodeId> main = zun_core::windows::main_window();
  return main && zun_core::windows::has_close_handler(*main);
}

// The window a sheet is presented over, first match: an active window of the backend's list, the
// main window when active, the last active window while visible, the last visible window of the
// list, the main window whatever its state.
GRef<GtkWindow> sheet_parent(GtkBackend& backend) {
  std::vector<GtkWindow*> hosted;
  for (const GtkBackend::HostedWindow& entry : backend.hosted_windows) {
    if (window_is_open(entry.window.get())) hosted.push_back(entry.window.get());
  }
  GtkWindow* main = window_of(backend.content_root.get());
  if (!window_is_open(main)) main = nullptr;
  for (GtkWindow* window : hosted) {
    if (gtk_window_is_active(window)) return GRef<GtkWindow>::retain(window);
  }
  if (main != nullptr && gtk_window_is_active(main)) return GRef<GtkWindow>::retain(main);
  if (GRef<GtkWindow> last = last_active_window();
      last && gtk_widget_get_visible(GTK_WIDGET(last.get())))
    return last;
  for (auto it = hosted.rbegin(); it != hosted.rend(); ++it) {
    if (gtk_widget_get_visible(GTK_WIDGET(*it))) return GRef<GtkWindow>::retain(*it);
  }
  return GRef<GtkWindow>::retain(main);
}

}  // namespace

std::string_view window_state_name(WindowState state) {
  switch (state) {
    case WindowState::Normal:
      return "Normal";
    case WindowState::Minimized:
      return "Minimized";
    case WindowState::Maximized:
      return "Maximized";
    case WindowState::Fullscreen:
      return "Fullscreen";
  }
  return "Normal";
}

NewWindow new_window(GtkApplication* application, const zun_spec::AppDescriptor& descriptor,
                     std::optional<std::uint64_t> node) {
  GtkWidget* widget = adw_application_window_new(application);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, title_of(descriptor).c_str());

  GtkEventController* legacy = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
  connect_signal(legacy, "event", [](GtkEventControllerLegacy* controller, GdkEvent* event) {
    return on_window_event(controller, event);
  });
  gtk_widget_add_controller(widget, legacy);

  gtk_window_set_default_size(window, zun::sat_cast<int>(descriptor.default_size.width),
                              zun::sat_cast<int>(descriptor.default_size.height));

  GtkWidget* content_root = zun_layout_fixed_new();
  GtkWidget* content_cell = zun_cell_new(true);  // also hides its overflow
  gtk_widget_set_parent(content_root, content_cell);
  GtkWidget* header_bar = adw_header_bar_new();
  compat::ToolbarView toolbar_view = compat::ToolbarView::create();
  GtkWidget* toast_overlay = adw_toast_overlay_new();
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toast_overlay), content_cell);
  toolbar_view.set_content(toast_overlay);
  build_window_chrome(window, toolbar_view.widget(), ADW_HEADER_BAR(header_bar), descriptor);

  // The content size goes to the framework once it is known and whenever it changes.
  cell_set_allocate_callback(
      content_cell, std::make_shared<std::function<void(int, int)>>(
                        [node, last_width = 0, last_height = 0](int width, int height) mutable {
                          if (width <= 0 || height <= 0) return;
                          if (width == last_width && height == last_height) return;
                          last_width = width;
                          last_height = height;
                          send_content_size(node, width, height);
                        }));

  register_window_record(window, node ? static_cast<std::int64_t>(*node) : -1);
  for (const char* property : {"notify::maximized", "notify::fullscreened"}) {
    connect_signal(window, property, [](GtkWindow* w, GParamSpec*) { on_window_state_notify(w); });
  }
  connect_signal(window, "notify::is-active",
                 [](GtkWindow* w, GParamSpec*) { on_window_active_notify(w); });
  connect_signal(window, "realize", [](GtkWidget* w) { watch_toplevel_state(GTK_WINDOW(w)); });
  return NewWindow{window, content_root, ADW_HEADER_BAR(header_bar)};
}

bool build_window_chrome(GtkWindow* window, GtkWidget* toolbar_view, AdwHeaderBar* header_bar,
                         const zun_spec::AppDescriptor& descriptor) {
  auto chrome = std::make_shared<WindowChrome>();
  chrome->window = WeakRef<GtkWindow>(window);
  chrome->header_bar = GRef<AdwHeaderBar>::retain(header_bar);
  AdwApplicationWindow* app_window = ADW_APPLICATION_WINDOW(window);
  std::optional<compat::ToolbarView> view = compat::ToolbarView::from(toolbar_view);

  switch (descriptor.title_bar_style) {
    case zun_spec::TitleBarStyle::Standard: {
      widget_table_insert(header_bar_group().header_bars, window,
                          GRef<AdwHeaderBar>::retain(header_bar));
      if (view) view->add_top_bar(GTK_WIDGET(header_bar));
      adw_application_window_set_content(app_window, toolbar_view);
      chrome->has_header_bar = true;
      break;
    }
    case zun_spec::TitleBarStyle::Overlay: {
      const double natural = natural_height(GTK_WIDGET(header_bar));
      const double inset = natural < 1.0 ? kFallbackHeaderHeight : natural;
      GtkWidget* overlay = gtk_overlay_new();
      gtk_overlay_set_child(GTK_OVERLAY(overlay), toolbar_view);
      for (GtkPackType side : {GTK_PACK_START, GTK_PACK_END}) {
        GtkWidget* controls = nullptr;
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay),
                                window_controls_strip(inset, side, &controls));
        chrome->window_controls.emplace_back(controls);
      }
      adw_application_window_set_content(app_window, overlay);
      chrome->overlay_inset = inset;
      // The header bar is kept (for its measurements) but never shown: sink its floating
      // reference into the chrome's.
      g_object_ref_sink(header_bar);
      g_object_unref(header_bar);
      break;
    }
    case zun_spec::TitleBarStyle::Hidden:
      adw_application_window_set_content(app_window, toolbar_view);
      g_object_ref_sink(header_bar);
      g_object_unref(header_bar);
      break;
  }

  gtk_window_set_resizable(window, descriptor.resizable);
  if (!descriptor.decorated) gtk_window_set_decorated(window, FALSE);
  if (descriptor.background == 4) {
    install_transparent_css();
    gtk_widget_add_css_class(GTK_WIDGET(window), "zun-transparent");
  }
  if (!gtk_window_get_decorated(window)) install_resize_edges(window);
  if (descriptor.min_size) {
    double header = 0.0;
    if (chrome->has_header_bar) {
      header = natural_height(GTK_WIDGET(header_bar));
      if (header < 1.0) header = 0.0;
    }
    gtk_widget_set_size_request(GTK_WIDGET(window), zun::sat_cast<int>(descriptor.min_size->width),
                                zun::sat_cast<int>(descriptor.min_size->height + header));
  }
  const bool has_header_bar = chrome->has_header_bar;
  record_chrome(std::move(chrome));
  return has_header_bar;
}

std::optional<double> title_bar_inset(GtkWindow* window) {
  std::shared_ptr<WindowChrome> chrome = chrome_of(window);
  if (!chrome) return std::nullopt;
  if (!chrome->has_header_bar) return 0.0;
  GtkWidget* header = GTK_WIDGET(chrome->header_bar.get());
  const double height = gtk_widget_get_height(header);
  if (height >= 1.0) return height;
  const double natural = natural_height(header);
  return natural >= 1.0 ? natural : 0.0;
}

std::optional<double> overlay_inset(GtkWindow* window) {
  std::shared_ptr<WindowChrome> chrome = chrome_of(window);
  return chrome ? chrome->overlay_inset : std::nullopt;
}

zun_spec::AppDescriptor descriptor_for(const zun_core::tree::WindowDescriptor& window) {
  zun_spec::AppDescriptor descriptor;
  descriptor.name = window.title;
  descriptor.default_size = window.default_size;
  descriptor.min_size = window.min_size;
  descriptor.start_hidden = window.start_hidden;
  descriptor.decorated = window.decorated;
  descriptor.resizable = window.resizable;
  descriptor.title_bar_style = window.title_bar_style;
  descriptor.background = window.background;
  return descriptor;
}

GtkWidget* show_window(GtkBackend& backend, std::uint64_t node,
                       const zun_spec::AppDescriptor& descriptor, std::uint8_t presentation) {
  if (!backend.application) return nullptr;
  bool fixed_size = false;
  if (presentation != 0) {
    if (GRef<GtkWindow> parent = sheet_parent(backend)) {
      auto sheet = std::make_shared<SheetWindow>();
      *sheet->title.write() = title_of(descriptor);
      sheet->default_size = descriptor.default_size;
      sheet->node = node;
      sheet->content_root = GRef<GtkWidget>::adopt(zun_layout_fixed_new());
      sheet->parent = std::move(parent);
      sheet->build_mode = presentation;
      add_sheet_window(sheet);
      if (presentation == 2) build_sheet(sheet);
      return sheet->content_root.get();
    }
    fixed_size = true;  // no window to show it over: a window of its own that keeps its size
  }

  GtkApplication* application = GTK_APPLICATION(backend.application.get());
  NewWindow made = new_window(application, descriptor, node);
  GtkWindow* window = made.window;
  if (fixed_size) gtk_window_set_resizable(window, FALSE);
  if (std::optional<double> inset = overlay_inset(window)) {
    ZUN_LOG_DEBUG(kShellTarget, "gtk: overlay title bar inset {}", *inset);
    zun_core::ambient::set_safe_area(NodeId::from_u64(node),
                                     zun_core::ambient::SafeAreaInsets{*inset, 0.0, 0.0, 0.0});
  }
  connect_signal(window, "close-request",
                 [node](GtkWindow* w) { return on_close_request(w, node); });
  connect_signal(window, "notify::is-active",
                 [node](GtkWindow* w, GParamSpec*) { report_window_active(w, node); });
  install_menu_group(backend, window);
  if (!descriptor.start_hidden) gtk_window_present(window);
  backend.hosted_windows.push_back(GtkBackend::HostedWindow{
      GRef<GtkWindow>::retain(window), GRef<GtkWidget>::retain(made.content_root)});
  return made.content_root;
}

// --- closures ---

gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType) {
  // A vertical scroll key is the user's: it ends the glide of the scrolled window it scrolls.
  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  GtkWidget* focus = GTK_IS_ROOT(window) ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
  GtkWidget* scrolled =
      focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (scrolled != nullptr) scroll::end_glide_for_key(scrolled, keyval);
  return input::on_window_escape(keyval);
}

gboolean on_quit_action(GtkWindow*, GtkApplication* application) {
  if (main_window_has_close_handler()) {
    zun_toolkit_gtk::dispatch_native_event(kNoTarget, zun_core::CloseRequested{});
    return TRUE;
  }
  g_application_quit(G_APPLICATION(application));
  return FALSE;
}

gboolean on_close_request(GtkWindow*, std::uint64_t node) {
  const bool keep = zun_core::windows::has_close_handler(NodeId::from_u64(node));
  zun_toolkit_gtk::dispatch_native_event(node, zun_core::CloseRequested{});
  return keep ? TRUE : FALSE;
}

void on_app_quit(GApplication* application) {
  if (main_window_has_close_handler()) {
    zun_toolkit_gtk::dispatch_native_event(kNoTarget, zun_core::CloseRequested{});
    return;
  }
  if (zun_core::tree::has_tree()) {
    zun_core::tree::run_or_defer([] { zun_core::windows::quit_app(); });
    return;
  }
  if (application != nullptr) g_application_quit(application);
}

void on_window_active_notify(GtkWindow* window) {
  if (gtk_window_is_active(window)) {
    set_last_active_window(window);
    if (std::shared_ptr<WindowRecord> record = window_record_lookup(window))
      record->flags &= ~WindowRecord::kMinimizePending;
  }
  notify_window_state(window, false);
}

void report_window_active(GtkWindow* window, std::uint64_t node) {
  const bool active = gtk_window_is_active(window);
  if (active) set_last_active_window(window);
  zun_toolkit_gtk::dispatch_native_event(node, zun_core::WindowActiveChanged{active});
  if (GtkApplication* application = gtk_window_get_application(window)) {
    idle_once([app = GRef<GtkApplication>::retain(application)] { report_app_active(app.get()); },
              kPriorityIdle);
  }
}

void on_window_state_notify(GtkWindow* window) {
  notify_window_state(window, false);
}

void watch_toplevel_state(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
  connect_signal(surface, "notify::state",
                 [weak = WeakRef<GtkWindow>(window)](GdkSurface*, GParamSpec*) {
                   if (GRef<GtkWindow> alive = weak.upgrade())
                     notify_window_state(alive.get(), false);
                 });
}

gboolean on_window_event(GtkEventControllerLegacy*, GdkEvent* event) {
  std::optional<std::uint8_t> kind = event_pointer_kind(event);
  ShellState& state = shell_state();
  if (!kind || state.pointer_kind == kind) return FALSE;
  state.pointer_kind = kind;
  zun_toolkit_gtk::dispatch_native_event(kNoTarget, zun_core::PointerKindChanged{*kind});
  return FALSE;
}

void send_content_size(std::optional<std::uint64_t> node, double width, double height) {
  zun_toolkit_gtk::dispatch_native_event(node.value_or(kNoTarget),
                                         zun_core::SizeChanged{width, height});
  if (!node) layout_covers(width, height);
}

}  // namespace zun_toolkit_gtk::shell
