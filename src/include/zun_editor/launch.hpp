#pragma once

// The editor's start: from the program's entry to the window whose root view shows the editing
// page. run_app turns the descriptor into a running GTK application; launch installs what the
// framework needs before the application runs and reports the exit after it; activate_window
// builds the main window's element tree, mounts the root view and hands the launch documents,
// the launch URL, the launch deep link and the autodrive to the framework.
//
// These are framework routines, but they call the GTK backend and the automation host, so they
// live here, above both.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <zun_core/native_event.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/app_descriptor.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/application.hpp>

namespace zun_editor {

// --- the requested window size ---

// Window sizes above this (GTK's largest) are out of range.
inline constexpr double kMaxWindowDimension = 32767.0;

// "<width>x<height>", split at the first lower-case "x": both halves decimal floating-point
// numbers (an optional leading "+", exponents allowed, no spaces), finite, above 0 and at most
// kMaxWindowDimension. None for anything else.
std::optional<zun_spec::WindowSize> parse_window_size(std::string_view text);

// ZUN_WINDOW when it is set, valid UTF-8 and parses; none otherwise (nothing is reported).
std::optional<zun_spec::WindowSize> window_size_from_env();

// --- program tables ---

// The program's piece renderers, in library order: the GTK backend builds its renderer map from
// them. The web view's is the only one.
zun_spec::RendererTable program_renderers();

// Installs the program's element-ID declarations (framework core, standard pieces, editor) and
// launcher shortcuts (none) once, in library order.
void install_program_tables();

// --- platform names ---

inline constexpr std::string_view kPlatformName = "linux-gtk";
inline constexpr std::string_view kToolkitName = "gtk";

// The process-wide names the launch registered (set once; empty before the launch).
std::string_view platform_name();
std::string_view toolkit_name();

// --- the start routine ---

// On the main thread: claims it as the UI thread, installs the program tables, starts the
// automation host, builds the backend with the renderer map (which registers the ZUN_GRESOURCE
// bundle), hands the system's languages to localisation, installs the backend's navigation key
// store when none is, installs the descriptor's catalogs, replaces the name by the localized
// title, and launches. Answers the GTK application's exit status.
int run_app(zun_spec::AppDescriptor descriptor);

// Logging, platform names, display name, ZUN_WINDOW, the descriptor, the turn-reset hook, the
// posters, the launch hooks, the process-exit handler, the launch record and WillLaunch; then
// runs the GTK application with activate_window and emits DidExit with its status.
int launch(std::shared_ptr<zun_toolkit_gtk::GtkBackend> backend,
           zun_spec::AppDescriptor descriptor);

// The activation callback: hands the backend the framework's event handler, makes the main
// window's element tree over its content root and starts it (start_window).
void activate_window(std::shared_ptr<zun_toolkit_gtk::GtkBackend> backend,
                     zun_toolkit_gtk::MainWindow window);

// The activation over a tree already made for the window, with its initial content size:
// installs the tree, sets the root's size classes, checks the registered lifecycle phases,
// installs the window's hooks, registers the main window under a new child owner of the root
// owner, mounts the editor's root view under it, marks the tree for layout, publishes the
// launcher menu and the status state, queues the launch requests and posts their delivery, the
// URL dispatch and the launch deep link, installs the deep-link notifier, emits DidLaunch and,
// when ZUN_AUTODRIVE is set, posts the autodrive 800 ms later.
void start_window(std::unique_ptr<zun_core::tree::TreeInterface> tree, double width, double height);

// How long after the activation the autodrive runs.
inline constexpr std::uint32_t kAutodriveDelayMs = 800;

// The framework's handler of native events: forwards each to zun_core::handle_native_event.
void native_event_handler(std::uint64_t node, zun_core::NativeEvent event);

// The launch deep link, posted by the activation: applies the launch link (warning when no route
// takes it), discards the platform's pending deep link, publishes the current route and watches
// the route from then on, publishing every change.
void open_launch_deep_link();

// The autodrive's delayed task.
struct autodrive_task {
  std::string script;
  void operator()();
};

}  // namespace zun_editor
