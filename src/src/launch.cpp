// The editor's start routine, launch and window activation.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include <zun/set_once.hpp>
#include <zun/text.hpp>
#include <zun/thread_slot.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/autodrive.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/element_ids.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/logging.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/shortcuts.hpp>
#include <zun_core/status.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/urls.hpp>
#include <zun_core/windows.hpp>
#include <zun_editor/element_ids.hpp>
#include <zun_editor/launch.hpp>
#include <zun_editor/root_view.hpp>
#include <zun_localization/locale.hpp>
#include <zun_localization_ui/lib.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_pieces/element_ids.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/server.hpp>
#include <zun_spec/turn_reset.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/nav_key_store.hpp>

namespace zun_editor {

namespace {

namespace tree = zun_core::tree;
using zun_core::lifecycle::LifecyclePhase;

// Both names stay unset until launch stores them.
constinit zun::SetOnce<std::string> g_platform_name;
constinit zun::SetOnce<std::string> g_toolkit_name;

// One half of a window size: the whole text a finite number in range.
std::optional<double> window_dimension(std::string_view text) {
  // from_chars does not accept a leading plus, so one is dropped here: "+800" reads as 800, while
  // "++800" still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The number must use up the whole text, so "600px" is refused although it begins with a number.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // from_chars also reads "inf" and "nan", which the finite test rejects. Zero and negative sizes
  // fail the second test; exactly kMaxWindowDimension is allowed.
  if (!std::isfinite(value) || !(value > 0.0) || value > kMaxWindowDimension) return std::nullopt;
  return value;
}

// The route watcher of the UI thread, kept for as long as the thread runs.
struct RouteWatch {
  zun_core::AfterDrainSubscription subscription;
};

}  // namespace

// --- the requested window size ---

std::optional<zun_spec::WindowSize> parse_window_size(std::string_view text) {
  // Splits at the first x: "800x600" gives 800 by 600. In "800x600x2" the second half is "600x2",
  // which does not parse as a number, so the whole text is refused.
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  std::optional<double> width = window_dimension(text.substr(0, x));
  std::optional<double> height = window_dimension(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return zun_spec::WindowSize{*width, *height};
}

// An unset variable and a malformed one both give no size, and launch then keeps the descriptor's
// default.
std::optional<zun_spec::WindowSize> window_size_from_env() {
  std::optional<std::string> text = zun::env_text("ZUN_WINDOW");
  if (!text) return std::nullopt;
  return parse_window_size(*text);
}

// --- program tables ---

zun_spec::RendererTable program_renderers() {
  // Static storage keeps the array alive after the return, so a table that refers to it stays
  // valid.
  static constexpr zun_spec::RendererCtor kRenderers[] = {
      &zun_toolkit_gtk::stepper_renderer,     &zun_toolkit_gtk::combobox_renderer,
      &zun_toolkit_gtk::searchfield_renderer, &zun_toolkit_gtk::disclosure_renderer,
      &zun_toolkit_gtk::datepicker_renderer,  &zun_toolkit_gtk::timepicker_renderer,
      &zun_toolkit_gtk::colorpicker_renderer, &zun_piece_webview::web_view_renderer};
  return kRenderers;
}

// The editor's declarations are installed together with those of the core and the pieces. run_app
// does this before anything is mounted, and passes an empty list for the launcher shortcuts.
void install_program_tables() {
  zun_core::DECLARATIONS.install({zun_core::element_id_declarations(),
                                  zun_pieces::element_id_declarations(),
                                  zun_editor::element_id_declarations()});
  zun_core::shortcuts::LAUNCHER_SHORTCUTS.install({});
}

// --- platform names ---

std::string_view platform_name() {
  // Empty before launch has set the name; afterwards the view points into the stored string, which
  // is not replaced.
  const std::string* name = g_platform_name.get();
  return name ? std::string_view(*name) : std::string_view();
}

std::string_view toolkit_name() {
  const std::string* name = g_toolkit_name.get();
  return name ? std::string_view(*name) : std::string_view();
}

// --- the start routine ---

int run_app(zun_spec::AppDescriptor descriptor) {
  // Comes first, so that the thread is claimed before any later step of the start touches the UI.
  zun_core::tree::claim_ui_thread();
  install_program_tables();
  zun_script::start();
  std::shared_ptr<zun_toolkit_gtk::GtkBackend> backend =
      zun_toolkit_gtk::register_renderers(program_renderers());
  {
    const std::vector<std::string> languages = zun_toolkit_gtk::preferred_languages();
    zun_localization::set_system_languages(languages);
  }
  // A key store that is already installed is kept.
  if (!zun_core::nav::has_key_store()) zun_toolkit_gtk::install_nav_key_store();
  // Without a source locale the descriptor's catalogs are not installed at all.
  if (descriptor.source_locale) {
    std::vector<zun_localization::Catalog> catalogs;
    for (const zun_spec::AppCatalog& catalog : descriptor.catalogs)
      catalogs.push_back(zun_localization::Catalog{catalog.locale, catalog.source});
    zun_localization_ui::install_app_catalogs(*descriptor.source_locale, catalogs);
  }
  // The title function looks its text up in the catalogs, so it may run only after they are
  // installed. The result replaces the descriptor's name, from which launch can take the display
  // name.
  if (descriptor.title) descriptor.name = descriptor.title();
  return launch(std::move(backend), std::move(descriptor));
}

int launch(std::shared_ptr<zun_toolkit_gtk::GtkBackend> backend,
           zun_spec::AppDescriptor descriptor) {
  zun_core::init_logging();
  // Set before the rest of the launch, because the exit handler check below already reads the
  // toolkit name.
  g_platform_name.set(std::string(kPlatformName));
  g_toolkit_name.set(std::string(kToolkitName));
  // A display name given by the descriptor wins; an empty name is not used as a substitute.
  if (!descriptor.display_name && !descriptor.name.empty())
    descriptor.display_name = descriptor.name;
  if (std::optional<zun_spec::WindowSize> size = window_size_from_env())
    descriptor.default_size = *size;
  // Stored after the display name and the requested size are filled in, so the stored descriptor
  // has both, and before the descriptor is moved into run_application.
  zun_core::windows::store_app_descriptor(descriptor);
  zun_spec::install_turn_reset_hook(&zun_reactive::reset_turn_state);
  zun_toolkit_gtk::install_posters();
  zun_core::install_launch_hooks();
  // The exit handler is left out under the toolkit name "mock".
  if (toolkit_name() != "mock") zun_core::lifecycle::install_exit_handler();
  zun_core::lifecycle::record_launch(descriptor.display_name.value_or(std::string()),
                                     descriptor.version);
  zun_core::lifecycle::emit_phase(LifecyclePhase::WillLaunch);
  // Returns with the exit status once the application has ended; until then the work happens in
  // activate_window and the tasks it posts. The exit phase is emitted after that, with the same
  // status.
  const int status =
      zun_toolkit_gtk::run_application(std::move(backend), std::move(descriptor), &activate_window);
  zun_core::lifecycle::emit_exit(status);
  return status;
}

void activate_window(std::shared_ptr<zun_toolkit_gtk::GtkBackend> backend,
                     zun_toolkit_gtk::MainWindow window) {
  // Set before the tree exists, so that the handler is in place when the first widgets are made.
  zun_toolkit_gtk::set_native_event_handler(&native_event_handler);
  // The size goes to the new tree and again to start_window, which derives the size classes from
  // it.
  const double width = window.content_size.width;
  const double height = window.content_size.height;
  tree::ElementTree made = tree::new_tree(
      std::move(backend), zun_toolkit_gtk::retain_widget(window.content_root), width, height);
  start_window(std::make_unique<tree::ElementTreeOps>(std::move(made)), width, height);
}

void start_window(std::unique_ptr<tree::TreeInterface> window_tree, double width, double height) {
  // The tree, with the window's appearance read from it.
  tree::install_tree(std::move(window_tree));
  // Reads the tree installed just above, so the two lines cannot change places.
  const tree::NodeId root = tree::first_root();
  const zun_core::ambient::SizeClasses classes =
      zun_core::ambient::size_classes(root, width, height);
  zun_core::ambient::set_size_classes(root, classes.height_class, classes.width_class);
  zun_core::lifecycle::check_registered_phases();
  zun_core::install_window_hooks(root);

  // The root view lives as long as the window's owner.
  const zun_reactive::OwnerKey owner = zun_reactive::child_owner_under(zun_reactive::root_owner());
  // Has to precede the mount: root_view registers its close-request handler on the current window,
  // and without one it would skip that step.
  zun_core::windows::register_main_window(root, owner);
  zun_reactive::run_under_owner(owner, [root] { mount_root_view(root_view(), root); });

  // The application menu reached the tree when the root view installed it.
  tree::mark_layout_dirty();
  zun_core::menu::refresh_launcher_menu();
  zun_core::status::publish_status();

  // Run after the activation returns, in this order: documents, URLs, the deep link.
  zun_core::documents::queue_launch_requests();
  zun_reactive::post_main([] { zun_core::documents::deliver_open_documents(); });
  zun_reactive::post_main([] { zun_core::urls::dispatch_incoming_urls(); });
  zun_core::nav::install_deep_link_notifier();
  // Emitted during the activation, so listeners hear DidLaunch before the posted documents, URLs
  // and deep link are handled.
  zun_core::lifecycle::emit_phase(LifecyclePhase::DidLaunch);
  zun_reactive::post_main([] { open_launch_deep_link(); });
  if (std::optional<std::string> script = zun::env_text("ZUN_AUTODRIVE"))
    zun_reactive::post_delayed(kAutodriveDelayMs, autodrive_task{std::move(*script)});
}

void native_event_handler(std::uint64_t node, zun_core::NativeEvent event) {
  zun_core::tree::handle_native_event(node, std::move(event));
}

// Applies the link first, so that the route published next already reflects it. Without a current
// route an empty string is published.
void open_launch_deep_link() {
  zun_core::nav::apply_launch_link();
  const std::string route = zun_core::nav::current_route().value_or(std::string());
  tree::publish_route(route);
  // The watcher starts with the route published above as its last one, so it has that route to
  // compare with after later drains.
  zun_core::publish_route_after_drain watcher;
  *watcher.last_published->write() = route;
  // The subscription is held in the thread's own block because a local one would end with this
  // function. A second call would replace the earlier subscription.
  tree::thread_block<RouteWatch>().subscription =
      zun_core::AfterDrainSubscription(std::make_shared<std::function<void()>>(watcher));
}

void autodrive_task::operator()() {
  // The script is moved out and an empty string left behind, so running the task again would not
  // repeat it.
  zun_core::autodrive(std::exchange(script, std::string()));
}

}  // namespace zun_editor
