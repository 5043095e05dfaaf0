#pragma once

// The GTK application: how the backend value is made, how the libadwaita application is built,
// started, activated and ended. The launch code drives it on the main thread:
//
//   auto backend = zun_toolkit_gtk::register_renderers(program_renderers);
//   zun_localization::set_system_languages(zun_toolkit_gtk::preferred_languages());
//   zun_toolkit_gtk::install_nav_key_store();      // unless a store is installed
//   zun_toolkit_gtk::install_posters();
//   int status = zun_toolkit_gtk::run_application(backend, descriptor, activate);
//
// run_application returns when the application has finished, with g_application_run's status.
// The activation callable gets the backend and the main window once, at the first "activate";
// later activations (an "open" on the running instance) make no second window.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun/unique_function.hpp>
#include <zun_spec/app_descriptor.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// The application id when ZUN_APP_ID gives no usable one.
inline constexpr std::string_view kDefaultApplicationId = "dev.quillarn.zun.app";

// The main window as activation hands it over: the window, the content root (the native widget
// of the window's root node) and the content size in logical pixels.
struct MainWindow {
  GtkWindow* window = nullptr;
  GtkWidget* content_root = nullptr;
  zun_spec::WindowSize content_size;
};

using ActivationCallable =
    zun::UniqueFunction<void(std::shared_ptr<GtkBackend> backend, MainWindow window)>;

// Registers the GResource file named by ZUN_GRESOURCE, when it loads, and with it the packaged
// asset lookup (lookup_resource_asset); then makes the backend with the renderer map of the
// program's renderer table (a kind seen again: the later record wins, with a warning). A file
// that does not load is ignored silently. Registers the window shell's tray check as the answer of
// the StatusItem capability.
std::shared_ptr<GtkBackend> register_renderers(zun_spec::RendererTable table);

// The packaged asset "/zun/assets/<name>" of the registered resources, or none.
std::optional<std::vector<std::uint8_t>> lookup_resource_asset(std::string_view name);

// The user's preferred languages (zun_spec::system_languages), for localisation.
std::vector<std::string> preferred_languages();

// ZUN_APP_ID when it is valid UTF-8 and a valid application id, else kDefaultApplicationId.
std::string application_id_from_env();

// The arguments g_application_run gets: the program name "zun", then, when there are launch
// arguments, "--" and those arguments, so that they arrive as files to open and never as options.
std::vector<std::string> application_arguments(const std::vector<std::string>& launch_arguments);

// Registers the packaged font files with fontconfig, warning about each one it refuses.
void register_bundled_fonts();

// Builds the application (id from application_id_from_env, opening files) and connects its
// handlers: "open", "startup", the "quit" action with <Primary>q, "shutdown" and the one-shot
// activation.
GRef<AdwApplication> new_application(std::shared_ptr<GtkBackend> backend,
                                     zun_spec::AppDescriptor descriptor,
                                     ActivationCallable activate);

// Registers the packaged fonts, builds the application and runs it with the launch arguments
// (zun_core::documents::take_launch_arguments); answers g_application_run's exit status.
int run_application(std::shared_ptr<GtkBackend> backend, zun_spec::AppDescriptor descriptor,
                    ActivationCallable activate);

// Quits the backend's application; nothing before activation.
void quit_application(GtkBackend& backend);

// Keeps the application alive without windows (true) or lets it go (false). At most one hold is
// outstanding: a second hold and a release without a hold do nothing; nothing before activation.
void hold_application(GtkBackend& backend, bool hold);

// Opens the URI with the desktop's default handler; a failure is dropped.
void open_uri(std::string_view uri);

// Warns about each packaged font whose family the window's Pango context does not know.
void check_bundled_fonts(GtkWindow* window);

// With both ZUN_ICON_THEME_DIR and ZUN_ICON_NAME set (and a display): adds the directory to the
// icon theme's search path and gives the window that icon. Either alone changes nothing.
void apply_icon_theme_env(GtkWindow* window);

// The URIs of the files of an "open" request, in order.
std::vector<std::string> collect_file_uris(GFile** files, int count);
std::string file_uri_string(GFile* file);

}  // namespace zun_toolkit_gtk
