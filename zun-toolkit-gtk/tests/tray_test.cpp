// The tray status items and the launcher entry of the window shell, on private session buses with
// a small StatusNotifierWatcher and a signal recorder written with GDBus: menus and icons as the
// tray gets them, changes sent alone, tray events reaching the framework on the main thread, the
// launcher's badge state, and what happens without a session bus.

#include "shell/tray.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/hash.hpp>
#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/status.hpp>
#include <zun_spec/symbols.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/shell.hpp>

#include "bus_support.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace fs = std::filesystem;
using bus_testing::GioPeer;
using bus_testing::PrivateBus;
using bus_testing::SeenSignal;
using shell::StatusItemAction;
using shell::TrayCommandKind;
using shell::TrayMenuHandler;
using zun_core::menu::MenuEntry;
using zun_core::menu::MenuRole;
using zun_core::tree::StatusItemSpec;
namespace tray = zun_platform_linux::tray;
using tray::TrayEvent;

const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
</interface></node>)";

// A desktop's StatusNotifierWatcher: owns the watcher name and accepts registrations.
void be_watcher(GioPeer& peer) {
  // The object is exported before the name is requested, so whoever sees the name appear can
  // already register.
  peer.export_object("/StatusNotifierWatcher", kWatcherXml,
                     [](const bus_testing::SeenCall&) { return std::string(); });
  // RequestName answers 1 when the caller became the primary owner; another answer means that some
  // other peer still holds the name.
  ASSERT_EQ(peer.request_name(tray::kWatcherName), 1u);
}

// The defaults give an enabled entry without a check mark. An action of 0 stands for no action,
// and checked is 0 for off, 1 for on and 2 for not checkable.
MenuEntry item(std::string title, std::uint64_t action, std::uint8_t checked = 2,
               bool enabled = true, MenuRole role = MenuRole::None) {
  MenuEntry::Item entry;
  entry.title = std::move(title);
  entry.action_id = action;
  entry.checked = checked;
  entry.enabled = enabled;
  entry.role = role;
  return MenuEntry::item(std::move(entry));
}

// --- menus ---

TEST(TrayMenu, EveryEntryTakesAnIdAndOnlyClickableOnesGetHandlers) {
  // Ids are handed out depth first and an entry that is left out still uses one: Open 1, Status
  // text 2, the separator 3, More 4, Wrap 5, Bold 6, Quit 7, Leave 8, About 9.
  const std::vector<MenuEntry> menu = {
      item("Open", 7),
      item("Status text", 0),  // nothing to do: left out, id 2 stays used
      MenuEntry::separator(),
      MenuEntry::submenu("More", {item("Wrap", 9, 1), item("Bold", 10, 0, false)}),
      item("", 0, 2, true, MenuRole::Quit),
      item("Leave", 0, 2, true, MenuRole::Quit),
      item("", 0, 2, true, MenuRole::About),  // a role without an action is left out
  };
  // Both are carried through the recursion into submenus: next_id holds the next free id on
  // return, and handlers collects the clickable entries of all levels in one flat list.
  std::int32_t next_id = 1;
  std::vector<TrayMenuHandler> handlers;
  std::vector<tray::TrayMenuItem> items = shell::tray_menu_items(menu, next_id, handlers);

  struct Expected {
    std::string label;
    std::int32_t id;
    bool enabled;
    bool separator;
    std::uint8_t toggle;
    std::size_t children;
  };
  // The Quit role without a title gets the label "Quit", while a title of its own, "Leave", is
  // kept.
  const std::vector<Expected> top = {
      {"Open", 1, true, false, 0, 0},  {"", 3, true, true, 0, 0},
      {"More", 4, true, false, 0, 2},  {"Quit", 7, true, false, 0, 0},
      {"Leave", 8, true, false, 0, 0},
  };
  // The tray's toggle is numbered differently from checked: 1 (on) stays 1, 0 (off) becomes 2, and
  // 2 (not checkable) becomes 0.
  const std::vector<Expected> nested = {{"Wrap", 5, true, false, 1, 0},
                                        {"Bold", 6, false, false, 2, 0}};
  auto check = [](const std::vector<tray::TrayMenuItem>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].id);
      EXPECT_EQ(got[i].id, want[i].id);
      EXPECT_EQ(got[i].separator, want[i].separator);
      // The label of a separator is not compared, because it is not part of what this test fixes.
      if (!want[i].separator) {
        EXPECT_EQ(got[i].label, want[i].label);
      }
      EXPECT_EQ(got[i].enabled, want[i].enabled);
      EXPECT_TRUE(got[i].visible);
      EXPECT_EQ(got[i].toggle, want[i].toggle);
      EXPECT_EQ(got[i].children.size(), want[i].children);
    }
  };
  check(items, top);
  check(items[2].children, nested);
  EXPECT_EQ(next_id, 10) << "the left-out About item used id 9";
  // The separator (3) and the submenu (4) have no handler, but the disabled Bold (6) has one. For
  // Quit the kind says what to do and the action stays 0.
  EXPECT_EQ(handlers, (std::vector<TrayMenuHandler>{{1, TrayCommandKind::MenuCommand, 7},
                                                    {5, TrayCommandKind::MenuCommand, 9},
                                                    {6, TrayCommandKind::MenuCommand, 10},
                                                    {7, TrayCommandKind::Quit, 0},
                                                    {8, TrayCommandKind::Quit, 0}}));
}

// --- icons ---

// The RGB of every pixel that is not fully transparent, and whether there is one.
bool all_visible_pixels_are(const tray::Pixmap& pixmap, std::uint32_t rgb) {
  // Pixels are ARGB with alpha in the top byte: 0xff1a1a1a is opaque and has the RGB 0x1a1a1a. any
  // makes a pixmap that is transparent throughout fail instead of passing with nothing compared.
  bool any = false;
  for (std::uint32_t pixel : pixmap.pixels) {
    if ((pixel >> 24) == 0) continue;
    any = true;
    // Partly transparent edge pixels are compared too, so the colour must not be multiplied by the
    // alpha: half-transparent white has to be 0x80ffffff, not 0x80808080.
    if ((pixel & 0xffffffu) != rgb) return false;
  }
  return any;
}

std::vector<std::int32_t> pixmap_widths(const std::vector<tray::Pixmap>& pixmaps) {
  std::vector<std::int32_t> widths;
  for (const tray::Pixmap& p : pixmaps)
    widths.push_back(p.width);
  return widths;
}

class TrayIcons : public testing::GtkTest {
 protected:
  void TearDown() override {
    // The style manager is shared by the whole process; a scheme forced by one test would colour
    // the icons of the next.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
  }

  // Writes a PNG of the size in one colour (RGB, no alpha channel).
  static void write_png(const fs::path& path, int width, int height, std::uint32_t rgb) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // gdk_pixbuf_fill takes RGBA, so the colour moves up one byte and the alpha goes below it:
    // 0x00ff00 becomes 0x00ff00ff.
    gdk_pixbuf_fill(pixbuf, rgb << 8 | 0xff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
  }

  zun::testing::ScopedEnv env;
  zun::testing::ScratchDir dir;
};

TEST_F(TrayIcons, ABuiltinSymbolGivesItsThemeNameAndStylePixmapsAtTheFourSizes) {
  StatusItemSpec spec;
  spec.icon = zun_spec::BuiltinSymbol::Add;
  struct Case {
    AdwColorScheme scheme;
    std::uint32_t rgb;
  };
  // Both schemes are forced, since the default one would follow the desktop that the tests run on.
  for (const Case& c : {Case{ADW_COLOR_SCHEME_FORCE_LIGHT, 0x1a1a1a},
                        Case{ADW_COLOR_SCHEME_FORCE_DARK, 0xffffff}}) {
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), c.scheme);
    shell::TrayIcon icon = shell::status_item_icon(spec);
    // A symbol gives a name and pixmaps together, so a tray can look it up in its own theme or
    // draw the pixels.
    EXPECT_EQ(icon.icon_name, symbol_icon_name(zun_spec::BuiltinSymbol::Add).value_or(""));
    EXPECT_EQ(pixmap_widths(icon.pixmaps), (std::vector<std::int32_t>{16, 22, 32, 48}));
    for (const tray::Pixmap& pixmap : icon.pixmaps) {
      EXPECT_EQ(pixmap.height, pixmap.width);
      EXPECT_TRUE(all_visible_pixels_are(pixmap, c.rgb))
          << "symbols are recoloured by the style, size " << pixmap.width;
    }
  }
}

TEST_F(TrayIcons, AnImageNameIsFoundAsVectorOrImageAndNothingFoundFallsBack) {
  fs::create_directories(dir.path() / "svg");
  fs::create_directories(dir.path() / "images");
  std::ofstream(dir.path() / "svg" / "logo.svg")
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
      << R"(<rect width="24" height="24" fill="#ff0000"/></svg>)";
  // Twice as wide as high, to show the scaling: at width 16 the height becomes 16 * 20 / 40 = 8.
  write_png(dir.path() / "images" / "wide.png", 40, 20, 0x00ff00);
  std::ofstream(dir.path() / "images" / "broken.png") << "not a png";
  env.set("ZUN_VECTOR_SVG_ROOT", (dir.path() / "svg").string())
      .set("ZUN_IMAGE_ROOT", (dir.path() / "images").string())
      .set("ZUN_ICON_NAME", "zun-fallback");
  // With the dark style a symbolic icon is drawn white, which tells it apart from the red of the
  // file itself.
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);

  struct Case {
    const char* name;
    zun_core::tree::StatusItemIcon icon;
    bool symbolic;
    std::string icon_name;
    std::vector<std::int32_t> widths;
    std::int32_t first_height;
    std::uint32_t rgb;
  };
  // "logo" and "wide" are found without their file extension, and "broken.png" is given with it.
  // When no picture results, whether the file is absent, does not load or was not asked for, the
  // name from ZUN_ICON_NAME is used and there are no pixmaps.
  const std::vector<Case> cases = {
      {"vector", std::string("logo"), false, "", {16, 22, 32, 48}, 16, 0xff0000},
      {"vector drawn symbolic", std::string("logo"), true, "", {16, 22, 32, 48}, 16, 0xffffff},
      {"image, aspect kept", std::string("wide"), false, "", {16, 22, 32, 48}, 8, 0x00ff00},
      {"no such file", std::string("missing"), false, "zun-fallback", {}, 0, 0},
      {"a file that does not load", std::string("broken.png"), false, "zun-fallback", {}, 0, 0},
      {"no icon", std::monostate{}, false, "zun-fallback", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusItemSpec spec;
    spec.icon = c.icon;
    spec.symbolic = c.symbolic;
    shell::TrayIcon icon = shell::status_item_icon(spec);
    EXPECT_EQ(icon.icon_name, c.icon_name);
    EXPECT_EQ(pixmap_widths(icon.pixmaps), c.widths);
    // The fallback cases end here, as the checks below index the first pixmap.
    if (icon.pixmaps.empty()) continue;
    EXPECT_EQ(icon.pixmaps[0].height, c.first_height);
    EXPECT_TRUE(all_visible_pixels_are(icon.pixmaps[0], c.rgb));
    // The PNG has no alpha channel and the picture covers its top left pixel, so this alpha has to
    // be filled in by the conversion.
    EXPECT_EQ(icon.pixmaps[0].pixels[0] >> 24, 0xffu) << "opaque images get an alpha channel";
  }
  env.unset("ZUN_ICON_NAME");
  EXPECT_EQ(shell::status_item_icon(StatusItemSpec{}), shell::TrayIcon{})
      << "the fallback is empty without ZUN_ICON_NAME";
}

TEST_F(TrayIcons, PixelRowsThatDoNotFitGiveNoPixmap) {
  // Two pixels a row, rows 12 bytes apart: the padding is dropped.
  const std::vector<std::uint8_t> rows = {1, 2, 3, 4,  5,  6,  7,  8,  0,  0,
                                          0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
  // Row 0 is bytes 0 to 7, then 4 bytes of padding, and row 1 is bytes 12 to 19. The last row
  // needs no padding, so 12 + 8 = 20 bytes are enough. RGBA turns into ARGB: 1, 2, 3, 4 becomes
  // 0x04010203.
  std::optional<tray::Pixmap> packed = shell::pixmap_from_rows(2, 2, 12, rows);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->pixels,
            (std::vector<std::uint32_t>{0x04010203, 0x08050607, 0x0c090a0b, 0x100d0e0f}));

  struct Case {
    const char* name;
    int width, height, rowstride;
    std::size_t bytes;
  };
  // Each case breaks one condition of the valid call above: two RGBA pixels need a rowstride of at
  // least 8, so 4 is too short, and 19 bytes miss the last alpha.
  for (const Case& c :
       {Case{"negative width", -1, 2, 12, 20}, Case{"negative height", 2, -2, 12, 20},
        Case{"negative rowstride", 2, 2, -12, 20}, Case{"rows shorter than the width", 2, 2, 4, 20},
        Case{"pixel data one byte short", 2, 2, 12, 19}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::pixmap_from_rows(c.width, c.height, c.rowstride,
                                      std::span<const std::uint8_t>(rows.data(), c.bytes)),
              std::nullopt);
  }
  EXPECT_EQ(shell::tray_pixmap_at_size(shell::TrayPixmapSource(std::string("<svg")), 16, false),
            std::nullopt)
      << "bytes that do not decode";
}

// --- status items on the bus ---

// A status item test: its own session bus (DBUS_SESSION_BUS_ADDRESS names it), a desktop peer that
// is the watcher and records the items' change signals, and the native events the shell sends.
class StatusItems : public testing::GtkTest {
 protected:
  void SetUp() override {
    // The environment is set before anything is sent, because the shell finds its bus through this
    // variable when it connects.
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address()).unset("SNAP").unset("ZUN_ICON_NAME");
    be_watcher(desktop);
    // The items' bus names are not known until they are live, so the signals are watched without
    // naming a sender, and without a member because the tests compare which members arrive.
    desktop.watch_signals("", tray::kItemInterface, "");
    desktop.watch_signals("", tray::kMenuInterface, "");
    // The handler captures the fixture, so TearDown has to take it away before the fixture is
    // destroyed.
    set_native_event_handler([this](std::uint64_t node, zun_core::NativeEvent event) {
      events.emplace_back(node, std::move(event));
    });
  }
  void TearDown() override {
    shell::set_status_item({});  // the items leave while their bus lives
    set_native_event_handler(nullptr);
  }

  // A valid item with one menu entry, which gets id 1 and sends action 41. It has no activate
  // action and no icon; the tests add what they need.
  static StatusItemSpec spec(std::string id) {
    StatusItemSpec s;
    s.id = std::move(id);
    s.title = "Zun";
    s.tooltip = "Editing";
    s.menu = {item("Open", 41)};
    return s;
  }

  // An empty result means that the item is not live, which the tests check before they call the
  // item.
  std::string bus_name_of(const std::string& id) const {
    for (const shell::LiveStatusItemName& live : shell::live_status_items())
      if (live.id == id) return live.bus_name;
    return {};
  }

  // The change signals of the items since the last call, by member. A title change set through
  // the shell last marks the end: signals of one connection arrive in order, so once its NewTitle
  // is in (after `titles` others), nothing sent before it is missed.
  std::vector<std::string> changes_until_barrier(StatusItemSpec& barrier_spec,
                                                 std::size_t titles = 0) {
    // The number makes each barrier title new. A repeated title would be no change, so no NewTitle
    // would be sent and the wait below would run out. The caller's spec is changed too and keeps
    // matching what the shell holds.
    barrier_spec.title = fmt::format("barrier {}", ++barriers_);
    shell::set_status_item({barrier_spec});
    auto new_titles = [&] {
      std::vector<SeenSignal> seen = desktop.signals();
      // seen_ is unsigned and iterators move by a signed difference, hence the cast. Signals
      // before seen_ were counted by an earlier call.
      return static_cast<std::size_t>(
          std::count_if(seen.begin() + static_cast<std::ptrdiff_t>(seen_), seen.end(),
                        [](const SeenSignal& s) { return s.member == "NewTitle"; }));
    };
    // EXPECT rather than ASSERT, because an ASSERT can only return from a function without a
    // result. After a time-out the signals that did arrive are still returned and show in the
    // comparison.
    EXPECT_TRUE(bus_testing::wait_until([&] { return new_titles() == titles + 1; }));
    std::vector<SeenSignal> seen = desktop.signals();
    std::vector<std::string> members;
    for (std::size_t i = seen_; i < seen.size(); ++i)
      members.push_back(seen[i].member);
    seen_ = seen.size();
    // Removes the barrier's own NewTitle from the end. A NewTitle caused by the test stands before
    // it and stays.
    if (!members.empty() && members.back() == "NewTitle") members.pop_back();
    return members;
  }

  // The answer is the whole reply as GVariant text: a one-element tuple around a variant, such as
  // (<'Editing'>,).
  std::string property(const std::string& id, const std::string& name) {
    return desktop
        .call(bus_name_of(id), tray::kItemPath, "org.freedesktop.DBus.Properties", "Get",
              fmt::format("('{}', '{}')", tray::kItemInterface, name))
        .value;
  }
  // Asks the bus itself, so it also works for a name whose owner has gone. The comma in the
  // argument makes it a tuple of one string.
  bool has_owner(const std::string& name) {
    return desktop
               .call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", fmt::format("('{}',)", name))
               .value == "(true,)";
  }

  zun::testing::ScopedEnv env;
  PrivateBus bus;
  // The peer connects to the bus while the fixture is constructed, so bus must be declared first.
  // Destruction runs the other way, and the peer goes before its bus.
  GioPeer desktop{bus.address()};
  std::vector<std::pair<std::uint64_t, zun_core::NativeEvent>> events;

 private:
  int barriers_ = 0;
  std::size_t seen_ = 0;
};

TEST_F(StatusItems, ANewItemIsExportedWithItsPropertiesAndRegistered) {
  StatusItemSpec plain = spec("plain");
  plain.title = "";  // exported with the tooltip as its title
  StatusItemSpec activatable = spec("activatable");
  activatable.activate_action = 3;
  shell::set_status_item({plain, activatable});

  ASSERT_EQ(shell::live_status_items().size(), 2u);
  EXPECT_EQ(shell::live_status_items()[0].id, "plain");
  EXPECT_TRUE(desktop.wait_for_calls(2)) << "both registered with the watcher";
  EXPECT_EQ(property("plain", "Title"), "(<'Editing'>,)");
  // The four parts are an icon name, icon pixmaps, a title and a description; the tooltip text
  // goes into the title.
  EXPECT_EQ(property("plain", "ToolTip"), "(<('', @a(iiay) [], 'Editing', '')>,)");
  EXPECT_EQ(property("plain", "ItemIsMenu"), "(<true>,)") << "no activate action: a menu only";
  EXPECT_EQ(property("activatable", "Title"), "(<'Zun'>,)");
  EXPECT_EQ(property("activatable", "ItemIsMenu"), "(<false>,)");
  EXPECT_EQ(property("plain", "Id"), "(<'plain'>,)");

  // The backend's operation takes the framework's record; no record removes every item.
  GtkBackend backend(zun_spec::RendererRegistry{});
  // The record carries the complete list, so "plain", which is not in it, goes away while
  // "activatable" stays.
  backend.set_status_item(std::make_shared<const zun_core::tree::StatusItem>(
      zun_core::tree::StatusItem{{activatable}}));
  EXPECT_EQ(shell::live_status_items().size(), 1u);
  backend.set_status_item(nullptr);
  EXPECT_TRUE(shell::live_status_items().empty());
}

TEST_F(StatusItems, OnlyWhatChangedIsSentAgain) {
  // The cases below change this one spec in turn, so each builds on the result of the one before
  // and their order matters.
  StatusItemSpec base = spec("tray");
  base.icon = zun_spec::BuiltinSymbol::Add;
  shell::set_status_item({base});
  ASSERT_FALSE(bus_name_of("tray").empty());
  // Takes in the signals sent so far and discards them, so the first case starts from an empty
  // list.
  changes_until_barrier(base);
  EXPECT_EQ(property("tray", "ItemIsMenu"), "(<true>,)");

  struct Case {
    const char* name;
    std::function<void(StatusItemSpec&)> change;
    std::vector<std::string> sent;
    const char* layout_has = "";  // a text the menu's layout holds afterwards
  };
  // An unchanged list sends nothing. The image and the activate action are changes for which no
  // signal is expected; for the activate action the property is read at the end of the test
  // instead.
  const std::vector<Case> cases = {
      {"the same list again", [](StatusItemSpec&) {}, {}, "'label': <'Open'>"},
      {"the tooltip", [](StatusItemSpec& s) { s.tooltip = "Saving"; }, {"NewToolTip"}},
      {"the menu",
       [](StatusItemSpec& s) { s.menu.push_back(item("Close", 42)); },
       {"LayoutUpdated"},
       "'label': <'Close'>"},
      {"the icon",
       [](StatusItemSpec& s) { s.icon = zun_spec::BuiltinSymbol::Search; },
       {"NewIcon"}},
      {"the symbolic flag", [](StatusItemSpec& s) { s.symbolic = true; }, {"NewIcon"}},
      {"the image alone",
       [](StatusItemSpec& s) {
         s.image = zun_core::tree::StatusItemImage{1, 1, {1, 2, 3, 4}};
       },
       {}},
      {"the activate action alone", [](StatusItemSpec& s) { s.activate_action = 5; }, {}},
      {"everything",
       [](StatusItemSpec& s) {
         // The signals are compared in order: layout, icon, title, tooltip, although the fields
         // are set here in another order.
         s.menu.clear();
         s.icon = std::monostate{};
         s.tooltip = "All new";
         s.title = "Renamed";
       },
       {"LayoutUpdated", "NewIcon", "NewTitle", "NewToolTip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(base);
    // The change goes out on its own before the barrier, so the barrier's call differs from it in
    // the title alone.
    shell::set_status_item({base});
    // A case that changes the title sends a NewTitle of its own. The barrier then has to wait for
    // the second one: "everything" waits for 1 + 1 = 2.
    EXPECT_EQ(changes_until_barrier(base, std::count(c.sent.begin(), c.sent.end(), "NewTitle")),
              c.sent);
    // Parent 0 with depth -1 asks for the whole menu from its root, and the empty list asks for
    // all properties.
    const std::string layout = desktop
                                   .call(bus_name_of("tray"), tray::kMenuPath, tray::kMenuInterface,
                                         "GetLayout", "(0, -1, @as [])")
                                   .value;
    EXPECT_NE(layout.find(c.layout_has), std::string::npos) << layout;
  }
  EXPECT_EQ(property("tray", "ItemIsMenu"), "(<false>,)")
      << "the item gained an activate action: a click activates it";
}

TEST_F(StatusItems, AnEmptyTitleFollowsTheTooltip) {
  StatusItemSpec untitled = spec("untitled");
  untitled.title = "";
  shell::set_status_item({untitled});
  // The spec's title is still empty here; the exported title is derived from the tooltip and has
  // to change along with it.
  untitled.tooltip = "Saving";
  shell::set_status_item({untitled});
  EXPECT_EQ(property("untitled", "Title"), "(<'Saving'>,)")
      << "the exported title stays the tooltip";
}

TEST_F(StatusItems, AnItemLeftOutOfTheListIsReleasedAndLeavesTheBus) {
  shell::set_status_item({spec("first"), spec("second")});
  const std::string first = bus_name_of("first");
  const std::string second = bus_name_of("second");
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(has_owner(first));
  shell::set_status_item({spec("second")});
  // The item that stays keeps its bus name, so it was left running and not started again.
  EXPECT_EQ(shell::live_status_items(),
            (std::vector<shell::LiveStatusItemName>{{"second", second}}));
  EXPECT_TRUE(bus_testing::wait_until([&] { return !has_owner(first); }));
  EXPECT_TRUE(has_owner(second));
}

TEST_F(StatusItems, AnItemTheWatcherRefusesIsSkippedAndTriedAgain) {
  // A bus name has one owner at a time, so the accepting watcher steps down before the refusing
  // one can take over.
  desktop.release_name(tray::kWatcherName);
  {
    GioPeer refusing(bus.address());
    // A reply that starts with "!" is sent as a D-Bus error: the error name up to the space, then
    // the message. Both come back in the warning below.
    refusing.export_object("/StatusNotifierWatcher", kWatcherXml, [](const bus_testing::SeenCall&) {
      return "!org.example.Error.No not now";
    });
    ASSERT_EQ(refusing.request_name(tray::kWatcherName), 1u);
    zun::log::Capture capture;
    shell::set_status_item({spec("refused")});
    EXPECT_TRUE(shell::live_status_items().empty());
    EXPECT_EQ(capture.messages(zun::log::Level::Warn, shell::kTrayTarget),
              std::vector<std::string>{
                  "gtk: status item refused not shown: org.example.Error.No: not now"});
  }
  // The refusing peer ended with its scope, but the bus may notice that later. Requesting the name
  // before it is free would not give ownership.
  ASSERT_TRUE(bus_testing::wait_until([&] { return !has_owner(tray::kWatcherName); }));
  ASSERT_EQ(desktop.request_name(tray::kWatcherName), 1u);
  shell::set_status_item({spec("refused")});
  EXPECT_EQ(shell::live_status_items().size(), 1u) << "the next list starts it";
}

TEST_F(StatusItems, TrayEventsBecomeFrameworkActionsOnTheMainThread) {
  std::vector<std::thread::id> ran_on;
  // The action captures ran_on by reference, so it is removed again at the end of the test, while
  // the vector still exists.
  const std::uint64_t action = zun_core::menu::register_action(
      zun::make_shared_fn([&] { ran_on.push_back(std::this_thread::get_id()); }));
  StatusItemSpec s = spec("events");
  s.activate_action = action;
  // Open gets id 1 with action 41. Quiet has no action, so it is left out of the menu and its id 2
  // has no handler.
  s.menu = {item("Open", 41), item("Quiet", 0)};
  shell::set_status_item({s});
  const std::string name = bus_name_of("events");
  ASSERT_FALSE(name.empty());

  // Activate from the desktop: through the reader thread and the main loop to run_action.
  EXPECT_EQ(desktop.call(name, tray::kItemPath, tray::kItemInterface, "Activate", "(10, 20)").error,
            "");
  EXPECT_TRUE(wait_until([&] { return ran_on.size() == 1; }));
  // Posted from a thread of its own, as the reader thread does.
  std::thread([] {
    shell::post_status_item_event("events", TrayEvent{TrayEvent::Activate{1, 2}});
  }).join();
  EXPECT_TRUE(wait_until([&] { return ran_on.size() == 2; }));
  // Both activations ran on the thread of the test, which runs the main loop, although they came
  // in on other threads.
  EXPECT_EQ(ran_on, (std::vector<std::thread::id>(2, std::this_thread::get_id())));

  // A menu command goes to node -1.
  EXPECT_EQ(desktop
                .call(name, tray::kMenuPath, tray::kMenuInterface, "Event",
                      "(1, 'clicked', <0>, uint32 0)")
                .error,
            "");
  EXPECT_TRUE(wait_until([&] { return !events.empty(); }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, zun_core::kNoTarget);
  EXPECT_EQ(events[0].second, zun_core::NativeEvent(zun_core::MenuCommand{41}));

  // What maps to nothing.
  struct Case {
    const char* name;
    std::string id;
    TrayEvent event;
  };
  for (const Case& c :
       {Case{"an unknown item", "other", TrayEvent{TrayEvent::Activate{}}},
        Case{"a left-out entry", "events", TrayEvent{TrayEvent::MenuClicked{2}}},
        Case{"an unknown entry", "events", TrayEvent{TrayEvent::MenuClicked{9}}},
        Case{"a secondary click", "events", TrayEvent{TrayEvent::SecondaryActivate{}}},
        Case{"the context menu", "events", TrayEvent{TrayEvent::ContextMenu{}}},
        Case{"a scroll", "events", TrayEvent{TrayEvent::Scroll{3, true}}}}) {
    SCOPED_TRACE(c.name);
    // The lookup and the handling are checked separately: the first has to give no action, and the
    // second must add neither a run nor an event, which the counts after the loop show.
    EXPECT_EQ(shell::status_item_event_action(c.id, c.event), std::nullopt);
    shell::on_status_item_event(c.id, c.event);
  }
  EXPECT_EQ(ran_on.size(), 2u);
  EXPECT_EQ(events.size(), 1u);

  // Without an activate action Activate does nothing.
  s.activate_action = 0;
  // The mapping follows the new spec: Activate no longer leads to an action, while menu id 1 still
  // leads to 41.
  shell::set_status_item({s});
  EXPECT_EQ(shell::status_item_event_action("events", TrayEvent{TrayEvent::Activate{}}),
            std::nullopt);
  EXPECT_EQ(shell::status_item_event_action("events", TrayEvent{TrayEvent::MenuClicked{1}}),
            (StatusItemAction{StatusItemAction::Kind::MenuCommand, 41}));
  EXPECT_EQ(shell::status_item_event_text(TrayEvent{TrayEvent::MenuClicked{4}}),
            "MenuItem { id: 4 }");
  EXPECT_EQ(shell::status_item_event_text(TrayEvent{TrayEvent::Scroll{-2, true}}),
            "Scroll { delta: -2, horizontal: true }");
  zun_core::menu::remove_action(action);
}

TEST_F(StatusItems, SupportFollowsTheWatcherThroughTheCapability) {
  std::shared_ptr<GtkBackend> backend = register_renderers({});
  constexpr std::uint8_t kStatusItem = 85;
  // The answer is 0 while the watcher's name is owned and 2 after its release. Shell and backend
  // have to agree both times, and the second answer shows that the first is not kept.
  EXPECT_EQ(shell::status_item_supported(), 0);
  EXPECT_EQ(backend->capability_support(kStatusItem), 0);
  desktop.release_name(tray::kWatcherName);
  EXPECT_EQ(shell::status_item_supported(), 2);
  EXPECT_EQ(backend->capability_support(kStatusItem), 2);
}

// --- the launcher entry ---

class LauncherEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address()).set("ZUN_APP_ID", "org.example.Notes");
    dock.watch_signals("", "com.canonical.Unity.LauncherEntry", "Update");
    // From a known state: no count, no progress, urgency unset. The launcher connection of an
    // earlier bus is made again here once it sees that bus closed; sends until then are lost.
    ASSERT_TRUE(bus_testing::wait_until([&] {
      // Sent again on each turn until one arrives, because a send over a connection to a bus that
      // has ended gets lost.
      shell::set_launcher_badge(zun_core::tree::LauncherBadge{std::uint32_t{99}});
      return !dock.signals().empty();
    }));
    shell::set_launcher_progress(0, 0.0);
    shell::set_launcher_badge({});
    // The signals of one connection arrive in order: the last one sent comes last.
    auto settled = [&] {
      // The progress call still reports the count of 99 as visible, and the badge call after it
      // hides the count. So the end is reached when the last signal says false and the one before
      // it true; with at least one 99 in front, that takes three signals.
      std::vector<SeenSignal> all = dock.signals();
      return all.size() >= 3 &&
             all.back().parameters.find("'count-visible': <false>") != std::string::npos &&
             all[all.size() - 2].parameters.find("'count-visible': <true>") != std::string::npos;
    };
    ASSERT_TRUE(bus_testing::wait_until(settled));
    // The signals of the set-up are counted as seen, so updates() returns only what the test
    // itself causes.
    seen_ = dock.signals().size();
  }

  // The Update signals since the last call, after the one that waits for `count` new ones.
  std::vector<SeenSignal> updates(std::size_t count) {
    // Waits for at least `count` signals but returns whatever has arrived, so a surplus one shows
    // in the size that the tests check.
    EXPECT_TRUE(dock.wait_for_signals(seen_ + count));
    std::vector<SeenSignal> all = dock.signals();
    std::vector<SeenSignal> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }

  zun::testing::ScopedEnv env;
  PrivateBus bus;
  GioPeer dock{bus.address()};

 private:
  std::size_t seen_ = 0;
};

std::string entries_of(const std::string& id, std::string_view entries) {
  return fmt::format("('application://{}.desktop', {{{}}})", id, entries);
}

TEST_F(LauncherEntry, ProgressStatesSetProgressAndUrgency) {
  struct Case {
    std::uint64_t state;
    double fraction;
    const char* entries;
  };
  // States 3, 4 and 5 show the progress, 0 and 1 hide it and send 0.0 whatever the fraction is.
  // States 4 and 5 are urgent. A fraction of 2.0 is cut to 1.0. The cases share one launcher
  // state, so 3 after 5 also shows that the urgency is taken back.
  const std::vector<Case> cases = {
      {5, 0.25,
       "'count': <int64 0>, 'count-visible': <false>, 'progress': <0.25>, 'progress-visible': "
       "<true>, 'urgent': <true>"},
      {3, 0.5,
       "'count': <int64 0>, 'count-visible': <false>, 'progress': <0.5>, 'progress-visible': "
       "<true>, 'urgent': <false>"},
      {1, 0.75,
       "'count': <int64 0>, 'count-visible': <false>, 'progress': <0.0>, 'progress-visible': "
       "<false>, 'urgent': <false>"},
      {4, 2.0,
       "'count': <int64 0>, 'count-visible': <false>, 'progress': <1.0>, 'progress-visible': "
       "<true>, 'urgent': <true>"},
      {0, 0.5,
       "'count': <int64 0>, 'count-visible': <false>, 'progress': <0.0>, 'progress-visible': "
       "<false>, 'urgent': <false>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    shell::set_launcher_progress(c.state, c.fraction);
    // Each call sends one signal that holds all five entries, not just the changed ones.
    std::vector<SeenSignal> sent = updates(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameters, entries_of("org.example.Notes", c.entries));
  }
  // Unset differs from false in the kept state, but both are sent as false.
  EXPECT_EQ(shell::launcher_props().urgent, std::nullopt) << "a state below 4 leaves it unset";
}

TEST_F(LauncherEntry, TheBadgeSetsTheCountAndATextBadgeSendsNothing) {
  using zun_core::tree::LauncherBadge;
  shell::set_launcher_progress(2, 0.5);
  // Takes in the signal of the progress call, so the next updates() holds the badge signals alone.
  updates(1);
  shell::set_launcher_badge(LauncherBadge{std::uint32_t{7}});
  // Placed between two counts on purpose: signals arrive in order, so one sent for the text would
  // show up before the count of 0.
  shell::set_launcher_badge(LauncherBadge{std::string("new")});  // nothing sent, nothing changed
  shell::set_launcher_badge(LauncherBadge{std::uint32_t{0}});
  std::vector<SeenSignal> sent = updates(2);
  ASSERT_EQ(sent.size(), 2u) << "the text badge sent nothing";
  EXPECT_EQ(sent[0].parameters,
            entries_of("org.example.Notes",
                       "'count': <int64 7>, 'count-visible': <true>, 'progress': <0.5>, "
                       "'progress-visible': <true>, 'urgent': <false>"))
      << "the progress stays";
  EXPECT_EQ(sent[1].parameters,
            entries_of("org.example.Notes",
                       "'count': <int64 0>, 'count-visible': <false>, 'progress': <0.5>, "
                       "'progress-visible': <true>, 'urgent': <false>"))
      << "a count of 0 hides the count";
  // In the text form a hidden count prints as none and an unset urgency as 2; state 2 left it
  // unset.
  EXPECT_EQ(shell::launcher_props_text(shell::launcher_props()),
            "LauncherProps { count: none, progress: 0.5, urgent: 2 }");
}

TEST_F(LauncherEntry, AnEmptyApplicationIdFallsBackToTheBuiltInOne) {
  env.set("ZUN_APP_ID", "");
  shell::set_launcher_badge(zun_core::tree::LauncherBadge{std::uint32_t{2}});
  std::vector<SeenSignal> sent = updates(1);
  ASSERT_EQ(sent.size(), 1u);
  // The object path ends in the hash of the application id as a decimal number, so the fallback id
  // shows in the path as well as in the parameters.
  EXPECT_EQ(sent[0].path, fmt::format("/com/canonical/unity/launcherentry/{}",
                                      zun::fnv1a_64("dev.quillarn.editor")));
  EXPECT_TRUE(sent[0].parameters.starts_with("('application://dev.quillarn.editor.desktop', "))
      << sent[0].parameters;
}

TEST_F(LauncherEntry, AClosedConnectionIsMadeAgain) {
  {
    PrivateBus other;
    GioPeer other_dock{other.address()};
    other_dock.watch_signals("", "com.canonical.Unity.LauncherEntry", "Update");
    // A new address alone must not move the launcher: it is read when a connection is made, not at
    // each send.
    env.set("DBUS_SESSION_BUS_ADDRESS", other.address());
    // The kept connection is still on the first bus, which is open: it is used.
    shell::set_launcher_badge(zun_core::tree::LauncherBadge{std::uint32_t{1}});
    EXPECT_EQ(updates(1).size(), 1u);
    EXPECT_TRUE(other_dock.signals().empty());
  }
  // Close the first bus's connection by ending that bus's daemon for a fresh one.
  PrivateBus second;
  GioPeer second_dock{second.address()};
  second_dock.watch_signals("", "com.canonical.Unity.LauncherEntry", "Update");
  // The new address is in place before the old bus is killed, so the reconnection can only find
  // the second bus.
  env.set("DBUS_SESSION_BUS_ADDRESS", second.address());
  bus.kill();
  EXPECT_TRUE(bus_testing::wait_until([&] {
    // Repeated because the sends made before the shell notices the closed connection are lost.
    shell::set_launcher_badge(zun_core::tree::LauncherBadge{std::uint32_t{3}});
    return !second_dock.signals().empty();
  })) << "a new connection reaches the bus DBUS_SESSION_BUS_ADDRESS names now";
}

// --- without a session bus ---

using TrayInChild = zun::testing::ChildProcessTest;

TEST_F(TrayInChild, WithoutASessionBusItemsAreSkippedAndTriedAgain) {
  // The level is opened up to Trace so that the capture also holds minor records; the check that
  // the launcher logs nothing would mean little without them.
  zun::log::set_max_level(zun::log::Level::Trace);
  zun::log::Capture capture;
  StatusItemSpec s;
  s.id = "lonely";
  // The second round shows that a failed item is not remembered as shown: the same list is tried,
  // and warned about, again.
  for (int call = 0; call < 2; ++call) {
    shell::set_status_item({s});
    EXPECT_TRUE(shell::live_status_items().empty());
  }
  shell::set_launcher_badge(zun_core::tree::LauncherBadge{std::uint32_t{4}});
  shell::set_launcher_progress(5, 0.5);
  // Without a bus the answer is the same 2 as with a bus that has no watcher.
  EXPECT_EQ(shell::status_item_supported(), 2);

  const std::vector<std::string> warnings =
      capture.messages(zun::log::Level::Warn, shell::kTrayTarget);
  ASSERT_EQ(warnings.size(), 2u) << "each call tries again";
  for (const std::string& warning : warnings)
    EXPECT_TRUE(warning.starts_with("gtk: no session bus for status item lonely: ")) << warning;
  for (const zun::log::CapturedRecord& record : capture.records())
    EXPECT_NE(record.target, shell::kUnityTarget) << "launcher updates are dropped silently";
  EXPECT_EQ(shell::launcher_props().count, 4) << "the props are kept for the next update";
}

TEST(Tray, WithoutASessionBusItemsAreSkippedAndTriedAgain) {
  // The child has the unusable bus address from its start. In this process a connection kept from
  // an earlier test could still be in use, as the launcher keeps its own while it is open.
  EXPECT_EQ(zun::testing::run_child(
                "TrayInChild.WithoutASessionBusItemsAreSkippedAndTriedAgain",
                {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zun-bus", "XDG_RUNTIME_DIR"}),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
