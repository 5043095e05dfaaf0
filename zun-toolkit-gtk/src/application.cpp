/*
 * Starts and runs the GTK application: run_application registers the packaged fonts, builds the
 * application with its signal handlers through new_application and enters the GLib main loop. The
 * window comes with the first "activate" signal, when activate_once takes the stored Activation,
 * builds the window, fills in the backend's content_root and application, and calls the activation
 * callable. Open requests queue their URIs and then go through the same activation. Quitting and
 * holding act on the application stored in the backend, so they do nothing before that first
 * activation.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>

#include <zun/files.hpp>
#include <zun/guarded_cell.hpp>
#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/capture.hpp>
#include <zun_spec/fonts.hpp>
#include <zun_spec/languages.hpp>
#include <zun_toolkit_gtk/accessibility.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/theme.hpp>

#include "shell/state.hpp"

namespace zun_toolkit_gtk {

namespace {

constexpr const char* kTarget = "zun_toolkit_gtk";
constexpr const char* kShellTarget = "zun_toolkit_gtk::shell";
// The lifecycle phase sent when the application shuts down.

// The application hold cell: the held application, weakly, while a hold is outstanding.
struct ApplicationHold {
  // An empty reference means that no hold is outstanding, which is how hold_application keeps
  // holds and releases paired.
  zun::GuardedCell<WeakRef<GApplication>> held;
};

// What the first activation takes: the backend, the descriptor and the activation callable.
struct Activation {
  std::shared_ptr<GtkBackend> backend;
  zun_spec::AppDescriptor descriptor;
  ActivationCallable activate;
};

// Lets the "activate" closure own the one-time data and empty it: a value before the first
// activation, nullopt after it.
struct ActivationState {
  zun::GuardedCell<std::optional<Activation>> pending;
};

std::string quoted_list(const std::vector<std::string>& items) {
  std::string text = "[";
  for (const std::string& item : items) {
    // The opening bracket alone has length 1, so the separator goes in from the second item on.
    if (text.size() > 1) text += ", ";
    text += zun::debug_quote(item);
  }
  return text + "]";
}

// When the window's header bar sits above the content and a capture scale is set, the window
// grows by the header's height so that captures show the whole content: first by its measured
// height, then, once it is laid out, by its allocated height when that differs. Answers whether
// it grew.
bool size_for_capture(GtkWindow* window, AdwHeaderBar* header_bar,
                      const zun_spec::AppDescriptor& descriptor) {
  // A missing inset counts as 0 and so as no growth; the caller then takes a header height off the
  // content size instead.
  const double inset = shell::title_bar_inset(window).value_or(0.0);
  if (!zun_spec::capture_scale_from_env() || !(inset > 0.0)) return false;
  int natural = 0;
  // The window has not been presented yet, so there is no allocated height to read. The natural
  // height stands in for it, or the fallback when measuring gives 0.
  gtk_widget_measure(GTK_WIDGET(header_bar), GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural,
                     nullptr, nullptr);
  const double measured = natural > 0 ? natural : shell::detail::kFallbackHeaderHeight;
  const double width = descriptor.default_size.width;
  const double height = descriptor.default_size.height;
  // With a default height of 600 and a header measuring 46 this asks for 646; if the idle step
  // below then finds 50 allocated, it asks for 650.
  gtk_window_set_default_size(window, zun::sat_cast<int>(width),
                              zun::sat_cast<int>(height + measured));
  // The closure retains the window and the header, so both are still valid when it runs. A header
  // without an allocation reports 0, and the first estimate then stands.
  idle_once(
      [window = GRef<GtkWindow>::retain(window),
       header = GRef<GtkWidget>::retain(GTK_WIDGET(header_bar)), measured, width, height] {
        const int allocated = gtk_widget_get_height(header.get());
        if (allocated > 0 && allocated != measured)
          gtk_window_set_default_size(window.get(), zun::sat_cast<int>(width),
                                      zun::sat_cast<int>(height + allocated));
      },
      kPriorityIdle);
  return true;
}

void activate_once(GtkApplication* application, ActivationState& state) {
  // The cell is emptied before any work starts and the write borrow ends with this statement, so
  // an activation raised by the code below, or any later one, finds nothing pending and returns.
  std::optional<Activation> taken = std::exchange(*state.pending.write(), std::nullopt);
  if (!taken) return;
  Activation& a = *taken;

  shell::NewWindow made = shell::new_window(application, a.descriptor);
  GtkWindow* window = made.window;
  // The override covers the top edge alone and is set before the activation callable runs, so that
  // it is already in place for the content made there.
  if (std::optional<double> inset = shell::overlay_inset(window)) {
    ZUN_LOG_DEBUG(kShellTarget, "gtk: overlay title bar inset {}", *inset);
    zun_core::ambient::set_safe_area_override(zun_core::ambient::SafeAreaInsets{*inset, 0, 0, 0});
  }
  // The content's first size, until its cell reports one: the requested size when the window
  // grew for captures, else the requested height less a header bar's.
  zun_spec::WindowSize content_size = a.descriptor.default_size;
  // The call has a side effect: when it answers true the window has been enlarged by the header,
  // so the content keeps the full requested size. Otherwise the max keeps a window lower than the
  // header from getting a negative content height.
  if (!size_for_capture(window, made.header_bar, a.descriptor))
    content_size.height = std::max(content_size.height - shell::detail::kFallbackHeaderHeight, 0.0);
  check_bundled_fonts(window);
  apply_icon_theme_env(window);

  GtkEventController* keys = gtk_event_controller_key_new();
  // In the capture phase the window sees a key before the focused widget does, so a text field
  // cannot swallow a shortcut first.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect_signal(keys, "key-pressed",
                 [](GtkEventControllerKey* controller, guint keyval, guint keycode,
                    GdkModifierType modifiers) -> gboolean {
                   return shell::on_key_pressed(controller, keyval, keycode, modifiers);
                 });
  // The window takes ownership of the controller, so it is not released here.
  gtk_widget_add_controller(GTK_WIDGET(window), keys);

  // Both fields are set before the callable runs: it receives the backend, whose quit, hold and
  // snapshot operations read them.
  a.backend->content_root = GRef<GtkWidget>::retain(made.content_root);
  a.backend->application = GRef<AdwApplication>::retain(ADW_APPLICATION(application));

  // The returned value answers the signal: TRUE keeps GTK from closing the window itself. The
  // closure holds a strong reference to the application for as long as the handler is connected.
  connect_signal(window, "close-request",
                 [app = GRef<GtkApplication>::retain(application)](GtkWindow* w) -> gboolean {
                   return shell::on_quit_action(w, app.get());
                 });
  // Runs before "notify::is-active" is connected and before the window is presented. No activity
  // change is reported while the callable works, yet the change caused by presenting the window
  // is.
  a.activate.call_once(a.backend, MainWindow{window, made.content_root, content_size});
  connect_signal(window, "notify::is-active",
                 [app = GRef<GtkApplication>::retain(application)](GtkWindow* w, GParamSpec*) {
                   shell::report_window_active(w, zun_core::kNoTarget);
                 });
  gtk_window_present(window);
}

}  // namespace

// The asset lookup is installed after the bundle has been registered, and not at all when loading
// fails, so a failed load leaves any lookup set earlier untouched. A bad bundle costs a warning,
// not the start of the program.
std::shared_ptr<GtkBackend> register_renderers(zun_spec::RendererTable table) {
  if (std::optional<std::string> path = zun::env_text("ZUN_GRESOURCE")) {
    GError* error = nullptr;
    if (GResource* resource = g_resource_load(path->c_str(), &error)) {
      g_resources_register(resource);
      zun_spec::assets::install_resource_lookup(&lookup_resource_asset);
      g_resource_unref(resource);  // the registration keeps its own reference
    } else {
      // The program goes on with the page files beside it; the user learns why the bundle was not
      // used.
      ZUN_LOG_WARN(kTarget, "could not load the resource bundle {}: {}", *path,
                   error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
    }
  }
  // The tray's availability is answered by the window shell, which talks to the session bus.
  register_status_item_hook(
      [] { return shell::status_item_supported() != zun_spec::kCapUnsupported; });
  return std::make_shared<GtkBackend>(zun_spec::register_renderers(table));
}

// Searches the registered resources below a fixed prefix: "logo.png" is sought as
// "/zun/assets/logo.png". An unknown name gives nullopt, while an existing but empty resource
// gives an empty vector.
std::optional<std::vector<std::uint8_t>> lookup_resource_asset(std::string_view name) {
  const std::string path = "/zun/assets/" + std::string(name);
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  // The bytes belong to the GBytes released next, so they are copied out first.
  std::vector<std::uint8_t> out(data, data + size);
  g_bytes_unref(bytes);
  return out;
}

std::vector<std::string> preferred_languages() {
  return zun_spec::system_languages();
}

std::string application_id_from_env() {
  std::optional<std::string> id = zun::env_text("ZUN_APP_ID");
  // An identifier that GApplication would not accept is replaced by the default. "demo" has no dot
  // and is rejected, "org.example.Demo" passes.
  if (id && g_application_id_is_valid(id->c_str())) return *id;
  return std::string(kDefaultApplicationId);
}

// Builds the argument list for g_application_run. The first entry takes the place of the program
// name, and "--" ends option parsing, so a document called "-x" is still read as a file: {"-x"}
// becomes {"zun", "--", "-x"}.
std::vector<std::string> application_arguments(const std::vector<std::string>& launch_arguments) {
  std::vector<std::string> arguments{"zun"};
  if (!launch_arguments.empty()) {
    arguments.push_back("--");
    arguments.insert(arguments.end(), launch_arguments.begin(), launch_arguments.end());
  }
  return arguments;
}

// Adds the packaged fonts to Fontconfig's current configuration, which the null argument selects,
// for this process alone. A font that fails is logged and the rest are still tried.
void register_bundled_fonts() {
  for (const std::filesystem::path& file : zun_spec::fonts::packaged_font_files()) {
    const std::string path = file.string();
    // The path is passed as a C string, which would end at an embedded NUL and name a different
    // file.
    if (path.find('\0') != std::string::npos) continue;
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())))
      ZUN_LOG_WARN(kTarget, "could not register bundled font {}", path);
  }
}

GRef<AdwApplication> new_application(std::shared_ptr<GtkBackend> backend,
                                     zun_spec::AppDescriptor descriptor,
                                     ActivationCallable activate) {
  const std::string id = application_id_from_env();
  // HANDLES_OPEN makes file arguments arrive through "open" in place of "activate", which is why
  // the "open" handler activates the application itself.
  GRef<AdwApplication> app =
      GRef<AdwApplication>::adopt(adw_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN));

  connect_signal(app.get(), "open",
                 [](GApplication* application, GFile** files, gint count, gchar*) {
                   // The URIs are copied into strings and queued before activation, so the
                   // documents are already waiting when the first activation runs the callable.
                   std::vector<std::string> uris = collect_file_uris(files, count);
                   ZUN_LOG_DEBUG(kTarget, "gtk: open request {}", quoted_list(uris));
                   zun_core::documents::queue_open_documents(std::move(uris));
                   g_application_activate(application);
                 });
  // GTK's own startup work comes before connected handlers, so the display is available when the
  // theme is installed.
  connect_signal(app.get(), "startup", [](GApplication*) { install_theme(); });

  // The action holds the application weakly: a strong reference would keep the application and
  // its action map alive through each other.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  connect_signal(
      quit, "activate",
      [app = WeakRef<GApplication>(G_APPLICATION(app.get()))](GSimpleAction*, GVariant*) {
        if (GRef<GApplication> application = app.upgrade()) shell::on_app_quit(application.get());
      });
  g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(quit));
  // The action map holds its own reference, so the one from g_simple_action_new is given up here.
  g_object_unref(quit);
  const char* const quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(app.get()), "app.quit", quit_accels);

  // Emitted after the main loop has ended. dispatch_native_event calls the handler directly, so
  // its work is done before the shutdown goes on.
  connect_signal(app.get(), "shutdown", [](GApplication*) {
    dispatch_native_event(zun_core::kNoTarget,
                          zun_core::Lifecycle{static_cast<std::uint8_t>(
                              zun_core::lifecycle::LifecyclePhase::WillTerminate)});
  });

  // The one-time data moves into the "activate" closure, which is mutable because activate_once
  // empties it.
  ActivationState state;
  *state.pending.write() =
      Activation{std::move(backend), std::move(descriptor), std::move(activate)};
  connect_signal(app.get(), "activate",
                 [state = std::move(state)](GApplication* application) mutable {
                   activate_once(GTK_APPLICATION(application), state);
                 });
  return app;
}

int run_application(std::shared_ptr<GtkBackend> backend, zun_spec::AppDescriptor descriptor,
                    ActivationCallable activate) {
  // Fonts are added before the application exists, so that they are known by the time GTK lists or
  // loads fonts; check_bundled_fonts later tests the outcome.
  register_bundled_fonts();
  GRef<AdwApplication> app =
      new_application(std::move(backend), std::move(descriptor), std::move(activate));
  std::vector<std::string> arguments =
      application_arguments(zun_core::documents::take_launch_arguments());
  // These pointers refer to the characters inside the strings of arguments, so that vector must
  // neither change nor go away until g_application_run returns.
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  // argv ends with a null pointer that is not counted: three arguments give four entries and a
  // count of 3.
  argv.push_back(nullptr);
  return g_application_run(G_APPLICATION(app.get()), static_cast<int>(arguments.size()),
                           argv.data());
}

// Ends the main loop directly, without a "close-request" to the window.
void quit_application(GtkBackend& backend) {
  if (backend.application) g_application_quit(G_APPLICATION(backend.application.get()));
}

// Keeps at most one hold on the application, whatever the number of calls: hold, hold, release
// takes one hold and gives it back. A release without a hold does nothing.
void hold_application(GtkBackend& backend, bool hold) {
  auto& cell = zun_core::tree::thread_block<ApplicationHold>().held;
  if (hold) {
    if (!backend.application || !cell.read()->empty()) return;
    GApplication* application = G_APPLICATION(backend.application.get());
    g_application_hold(application);
    *cell.write() = WeakRef<GApplication>(application);
    return;
  }
  // The cell is emptied first, so a second release finds no application. If the application is
  // already gone, the upgrade fails and there is nothing to release.
  WeakRef<GApplication> held = std::exchange(*cell.write(), WeakRef<GApplication>());
  if (GRef<GApplication> application = held.upgrade()) g_application_release(application.get());
}

// The view need not end in a NUL, so it is copied into a string for the C call. A failure is
// logged and not reported to the caller.
void open_uri(std::string_view uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error)) {
    ZUN_LOG_WARN(kTarget, "could not open {}: {}", zun::debug_quote(uri), error->message);
    g_clear_error(&error);
  }
}

// Compares the family name read from each packaged file with the families Pango offers to this
// window, and warns about those missing. Files that cannot be read or parsed are passed over.
void check_bundled_fonts(GtkWindow* window) {
  const std::vector<std::filesystem::path> files = zun_spec::fonts::packaged_font_files();
  if (files.empty()) return;
  std::vector<std::string> families;
  PangoFontFamily** list = nullptr;
  int count = 0;
  pango_context_list_families(gtk_widget_get_pango_context(GTK_WIDGET(window)), &list, &count);
  for (int i = 0; i < count; ++i)
    families.emplace_back(pango_font_family_get_name(list[i]));
  // The array is freed but the families in it belong to Pango, so their names were copied above.
  g_free(list);
  for (const std::filesystem::path& file : files) {
    zun::files::UniqueFd fd = zun::files::open_file(file, O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> data;
    if (!fd || !zun::files::read_all(fd.get(), data)) continue;
    std::optional<zun_spec::fonts::FontNames> names = zun_spec::fonts::font_file_names(data);
    if (!names) continue;
    // ASCII case is ignored, so "Foo Sans" in the file matches "foo sans" from Pango.
    const bool known = std::any_of(families.begin(), families.end(), [&](const std::string& f) {
      return g_ascii_strcasecmp(f.c_str(), names->family.c_str()) == 0;
    });
    if (!known)
      ZUN_LOG_WARN(kTarget,
                   "bundled font family {} ({}) did not register with Pango — labels using it "
                   "will fall back to the default face",
                   names->family, file.string());
  }
}

// Takes effect when both variables are set and a display exists; a directory without a name, or
// the reverse, changes nothing. The search path is added first so that the name can be found in
// it.
void apply_icon_theme_env(GtkWindow* window) {
  std::optional<std::string> dir = zun::env_text("ZUN_ICON_THEME_DIR");
  std::optional<std::string> name = zun::env_text("ZUN_ICON_NAME");
  GdkDisplay* display = gdk_display_get_default();
  if (!dir || !name || display == nullptr) return;
  gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), dir->c_str());
  gtk_window_set_icon_name(window, name->c_str());
}

std::vector<std::string> collect_file_uris(GFile** files, int count) {
  std::vector<std::string> uris;
  for (int i = 0; i < count; ++i)
    uris.push_back(file_uri_string(files[i]));
  return uris;
}

std::string file_uri_string(GFile* file) {
  // g_file_get_uri returns a newly allocated string, which is copied and then freed.
  gchar* uri = g_file_get_uri(file);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// --- the backend's operations of the application ---

void GtkBackend::quit_application() {
  // The qualifier selects the free function; the bare name would find this member.
  zun_toolkit_gtk::quit_application(*this);
}

void GtkBackend::hold_application(bool hold) {
  zun_toolkit_gtk::hold_application(*this, hold);
}

void GtkBackend::open_uri(std::string_view uri) {
  // Without the qualifier this would call the member itself and recurse without end.
  zun_toolkit_gtk::open_uri(uri);
}

}  // namespace zun_toolkit_gtk
