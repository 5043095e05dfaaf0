#pragma once

// Readable forms of the bus types, for gtest's failure messages and for comparisons with GLib.

#include <ostream>
#include <string>
#include <vector>

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <zun_platform_linux/dbus.hpp>

namespace zun_platform_linux::dbus {
// gtest printers.
void PrintTo(const Value& value, std::ostream* os);
void PrintTo(const DbusError& error, std::ostream* os);
void PrintTo(const Message& message, std::ostream* os);
}  // namespace zun_platform_linux::dbus

namespace bus_testing {

namespace dbus = zun_platform_linux::dbus;

std::string value_text(const dbus::Value& value);
std::string values_text(const std::vector<dbus::Value>& values);

// GLib's text of a GVariant, with type annotations.
std::string gvariant_text(GVariant* value);

// Whether two GVariant texts (as GLib prints or parses them) hold equal values.
::testing::AssertionResult same_gvariant(const std::string& actual, const std::string& expected);

}  // namespace bus_testing
