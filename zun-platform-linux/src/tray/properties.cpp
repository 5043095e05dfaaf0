#include "properties.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace zun_platform_linux::tray::detail {

dbus::MethodError invalid_args(std::string text) {
  return dbus::MethodError{"org.freedesktop.DBus.Error.InvalidArgs", std::move(text)};
}

bool is_introspection(const dbus::MethodCall& call) {
  return !call.interface || *call.interface == kIntrospectableInterface;
}

dbus::Value property_dict(const PropertyList& properties, const PropertyFilter& filter) {
  std::vector<std::pair<std::string, dbus::Value>> entries;
  for (const auto& [name, value] : properties) {
    if (filter.empty() || std::find(filter.begin(), filter.end(), name) != filter.end())
      entries.emplace_back(name, value);
  }
  return dbus::dict_sv(std::move(entries));
}

dbus::MethodResult properties_call(const dbus::MethodCall& call, std::string_view own,
                                   const std::function<PropertyList()>& all) {
  auto string_argument = [&](std::size_t i) -> const std::string* {
    if (call.body.size() <= i) return nullptr;
    const auto* s = call.body[i].get_if<dbus::String>();
    return s ? &s->value : nullptr;
  };
  auto not_a_string = [](std::size_t i) {
    return zun::Err(invalid_args(fmt::format("argument {} must be a string", i)));
  };
  if (call.member == "Get") {
    const std::string* interface = string_argument(0);
    if (!interface) return not_a_string(0);
    const std::string* name = string_argument(1);
    if (!name) return not_a_string(1);
    if (interface->empty() || *interface == own) {
      for (auto& [key, value] : all()) {
        if (key == *name) return zun::Ok(std::vector<dbus::Value>{dbus::variant(std::move(value))});
      }
    }
    return zun::Err(dbus::unknown_property(*name));
  }
  if (call.member == "GetAll") {
    const std::string* interface = string_argument(0);
    if (!interface) return not_a_string(0);
    if (interface->empty() || *interface == own)
      return zun::Ok(std::vector<dbus::Value>{property_dict(all())});
    return zun::Ok(std::vector<dbus::Value>{dbus::dict_sv({})});
  }
  if (call.member == "Set") {
    return zun::Err(dbus::MethodError{"org.freedesktop.DBus.Error.PropertyReadOnly",
                                      "properties are read-only"});
  }
  return zun::Err(dbus::unknown_method(call));
}

}  // namespace zun_platform_linux::tray::detail
