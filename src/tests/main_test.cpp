// The program's application id as the desktop sees it: the launcher entry's Update signal, on a
// private session bus, names the desktop file the editor installs.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_editor/main.hpp>
#include <zun_toolkit_gtk/shell.hpp>

#include "bus_support.hpp"

namespace {

TEST(EditorApplicationId, TheLauncherEntryNamesTheInstalledDesktopFile) {
  // The bus and its listener come first: a D-Bus signal is not kept for later subscribers, so the
  // dock must watch before the badge is set.
  bus_testing::PrivateBus bus;
  bus_testing::GioPeer dock(bus.address());
  dock.watch_signals("", "com.canonical.Unity.LauncherEntry", "Update");
  zun::testing::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());

  struct Case {
    std::optional<std::string> given;
    std::string adopted;
  };
  const std::string installed = ZUN_EDITOR_APP_ID;
  // An unset and an empty variable both end as the installed id, while a non-empty one,
  // "org.example.Other", is left as given.
  for (const Case& c : {Case{std::nullopt, installed}, Case{std::string(), installed},
                        Case{std::string("org.example.Other"), "org.example.Other"}}) {
    SCOPED_TRACE(c.given.value_or("(unset)"));
    env.set("ZUN_APP_ID", c.given);
    zun_editor::adopt_application_id();
    const char* id = std::getenv("ZUN_APP_ID");
    // Building a std::string from a null pointer is undefined, so an unset variable is turned into
    // a readable mismatch.
    EXPECT_EQ(std::string(id != nullptr ? id : "(unset)"), c.adopted);
  }

  // The last case left "org.example.Other", which adoption would keep, so the variable is cleared
  // to get the installed id back.
  env.set("ZUN_APP_ID", std::nullopt);
  zun_editor::adopt_application_id();
  // Counted before the call, so the wait ends only on a signal that arrives after this point.
  const std::size_t before = dock.signals().size();
  zun_toolkit_gtk::shell::set_launcher_badge(zun_core::tree::LauncherBadge{std::uint32_t{2}});
  ASSERT_TRUE(dock.wait_for_signals(before + 1));
  EXPECT_TRUE(
      dock.signals().back().parameters.starts_with("('application://" + installed + ".desktop', "))
      << dock.signals().back().parameters;
}

}  // namespace
