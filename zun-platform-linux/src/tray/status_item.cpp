// The tray status item: start and teardown, the bus name and the watcher registration, the
// item's properties, methods and change signals, and icon conversion.

#include <atomic>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "properties.hpp"

namespace zun_platform_linux::tray {

namespace {

using dbus::MethodResult;
using dbus::Value;

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kBusName = "org.freedesktop.DBus";

// Feeds the items' bus names; taken whether or not the name is then granted.
std::atomic<std::uint32_t> g_item_counter{1};

struct PropertyType {
  const char* name;
  const char* type;
};
// The item's properties in GetAll order, with their D-Bus types.
constexpr PropertyType kItemProperties[] = {
    {"Category", "s"},
    {"Id", "s"},
    {"Title", "s"},
    {"Status", "s"},
    {"WindowId", "i"},
    {"IconName", "s"},
    {"IconThemePath", "s"},
    {"IconPixmap", "a(iiay)"},
    {"OverlayIconName", "s"},
    {"OverlayIconPixmap", "a(iiay)"},
    {"AttentionIconName", "s"},
    {"AttentionIconPixmap", "a(iiay)"},
    {"AttentionMovieName", "s"},
    {"ToolTip", "(sa(iiay)ss)"},
    {"ItemIsMenu", "b"},
    {"Menu", "o"},
};

std::string item_interface_text() {
  std::string xml = fmt::format(" <interface name=\"{}\">\n", kItemInterface);
  for (const PropertyType& p : kItemProperties)
    xml += fmt::format("  <property name=\"{}\" type=\"{}\" access=\"read\"/>\n", p.name, p.type);
  for (const char* method : {"ContextMenu", "Activate", "SecondaryActivate"}) {
    xml += fmt::format(
        "  <method name=\"{}\"><arg type=\"i\" name=\"x\" direction=\"in\"/>"
        "<arg type=\"i\" name=\"y\" direction=\"in\"/></method>\n",
        method);
  }
  xml +=
      "  <method name=\"Scroll\"><arg type=\"i\" name=\"delta\" direction=\"in\"/>"
      "<arg type=\"s\" name=\"orientation\" direction=\"in\"/></method>\n";
  for (const char* signal :
       {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"})
    xml += fmt::format("  <signal name=\"{}\"/>\n", signal);
  xml += "  <signal name=\"NewStatus\"><arg type=\"s\" name=\"status\"/></signal>\n";
  xml += " </interface>\n";
  xml += detail::kPropertiesInterfaceText;
  return xml;
}

Value pixmap_array(const std::vector<Pixmap>& pixmaps) {
  std::vector<Value> items;
  for (const Pixmap& pixmap : pixmaps) {
    if (auto value = pixmap_value(pixmap)) items.push_back(std::move(*value));
  }
  return dbus::array_value("(iiay)", std::move(items));
}

// Every property of the item, in GetAll order.
PropertyList item_properties(const StatusItemProps& props) {
  const std::string& tooltip = props.tooltip.empty() ? props.title : props.tooltip;
  PropertyList list{
      {"Category", dbus::String{std::string(item_category_text(props.category))}},
      {"Id", dbus::String{props.id}},
      {"Title", dbus::String{props.title}},
      {"Status", dbus::String{std::string(item_status_text(props.status))}},
      {"WindowId", dbus::Int32{0}},
      {"IconName", dbus::String{props.icon_name}},
      {"IconThemePath", dbus::String{props.icon_theme_path}},
      {"IconPixmap", pixmap_array(props.icon_pixmaps)},
      {"OverlayIconName", dbus::String{""}},
      {"OverlayIconPixmap", pixmap_array({})},
      {"AttentionIconName", dbus::String{""}},
      {"AttentionIconPixmap", pixmap_array({})},
      {"AttentionMovieName", dbus::String{""}},
      {"ToolTip",
       dbus::Struct{{dbus::String{""}, pixmap_array({}), dbus::String{tooltip}, dbus::String{""}}}},
      {"ItemIsMenu", dbus::Boolean{props.item_is_menu}},
      {"Menu", dbus::ObjectPath{kMenuPath}},
  };
  return list;
}

// Two Int32 arguments, exactly.
std::optional<std::pair<std::int32_t, std::int32_t>> two_ints(const std::vector<Value>& body) {
  if (body.size() != 2) return std::nullopt;
  const auto* a = body[0].get_if<dbus::Int32>();
  const auto* b = body[1].get_if<dbus::Int32>();
  if (!a || !b) return std::nullopt;
  return std::pair{a->value, b->value};
}

MethodResult delivered(StatusItemShared& shared, TrayEvent event) {
  deliver_event(shared, event);
  return zun::Ok(std::vector<Value>{});
}

MethodResult item_method(StatusItemShared& shared, const dbus::MethodCall& call) {
  const std::string& member = call.member;
  if (member == "Activate" || member == "SecondaryActivate" || member == "ContextMenu") {
    const auto xy = two_ints(call.body);
    if (!xy) return zun::Err(detail::invalid_args("expected (ii)"));
    const auto [x, y] = *xy;
    if (member == "Activate") return delivered(shared, {TrayEvent::Activate{x, y}});
    if (member == "SecondaryActivate")
      return delivered(shared, {TrayEvent::SecondaryActivate{x, y}});
    return delivered(shared, {TrayEvent::ContextMenu{x, y}});
  }
  if (member == "Scroll") {
    const auto* delta = call.body.size() == 2 ? call.body[0].get_if<dbus::Int32>() : nullptr;
    const auto* orientation = call.body.size() == 2 ? call.body[1].get_if<dbus::String>() : nullptr;
    if (!delta || !orientation) return zun::Err(detail::invalid_args("expected (is)"));
    return delivered(shared, {TrayEvent::Scroll{delta->value, is_horizontal(orientation->value)}});
  }
  if (member == "ProvideXdgActivationToken") return zun::Ok(std::vector<Value>{});
  return zun::Err(dbus::unknown_method(call));
}

// Replaces fields under the state lock, then announces the change.
template <class F>
dbus::DbusResult<void> change_and_signal(StatusItem& item, const char* signal, F&& change) {
  {
    std::lock_guard lock(item.shared->state_mutex);
    change(item.shared->state.props);
  }
  auto sent =
      dbus::send_message(item.connection, dbus::new_signal(kItemPath, kItemInterface, signal, {}));
  if (!sent) return zun::Err(std::move(sent).error());
  return zun::Ok();
}

}  // namespace

std::string_view item_status_text(ItemStatus status) noexcept {
  switch (status) {
    case ItemStatus::Active:
      return "Active";
    case ItemStatus::Passive:
      return "Passive";
    case ItemStatus::NeedsAttention:
      return "NeedsAttention";
  }
  return "Active";
}

std::string_view item_category_text(ItemCategory category) noexcept {
  switch (category) {
    case ItemCategory::ApplicationStatus:
      return "ApplicationStatus";
    case ItemCategory::Communications:
      return "Communications";
    case ItemCategory::SystemServices:
      return "SystemServices";
    case ItemCategory::Hardware:
      return "Hardware";
  }
  return "ApplicationStatus";
}

StatusItem::StatusItem(dbus::Connection connection, std::shared_ptr<StatusItemShared> shared,
                       std::string bus_name)
    : bus_name(std::move(bus_name)), connection(std::move(connection)), shared(std::move(shared)) {}

StatusItem::StatusItem(StatusItem&& other) noexcept
    : subscription_id(std::exchange(other.subscription_id, std::nullopt)),
      bus_name(std::move(other.bus_name)),
      match_rule(std::exchange(other.match_rule, {})),
      connection(other.connection),
      shared(std::move(other.shared)),
      owns_name(std::exchange(other.owns_name, false)) {}

StatusItem& StatusItem::operator=(StatusItem&& other) noexcept {
  if (this != &other) {
    status_item_teardown(*this);
    subscription_id = std::exchange(other.subscription_id, std::nullopt);
    bus_name = std::move(other.bus_name);
    match_rule = std::exchange(other.match_rule, {});
    connection = other.connection;
    shared = std::move(other.shared);
    owns_name = std::exchange(other.owns_name, false);
  }
  return *this;
}

StatusItem::~StatusItem() {
  status_item_teardown(*this);
}

dbus::DbusResult<StatusItem> start_status_item(const dbus::Connection& connection,
                                               StatusItemProps props,
                                               std::vector<TrayMenuItem> menu_items,
                                               TrayEventHandler handler) {
  auto shared = std::make_shared<StatusItemShared>();
  shared->state.props = std::move(props);
  shared->state.menu = std::move(menu_items);
  shared->handler = std::move(handler);

  auto exported = dbus::export_object(connection, kItemPath, [shared](const dbus::MethodCall& c) {
    return item_object_handle_call(*shared, c);
  });
  if (!exported) return zun::Err(std::move(exported).error());
  exported = dbus::export_object(connection, kMenuPath, [shared](const dbus::MethodCall& c) {
    return menu_object_handle_call(*shared, c);
  });
  if (!exported) {
    dbus::unexport_object(connection, kItemPath);
    return zun::Err(std::move(exported).error());
  }
  // From here on, whatever fails drops the item, which undoes what was done.
  StatusItem item(connection, shared, dbus::unique_name(connection));

  if (!is_sandboxed()) {
    const std::uint32_t number = g_item_counter.fetch_add(1);
    std::string name = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), number);
    auto code = dbus::request_name(connection, name, 4);
    if (!code) return zun::Err(std::move(code).error());
    if (code.value() != 1 && code.value() != 4) {
      return zun::Err(dbus::DbusError(dbus::DbusError::Protocol{
          fmt::format("could not own {} (RequestName answered {})", name, code.value())}));
    }
    item.bus_name = std::move(name);
    item.owns_name = true;
  }

  std::string rule =
      fmt::format("type='signal',sender='{}',interface='{}',member='NameOwnerChanged',arg0='{}'",
                  kBusName, kBusName, kWatcherName);
  if (auto matched = dbus::add_match(connection, rule); !matched)
    return zun::Err(std::move(matched).error());
  item.match_rule = std::move(rule);

  item.subscription_id = dbus::subscribe_signals(
      connection,
      dbus::SignalFilter{}.set_sender(kBusName).set_interface(kBusName).set_member(
          "NameOwnerChanged"),
      [bus_name = item.bus_name](const dbus::Connection& c, const dbus::Message& m) {
        on_watcher_owner_changed(c, m, bus_name);
      });

  if (watcher_present(connection)) {
    auto registered =
        dbus::call_method_default(connection, kWatcherName, kWatcherPath, kWatcherName,
                                  "RegisterStatusNotifierItem", {dbus::String{item.bus_name}});
    if (!registered) return zun::Err(std::move(registered).error());
  }
  return zun::Ok(std::move(item));
}

void status_item_teardown(StatusItem& item) {
  if (!item.shared) return;
  dbus::unexport_object(item.connection, kItemPath);
  dbus::unexport_object(item.connection, kMenuPath);
  if (item.subscription_id) {
    dbus::unsubscribe_signals(item.connection, *item.subscription_id);
    item.subscription_id.reset();
  }
  if (!item.match_rule.empty()) {
    (void)dbus::remove_match(item.connection, std::exchange(item.match_rule, {}));
  }
  if (item.owns_name) {
    (void)dbus::release_name(item.connection, item.bus_name);
    item.owns_name = false;
  }
  item.shared.reset();
}

dbus::DbusResult<void> set_title(StatusItem& item, std::string text) {
  return change_and_signal(item, "NewTitle",
                           [&](StatusItemProps& props) { props.title = std::move(text); });
}

dbus::DbusResult<void> set_icon(StatusItem& item, std::string icon_name,
                                std::vector<Pixmap> pixmaps) {
  return change_and_signal(item, "NewIcon", [&](StatusItemProps& props) {
    props.icon_name = std::move(icon_name);
    props.icon_pixmaps = std::move(pixmaps);
  });
}

dbus::DbusResult<void> set_tooltip(StatusItem& item, std::string text) {
  return change_and_signal(item, "NewToolTip",
                           [&](StatusItemProps& props) { props.tooltip = std::move(text); });
}

void set_item_is_menu(StatusItem& item, bool item_is_menu) {
  std::lock_guard lock(item.shared->state_mutex);
  item.shared->state.props.item_is_menu = item_is_menu;
}

std::optional<Pixmap> icon_pixmap_from_rgba(std::int32_t width, std::int32_t height,
                                            std::span<const std::uint8_t> bytes) {
  if (width < 0 || height < 0) return std::nullopt;
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > (std::uint64_t{1} << 62) - 1 || bytes.size() != 4 * pixels) return std::nullopt;
  Pixmap pixmap{{}, width, height};
  pixmap.pixels.reserve(pixels);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    pixmap.pixels.push_back(std::uint32_t{bytes[i + 3]} << 24 | std::uint32_t{bytes[i]} << 16 |
                            std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
  }
  return pixmap;
}

std::optional<Value> pixmap_value(const Pixmap& pixmap) {
  if (pixmap.width < 0 || pixmap.height < 0) return std::nullopt;
  const std::uint64_t count =
      static_cast<std::uint64_t>(pixmap.width) * static_cast<std::uint64_t>(pixmap.height);
  if (count != pixmap.pixels.size()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pixmap.pixels.size() * 4);
  for (std::uint32_t pixel : pixmap.pixels) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<std::uint8_t>(pixel >> shift));
  }
  return Value(dbus::Struct{
      {dbus::Int32{pixmap.width}, dbus::Int32{pixmap.height}, dbus::byte_array(bytes)}});
}

MethodResult item_object_handle_call(StatusItemShared& shared, const dbus::MethodCall& call) {
  if (call.member == "Introspect" && detail::is_introspection(call)) {
    static const std::string text = item_interface_text();
    return zun::Ok(std::vector<Value>{dbus::String{dbus::introspection_xml(text, {})}});
  }
  if (call.interface == detail::kPropertiesInterface) {
    return detail::properties_call(call, kItemInterface, [&] {
      StatusItemProps props;
      {
        std::lock_guard lock(shared.state_mutex);
        props = shared.state.props;
      }
      return item_properties(props);
    });
  }
  if (!call.interface || *call.interface == kItemInterface) return item_method(shared, call);
  return zun::Err(dbus::unknown_method(call));
}

bool watcher_present(const dbus::Connection& connection) {
  return dbus::name_has_owner(connection, kWatcherName);
}

void on_watcher_owner_changed(const dbus::Connection& connection, const dbus::Message& signal,
                              const std::string& bus_name) {
  const auto& body = signal.body;
  if (body.size() != 3) return;
  const auto* name = body[0].get_if<dbus::String>();
  const auto* owner = body[2].get_if<dbus::String>();
  if (!name || name->value != kWatcherName || !owner || owner->value.empty()) return;
  (void)dbus::call_no_reply(connection, kWatcherName, kWatcherPath, kWatcherName,
                            "RegisterStatusNotifierItem", {dbus::String{bus_name}});
}

bool is_sandboxed() {
  struct stat st {};
  return ::stat("/.flatpak-info", &st) == 0 || std::getenv("SNAP") != nullptr;
}

std::optional<Value> item_property(const StatusItemProps& props, std::string_view name) {
  for (auto& [key, value] : item_properties(props)) {
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

bool is_horizontal(std::string_view orientation) noexcept {
  constexpr std::string_view kHorizontal = "horizontal";
  if (orientation.size() != kHorizontal.size()) return false;
  for (std::size_t i = 0; i < orientation.size(); ++i) {
    char c = orientation[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHorizontal[i]) return false;
  }
  return true;
}

void deliver_event(StatusItemShared& shared, const TrayEvent& event) {
  std::lock_guard lock(shared.handler_mutex);
  if (shared.handler) shared.handler(event);
}

}  // namespace zun_platform_linux::tray
