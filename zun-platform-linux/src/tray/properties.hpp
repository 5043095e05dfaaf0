#pragma once

// What the status item's and the menu's objects share: their property interface and the
// argument errors of their methods.

#include <functional>
#include <string>
#include <string_view>

#include <zun_platform_linux/dbus.hpp>
#include <zun_platform_linux/tray.hpp>

namespace zun_platform_linux::tray::detail {

inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

// The introspection lines of the property interface both objects serve.
inline constexpr const char* kPropertiesInterfaceText =
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
    "direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" "
    "direction=\"out\"/></method>\n"
    " </interface>\n";

dbus::MethodError invalid_args(std::string text);

// Whether the call asks for the introspection document (no interface, or Introspectable).
bool is_introspection(const dbus::MethodCall& call);

// The property list after the filter, as an a{sv}.
dbus::Value property_dict(const PropertyList& properties, const PropertyFilter& filter = {});

// Answers Get, GetAll and Set of org.freedesktop.DBus.Properties for an object whose own
// interface is `own`; `all` gives its properties, in GetAll order, from a consistent copy.
dbus::MethodResult properties_call(const dbus::MethodCall& call, std::string_view own,
                                   const std::function<PropertyList()>& all);

}  // namespace zun_platform_linux::tray::detail
