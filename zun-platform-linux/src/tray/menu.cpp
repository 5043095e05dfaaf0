// The status item's menu at "/MenuBar", spoken as com.canonical.dbusmenu: layouts, entry
// properties, click events and the replacement of the whole menu. Replies are built under the
// state lock, so a reply never mixes two menus; events are delivered after it is released.

#include <algorithm>

#include <fmt/core.h>

#include "properties.hpp"

namespace zun_platform_linux::tray {

namespace {

using dbus::MethodResult;
using dbus::Value;

const char* const kMenuInterfaceText =
    " <interface name=\"com.canonical.dbusmenu\">\n"
    "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
    "  <method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
    "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
    "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>\n"
    "  <method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>\n"
    "  <method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
    "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>\n"
    "  <method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
    "<arg type=\"v\" name=\"data\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>\n"
    "  <method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>\n"
    "  <signal name=\"ItemsPropertiesUpdated\">"
    "<arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
    "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>\n"
    "  <signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/>"
    "<arg type=\"i\" name=\"parent\"/></signal>\n"
    "  <signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/>"
    "<arg type=\"u\" name=\"timestamp\"/></signal>\n"
    " </interface>\n";

PropertyList menu_object_properties() {
  return {
      {"Version", dbus::UInt32{3}},
      {"TextDirection", dbus::String{"ltr"}},
      {"Status", dbus::String{"normal"}},
      {"IconThemePath", dbus::array_value("s", {})},
  };
}

// The Int32 items of an array argument (through variants); none for anything else.
std::vector<std::int32_t> id_list(const std::vector<Value>& body, std::size_t index) {
  std::vector<std::int32_t> ids;
  if (body.size() <= index) return ids;
  if (const auto* items = dbus::value_as_array(body[index])) {
    for (const Value& item : *items) {
      if (const auto* id = item.get_if<dbus::Int32>()) ids.push_back(id->value);
    }
  }
  return ids;
}

// The properties of the root (0) or of a found entry; none when the id is absent.
std::optional<PropertyList> properties_of(const std::vector<TrayMenuItem>& menu, std::int32_t id) {
  if (id == 0) return root_properties();
  if (const TrayMenuItem* item = find_menu_item(menu, id)) return menu_item_properties(*item);
  return std::nullopt;
}

void all_entries(const std::vector<TrayMenuItem>& items, const PropertyFilter& filter,
                 std::vector<Value>& out) {
  for (const TrayMenuItem& item : items) {
    out.emplace_back(dbus::Struct{
        {dbus::Int32{item.id}, detail::property_dict(menu_item_properties(item), filter)}});
    all_entries(item.children, filter, out);
  }
}

MethodResult get_layout(StatusItemShared& shared, const dbus::MethodCall& call) {
  const auto& body = call.body;
  const auto* parent = body.size() == 3 ? body[0].get_if<dbus::Int32>() : nullptr;
  const auto* depth = body.size() == 3 ? body[1].get_if<dbus::Int32>() : nullptr;
  if (!parent || !depth) return zun::Err(detail::invalid_args("expected (iias)"));
  const PropertyFilter filter = property_filter(&body[2]);
  std::lock_guard lock(shared.state_mutex);
  const auto& state = shared.state;
  if (parent->value == 0) {
    return zun::Ok(
        std::vector<Value>{dbus::UInt32{state.revision},
                           menu_layout(0, root_properties(), state.menu, depth->value, filter)});
  }
  const TrayMenuItem* item = find_menu_item(state.menu, parent->value);
  if (!item) return zun::Err(no_menu_entry_error(parent->value));
  return zun::Ok(std::vector<Value>{
      dbus::UInt32{state.revision},
      menu_layout(item->id, menu_item_properties(*item), item->children, depth->value, filter)});
}

MethodResult get_group_properties(StatusItemShared& shared, const dbus::MethodCall& call) {
  const std::vector<std::int32_t> ids = id_list(call.body, 0);
  const PropertyFilter filter = property_filter(call.body.size() > 1 ? &call.body[1] : nullptr);
  std::vector<Value> entries;
  std::lock_guard lock(shared.state_mutex);
  if (ids.empty()) {
    all_entries(shared.state.menu, filter, entries);
  } else {
    for (std::int32_t id : ids) {
      if (auto properties = properties_of(shared.state.menu, id)) {
        entries.emplace_back(
            dbus::Struct{{dbus::Int32{id}, detail::property_dict(*properties, filter)}});
      }
    }
  }
  return zun::Ok(std::vector<Value>{dbus::array_value("(ia{sv})", std::move(entries))});
}

MethodResult get_property(StatusItemShared& shared, const dbus::MethodCall& call) {
  const auto& body = call.body;
  const auto* id = body.size() == 2 ? body[0].get_if<dbus::Int32>() : nullptr;
  const auto* name = body.size() == 2 ? body[1].get_if<dbus::String>() : nullptr;
  if (!id || !name) return zun::Err(detail::invalid_args("expected (is)"));
  std::lock_guard lock(shared.state_mutex);
  auto properties = properties_of(shared.state.menu, id->value);
  if (!properties) return zun::Err(no_menu_entry_error(id->value));
  for (auto& [key, value] : *properties) {
    if (key == name->value) return zun::Ok(std::vector<Value>{dbus::variant(std::move(value))});
  }
  return zun::Err(dbus::unknown_property(name->value));
}

MethodResult event(StatusItemShared& shared, const dbus::MethodCall& call) {
  const auto& body = call.body;
  const auto* id = body.size() >= 2 ? body[0].get_if<dbus::Int32>() : nullptr;
  const auto* event_id = body.size() >= 2 ? body[1].get_if<dbus::String>() : nullptr;
  if (!id || !event_id) return zun::Err(detail::invalid_args("expected (isvu)"));
  if (!dispatch_menu_event(shared, id->value, event_id->value))
    return zun::Err(no_menu_entry_error(id->value));
  return zun::Ok(std::vector<Value>{});
}

MethodResult event_group(StatusItemShared& shared, const dbus::MethodCall& call) {
  std::vector<Value> not_found;
  const auto* events = call.body.empty() ? nullptr : dbus::value_as_array(call.body[0]);
  for (const Value& entry : events ? *events : std::vector<Value>{}) {
    const auto* fields = dbus::value_as_struct(entry);
    if (!fields || fields->size() < 2) continue;
    const auto* id = (*fields)[0].get_if<dbus::Int32>();
    const auto* event_id = (*fields)[1].get_if<dbus::String>();
    if (!id || !event_id) continue;
    if (!dispatch_menu_event(shared, id->value, event_id->value))
      not_found.emplace_back(dbus::Int32{id->value});
  }
  return zun::Ok(std::vector<Value>{dbus::array_value("i", std::move(not_found))});
}

MethodResult about_to_show_group(StatusItemShared& shared, const dbus::MethodCall& call) {
  std::vector<Value> errors;
  {
    std::lock_guard lock(shared.state_mutex);
    for (std::int32_t id : id_list(call.body, 0)) {
      if (id != 0 && !find_menu_item(shared.state.menu, id)) errors.emplace_back(dbus::Int32{id});
    }
  }
  return zun::Ok(
      std::vector<Value>{dbus::array_value("i", {}), dbus::array_value("i", std::move(errors))});
}

MethodResult menu_method(StatusItemShared& shared, const dbus::MethodCall& call) {
  const std::string& member = call.member;
  if (member == "GetLayout") return get_layout(shared, call);
  if (member == "GetGroupProperties") return get_group_properties(shared, call);
  if (member == "GetProperty") return get_property(shared, call);
  if (member == "Event") return event(shared, call);
  if (member == "EventGroup") return event_group(shared, call);
  if (member == "AboutToShow") return zun::Ok(std::vector<Value>{dbus::Boolean{false}});
  if (member == "AboutToShowGroup") return about_to_show_group(shared, call);
  return zun::Err(dbus::unknown_method(call));
}

}  // namespace

TrayMenuItem separator_item(std::int32_t id) {
  TrayMenuItem item;
  item.id = id;
  item.separator = true;
  return item;
}

const TrayMenuItem* find_menu_item(const std::vector<TrayMenuItem>& items, std::int32_t id) {
  for (const TrayMenuItem& item : items) {
    if (item.id == id) return &item;
    if (const TrayMenuItem* found = find_menu_item(item.children, id)) return found;
  }
  return nullptr;
}

PropertyList menu_item_properties(const TrayMenuItem& item) {
  PropertyList list;
  if (item.separator) {
    list.emplace_back("type", dbus::String{"separator"});
  } else {
    std::string label;
    for (char c : item.label) {
      label.push_back(c);
      if (c == '_') label.push_back('_');
    }
    list.emplace_back("label", dbus::String{std::move(label)});
    list.emplace_back("enabled", dbus::Boolean{item.enabled});
  }
  list.emplace_back("visible", dbus::Boolean{item.visible});
  if (!item.separator && item.toggle != 0) {
    list.emplace_back("toggle-type", dbus::String{"checkmark"});
    list.emplace_back("toggle-state", dbus::Int32{item.toggle == 1 ? 1 : 0});
  }
  if (!item.children.empty()) list.emplace_back("children-display", dbus::String{"submenu"});
  return list;
}

PropertyList root_properties() {
  return {{"children-display", dbus::String{"submenu"}}};
}

Value menu_layout(std::int32_t id, const PropertyList& properties,
                  const std::vector<TrayMenuItem>& children, std::int32_t depth,
                  const PropertyFilter& filter) {
  std::vector<Value> child_layouts;
  if (depth != 0) {
    const std::int32_t child_depth = depth > 0 ? depth - 1 : -1;
    for (const TrayMenuItem& child : children) {
      child_layouts.emplace_back(dbus::variant(
          menu_layout(child.id, menu_item_properties(child), child.children, child_depth, filter)));
    }
  }
  return dbus::Struct{{dbus::Int32{id}, detail::property_dict(properties, filter),
                       dbus::array_value("v", std::move(child_layouts))}};
}

bool dispatch_menu_event(StatusItemShared& shared, std::int32_t id, std::string_view event_id) {
  if (id == 0) return true;
  bool clickable = false;
  {
    std::lock_guard lock(shared.state_mutex);
    const TrayMenuItem* item = find_menu_item(shared.state.menu, id);
    if (!item) return false;
    if (!item->enabled) return true;
    clickable = !item->separator;
  }
  if (clickable && event_id == "clicked") deliver_event(shared, {TrayEvent::MenuClicked{id}});
  return true;
}

std::optional<Value> menu_object_property(std::string_view name) {
  for (auto& [key, value] : menu_object_properties()) {
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

dbus::MethodError no_menu_entry_error(std::int32_t id) {
  return detail::invalid_args(fmt::format("no menu entry {}", id));
}

PropertyFilter property_filter(const Value* argument) {
  PropertyFilter filter;
  const auto* items = argument ? dbus::value_as_array(*argument) : nullptr;
  if (!items) return filter;
  for (const Value& item : *items) {
    if (const std::string* name = dbus::value_as_str(item)) filter.push_back(*name);
  }
  return filter;
}

MethodResult menu_object_handle_call(StatusItemShared& shared, const dbus::MethodCall& call) {
  if (call.member == "Introspect" && detail::is_introspection(call)) {
    static const std::string text =
        std::string(kMenuInterfaceText) + detail::kPropertiesInterfaceText;
    return zun::Ok(std::vector<Value>{dbus::String{dbus::introspection_xml(text, {})}});
  }
  if (!call.interface || *call.interface == kMenuInterface) return menu_method(shared, call);
  if (call.interface == detail::kPropertiesInterface)
    return detail::properties_call(call, kMenuInterface, menu_object_properties);
  return zun::Err(dbus::unknown_method(call));
}

dbus::DbusResult<void> set_menu(StatusItem& item, std::vector<TrayMenuItem> menu_items) {
  std::uint32_t revision = 0;
  {
    std::lock_guard lock(item.shared->state_mutex);
    item.shared->state.menu = std::move(menu_items);
    revision = ++item.shared->state.revision;
  }
  return dbus::emit_signal(item.connection, kMenuPath, kMenuInterface, "LayoutUpdated",
                           {dbus::UInt32{revision}, dbus::Int32{0}});
}
}  // namespace zun_platform_linux::tray
