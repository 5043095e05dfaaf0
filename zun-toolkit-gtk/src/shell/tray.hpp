#pragma once

// The steps of the tray status items and the launcher entry (tray.cpp), with the session-bus types
// they work in; shared with the tests only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_platform_linux/tray.hpp>
#include <zun_platform_linux/unity.hpp>
#include <zun_toolkit_gtk/shell.hpp>

namespace zun_toolkit_gtk::shell {

namespace tray = zun_platform_linux::tray;
namespace unity = zun_platform_linux::unity;

inline constexpr const char* kTrayTarget = "zun_toolkit_gtk::shell::tray";
inline constexpr const char* kUnityTarget = "zun_toolkit_gtk::shell::unity";

// The application id of the launcher entry when ZUN_APP_ID is unset or empty.
inline constexpr std::string_view kLauncherApplicationId = "dev.quillarn.editor";

// The square sizes status item pixmaps are made at.
inline constexpr int kTrayPixmapSizes[] = {16, 22, 32, 48};

// --- menus ---

// What a tray menu entry does when it is clicked.
enum class TrayCommandKind : std::uint8_t { MenuCommand = 0, Quit = 1 };

// One clickable entry of an item's menu: its dbusmenu id, what it does and its action id (0 for
// the quit entry).
struct TrayMenuHandler {
  std::int32_t id = 0;
  TrayCommandKind kind = TrayCommandKind::MenuCommand;
  std::uint64_t action_id = 0;
  friend bool operator==(const TrayMenuHandler&, const TrayMenuHandler&) = default;
};

// The framework's menu entries as dbusmenu items. Every entry takes the next id of the counter,
// in pre-order, also an entry that is left out (an item without action that is not the Quit
// item); each clickable entry adds its handler.
std::vector<tray::TrayMenuItem> tray_menu_items(const std::vector<zun_core::menu::MenuEntry>& menu,
                                                std::int32_t& next_id,
                                                std::vector<TrayMenuHandler>& handlers);

// --- icons ---

// An icon as the item exports it: a theme icon name and pixmaps at the tray sizes.
struct TrayIcon {
  std::string icon_name;
  std::vector<tray::Pixmap> pixmaps;
  friend bool operator==(const TrayIcon&, const TrayIcon&) = default;
};

// A built-in symbol: its theme icon when the display's theme has one, and pixmaps of its drawing
// (always symbolic). An image name: pixmaps of its vector, else image file. Without a name and
// pixmaps the icon name is ZUN_ICON_NAME (empty when unset).
TrayIcon status_item_icon(const StatusItemSpec& spec);

// Where a pixmap is drawn from: a file, or encoded image bytes (an SVG document, a PNG).
using TrayPixmapSource = std::variant<std::filesystem::path, std::string>;

// The source drawn at the size (aspect kept) as a pixmap, recoloured when symbolic (white in the
// dark style, else 26, 26, 26; alpha kept); none when it does not load.
std::optional<tray::Pixmap> tray_pixmap_at_size(const TrayPixmapSource& source, int size,
                                                bool symbolic);

// The rows of 4-byte RGBA pixels (rowstride bytes apart) packed into a pixmap; none for a
// negative size or stride, or pixel data shorter than the rows need.
std::optional<tray::Pixmap> pixmap_from_rows(int width, int height, int rowstride,
                                             std::span<const std::uint8_t> pixels);

// --- the exported item ---

// The title the item exports: its title, or its tooltip when the title is empty.
std::string exported_title(const StatusItemSpec& spec);

// The item's properties: id, exported title, tooltip, the resolved icon, and menu-only when it
// has no activate action.
tray::StatusItemProps status_item_properties(const StatusItemSpec& spec);

// The id and bus name of each live item, in list order.
struct LiveStatusItemName {
  std::string id;
  std::string bus_name;
  friend bool operator==(const LiveStatusItemName&, const LiveStatusItemName&) = default;
};
std::vector<LiveStatusItemName> live_status_items();

// --- tray events ---

// The event's text form: "Activate { x: 1, y: 2 }", "MenuItem { id: 3 }", ...
std::string status_item_event_text(const tray::TrayEvent& event);

// Called on the bus reader thread: hands the item id and the event to the main loop (an idle
// source at default priority), where on_status_item_event runs. Nothing else happens here.
void post_status_item_event(std::string id, const tray::TrayEvent& event);

// What a tray event asks of the framework.
struct StatusItemAction {
  enum class Kind : std::uint8_t { Activate, MenuCommand, Quit };
  Kind kind = Kind::Activate;
  std::uint64_t action_id = 0;
  friend bool operator==(const StatusItemAction&, const StatusItemAction&) = default;
};

// The live item's answer to the event: Activate its activate action when it has one, a menu
// click its handler; nothing for other events, unknown items and entries without a handler.
std::optional<StatusItemAction> status_item_event_action(std::string_view id,
                                                         const tray::TrayEvent& event);

// On the main thread: runs the event's action. An activate action runs through the menu action
// registry, a menu command goes to node -1 as MenuCommand, the quit entry quits as the
// application's quit action does (on_app_quit: the main window's close handler decides).
void on_status_item_event(const std::string& id, const tray::TrayEvent& event);

// --- the launcher entry ---

// The props last sent (or to be sent), starting with no count, no progress, urgency unset.
unity::LauncherProps launcher_props();

// "LauncherProps { count: 3, progress: none, urgent: 2 }": urgent 1, 0, or 2 for unset.
std::string launcher_props_text(const unity::LauncherProps& props);

// ZUN_APP_ID when set and not empty, else kLauncherApplicationId.
std::string launcher_application_id();

// Keeps the props and sends them for launcher_application_id().
void update_launcher_entry(unity::LauncherProps props);

// Sends the props on the thread's launcher connection, made again when there is none or it has
// closed; without a session bus nothing is sent or logged.
void send_launcher_entry(std::string_view application_id, const unity::LauncherProps& props);

}  // namespace zun_toolkit_gtk::shell
