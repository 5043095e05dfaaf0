// The tray status items and the launcher entry on the session bus: the framework's descriptions
// become exported StatusNotifierItems kept in step by their changes, tray events travel from the
// bus reader thread to the main loop, and the launcher entry's badge state is broadcast.

#include "shell/tray.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <fmt/core.h>

#include <zun/guarded_cell.hpp>
#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_platform_linux/dbus.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/symbols.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_toolkit_gtk::shell {

namespace dbus = zun_platform_linux::dbus;
using zun_core::menu::MenuEntry;
using zun_core::menu::MenuRole;

namespace {

// A status item on the bus: the description it was last given, the exported item (shared with
// the bus reader thread) and its menu's handlers.
struct LiveStatusItem {
  StatusItemSpec spec;
  tray::StatusItem item;
  // Matches the ids of the menu last exported, so it must be replaced together with that menu.
  std::vector<TrayMenuHandler> handlers;
};

struct TrayState {
  zun::GuardedCell<std::vector<LiveStatusItem>> live;
};

// The last properties are kept whole because badge and progress arrive separately: each setter
// changes its own fields and sends the rest again as they were.
struct LauncherState {
  zun::GuardedCell<unity::LauncherProps> props;
  // Empty until the first send, and replaced once the connection is found closed.
  zun::GuardedCell<std::optional<dbus::Connection>> connection;
};

// Reached from the main loop's side: the bus callback queues its work there instead of touching
// this state itself.
TrayState& tray_state() {
  return zun_core::tree::thread_block<TrayState>();
}

LauncherState& launcher_state() {
  return zun_core::tree::thread_block<LauncherState>();
}

tray::TrayMenuItem menu_item(std::string label, std::int32_t id, bool enabled,
                             std::uint8_t checked) {
  tray::TrayMenuItem item;
  item.label = std::move(label);
  item.id = id;
  item.enabled = enabled;
  item.visible = true;
  // The framework's 0 unchecked, 1 checked, 2 no check mark; dbusmenu's 0 none, 1 on, 2 off.
  item.toggle = checked == 1 ? 1 : checked == 0 ? 2 : 0;
  return item;
}

// Numbers entries depth first with one counter shared by all levels, while the handlers form a
// flat list. Starting at 1, the menu Open, a submenu holding A, a separator and Quit gets ids 1,
// 2, 3, 4 and 5, and if Open and A have actions the handlers carry ids 1, 3 and 5.
void convert_entries(const std::vector<MenuEntry>& entries, std::int32_t& next_id,
                     std::vector<TrayMenuHandler>& handlers, std::vector<tray::TrayMenuItem>& out) {
  for (const MenuEntry& entry : entries) {
    // The id is taken before the entry's kind is known, so ids depend only on the menu's
    // structure. An entry that is left out leaves a gap rather than shifting the meaning of later
    // ids.
    const std::int32_t id = next_id++;
    if (const auto* submenu = std::get_if<MenuEntry::Submenu>(&entry.value)) {
      // A submenu's own row is always enabled, has no check mark and gets no handler; only its
      // children can trigger something.
      tray::TrayMenuItem item = menu_item(submenu->title, id, true, 2);
      convert_entries(submenu->children, next_id, handlers, item.children);
      out.push_back(std::move(item));
    } else if (std::holds_alternative<MenuEntry::Separator>(entry.value)) {
      out.push_back(tray::separator_item(id));
    } else {
      const auto& item = std::get<MenuEntry::Item>(entry.value);
      // An explicit action wins over the role: a quit item with its own action id runs that action
      // as a menu command.
      if (item.action_id != 0) {
        out.push_back(menu_item(item.title, id, item.enabled, item.checked));
        handlers.push_back(TrayMenuHandler{id, TrayCommandKind::MenuCommand, item.action_id});
      } else if (item.role == MenuRole::Quit) {
        // A quit item without a title still needs a visible label.
        out.push_back(
            menu_item(item.title.empty() ? "Quit" : item.title, id, item.enabled, item.checked));
        handlers.push_back(TrayMenuHandler{id, TrayCommandKind::Quit, 0});
      }
      // Any other item without an action has nothing to do: it is left out, its id stays used.
    }
  }
}

// Maps a channel from 0..1 to a byte, rounding halves up: 0.5 gives 127.5 and so 128. Values
// outside the range are clamped, 1.2 becoming 255, because a plain narrowing cast would wrap.
std::uint8_t tint_byte(double channel) {
  return static_cast<std::uint8_t>(
      std::clamp(zun::sat_cast<int>(std::round(channel * 255.0)), 0, 255));
}

// Answers an empty reference when the image cannot be loaded; the reason is discarded. The aspect
// ratio is kept, so size is a bounding box: a 32 by 16 image asked for at 24 comes back as 24 by
// 12.
GRef<GdkPixbuf> load_at_size(const TrayPixmapSource& source, int size) {
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
    return GRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_file_at_scale(path->c_str(), size, size, TRUE, nullptr));
  }
  const std::string& bytes = std::get<std::string>(source);
  // The stream gets its own copy of the bytes and frees it with g_free, so it does not depend on
  // the lifetime of the source string.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_memdup2(bytes.data(), bytes.size()), static_cast<gssize>(bytes.size()), g_free);
  GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_stream_at_scale(stream, size, size, TRUE, nullptr, nullptr));
  g_object_unref(stream);
  return pixbuf;
}

// Each size is loaded from the source afresh, so vector art is rendered for that size instead of
// being scaled from another bitmap. Sizes that fail are skipped, and the result may be empty.
std::vector<tray::Pixmap> pixmaps_of(const TrayPixmapSource& source, bool symbolic) {
  std::vector<tray::Pixmap> pixmaps;
  for (int size : kTrayPixmapSizes) {
    if (std::optional<tray::Pixmap> pixmap = tray_pixmap_at_size(source, size, symbolic))
      pixmaps.push_back(std::move(*pixmap));
  }
  return pixmaps;
}

// The pointer refers into the vector and is valid only until an element is added or erased.
LiveStatusItem* find_live(std::vector<LiveStatusItem>& live, std::string_view id) {
  auto it = std::find_if(live.begin(), live.end(),
                         [&](const LiveStatusItem& entry) { return entry.spec.id == id; });
  return it != live.end() ? &*it : nullptr;
}

// Sends the changed parts of a live item: menu, icon, title, tooltip, in that order; the menu-only
// flag follows the activate action.
void update_live_item(LiveStatusItem& live, const StatusItemSpec& spec,
                      std::vector<tray::TrayMenuItem> menu_items,
                      std::vector<TrayMenuHandler> handlers) {
  // This is a reference to the live item's own description, not a copy. The comparisons below need
  // the old values, which is why the new description is assigned last.
  const StatusItemSpec& stored = live.spec;
  // Handlers change only along with the menu. For an equal menu the freshly built ones are
  // dropped, and the old ones still fit because the same entries always get the same ids.
  if (stored.menu != spec.menu) {
    (void)tray::set_menu(live.item, std::move(menu_items));
    live.handlers = std::move(handlers);
  }
  // The symbolic flag counts as an icon change too, since it decides whether a named image's
  // pixmaps are tinted.
  if (stored.icon != spec.icon || stored.symbolic != spec.symbolic) {
    TrayIcon icon = status_item_icon(spec);
    (void)tray::set_icon(live.item, std::move(icon.icon_name), std::move(icon.pixmaps));
  }
  // The exported title follows the tooltip while the title is empty, so it is compared as
  // exported.
  if (exported_title(stored) != exported_title(spec))
    (void)tray::set_title(live.item, exported_title(spec));
  if (stored.tooltip != spec.tooltip) (void)tray::set_tooltip(live.item, spec.tooltip);
  // Gaining or losing the activate action changes what a click on the item does.
  if ((stored.activate_action == 0) != (spec.activate_action == 0))
    tray::set_item_is_menu(live.item, spec.activate_action == 0);
  // From here on the stored reference shows the new values, so any further comparison belongs
  // above this line.
  live.spec = spec;
}

// Starts a new item on a connection of its own; answers none (after the warning) when it cannot.
std::optional<LiveStatusItem> start_live_item(const StatusItemSpec& spec,
                                              std::vector<tray::TrayMenuItem> menu_items,
                                              std::vector<TrayMenuHandler> handlers) {
  dbus::DbusResult<dbus::Connection> connection = dbus::connect_session_bus();
  if (!connection) {
    ZUN_LOG_WARN(kTrayTarget, "gtk: no session bus for status item {}: {}", spec.id,
                 dbus::error_text(connection.error()));
    return std::nullopt;
  }
  // The callback outlives this call and runs on the bus reader thread, so it owns a copy of the id
  // and only posts the event to the main loop.
  dbus::DbusResult<tray::StatusItem> started = tray::start_status_item(
      connection.value(), status_item_properties(spec), std::move(menu_items),
      [id = spec.id](const tray::TrayEvent& event) { post_status_item_event(id, event); });
  if (!started) {
    ZUN_LOG_WARN(kTrayTarget, "gtk: status item {} not shown: {}", spec.id,
                 dbus::error_text(started.error()));
    return std::nullopt;
  }
  // Logged before the return because the next line moves the started item out of its result.
  ZUN_LOG_DEBUG(kTrayTarget, "gtk: status item {} on {}", spec.id, started.value().bus_name);
  return LiveStatusItem{spec, std::move(started).value(), std::move(handlers)};
}

}  // namespace

// --- menus ---

std::vector<tray::TrayMenuItem> tray_menu_items(const std::vector<MenuEntry>& menu,
                                                std::int32_t& next_id,
                                                std::vector<TrayMenuHandler>& handlers) {
  // The caller's counter is advanced and its handler list appended to, so the caller chooses the
  // first id and can read the next free one afterwards.
  std::vector<tray::TrayMenuItem> out;
  convert_entries(menu, next_id, handlers, out);
  return out;
}

// --- icons ---

std::optional<tray::Pixmap> pixmap_from_rows(int width, int height, int rowstride,
                                             std::span<const std::uint8_t> pixels) {
  // Turns rows that may end in padding into tightly packed RGBA, checking every size before a
  // pixel is read. Negative dimensions are refused first, as casting them to an unsigned type
  // would give huge values.
  if (width < 0 || height < 0 || rowstride < 0) return std::nullopt;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  if (height > 0) {
    if (static_cast<std::size_t>(rowstride) < row_bytes) return std::nullopt;
    // The last row needs no padding. For width 3, height 2 and a rowstride of 16, a row holds 12
    // bytes and 16 + 12 = 28 bytes suffice; demanding 32 would reject valid gdk-pixbuf data.
    const std::size_t needed =
        static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(rowstride) + row_bytes;
    if (pixels.size() < needed) return std::nullopt;
  }
  std::vector<std::uint8_t> rgba;
  rgba.reserve(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Rows start a full rowstride apart, but only the pixel bytes are copied, which drops the
    // padding.
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * rowstride;
    rgba.insert(rgba.end(), row, row + row_bytes);
  }
  return tray::icon_pixmap_from_rgba(width, height, rgba);
}

std::optional<tray::Pixmap> tray_pixmap_at_size(const TrayPixmapSource& source, int size,
                                                bool symbolic) {
  GRef<GdkPixbuf> pixbuf = load_at_size(source, size);
  if (!pixbuf) return std::nullopt;
  // An image without alpha gets a fully opaque channel. No colour is substituted for transparency,
  // so black areas stay black.
  if (gdk_pixbuf_get_has_alpha(pixbuf.get()) == FALSE)
    pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  // Packing the rows assumes four channels of one byte each; any other layout would be misread.
  // The null test also covers a failed alpha conversion.
  if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8)
    return std::nullopt;
  // The tint is written into the pixels, so the pixmap holds the theme's foreground colour as it
  // was when the pixmap was made.
  if (symbolic) {
    const zun_geometry::Rgba tint = theme_foreground_tint();
    tint_pixbuf(pixbuf.get(), tint_byte(tint.red), tint_byte(tint.green), tint_byte(tint.blue));
  }
  // The data is borrowed from the pixbuf, which stays alive until the rows are copied. Its byte
  // length leaves out the last row's padding, matching the check in pixmap_from_rows.
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf.get());
  const std::size_t length = gdk_pixbuf_get_byte_length(pixbuf.get());
  return pixmap_from_rows(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()),
                          gdk_pixbuf_get_rowstride(pixbuf.get()),
                          std::span<const std::uint8_t>(data, length));
}

TrayIcon status_item_icon(const StatusItemSpec& spec) {
  TrayIcon icon;
  // A built-in symbol can supply both an icon name and pixmaps, and its pixmaps are tinted
  // whatever the symbolic flag says. A named asset supplies pixmaps only and follows the flag.
  if (const auto* symbol = std::get_if<zun_spec::BuiltinSymbol>(&spec.icon)) {
    if (std::optional<std::string> name = symbol_icon_name(*symbol)) icon.icon_name = *name;
    if (std::optional<std::string> svg = zun_spec::symbols::builtin_symbol_svg(*symbol))
      icon.pixmaps = pixmaps_of(TrayPixmapSource(std::move(*svg)), true);
  } else if (const auto* name = std::get_if<std::string>(&spec.icon)) {
    // Vector art is preferred; a bitmap image is looked up only when there is none of that name.
    std::optional<std::filesystem::path> file = zun_spec::assets::find_vector(*name);
    if (!file) file = zun_spec::assets::find_image(*name);
    if (file) icon.pixmaps = pixmaps_of(TrayPixmapSource(*file), spec.symbolic);
  }
  // The environment's icon name is consulted only if neither a name nor a pixmap was found, which
  // includes a file that exists but fails to load at every size.
  if (icon.icon_name.empty() && icon.pixmaps.empty()) {
    const char* fallback = std::getenv("ZUN_ICON_NAME");
    icon.icon_name = fallback != nullptr ? fallback : "";
  }
  return icon;
}

// --- the exported item ---

std::string exported_title(const StatusItemSpec& spec) {
  // With an empty title and the tooltip "Syncing", the exported title is "Syncing", so a tooltip
  // change alone can change the title.
  return spec.title.empty() ? spec.tooltip : spec.title;
}

tray::StatusItemProps status_item_properties(const StatusItemSpec& spec) {
  tray::StatusItemProps props;
  props.id = spec.id;
  props.title = exported_title(spec);
  props.tooltip = spec.tooltip;
  TrayIcon icon = status_item_icon(spec);
  props.icon_name = std::move(icon.icon_name);
  props.icon_pixmaps = std::move(icon.pixmaps);
  // Without an activate action a click has nothing to run, so the host is told to treat the item
  // as a menu. update_live_item keeps to the same rule.
  props.item_is_menu = spec.activate_action == 0;
  return props;
}

std::vector<LiveStatusItemName> live_status_items() {
  std::vector<LiveStatusItemName> names;
  auto live = tray_state().live.read();
  for (const LiveStatusItem& entry : *live)
    names.push_back(LiveStatusItemName{entry.spec.id, entry.item.bus_name});
  return names;
}

void set_status_item(const std::vector<StatusItemSpec>& items) {
  sync_status_items(items);
}

// Takes the complete wanted list, not a set of changes: items missing from it are dropped, known
// ids are updated and the others are started, so an empty list removes everything. An item that
// fails to start is not recorded, and the next call tries it again.
void sync_status_items(const std::vector<StatusItemSpec>& items) {
  auto live = tray_state().live.write();
  std::erase_if(*live, [&](const LiveStatusItem& entry) {
    return std::none_of(items.begin(), items.end(),
                        [&](const StatusItemSpec& spec) { return spec.id == entry.spec.id; });
  });
  for (const StatusItemSpec& spec : items) {
    // Ids restart at 1 for each item. They are unique only within one item, so an event must be
    // matched by status item id before its menu id is looked up.
    std::int32_t next_id = 1;
    std::vector<TrayMenuHandler> handlers;
    std::vector<tray::TrayMenuItem> menu_items = tray_menu_items(spec.menu, next_id, handlers);
    // Items started earlier in this loop are found as well. If an id occurs twice in the list, the
    // second description updates the first item instead of starting another.
    if (LiveStatusItem* existing = find_live(*live, spec.id)) {
      // An equal description causes no bus traffic.
      if (existing->spec != spec)
        update_live_item(*existing, spec, std::move(menu_items), std::move(handlers));
      continue;
    }
    if (std::optional<LiveStatusItem> started =
            start_live_item(spec, std::move(menu_items), std::move(handlers)))
      live->push_back(std::move(*started));
  }
}

// Answers 0 when a status notifier watcher is present, and 2 both without one and without a
// session bus. The connection is opened just for this question.
std::uint8_t status_item_supported() {
  dbus::DbusResult<dbus::Connection> connection = dbus::connect_session_bus();
  if (!connection) return 2;
  return tray::watcher_present(connection.value()) ? 0 : 2;
}

// --- tray events ---

std::string status_item_event_text(const tray::TrayEvent& event) {
  using E = tray::TrayEvent;
  // The last branch takes the remaining kind, the menu click, and compiles only for a type with an
  // id. A new event kind needs a branch of its own.
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Activate>)
          return fmt::format("Activate {{ x: {}, y: {} }}", e.x, e.y);
        else if constexpr (std::is_same_v<T, E::SecondaryActivate>)
          return fmt::format("SecondaryActivate {{ x: {}, y: {} }}", e.x, e.y);
        else if constexpr (std::is_same_v<T, E::ContextMenu>)
          return fmt::format("ContextMenu {{ x: {}, y: {} }}", e.x, e.y);
        else if constexpr (std::is_same_v<T, E::Scroll>)
          return fmt::format("Scroll {{ delta: {}, horizontal: {} }}", e.delta, e.horizontal);
        else
          return fmt::format("MenuItem {{ id: {} }}", e.id);
      },
      event.kind);
}

// The lambda owns copies of the id and the event, because it runs after this call has returned and
// on another thread than the bus reader's.
void post_status_item_event(std::string id, const tray::TrayEvent& event) {
  idle_once([id = std::move(id), event] { on_status_item_event(id, event); }, kPriorityDefault);
}

// Only looks the action up and leaves running it to the caller. The read guard ends with this
// function, so an action that changes the status items can take the write guard.
std::optional<StatusItemAction> status_item_event_action(std::string_view id,
                                                         const tray::TrayEvent& event) {
  auto live = tray_state().live.read();
  auto it = std::find_if(live->begin(), live->end(),
                         [&](const LiveStatusItem& entry) { return entry.spec.id == id; });
  // The item may have been removed between the posting of the event and its handling on the main
  // loop.
  if (it == live->end()) return std::nullopt;
  if (std::holds_alternative<tray::TrayEvent::Activate>(event.kind)) {
    if (it->spec.activate_action == 0) return std::nullopt;
    return StatusItemAction{StatusItemAction::Kind::Activate, it->spec.activate_action};
  }
  if (const auto* clicked = std::get_if<tray::TrayEvent::MenuClicked>(&event.kind)) {
    for (const TrayMenuHandler& handler : it->handlers) {
      // An id that matches no handler, such as a click on an entry from a replaced menu, ends in
      // no action.
      if (handler.id != clicked->id) continue;
      if (handler.kind == TrayCommandKind::Quit)
        return StatusItemAction{StatusItemAction::Kind::Quit, 0};
      return StatusItemAction{StatusItemAction::Kind::MenuCommand, handler.action_id};
    }
  }
  return std::nullopt;
}

void on_status_item_event(const std::string& id, const tray::TrayEvent& event) {
  std::optional<StatusItemAction> action = status_item_event_action(id, event);
  // Scrolls, secondary clicks and context menu requests stop here, before anything is logged.
  if (!action) return;
  ZUN_LOG_DEBUG(kTrayTarget, "gtk: status item {} event {}", id, status_item_event_text(event));
  switch (action->kind) {
    case StatusItemAction::Kind::Activate:
      zun_core::menu::run_action(action->action_id);
      break;
    case StatusItemAction::Kind::MenuCommand:
      // A menu command belongs to no particular node, so it is dispatched without a target,
      // whereas an activation runs its action directly.
      dispatch_native_event(zun_core::kNoTarget, zun_core::MenuCommand{action->action_id});
      break;
    case StatusItemAction::Kind::Quit:
      on_app_quit(g_application_get_default());
      break;
  }
}

// --- the launcher entry ---

unity::LauncherProps launcher_props() {
  return *launcher_state().props.read();
}

// The text for the debug log. A count of 3 with no progress and urgent set reads "LauncherProps {
// count: 3, progress: none, urgent: 1 }".
std::string launcher_props_text(const unity::LauncherProps& props) {
  const std::string count = props.count ? std::to_string(*props.count) : "none";
  std::string progress = "none";
  if (props.progress) {
    char buffer[64];
    // Writes the shortest digits that read back as the same number, independent of the locale, so
    // 0.25 stays "0.25".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *props.progress);
    progress = ec == std::errc() ? std::string(buffer, end) : "?";
  }
  // Three states in one number: 0 for false, 1 for true and 2 for not set.
  const int urgent = props.urgent ? (*props.urgent ? 1 : 0) : 2;
  return fmt::format("LauncherProps {{ count: {}, progress: {}, urgent: {} }}", count, progress,
                     urgent);
}

std::string launcher_application_id() {
  const char* id = std::getenv("ZUN_APP_ID");
  // A variable that is set but empty counts as unset.
  if (id != nullptr && id[0] != '\0') return id;
  return std::string(kLauncherApplicationId);
}

void set_launcher_badge(const zun_core::tree::LauncherBadge& badge) {
  // Works on a copy of the last properties, so progress and urgency pass through a badge change
  // untouched.
  unity::LauncherProps props = launcher_props();
  if (std::holds_alternative<std::monostate>(badge.value)) {
    props.count.reset();
  } else if (const auto* count = std::get_if<std::uint32_t>(&badge.value)) {
    // A count of zero removes the badge instead of showing a 0.
    if (*count != 0)
      props.count = *count;
    else
      props.count.reset();
  } else {
    return;  // a text badge: the launcher entry has no place for it
  }
  update_launcher_entry(props);
}

// The two thresholds are independent. State 1 clears both progress and urgency, state 2 with
// fraction 0.4 shows 0.4 without urgency, and state 4 shows the fraction and sets urgency. The
// badge count is kept.
void set_launcher_progress(std::uint64_t state, double fraction) {
  unity::LauncherProps props = launcher_props();
  if (state <= 1)
    props.progress.reset();
  else
    props.progress = fraction;
  if (state >= 4)
    props.urgent = true;
  else
    props.urgent.reset();
  update_launcher_entry(props);
}

void update_launcher_entry(unity::LauncherProps props) {
  *launcher_state().props.write() = props;
  // The properties are stored before sending, so they survive a failed send and go out with the
  // next update.
  send_launcher_entry(launcher_application_id(), props);
}

void send_launcher_entry(std::string_view application_id, const unity::LauncherProps& props) {
  // The connection is copied out of the guarded cell so that the guard is released before the
  // message is sent.
  std::optional<dbus::Connection> connection;
  {
    auto kept = launcher_state().connection.write();
    // One connection is reused across updates. A closed one is dropped first, so if reconnecting
    // fails the cell stays empty and the next update tries again.
    if (!*kept || dbus::connection_is_closed(**kept)) {
      kept->reset();
      dbus::DbusResult<dbus::Connection> made = dbus::connect_session_bus();
      if (!made) return;
      kept->emplace(std::move(made).value());
    }
    connection = **kept;
  }
  dbus::DbusResult<void> sent =
      unity::send_launcher_entry_update(*connection, application_id, props);
  if (!sent) {
    ZUN_LOG_DEBUG(kUnityTarget, "gtk: launcher entry {} not sent: {}", application_id,
                  dbus::error_text(sent.error()));
    return;
  }
  ZUN_LOG_DEBUG(kUnityTarget, "gtk: launcher entry {} {}", application_id,
                launcher_props_text(props));
}

}  // namespace zun_toolkit_gtk::shell

namespace zun_toolkit_gtk {

namespace tree = zun_core::tree;

// --- the backend's operations ---

void GtkBackend::set_launcher_badge(const tree::LauncherBadge& badge) {
  shell::set_launcher_badge(badge);
}

void GtkBackend::set_status_item(std::shared_ptr<const tree::StatusItem> item) {
  // No record is no status item at all.
  shell::set_status_item(item ? item->items : std::vector<tree::StatusItemSpec>{});
}

// A missing record leaves the launcher entry as it is, unlike a missing status item record, which
// removes all the items.
void GtkBackend::set_launcher_progress(std::shared_ptr<const tree::LauncherProgress> progress) {
  if (progress) shell::set_launcher_progress(progress->state, progress->fraction);
}

}  // namespace zun_toolkit_gtk
