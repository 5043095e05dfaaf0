// The launcher entry's Update signal, received by an outside peer.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/hash.hpp>
#include <zun_platform_linux/dbus.hpp>
#include <zun_platform_linux/unity.hpp>

#include "bus_support.hpp"

namespace {

using namespace zun_platform_linux;
using unity::LauncherProps;

// Each row goes out on a connection to a private bus, and the peer, subscribed before the first
// send so that it misses nothing, reports what arrived. Sender, path, member and parameters are
// then checked as the bus delivered them.
TEST(LauncherEntry, UpdateCarriesPathUriAndAllFiveEntries) {
  bus_testing::PrivateBus bus;
  dbus::Connection connection = bus.connect();
  bus_testing::GioPeer dock(bus.address());
  dock.watch_signals("", "com.canonical.Unity.LauncherEntry", "");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Ids with and without the .desktop ending are expected to give this same path and the same uri.
  // The last row shows the rule: one ending is cut before hashing, so x.desktop.desktop hashes as
  // x.desktop.
  const std::string app_path = "/com/canonical/unity/launcherentry/12195146876480731396";
  const std::string app_uri = "'application://org.example.App.desktop'";
  // Numbers come in as text so that a double keeps its decimal point: GVariant text would read a
  // bare 0 as an integer, and the comparison would fail on the type. Doubled braces print as
  // single ones.
  auto entries = [](const char* count, bool count_visible, const char* progress,
                    bool progress_visible, bool urgent) {
    return fmt::format(
        "{{'count': <int64 {}>, 'count-visible': <{}>, 'progress': <{}>, "
        "'progress-visible': <{}>, 'urgent': <{}>}}",
        count, count_visible, progress, progress_visible, urgent);
  };
  // An absent count is sent as 0 and hidden, while a count of 0 is shown. Progress is clamped to
  // 0..1, so 1.5 and infinity become 1.0 and -0.25 becomes 0.0, still visible; NaN counts as
  // absent.
  struct Case {
    std::string id;
    LauncherProps props;
    std::string path, parameters;
  } cases[] = {
      {"org.example.App",
       {5, 0.5, true},
       app_path,
       "(" + app_uri + ", " + entries("5", true, "0.5", true, true) + ")"},
      {"org.example.App.desktop",
       {},
       app_path,
       "(" + app_uri + ", " + entries("0", false, "0.0", false, false) + ")"},
      {"org.example.App",
       {0, 1.5, false},
       app_path,
       "(" + app_uri + ", " + entries("0", true, "1.0", true, false) + ")"},
      {"org.example.App",
       {std::nullopt, -0.25, std::nullopt},
       app_path,
       "(" + app_uri + ", " + entries("0", false, "0.0", true, false) + ")"},
      {"org.example.App",
       {std::nullopt, nan, std::nullopt},
       app_path,
       "(" + app_uri + ", " + entries("0", false, "0.0", false, false) + ")"},
      {"org.example.App",
       {std::nullopt, inf, std::nullopt},
       app_path,
       "(" + app_uri + ", " + entries("0", false, "1.0", true, false) + ")"},
      {"org.example.App",
       {std::nullopt, -inf, std::nullopt},
       app_path,
       "(" + app_uri + ", " + entries("0", false, "0.0", true, false) + ")"},
      {".desktop",
       {-3, std::nullopt, true},
       "/com/canonical/unity/launcherentry/14695981039346656037",
       "('application://.desktop', " + entries("-3", true, "0.0", false, true) + ")"},
      {"x.desktop.desktop",
       {},
       "/com/canonical/unity/launcherentry/" + std::to_string(zun::fnv1a_64("x.desktop")),
       "('application://x.desktop.desktop', " + entries("0", false, "0.0", false, false) + ")"},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    auto result = unity::send_launcher_entry_update(connection, c.id, c.props);
    ASSERT_TRUE(result.ok()) << dbus::error_text(result.error());
    // The number waited for is the running total, not one per row, so the last signal in the list
    // is the one this row sent.
    ASSERT_TRUE(dock.wait_for_signals(++sent)) << c.id;
    const auto seen = dock.signals().back();
    EXPECT_EQ(seen.path, c.path) << c.id;
    EXPECT_EQ(seen.member, "Update");
    EXPECT_EQ(seen.sender, dbus::unique_name(connection));
    EXPECT_TRUE(bus_testing::same_gvariant(seen.parameters, c.parameters)) << c.id;
  }
}

}  // namespace
