#pragma once

// The tray status item: the program's icon in the desktop's notification area, published on the
// session bus as a StatusNotifierItem at "/StatusNotifierItem", registered with the desktop's
// StatusNotifierWatcher, with its menu at "/MenuBar" (com.canonical.dbusmenu).
//
// The GTK shell starts one item per connection, updates it through the setters and drops the
// StatusItem handle to tear it down. Method calls arrive on the connection's reader thread; the
// event handler must only hand each event on (the shell posts it to the main loop).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun_platform_linux/dbus.hpp>

namespace zun_platform_linux::tray {

enum class ItemStatus : std::uint8_t { Active = 0, Passive = 1, NeedsAttention = 2 };
enum class ItemCategory : std::uint8_t {
  ApplicationStatus = 0,
  Communications = 1,
  SystemServices = 2,
  Hardware = 3,
};
// The property texts: the members' names.
std::string_view item_status_text(ItemStatus status) noexcept;
std::string_view item_category_text(ItemCategory category) noexcept;

// One icon image: pixels row by row, each 0xAARRGGBB.
struct Pixmap {
  std::vector<std::uint32_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Pixmap&, const Pixmap&) = default;
};

struct StatusItemProps {
  std::string id;
  std::string title;
  // Shown as the tooltip's title when not empty (else the title is).
  std::string tooltip;
  std::string icon_name;
  std::string icon_theme_path;
  std::vector<Pixmap> icon_pixmaps;
  bool item_is_menu = false;
  ItemStatus status = ItemStatus::Active;
  ItemCategory category = ItemCategory::ApplicationStatus;
};

// One entry of the tray menu; the root (id 0) is not stored, its children are the top level.
struct TrayMenuItem {
  std::string label;
  // A submenu when not empty.
  std::vector<TrayMenuItem> children;
  // Chosen by the caller and treated as opaque; 0 is the root's.
  std::int32_t id = 0;
  bool enabled = true;
  bool visible = true;
  bool separator = false;
  // 0: no check mark; 1: check mark on; anything else: check mark off.
  std::uint8_t toggle = 0;
};

struct TrayEvent {
  struct Activate {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Activate&, const Activate&) = default;
  };
  struct SecondaryActivate {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const SecondaryActivate&, const SecondaryActivate&) = default;
  };
  struct ContextMenu {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ContextMenu&, const ContextMenu&) = default;
  };
  struct Scroll {
    std::int32_t delta = 0;
    bool horizontal = false;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  // A "clicked" event on the menu entry with this id.
  struct MenuClicked {
    std::int32_t id = 0;
    friend bool operator==(const MenuClicked&, const MenuClicked&) = default;
  };
  std::variant<Activate, SecondaryActivate, ContextMenu, Scroll, MenuClicked> kind;
  friend bool operator==(const TrayEvent&, const TrayEvent&) = default;
};

// Called on the connection's reader thread, one event at a time: it must return quickly and
// make no blocking call on that connection.
using TrayEventHandler = std::function<void(const TrayEvent&)>;

// What the item and its two exported objects share.
struct StatusItemShared {
  struct State {
    StatusItemProps props;
    std::vector<TrayMenuItem> menu;
    // 1 at start; every set_menu adds one (wrapping).
    std::uint32_t revision = 1;
  };
  // Held only to copy or replace fields and while a menu reply is built; never while a message
  // is sent or the handler runs.
  std::mutex state_mutex;
  State state;
  // Held for the whole handler call, so events are delivered one at a time.
  std::mutex handler_mutex;
  TrayEventHandler handler;
};

// A started item. Dropping it tears the item down (status_item_teardown).
class StatusItem {
 public:
  StatusItem(dbus::Connection connection, std::shared_ptr<StatusItemShared> shared,
             std::string bus_name);
  StatusItem(StatusItem&& other) noexcept;
  StatusItem& operator=(StatusItem&& other) noexcept;
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;
  ~StatusItem();

  std::optional<std::uint64_t> subscription_id;
  std::string bus_name;
  // Empty when no match rule was added.
  std::string match_rule;
  dbus::Connection connection;
  // Null once torn down (or moved from).
  std::shared_ptr<StatusItemShared> shared;
  bool owns_name = false;
};

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Exports both objects, owns the item's bus name (unless sandboxed), follows the watcher's name
// and registers with the watcher when there is one. Blocks for up to four bus calls.
dbus::DbusResult<StatusItem> start_status_item(const dbus::Connection& connection,
                                               StatusItemProps props,
                                               std::vector<TrayMenuItem> menu_items,
                                               TrayEventHandler handler);
// Each replaces its fields (which stay in force) and answers the outcome of the change signal.
dbus::DbusResult<void> set_title(StatusItem& item, std::string text);
dbus::DbusResult<void> set_icon(StatusItem& item, std::string icon_name,
                                std::vector<Pixmap> pixmaps);
dbus::DbusResult<void> set_tooltip(StatusItem& item, std::string text);
// Replaces the menu-only flag. The item interface has no signal for it: hosts read it anew when
// they next ask for the item's properties.
void set_item_is_menu(StatusItem& item, bool item_is_menu);
// Replaces the whole menu and announces the new layout revision.
dbus::DbusResult<void> set_menu(StatusItem& item, std::vector<TrayMenuItem> menu_items);

// RGBA bytes to a pixmap; none for negative sizes or a byte count other than 4 x width x height.
std::optional<Pixmap> icon_pixmap_from_rgba(std::int32_t width, std::int32_t height,
                                            std::span<const std::uint8_t> bytes);
// A usable pixmap (sizes not negative, width x height pixels) as (iiay), its pixels as ARGB32 in
// network byte order; none for the others.
std::optional<dbus::Value> pixmap_value(const Pixmap& pixmap);

// Undoes the start: unexports both objects, unsubscribes, removes the match rule and gives the
// name back, without waiting for the bus.
void status_item_teardown(StatusItem& item);

// The handler of "/StatusNotifierItem".
dbus::MethodResult item_object_handle_call(StatusItemShared& shared, const dbus::MethodCall& call);
bool watcher_present(const dbus::Connection& connection);
// Registers with a watcher whose name gains an owner.
void on_watcher_owner_changed(const dbus::Connection& connection, const dbus::Message& signal,
                              const std::string& bus_name);
// Whether "/.flatpak-info" exists or SNAP is set (to anything).
bool is_sandboxed();
std::optional<dbus::Value> item_property(const StatusItemProps& props, std::string_view name);
// Whether a Scroll orientation means horizontal ("horizontal" in any case).
bool is_horizontal(std::string_view orientation) noexcept;
void deliver_event(StatusItemShared& shared, const TrayEvent& event);

// --- the menu

using PropertyList = std::vector<std::pair<std::string, dbus::Value>>;
// Property names; an empty filter passes everything.
using PropertyFilter = std::vector<std::string>;

// The handler of "/MenuBar".
dbus::MethodResult menu_object_handle_call(StatusItemShared& shared, const dbus::MethodCall& call);
TrayMenuItem separator_item(std::int32_t id);
// The first item with the id in pre-order, or null.
const TrayMenuItem* find_menu_item(const std::vector<TrayMenuItem>& items, std::int32_t id);
PropertyList menu_item_properties(const TrayMenuItem& item);
PropertyList root_properties();
// (id, filtered properties, children's layouts as variants) down to `depth` levels (-1: all).
dbus::Value menu_layout(std::int32_t id, const PropertyList& properties,
                        const std::vector<TrayMenuItem>& children, std::int32_t depth,
                        const PropertyFilter& filter);
// Answers whether the id was found; a click on an enabled entry raises MenuClicked.
bool dispatch_menu_event(StatusItemShared& shared, std::int32_t id, std::string_view event_id);
std::optional<dbus::Value> menu_object_property(std::string_view name);
dbus::MethodError no_menu_entry_error(std::int32_t id);
// The String items of an array argument (looking through variants); empty for anything else.
PropertyFilter property_filter(const dbus::Value* argument);

}  // namespace zun_platform_linux::tray
