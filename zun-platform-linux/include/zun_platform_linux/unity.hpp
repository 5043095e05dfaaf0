#pragma once

// The launcher entry: the count badge, progress bar and urgency mark that docks following the
// Unity launcher-entry convention show on the application's icon, broadcast as one signal.

#include <cstdint>
#include <optional>
#include <string_view>

#include <zun_platform_linux/dbus.hpp>

namespace zun_platform_linux::unity {

// The launcher badge state the GTK shell keeps.
struct LauncherProps {
  std::optional<std::int64_t> count;
  // A fraction; sent limited to 0..1.
  std::optional<double> progress;
  std::optional<bool> urgent;
  friend bool operator==(const LauncherProps&, const LauncherProps&) = default;
};

// Sends com.canonical.Unity.LauncherEntry.Update for the application id (a trailing ".desktop"
// is cut once) with all five entries; answers the outcome of the send.
dbus::DbusResult<void> send_launcher_entry_update(const dbus::Connection& connection,
                                                  std::string_view application_id,
                                                  const LauncherProps& props);

}  // namespace zun_platform_linux::unity
