// The tray status item and its menu on a private bus, with a small StatusNotifierWatcher and
// desktop written with GDBus: registration, properties, methods, menu layouts and clicks,
// change signals and teardown.

#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_platform_linux/dbus.hpp>
#include <zun_platform_linux/tray.hpp>

#include "bus_support.hpp"
#include "sample_menu.hpp"

namespace {

using namespace zun_platform_linux;
using namespace std::chrono_literals;
using bus_testing::entry;
using bus_testing::GioPeer;
using bus_testing::PrivateBus;
using bus_testing::same_gvariant;
using bus_testing::sample_menu;
using dbus::Value;
using tray::TrayEvent;
using tray::TrayMenuItem;

// One string in and nothing out. There are no properties or signals, so an item can learn of this
// watcher only from the owner of its name.
const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
</interface></node>)";

// A desktop's StatusNotifierWatcher: owns the watcher name and records registrations.
void be_watcher(GioPeer& peer, std::string answer = "") {
  // The object is exported before the name is claimed, because an item may register as soon as the
  // name has an owner. An empty answer accepts the call; one that starts with "!" refuses it with
  // an error name and a message.
  peer.export_object("/StatusNotifierWatcher", kWatcherXml,
                     [answer](const bus_testing::SeenCall&) { return answer; });
  // 1 is the bus's reply for becoming the primary owner. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
  ASSERT_EQ(peer.request_name("org.kde.StatusNotifierWatcher"), 1u);
}

tray::StatusItemProps test_props() {
  tray::StatusItemProps props;
  props.id = "zun-test";
  props.title = "Zun";
  props.icon_name = "zun-icon";
  props.icon_theme_path = "/icons";
  // The first pixmap has three pixels for a 2x2 size, which needs four, and the properties test
  // expects it to be left out. The second shows the byte order: 0x40102030 is served as 0x40,
  // 0x10, 0x20, 0x30. The empty 0x0 one is served as it is.
  props.icon_pixmaps = {tray::Pixmap{{1, 2, 3}, 2, 2}, tray::Pixmap{{0x40102030}, 1, 1},
                        tray::Pixmap{{}, 0, 0}};
  return props;
}

// The events a handler received, from the reader thread.
class EventLog {
 public:
  // The handler keeps a pointer to this log, so the log must outlive each item started with it. In
  // the fixture it does, as items are locals of the test bodies.
  tray::TrayEventHandler handler() {
    return [this](const TrayEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    };
  }
  // Returns a copy made under the lock, so a test can look through it while more events arrive.
  std::vector<TrayEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TrayEvent> events_;
};

class TrayTest : public ::testing::Test {
 protected:
  // A SNAP variable from the surrounding environment would make items keep the unique name, and
  // the tests that expect a numbered name would fail.
  TrayTest() { env.unset("SNAP"); }

  // Throws on failure, since gtest's ASSERT macros cannot be used in a function that returns a
  // value. gtest reports the exception as a failure of the running test.
  tray::StatusItem start(const dbus::Connection& connection, std::vector<TrayMenuItem> menu = {}) {
    auto started =
        tray::start_status_item(connection, test_props(), std::move(menu), log.handler());
    if (!started) throw std::runtime_error(dbus::error_text(started.error()));
    return std::move(started).value();
  }

  // Calls through the desktop peer; "!" and the error text on failure.
  std::string call(const tray::StatusItem& item, const std::string& path,
                   const std::string& interface, const std::string& member,
                   const std::string& parameters = "") {
    // A successful reply is a tuple whose text starts with "(", so the "!" prefix cannot be
    // mistaken for one.
    auto reply = desktop.call(item.bus_name, path, interface, member, parameters);
    return reply.error.empty() ? reply.value : "!" + reply.error;
  }

  zun::testing::ScopedEnv env;
  // The order of these members matters: the connection and the desktop peer take their address
  // from the bus, and destruction in reverse order stops the daemon after both are gone.
  PrivateBus bus;
  dbus::Connection connection = bus.connect();
  GioPeer desktop{bus.address()};
  EventLog log;
};

// The dots are escaped to match literally, and the one capture group holds the item's number.
std::string item_name_pattern() {
  return fmt::format("org\\.kde\\.StatusNotifierItem-{}-([0-9]+)", ::getpid());
}

// 0 means that the whole name does not fit the pattern, for instance because it has another
// process id. With process id 77, "org.kde.StatusNotifierItem-77-3" gives 3.
std::uint32_t item_number(const std::string& bus_name) {
  std::smatch match;
  if (!std::regex_match(bus_name, match, std::regex(item_name_pattern()))) return 0;
  return static_cast<std::uint32_t>(std::stoul(match[1]));
}

TEST_F(TrayTest, OwnsANumberedNameAndRegistersWithTheWatcher) {
  be_watcher(desktop);
  tray::StatusItem first = start(connection);
  // Numbers run on through the whole process and earlier tests may have used some, so the later
  // checks count from n and not from 1.
  const std::uint32_t n = item_number(first.bus_name);
  ASSERT_NE(n, 0u) << first.bus_name;
  EXPECT_TRUE(first.owns_name);
  ASSERT_TRUE(desktop.wait_for_calls(1));
  EXPECT_EQ(desktop.calls()[0].member, "RegisterStatusNotifierItem");
  EXPECT_EQ(desktop.calls()[0].parameters, "('" + first.bus_name + "',)");
  EXPECT_TRUE(dbus::name_has_owner(connection, first.bus_name));

  // The next number is taken even when its name is refused.
  GioPeer squatter(bus.address());
  const std::string taken = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), n + 1);
  ASSERT_EQ(squatter.request_name(taken), 1u);
  dbus::Connection second = bus.connect();
  auto refused = tray::start_status_item(second, test_props(), {}, log.handler());
  ASSERT_FALSE(refused.ok());
  // 3 is the bus's reply for a name that already has an owner, here the squatter.
  EXPECT_EQ(dbus::error_text(refused.error()),
            "D-Bus protocol error: could not own " + taken + " (RequestName answered 3)");
  // Nothing of the failed start stays exported.
  EXPECT_TRUE(dbus::child_nodes(second, "/").empty());

  dbus::Connection third = bus.connect();
  tray::StatusItem next = start(third);
  // n + 1 was used up by the refused start and is not tried again.
  EXPECT_EQ(item_number(next.bus_name), n + 2);
}

TEST_F(TrayTest, RegistersOnceForEachWatcherThatAppears) {
  // The monitor sees the calls on the bus whoever they are addressed to, so it would also show a
  // registration sent while no watcher exists.
  bus_testing::BusMonitor monitor(bus.address(),
                                  {"type='method_call',member='RegisterStatusNotifierItem'"});
  tray::StatusItem item = start(connection);
  auto registrations = [&] { return monitor.calls_from(dbus::unique_name(connection)).size(); };
  EXPECT_EQ(registrations(), 0u);

  // The item is already running here, so this registration comes from the watcher's name gaining
  // an owner, not from the start.
  be_watcher(desktop);
  ASSERT_TRUE(desktop.wait_for_calls(1));
  EXPECT_EQ(desktop.calls()[0].parameters, "('" + item.bus_name + "',)");
  // Losing the owner must not cause a call; the exact count of 2 at the end covers this step too.
  desktop.release_name("org.kde.StatusNotifierWatcher");

  GioPeer later(bus.address());
  be_watcher(later);
  ASSERT_TRUE(later.wait_for_calls(1));
  // The monitor gets its copies apart from the watcher's own delivery, hence the wait. It accepts
  // 2 or more so that the exact check after it can report a surplus.
  EXPECT_TRUE(bus_testing::wait_until([&] { return registrations() >= 2; }));
  EXPECT_EQ(registrations(), 2u);
  EXPECT_EQ(desktop.calls().size(), 1u);
}

TEST_F(TrayTest, SandboxedItemKeepsTheUniqueName) {
  // The variable is set but empty: its presence is what counts, not its value.
  env.set("SNAP", "");
  be_watcher(desktop);
  const std::string ours = dbus::unique_name(connection);
  // Only calls to the bus itself are matched, so the registration sent to the watcher does not
  // show up in the list.
  bus_testing::BusMonitor monitor(bus.address(), {"type='method_call',sender='" + ours +
                                                  "',destination='org.freedesktop.DBus'"});
  {
    tray::StatusItem item = start(connection);
    EXPECT_EQ(item.bus_name, ours);
    EXPECT_FALSE(item.owns_name);
    ASSERT_TRUE(desktop.wait_for_calls(1));
    EXPECT_EQ(desktop.calls()[0].parameters, "('" + ours + "',)");
  }
  // RequestName and ReleaseName are absent because no name is owned. AddMatch comes before
  // NameHasOwner, so a watcher that appears between the two is still noticed.
  const std::vector<std::string> expected{"AddMatch", "NameHasOwner", "RemoveMatch"};
  EXPECT_TRUE(bus_testing::wait_until([&] { return monitor.calls_from(ours) == expected; }));
  // Repeats the waited condition so that a failure prints both lists.
  EXPECT_EQ(monitor.calls_from(ours), expected);
}

TEST_F(TrayTest, TeardownUndoesEverything) {
  be_watcher(desktop);
  const std::string ours = dbus::unique_name(connection);
  std::string name;
  // Optional so that it can begin after the start, leaving the start's own calls out, and still
  // outlive the item to see the teardown.
  std::optional<bus_testing::BusMonitor> monitor;
  {
    tray::StatusItem item = start(connection);
    name = item.bus_name;
    monitor.emplace(bus.address(),
                    std::vector<std::string>{"type='method_call',sender='" + ours + "'"});
    EXPECT_EQ(call(item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", "(1,)"), "(false,)");
  }
  EXPECT_TRUE(bus_testing::wait_until([&] {
    // The desktop peer asks, not the item's connection, so the question adds nothing to the calls
    // counted below.
    return desktop
               .call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", "('" + name + "',)")
               .value == "(false,)";
  }));
  const std::vector<std::string> expected{"RemoveMatch", "ReleaseName"};
  EXPECT_TRUE(bus_testing::wait_until([&] { return monitor->calls_from(ours) == expected; }));
  EXPECT_EQ(monitor->calls_from(ours), expected);
  // Uses the unique name, as the numbered one is gone. The connection is still open, so the error
  // shows that the object was withdrawn and not that the peer left.
  auto gone =
      desktop.call(ours, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "(1, 2)");
  EXPECT_EQ(gone.error,
            "org.freedesktop.DBus.Error.UnknownObject: no object at /StatusNotifierItem");
  EXPECT_TRUE(dbus::child_nodes(connection, "/").empty());
}

TEST_F(TrayTest, FailedRegistrationFailsTheStartAndGivesTheNameBack) {
  // The text after "!" splits at the first space into the error name and its message, which
  // error_text joins again as "name: message".
  be_watcher(desktop, "!org.example.Error.No not now");
  auto started = tray::start_status_item(connection, test_props(), {}, log.handler());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(dbus::error_text(started.error()), "org.example.Error.No: not now");
  EXPECT_TRUE(dbus::child_nodes(connection, "/").empty());
  // The menu's path taken already: the item's path is given back too.
  ASSERT_TRUE(dbus::export_object(connection, tray::kMenuPath, [](const dbus::MethodCall& c) {
                return dbus::MethodResult(zun::Err(dbus::unknown_method(c)));
              }).ok());
  auto clash = tray::start_status_item(connection, test_props(), {}, log.handler());
  ASSERT_FALSE(clash.ok());
  // The watcher still refuses registrations, yet the export error is the one reported: the start
  // exports its objects before it registers.
  EXPECT_EQ(dbus::error_text(clash.error()), "D-Bus protocol error: /MenuBar is already exported");
  // The MenuBar left here is the test's own export; a leftover StatusNotifierItem would be listed
  // beside it.
  EXPECT_EQ(dbus::child_nodes(connection, "/"), std::vector<std::string>{"MenuBar"});
}

TEST_F(TrayTest, PropertiesAndTheirChanges) {
  tray::StatusItem item = start(connection);
  const std::string all = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                               "GetAll", "('org.kde.StatusNotifierItem',)");
  // The comparison covers types and the order of the dictionary entries, so a reordered property
  // list fails as well. The tooltip's text is the title, since test_props sets no tooltip.
  EXPECT_TRUE(
      same_gvariant(all,
                    "({'Category': <'ApplicationStatus'>, 'Id': <'zun-test'>, 'Title': <'Zun'>, "
                    "'Status': <'Active'>, 'WindowId': <0>, 'IconName': <'zun-icon'>, "
                    "'IconThemePath': <'/icons'>, "
                    "'IconPixmap': <[(1, 1, [byte 0x40, 0x10, 0x20, 0x30]), (0, 0, @ay [])]>, "
                    "'OverlayIconName': <''>, 'OverlayIconPixmap': <@a(iiay) []>, "
                    "'AttentionIconName': <''>, 'AttentionIconPixmap': <@a(iiay) []>, "
                    "'AttentionMovieName': <''>, 'ToolTip': <('', @a(iiay) [], 'Zun', '')>, "
                    "'ItemIsMenu': <false>, 'Menu': <objectpath '/MenuBar'>},)"));
  const std::string props = "org.freedesktop.DBus.Properties";
  // An answer that starts with "!" is compared as plain text, any other as a GVariant value. An
  // empty interface name finds the item's properties, while the Properties interface has none of
  // its own. A missing argument gets the same error as one of the wrong type.
  struct Case {
    std::string member, parameters, answer;
  } cases[] = {
      {"GetAll", "('',)", all},
      {"GetAll", "('org.freedesktop.DBus.Properties',)", "(@a{sv} {},)"},
      {"GetAll", "(1,)", "!org.freedesktop.DBus.Error.InvalidArgs: argument 0 must be a string"},
      {"Get", "('', 'Title')", "(<'Zun'>,)"},
      {"Get", "('org.kde.StatusNotifierItem', 'Menu')", "(<objectpath '/MenuBar'>,)"},
      {"Get", "('org.freedesktop.DBus.Properties', 'Title')",
       "!org.freedesktop.DBus.Error.UnknownProperty: no property Title"},
      {"Get", "('', 'Nope')", "!org.freedesktop.DBus.Error.UnknownProperty: no property Nope"},
      {"Get", "(1, 'Title')",
       "!org.freedesktop.DBus.Error.InvalidArgs: argument 0 must be a string"},
      {"Get", "('',)", "!org.freedesktop.DBus.Error.InvalidArgs: argument 1 must be a string"},
      {"Set", "('', 'Title', <'x'>)",
       "!org.freedesktop.DBus.Error.PropertyReadOnly: properties are read-only"},
  };
  for (const Case& c : cases) {
    const std::string answer = call(item, "/StatusNotifierItem", props, c.member, c.parameters);
    if (c.answer.starts_with("!")) {
      EXPECT_EQ(answer, c.answer) << c.member << c.parameters;
    } else {
      EXPECT_TRUE(same_gvariant(answer, c.answer)) << c.member << c.parameters;
    }
  }

  // The watch must be in place before the setters run, or their signals would be missed.
  desktop.watch_signals(item.bus_name, "org.kde.StatusNotifierItem", "");
  ASSERT_TRUE(tray::set_title(item, "Renamed").ok());
  ASSERT_TRUE(tray::set_tooltip(item, "Tip").ok());
  ASSERT_TRUE(tray::set_icon(item, "other", {tray::Pixmap{{0xff000000}, 1, 1}}).ok());
  ASSERT_TRUE(desktop.wait_for_signals(3));
  std::vector<std::string> signals;
  // The signals carry no value, hence the "()", and a desktop has to read the property again, as
  // the calls below do.
  for (const auto& s : desktop.signals())
    signals.push_back(s.path + " " + s.member + s.parameters);
  EXPECT_EQ(signals, (std::vector<std::string>{"/StatusNotifierItem NewTitle()",
                                               "/StatusNotifierItem NewToolTip()",
                                               "/StatusNotifierItem NewIcon()"}));
  EXPECT_TRUE(same_gvariant(call(item, "/StatusNotifierItem", props, "Get", "('', 'ToolTip')"),
                            "(<('', @a(iiay) [], 'Tip', '')>,)"));
  EXPECT_TRUE(same_gvariant(call(item, "/StatusNotifierItem", props, "Get", "('', 'Title')"),
                            "(<'Renamed'>,)"));
  // The new list replaces the old pixmaps entirely. 0xff000000 becomes the bytes 0xff, 0, 0, 0.
  EXPECT_TRUE(same_gvariant(call(item, "/StatusNotifierItem", props, "Get", "('', 'IconPixmap')"),
                            "(<[(1, 1, [byte 0xff, 0, 0, 0])]>,)"));
  EXPECT_TRUE(same_gvariant(call(item, "/StatusNotifierItem", props, "Get", "('', 'IconName')"),
                            "(<'other'>,)"));

  // The menu-only flag has no signal of its own: it is read anew.
  tray::set_item_is_menu(item, true);
  EXPECT_TRUE(same_gvariant(call(item, "/StatusNotifierItem", props, "Get", "('', 'ItemIsMenu')"),
                            "(<true>,)"));
  // The Get above is a round trip made after the change, so a signal sent by the setter would have
  // gone out ahead of its reply.
  EXPECT_EQ(desktop.signals().size(), 3u);
}

TEST_F(TrayTest, MethodsRaiseEventsInOrder) {
  tray::StatusItem item = start(connection);
  const std::string sni = "org.kde.StatusNotifierItem";
  // An empty interface leaves the member name to decide, as for SecondaryActivate. Argument types
  // must match exactly: (1, uint32 2) is refused where (ii) is expected. Scroll is horizontal only
  // for the whole word in any case, so 'HORIZONTAL' counts and 'horizontally' does not.
  struct Case {
    std::string interface, member, parameters, answer;
  } cases[] = {
      {sni, "Activate", "(1, 2)", "()"},
      {"", "SecondaryActivate", "(3, 4)", "()"},
      {sni, "ContextMenu", "(5, 6)", "()"},
      {sni, "Scroll", "(7, 'HORIZONTAL')", "()"},
      {sni, "Scroll", "(8, 'horizontally')", "()"},
      {sni, "Scroll", "(9, '')", "()"},
      {sni, "Activate", "(1, uint32 2)", "!org.freedesktop.DBus.Error.InvalidArgs: expected (ii)"},
      {sni, "Activate", "(1, 2, 3)", "!org.freedesktop.DBus.Error.InvalidArgs: expected (ii)"},
      {sni, "Scroll", "(1, 2)", "!org.freedesktop.DBus.Error.InvalidArgs: expected (is)"},
      {sni, "ProvideXdgActivationToken", "('token',)", "()"},
      {sni, "Nope", "",
       "!org.freedesktop.DBus.Error.UnknownMethod: no method "
       "org.kde.StatusNotifierItem.Nope on /StatusNotifierItem"},
      {"org.example.Other", "Activate", "(1, 2)",
       "!org.freedesktop.DBus.Error.UnknownMethod: no method org.example.Other.Activate on "
       "/StatusNotifierItem"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(item, "/StatusNotifierItem", c.interface, c.member, c.parameters), c.answer)
        << c.member << c.parameters;
  }
  // Six of the calls raise events; the refused ones and the activation token add none. The log is
  // read without a wait, so the events must have been raised by the time the calls are answered.
  EXPECT_EQ(log.events(), (std::vector<TrayEvent>{{TrayEvent::Activate{1, 2}},
                                                  {TrayEvent::SecondaryActivate{3, 4}},
                                                  {TrayEvent::ContextMenu{5, 6}},
                                                  {TrayEvent::Scroll{7, true}},
                                                  {TrayEvent::Scroll{8, false}},
                                                  {TrayEvent::Scroll{9, false}}}));

  // gdbus reads both objects' introspection documents.
  for (const char* path : {"/StatusNotifierItem", "/MenuBar"}) {
    auto described = bus_testing::run_command(
        {"gdbus", "introspect", "--session", "--dest", item.bus_name, "--object-path", path},
        bus.address());
    EXPECT_EQ(described.status, 0) << described.err;
    // The path is compared as a std::string because comparing two char pointers would compare
    // addresses. The double space after "in" is how gdbus lays out its listing.
    EXPECT_NE(described.out.find(path == std::string("/MenuBar") ? "GetLayout(in  i parentId"
                                                                 : "Scroll(in  i delta"),
              std::string::npos)
        << described.out;
  }
}

TEST_F(TrayTest, MenuLayoutClicksAndUpdates) {
  tray::StatusItem item = start(connection);
  const std::string menu = "com.canonical.dbusmenu";
  // The layout starts at revision 1, and the root, entry 0, is marked as a submenu even with no
  // children. Depth -1 asks for all levels, and an empty name list for all properties.
  EXPECT_TRUE(same_gvariant(call(item, "/MenuBar", menu, "GetLayout", "(0, -1, @as [])"),
                            "(uint32 1, (0, {'children-display': <'submenu'>}, @av []))"));

  desktop.watch_signals(item.bus_name, menu, "LayoutUpdated");
  ASSERT_TRUE(tray::set_menu(item, sample_menu()).ok());
  EXPECT_EQ(call(item, "/MenuBar", menu, "AboutToShow", "(2,)"), "(false,)");
  // Only the named properties come back: View has no toggle-state and its children-display is left
  // out. Dark's toggle of 1 reads as state 1, Light's 2 as state 0. The revision is 2 after one
  // set_menu.
  EXPECT_TRUE(same_gvariant(
      call(item, "/MenuBar", "", "GetLayout", "(2, -1, ['label', 'toggle-state'])"),
      "(uint32 2, (2, {'label': <'View'>}, [<(3, {'label': <'Dark'>, 'toggle-state': <1>}, "
      "@av [])>, <(4, {'label': <'Light'>, 'toggle-state': <0>}, @av [])>]))"));
  EXPECT_EQ(call(item, "/MenuBar", menu, "Event", "(1, 'clicked', <0>, uint32 0)"), "()");
  // Entry 6 is disabled: the click is answered normally but raises no event, whereas the unknown
  // id 42 is an error.
  EXPECT_EQ(call(item, "/MenuBar", menu, "Event", "(6, 'clicked', <0>, uint32 0)"), "()");
  EXPECT_EQ(call(item, "/MenuBar", menu, "Event", "(42, 'clicked', <0>, uint32 0)"),
            "!org.freedesktop.DBus.Error.InvalidArgs: no menu entry 42");
  ASSERT_TRUE(tray::set_menu(item, {entry("Quit", 9)}).ok());
  ASSERT_TRUE(desktop.wait_for_signals(2));
  // Each set_menu sends one signal with the new revision and parent 0, which means that the whole
  // tree has changed.
  EXPECT_EQ(desktop.signals()[0].parameters, "(uint32 2, 0)");
  EXPECT_EQ(desktop.signals()[1].parameters, "(uint32 3, 0)");
  EXPECT_EQ(desktop.signals()[1].path, "/MenuBar");
  // Depth 0 returns the root without its children, so Quit does not appear although the menu holds
  // it.
  EXPECT_TRUE(same_gvariant(call(item, "/MenuBar", menu, "GetLayout", "(0, 0, @as [])"),
                            "(uint32 3, (0, {'children-display': <'submenu'>}, @av []))"));
  // Of the three clicks only the one on entry 1 arrives.
  EXPECT_EQ(log.events(), std::vector<TrayEvent>{{TrayEvent::MenuClicked{1}}});
}

}  // namespace
