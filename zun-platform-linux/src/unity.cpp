#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/core.h>

#include <zun/hash.hpp>
#include <zun_platform_linux/unity.hpp>

namespace zun_platform_linux::unity {

dbus::DbusResult<void> send_launcher_entry_update(const dbus::Connection& connection,
                                                  std::string_view application_id,
                                                  const LauncherProps& props) {
  std::string_view id = application_id;
  if (id.size() >= 8 && id.ends_with(".desktop")) id.remove_suffix(8);
  // A NaN fraction means nothing to show: it is sent as no progress.
  std::optional<double> progress = props.progress;
  if (progress && std::isnan(*progress)) progress.reset();
  std::vector<dbus::Value> body{
      dbus::String{fmt::format("application://{}.desktop", id)},
      dbus::dict_sv({
          {"count", dbus::Int64{props.count.value_or(0)}},
          {"count-visible", dbus::Boolean{props.count.has_value()}},
          {"progress", dbus::Double{progress ? std::clamp(*progress, 0.0, 1.0) : 0.0}},
          {"progress-visible", dbus::Boolean{progress.has_value()}},
          {"urgent", dbus::Boolean{props.urgent.value_or(false)}},
      }),
  };
  return dbus::emit_signal(connection,
                           fmt::format("/com/canonical/unity/launcherentry/{}", zun::fnv1a_64(id)),
                           "com.canonical.Unity.LauncherEntry", "Update", std::move(body));
}

}  // namespace zun_platform_linux::unity
