// Menus and actions on real widgets: menu models and their actions, accelerator texts, the menu
// bar of a window that belongs to an application, static and on-demand context menus, row menus
// and popup buttons; and, on a display of the test's own, what real edit keys do in a focused
// text field while a menu bar is installed.

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/dialogs.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/menus.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"
#include "event_text.hpp"
#include "gtk_fixture.hpp"
#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using testing::Events;
using testing::texts;
using zun_core::NativeEvent;
using zun_core::menu::MenuRole;
using zun_core::menu::Shortcut;
using zun_core::menu::StandardMenu;
using Item = MenuEntry::Item;

// Sets what a plain command needs and leaves role, mark, icon and enabled state at Item's
// defaults.
MenuEntry item(std::string title, std::uint64_t id, std::optional<Shortcut> shortcut = {}) {
  Item i;
  i.title = std::move(title);
  i.action_id = id;
  i.shortcut = std::move(shortcut);
  return MenuEntry::item(std::move(i));
}

// No title is given, so the label has to come from the role; an id of 0 means the program has no
// handler of its own for it.
MenuEntry role_item(MenuRole role, std::uint64_t id = 0) {
  Item i;
  i.role = role;
  i.action_id = id;
  return MenuEntry::item(std::move(i));
}

// The flags after the key are primary, shift, alt and control, in that order.
Shortcut primary(std::string key) {
  return Shortcut{std::move(key), true, false, false, false};
}

NativeEvent command(std::uint64_t id) {
  return zun_core::MenuCommand{id};
}

// Answers "(none)" for an attribute that is missing or not a string, which keeps it apart from an
// empty one. GLib hands out a copy of the text, so it is freed here.
std::string string_attribute(GMenuModel* model, int index, const char* name) {
  char* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return "(none)";
  std::string text = value;
  g_free(value);
  return text;
}

// The model as lines: "[" and "]" around each section, "label -> action" for items (with
// " accel ..." and " icon" when set), "label {" ... "}" around submenus.
void describe(GMenuModel* model, std::vector<std::string>& out) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    // Links come back with a reference of their own, so each branch releases what it got. An item
    // without either link is a plain command.
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      out.emplace_back("[");
      describe(section, out);
      out.emplace_back("]");
      g_object_unref(section);
    } else if (GMenuModel* sub = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      // The submenu's own sections appear between its braces, so File with one item reads "File
      // {", "[", the item, "]", "}".
      out.push_back(string_attribute(model, i, "label") + " {");
      describe(sub, out);
      out.emplace_back("}");
      g_object_unref(sub);
    } else {
      std::string line =
          string_attribute(model, i, "label") + " -> " + string_attribute(model, i, "action");
      if (std::string accel = string_attribute(model, i, "accel"); accel != "(none)")
        line += " accel " + accel;
      // Just the presence of an icon is noted, since its serialized value is not a plain string.
      if (GVariant* icon = g_menu_model_get_item_attribute_value(model, i, "icon", nullptr)) {
        line += " icon";
        g_variant_unref(icon);
      }
      out.push_back(line);
    }
  }
}

std::vector<std::string> describe(GMenuModel* model) {
  std::vector<std::string> out;
  describe(model, out);
  return out;
}

class Menus : public testing::GtkTest {
 protected:
  void SetUp() override {
    // The handler refers to this fixture, so TearDown has to clear it before the fixture goes
    // away.
    set_native_event_handler(
        [this](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  }
  void TearDown() override { set_native_event_handler(nullptr); }

  // Empties the log as it answers, so a later call sees just what arrived in between.
  Events take() { return std::exchange(events, {}); }

  // A model of the entries and its action group.
  struct Built {
    // Holds the actions for as long as the Built lives, so a test can activate them after build()
    // has returned.
    GRef<GSimpleActionGroup> group = GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    GRef<GMenu> model;
    std::vector<std::string> lines;
  };
  // Entries go through build_menu_model, which fills the group with actions and returns the model;
  // the lines are then read back from that model, not from the entries.
  static Built build(const std::vector<MenuEntry>& entries) {
    Built b;
    b.model = build_menu_model(entries, G_ACTION_MAP(b.group.get()));
    b.lines = describe(G_MENU_MODEL(b.model.get()));
    return b;
  }

  Events events;
};

using Lines = std::vector<std::string>;

// The leading separator has nothing to close, the doubled one makes a single break and the
// trailing one opens nothing, so six entries give two sections of one item each.
TEST_F(Menus, SeparatorsCloseSectionsButNeverLeaveOneEmpty) {
  Built b = build({MenuEntry::separator(), item("A", 1), MenuEntry::separator(),
                   MenuEntry::separator(), item("B", 2), MenuEntry::separator()});
  EXPECT_EQ(b.lines, (Lines{"[", "A -> zunmenu.a1", "]", "[", "B -> zunmenu.a2", "]"}));
  // The separator inside File splits File's items alone; Top stays in the same outer section as
  // File.
  Built nested =
      build({MenuEntry::submenu("File", {item("Open", 3), MenuEntry::separator(), item("Quit", 4)}),
             item("Top", 5)});
  EXPECT_EQ(nested.lines, (Lines{"[", "File {", "[", "Open -> zunmenu.a3", "]", "[",
                                 "Quit -> zunmenu.a4", "]", "}", "Top -> zunmenu.a5", "]"}));
  EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(nested.group.get()), "a3"))
      << "submenus add their actions to the same map";
}

// An id wins over the role: Copy with 7 becomes zunmenu.a7, while Copy without one uses
// clipboard.copy. Of the sixteen entries, four vanish: Delete, Preferences and Fullscreen without
// an id, and the item with neither title nor id.
TEST_F(Menus, StandardItemsWithoutAnIdUseGtksActionsAboutIsInsensitiveOthersAreLeftOut) {
  Built b =
      build({role_item(MenuRole::Copy), role_item(MenuRole::Copy, 7), role_item(MenuRole::Cut),
             role_item(MenuRole::Paste), role_item(MenuRole::SelectAll), role_item(MenuRole::Undo),
             role_item(MenuRole::Redo), role_item(MenuRole::Delete), role_item(MenuRole::About),
             role_item(MenuRole::Quit), role_item(MenuRole::Preferences),
             role_item(MenuRole::Preferences, 5), role_item(MenuRole::Minimize),
             role_item(MenuRole::Close), role_item(MenuRole::Fullscreen), item("", 0)});
  EXPECT_EQ(b.lines,
            (Lines{"[", "Copy -> clipboard.copy", "Copy -> zunmenu.a7", "Cut -> clipboard.cut",
                   "Paste -> clipboard.paste", "Select All -> selection.select-all",
                   "Undo -> text.undo", "Redo -> text.redo", "About -> zunmenu.a0",
                   "Quit -> app.quit", "Preferences -> zunmenu.a5", "Minimize -> window.minimize",
                   "Close -> window.close", "]"}));
  // Inside the group the name is plain "a7"; "zunmenu." is the prefix used when a menu or widget
  // looks the action up.
  g_action_group_activate_action(G_ACTION_GROUP(b.group.get()), "a7", nullptr);
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, command(7)}}));
  // About without a handler is shown insensitive: activating it sends nothing.
  EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(b.group.get()), "a0"));
  g_action_group_activate_action(G_ACTION_GROUP(b.group.get()), "a0", nullptr);
  EXPECT_TRUE(take().empty());
}

// Neither activation nor a request to change the state may flip the mark: the entry's value
// decides it, and a new mark needs a new menu.
TEST_F(Menus, CheckItemsKeepTheirMarkUntilTheMenuIsRebuilt) {
  Item checked;
  checked.title = "Wrap";
  checked.action_id = 9;
  // Setting this at all makes it a check item, and 1 means marked. The second item leaves it alone
  // and so gets an action without a state.
  checked.checked = 1;
  Item disabled;
  disabled.title = "Gone";
  disabled.action_id = 10;
  disabled.enabled = false;
  Built b = build({MenuEntry::item(checked), MenuEntry::item(disabled)});
  GActionGroup* group = G_ACTION_GROUP(b.group.get());
  g_action_group_activate_action(group, "a9", nullptr);
  // Asks for the mark to be taken off; the request must be ignored. The call takes over the new
  // floating variant, so there is nothing to release.
  g_action_group_change_action_state(group, "a9", g_variant_new_boolean(FALSE));
  GVariant* state = g_action_group_get_action_state(group, "a9");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(g_variant_get_boolean(state));
  g_variant_unref(state);
  EXPECT_EQ(g_action_group_get_action_state(group, "a10"), nullptr) << "not a check item";
  EXPECT_FALSE(g_action_group_get_action_enabled(group, "a10"));
  EXPECT_TRUE(g_action_group_get_action_enabled(group, "a9"));
  // One command for two calls: activating sent it, and the state request sent none.
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, command(9)}}));
}

// Save carries both extras. Pictured names an image that cannot be found, which costs it the icon
// but not its place in the menu.
TEST_F(Menus, ShortcutsAndIconsBecomeItemAttributes) {
  Item save;
  save.title = "Save";
  save.action_id = 1;
  save.shortcut = Shortcut{"s", true, true, false, false};
  save.icon = std::uint32_t{0};  // a built-in symbol
  Item pictured;
  pictured.title = "Pictured";
  pictured.action_id = 2;
  pictured.icon = std::string("no-such-image-anywhere");
  Built b = build({MenuEntry::item(save), MenuEntry::item(pictured)});
  EXPECT_EQ(b.lines, (Lines{"[", "Save -> zunmenu.a1 accel <Primary><Shift>s icon",
                            "Pictured -> zunmenu.a2", "]"}));
}

TEST(AcceleratorText, ModifiersInOrderThenTheKey) {
  // The single-flag cases show which flag is which: the fourth alone gives <Control>, the third
  // <Alt>.
  struct Case {
    Shortcut shortcut;
    std::string text;
  } cases[] = {
      {{"s", true, true, false, false}, "<Primary><Shift>s"},
      {{"+", false, false, false, true}, "<Control>plus"},
      {{"F5", false, false, false, false}, "F5"},
      {{"Backspace", true, false, false, false}, "<Primary>Delete"},
      {{"Delete", false, false, false, false}, "Delete"},
      {{"Enter", false, false, false, false}, "Return"},
      {{"Return", false, true, false, false}, "<Shift>Return"},
      {{"Space", false, false, true, false}, "<Alt>space"},
      {{"A", true, false, false, false}, "<Primary>a"},
      {{"7", false, false, false, false}, "7"},
      {{",", true, false, false, false}, "<Primary>comma"},
      {{"é", false, false, false, false}, "eacute"},
      {{"x", true, true, true, true}, "<Primary><Shift><Alt><Control>x"},
      {{"Home", false, false, false, false}, "Home"},
      {{"", true, false, false, false}, "<Primary>"},
  };
  // Letters are lowered ("A" gives "a"), characters become key names ("+" gives "plus"), Backspace
  // maps to Delete, and an empty key leaves the modifiers alone.
  for (const Case& c : cases)
    EXPECT_EQ(accelerator_text(c.shortcut), c.text) << c.shortcut.key;
}

TEST(AcceleratorText, TheTextEditKeysArePrimaryWithXCVOrA) {
  // The answer depends on the parsed key and modifiers, not the spelling: <Control>c counts like
  // <Primary>c. One more modifier, or none, makes it an ordinary accelerator, and text that does
  // not parse answers false.
  struct Case {
    const char* accelerator;
    bool edit;
  } cases[] = {
      {"<Primary>x", true},    {"<Primary>c", true},
      {"<Primary>v", true},    {"<Primary>a", true},
      {"<Control>c", true},    {"<Primary><Shift>c", false},
      {"<Primary>z", false},   {"c", false},
      {"<Alt>x", false},       {"<Primary><Alt>a", false},
      {"not an accel", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_text_edit_accelerator(c.accelerator), c.edit) << c.accelerator;
}

// A window of a registered application, as activation makes it, and the backend that knows it.
class MenuBar : public Menus {
 protected:
  void SetUp() override {
    Menus::SetUp();
    // Together with the process id this gives each test an application id of its own, also when
    // several test processes run at once.
    static int serial = 0;
    const std::string id = "dev.quillarn.zun.tests.menus_" + std::to_string(::getpid()) + "_" +
                           std::to_string(++serial);
    app = GRef<AdwApplication>::adopt(adw_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE));
    // Registering runs the application's startup, which GTK wants done before windows are added to
    // it.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, nullptr));
    const char* const quit[] = {"<Primary>q", nullptr};
    // An accelerator the menu bar did not register; the tests check that it survives when the bar
    // is replaced.
    gtk_application_set_accels_for_action(GTK_APPLICATION(app.get()), "app.quit", quit);
    zun_spec::AppDescriptor descriptor;
    made = shell::new_window(GTK_APPLICATION(app.get()), descriptor);
    backend.application = app;
    // The window owns this widget, so the backend takes a further reference instead of taking over
    // the existing one.
    backend.content_root = GRef<GtkWidget>::retain(made.content_root);
  }
  void TearDown() override {
    // The window goes first, while the handler, the application and the backend are still in
    // place.
    gtk_window_destroy(made.window);
    Menus::TearDown();
  }

  // GTK answers with its own spelling, so an accelerator set as <Primary>s reads back as
  // <Control>s. An action without accelerators gives an empty vector.
  std::vector<std::string> accels(const std::string& action) {
    std::vector<std::string> out;
    gchar** list =
        gtk_application_get_accels_for_action(GTK_APPLICATION(app.get()), action.c_str());
    for (gchar** a = list; a && *a; ++a)
      out.emplace_back(*a);
    g_strfreev(list);
    return out;
  }

  // The kinds of the toolbar view's children, in order.
  std::vector<std::string> toolbar_view_children() {
    std::vector<std::string> kinds;
    // Relies on how new_window nests its widgets: with another layer in between, the climb of
    // three parents would end at the wrong one.
    GtkWidget* view = gtk_widget_get_parent(gtk_widget_get_parent(
        gtk_widget_get_parent(made.content_root)));  // cell, toast overlay, toolbar view
    for (GtkWidget* c = gtk_widget_get_first_child(view); c; c = gtk_widget_get_next_sibling(c))
      kinds.emplace_back(G_OBJECT_TYPE_NAME(c));
    return kinds;
  }

  GRef<AdwApplication> app;
  shell::NewWindow made;
  GtkBackend backend{{}};
};

TEST_F(MenuBar, InstallsActionsAcceleratorsPreferencesAndTheBarAfterTheHeaderBar) {
  // Two standard items with ids of their own: Preferences must also appear as an application
  // action, and Copy has a shortcut that belongs to text editing.
  Item prefs;
  prefs.role = MenuRole::Preferences;
  prefs.action_id = 13;
  Item copy;
  copy.role = MenuRole::Copy;
  copy.action_id = 12;
  copy.shortcut = primary("c");
  backend.set_menu_bar({MenuEntry::submenu(
      "File", {item("Save", 11, primary("s")), MenuEntry::item(copy), MenuEntry::item(prefs)},
      StandardMenu::File)});

  // Save's key reaches the application, while Copy's does not, in line with what
  // is_text_edit_accelerator answers for <Primary>c. Copy can still be chosen from the menu.
  EXPECT_EQ(accels("zunmenu.a11"), (std::vector<std::string>{"<Control>s"}));
  EXPECT_TRUE(accels("zunmenu.a12").empty()) << "Primary+C stays the focused text field's";
  EXPECT_EQ(accels("app.quit"), (std::vector<std::string>{"<Control>q"}));
  EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(made.window), "zunmenu.a11", nullptr));
  // Runs the application's own "preferences" action, which has to lead to the item's command 13,
  // so the events are 11 and then 13.
  g_action_group_activate_action(G_ACTION_GROUP(app.get()), "preferences", nullptr);
  EXPECT_EQ(texts(take()),
            texts(Events{{zun_core::kNoTarget, command(11)}, {zun_core::kNoTarget, command(13)}}));
  EXPECT_EQ(toolbar_view_children(),
            (std::vector<std::string>{"AdwHeaderBar", "GtkPopoverMenuBar", "AdwToastOverlay"}));
  ASSERT_TRUE(backend.menu_bar);
  GMenuModel* bar_model =
      gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(backend.menu_bar.get()));
  const Lines bar = describe(bar_model);
  // Guards the index below: the first line is the "[" of the outer section, so the first menu is
  // the second line.
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(bar[1], "File {") << "the application's menus, arranged first";
  EXPECT_GT(
      std::count_if(bar.begin(), bar.end(), [](const std::string& l) { return l.ends_with(" {"); }),
      1)
      << "the framework's standard menus join the bar";

  // A new bar clears what the old one registered, and only that.
  backend.set_menu_bar(
      {MenuEntry::submenu("File", {item("Export", 14, primary("e"))}, StandardMenu::File)});
  // The old bar's item 11 loses its key and, further down, its action, while item 14 gains both
  // and app.quit keeps its key.
  EXPECT_TRUE(accels("zunmenu.a11").empty());
  EXPECT_EQ(accels("zunmenu.a14"), (std::vector<std::string>{"<Control>e"}));
  EXPECT_EQ(accels("app.quit"), (std::vector<std::string>{"<Control>q"}));
  EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(app.get()), "preferences"))
      << "no Preferences item: no stale action";
  EXPECT_FALSE(gtk_widget_activate_action(GTK_WIDGET(made.window), "zunmenu.a11", nullptr));
  EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(made.window), "zunmenu.a14", nullptr));
  // Still three children: the new bar takes the old one's place instead of being added beside it.
  EXPECT_EQ(toolbar_view_children(),
            (std::vector<std::string>{"AdwHeaderBar", "GtkPopoverMenuBar", "AdwToastOverlay"}));
}

TEST_F(MenuBar, NothingIsInstalledOutsideAnApplicationWindow) {
  // This content root sits in no window, so there is no application to register actions or keys
  // with, and the call leaves no trace.
  GtkBackend loose({});
  loose.content_root = GRef<GtkWidget>::adopt(gtk_fixed_new());
  loose.set_menu_bar({item("Save", 11, primary("s"))});
  EXPECT_FALSE(loose.menu_bar_group);
  EXPECT_FALSE(loose.menu_bar);
  EXPECT_TRUE(accels("zunmenu.a11").empty());

  // A window of the application without a toolbar view: actions and accelerators only.
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app.get()));
  GtkWidget* root = gtk_fixed_new();
  gtk_window_set_child(GTK_WINDOW(window), root);
  // Here the root does sit in an application window, so the group and the key are installed, but
  // no toolbar view is there to hold a visible bar.
  GtkBackend bare({});
  bare.content_root = GRef<GtkWidget>::retain(root);
  bare.set_menu_bar({item("Save", 11, primary("s"))});
  EXPECT_TRUE(bare.menu_bar_group);
  EXPECT_FALSE(bare.menu_bar);
  EXPECT_EQ(accels("zunmenu.a11"), (std::vector<std::string>{"<Control>s"}));
  // The fixture destroys just the window it made itself, so this one has to go here.
  gtk_window_destroy(GTK_WINDOW(window));
}

// Converting a double outside int's range is undefined in C++, so such values must be clamped
// first: 1e12 gives INT_MAX and -1e12 INT_MIN. Fractions go towards zero, so -0.5 gives 0 and not
// -1, and NaN gives 0.
TEST(PressRectangle, TruncatesAndSaturates) {
  auto rect = [](double x, double y) {
    GdkRectangle r = press_rectangle(x, y);
    return std::vector<int>{r.x, r.y, r.width, r.height};
  };
  EXPECT_EQ(rect(10.7, 3.2), (std::vector<int>{10, 3, 1, 1}));
  EXPECT_EQ(rect(-0.5, NAN), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(rect(1e12, -1e12), (std::vector<int>{INT_MAX, INT_MIN, 1, 1}));
}

// The popover children of a widget.
std::vector<GtkWidget*> popovers_of(GtkWidget* widget) {
  // Looks at direct children, which is where a popover parented to the widget appears. The
  // pointers are borrowed, so they dangle once a menu is released.
  std::vector<GtkWidget*> found;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_POPOVER(c)) found.push_back(c);
  }
  return found;
}

// Finds the click gesture for the secondary button, or null if the widget has none; with several,
// the last one listed wins.
GtkGesture* secondary_click(GtkWidget* widget) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  GtkGesture* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_GESTURE_CLICK(c) &&
        gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == GDK_BUTTON_SECONDARY)
      found = GTK_GESTURE(c);
    // Drops the reference the list handed out. The result stays valid because the widget itself
    // keeps its controllers.
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

// A shown window holding a fixed-layout widget and a label.
struct Shown {
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* fixed = zun_fixed_new();
  GtkWidget* label = gtk_label_new("label");
  Shown() {
    // An empty fixed layout would ask for no space of its own, so it is given a size.
    gtk_widget_set_size_request(fixed, 100, 50);
    gtk_box_append(GTK_BOX(box), fixed);
    gtk_box_append(GTK_BOX(box), label);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
  }
  // The window owns the box and its children, so destroying it releases them all unless something
  // else holds a reference.
  ~Shown() { gtk_window_destroy(GTK_WINDOW(window)); }
};

TEST_F(Menus, AStaticContextMenuOpensAtTheSecondaryClickAndOnlyTheNewestShows) {
  Shown shown;
  // A popover can open only over a widget that is on screen, so the test waits for the label to be
  // mapped.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(shown.label); }));
  // Switched off on purpose: a label that takes no pointer events would never see the click, so
  // showing a menu has to switch it on again.
  gtk_widget_set_can_target(shown.label, FALSE);
  show_context_menu(shown.label, {item("First", 1)});
  EXPECT_TRUE(gtk_widget_get_can_target(shown.label));
  ASSERT_EQ(popovers_of(shown.label).size(), 1u);
  GtkWidget* first = popovers_of(shown.label)[0];
  EXPECT_TRUE(GTK_IS_POPOVER_MENU(first));
  EXPECT_FALSE(gtk_popover_get_has_arrow(GTK_POPOVER(first)));
  bool first_gone = false;
  // Sets the flag when the object is finalized, which proves that the last reference is gone and
  // not merely that the menu is hidden.
  testing::watch_finalize(first, &first_gone);

  show_context_menu(shown.label, {item("Second", 2)});
  EXPECT_TRUE(first_gone) << "the old menu is unparented and released";
  ASSERT_EQ(popovers_of(shown.label).size(), 1u);
  GtkWidget* second = popovers_of(shown.label)[0];
  GtkGesture* click = secondary_click(shown.label);
  ASSERT_NE(click, nullptr);
  // Emits the gesture's signal directly with one press at (10.7, 3.2), so no pointer is needed;
  // the menu must then point at the pixel (10, 3).
  g_signal_emit_by_name(click, "pressed", 1, 10.7, 3.2);
  GdkRectangle at{};
  ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(second), &at));
  EXPECT_EQ((std::vector<int>{at.x, at.y, at.width, at.height}), (std::vector<int>{10, 3, 1, 1}));
  EXPECT_TRUE(gtk_widget_get_visible(second));
  // Activation starts at the label, so this also shows that the second menu's actions are
  // reachable from the widget.
  EXPECT_TRUE(gtk_widget_activate_action(shown.label, "zunmenu.a2", nullptr));
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, command(2)}}));
  gtk_popover_popdown(GTK_POPOVER(second));

  bool second_gone = false;
  testing::watch_finalize(second, &second_gone);
  // The menu has just been open and closed, so its release may take a few turns of the loop, hence
  // the wait.
  show_context_menu(shown.label, {});
  EXPECT_TRUE(wait_until([&] { return second_gone; }))
      << "an empty list removes the menu, also one that had the focus";
  EXPECT_TRUE(popovers_of(shown.label).empty());
  g_signal_emit_by_name(click, "pressed", 1, 1.0, 1.0);  // no menu: nothing opens

  show_context_menu(shown.fixed, {item("Fixed", 3)});
  // A fixed-layout widget keeps its own hit-test state, and it is this state that must become
  // targetable when a menu is added.
  ASSERT_NE(input::hit_test_state(shown.fixed), nullptr);
  EXPECT_TRUE(input::hit_test_state(shown.fixed)->targetable);
  GtkWidget* on_fixed = popovers_of(shown.fixed)[0];
  bool fixed_menu_gone = false;
  testing::watch_finalize(on_fixed, &fixed_menu_gone);
  // Runs the removal hooks without destroying the widget, so the menu can have gone only through
  // them.
  zun_spec::run_widget_removed_hooks(shown.fixed);
  EXPECT_TRUE(fixed_menu_gone) << "the widget's removal takes its menu with it";
}

TEST_F(Menus, APopoverGoesWhenItsWidgetIsDestroyed) {
  GtkWidget* window = gtk_window_new();
  GtkWidget* label = gtk_label_new("x");
  gtk_window_set_child(GTK_WINDOW(window), label);
  show_context_menu(label, {item("A", 1)});
  // Neither menu is ever opened, so no closing can release them; the label's destruction has to
  // free both kinds.
  GtkPopoverMenu* on_demand = new_popover_menu(label, {item("B", 2)});
  bool context_gone = false, demand_gone = false;
  testing::watch_finalize(popovers_of(label)[0], &context_gone);
  testing::watch_finalize(on_demand, &demand_gone);
  gtk_window_destroy(GTK_WINDOW(window));  // GTK warns about children left behind
  EXPECT_TRUE(context_gone);
  EXPECT_TRUE(demand_gone);
}

TEST_F(Menus, APopoverMenuOnDemandLivesUntilItCloses) {
  Shown shown;
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(shown.label); }));
  // The new menu already hangs on the label but stays hidden until the caller pops it up.
  GtkPopoverMenu* popover = new_popover_menu(shown.label, {item("Rename", 3)});
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(popover)), shown.label);
  EXPECT_FALSE(gtk_popover_get_has_arrow(GTK_POPOVER(popover)));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(popover))) << "not shown yet";
  // Its actions work while it is hidden, because activation from the label already finds the
  // group.
  EXPECT_TRUE(gtk_widget_activate_action(shown.label, "zunmenu.a3", nullptr));
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, command(3)}}));
  bool gone = false;
  testing::watch_finalize(popover, &gone);
  // Opening and closing it starts the release. Freeing the popover while its own closed signal is
  // still being emitted would pull it from under GTK, so it has to outlive the popdown call.
  popup_at_rect(GTK_POPOVER(popover), press_rectangle(4, 4), GTK_POS_BOTTOM);
  gtk_popover_popdown(GTK_POPOVER(popover));
  EXPECT_FALSE(gone) << "released at the next idle turn, not inside the closed emission";
  ASSERT_TRUE(wait_until([&] { return gone; }));
}

TEST_F(Menus, RowMenusLastUntilTheRowsAreRefilled) {
  Shown shown;
  GtkWidget* list = gtk_list_box_new();
  GtkWidget* first = gtk_label_new("first");
  GtkWidget* second = gtk_label_new("second");
  gtk_list_box_append(GTK_LIST_BOX(list), first);
  gtk_list_box_append(GTK_LIST_BOX(list), second);
  gtk_box_append(GTK_BOX(shown.box), list);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(first); }));
  // The list is passed along with the row, so release_row_menus can later find the menus by the
  // list alone.
  add_row_menu(list, first, {item("Remove", 4)});
  add_row_menu(list, second, {});
  EXPECT_TRUE(popovers_of(second).empty()) << "a row without entries has no menu";
  ASSERT_EQ(popovers_of(first).size(), 1u);
  GtkWidget* popover = popovers_of(first)[0];
  GtkGesture* click = secondary_click(first);
  ASSERT_NE(click, nullptr);
  // Taking the row's gesture and pressing it must open the menu made for that row.
  g_signal_emit_by_name(click, "pressed", 1, 2.5, 1.5);
  EXPECT_TRUE(gtk_widget_get_visible(popover));
  gtk_popover_popdown(GTK_POPOVER(popover));
  EXPECT_TRUE(gtk_widget_activate_action(first, "zunmenu.a4", nullptr));
  EXPECT_EQ(texts(take()), texts(Events{{zun_core::kNoTarget, command(4)}}));

  bool gone = false;
  testing::watch_finalize(popover, &gone);
  // Given the list, this lets go of the row's menu even though the row itself stays in place.
  release_row_menus(list);
  EXPECT_TRUE(wait_until([&] { return gone; }));
  g_signal_emit_by_name(click, "pressed", 1, 2.5, 1.5);  // the released menu stays gone
  EXPECT_TRUE(popovers_of(first).empty());
}

TEST_F(Menus, APopupButtonOpensItsProvidersMenuBelowItself) {
  Shown shown;
  GtkWidget* button = gtk_button_new_with_label("More");
  gtk_box_append(GTK_BOX(shown.box), button);
  // The button has no size before layout, and the point expected below is half of it.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_width(button) > 0; }));
  // Records the point of each request, so the test sees both how often and where the provider was
  // asked.
  std::vector<std::pair<double, double>> asked;
  auto provider = std::make_shared<zun_core::tree::MenuProvider>();
  // The entries are made when asked for, not when the provider is set, so a menu can differ from
  // one click to the next.
  provider->entries = [&](double x, double y) {
    asked.emplace_back(x, y);
    return std::vector<MenuEntry>{item("Share", 6)};
  };
  set_button_menu(button, provider);
  EXPECT_TRUE(
      gtk_test_accessible_has_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP));
  // Setting a provider twice must not connect the click twice, or the single click below would ask
  // for two menus.
  set_button_menu(button, provider);  // again: one click handler
  g_signal_emit_by_name(button, "clicked");
  ASSERT_EQ(asked.size(), 1u);
  // The point is the middle of the button: one of 60 by 34 would ask at (30, 17).
  EXPECT_EQ(asked[0], (std::pair<double, double>{gtk_widget_get_width(button) / 2.0,
                                                 gtk_widget_get_height(button) / 2.0}));
  ASSERT_EQ(popovers_of(button).size(), 1u);
  GtkWidget* popover = popovers_of(button)[0];
  EXPECT_TRUE(gtk_widget_get_visible(popover));
  EXPECT_EQ(gtk_popover_get_position(GTK_POPOVER(popover)), GTK_POS_BOTTOM);
  gtk_popover_popdown(GTK_POPOVER(popover));

  // A label has no click to open a menu with, so its provider must not be stored in the table.
  set_button_menu(shown.label, provider);
  EXPECT_FALSE(zun_spec::widget_table_contains(menu_group().button_menus, shown.label))
      << "only buttons keep a provider";
}

// Real keys on a display of this test's own: with a menu bar whose items carry Primary+A and
// Primary+S, Primary+A in a focused text field selects its text, and Primary+S runs the item.
using MenusInChild = zun::testing::ChildProcessTest;
// Meant for a child process with a display of its own, where real key presses cannot reach other
// windows; the last test in the file starts it.
TEST_F(MenusInChild, TheEditKeysStayTheFocusedTextFieldsWhileOthersRunTheirItems) {
  // This fixture is not the GTK one, so GTK has to be started by hand before any widget is made.
  gtk_init();
  Events events;
  set_native_event_handler(
      [&](std::uint64_t node, NativeEvent event) { events.emplace_back(node, event); });
  GRef<AdwApplication> app = GRef<AdwApplication>::adopt(
      adw_application_new("dev.quillarn.zun.tests.keys", G_APPLICATION_NON_UNIQUE));
  ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, nullptr));
  zun_spec::AppDescriptor descriptor;
  descriptor.default_size = {400, 300};
  shell::NewWindow made = shell::new_window(GTK_APPLICATION(app.get()), descriptor);
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), "hello world");
  gtk_fixed_put(GTK_FIXED(made.content_root), entry, 10, 10);
  GtkBackend backend({});
  backend.application = app;
  backend.content_root = GRef<GtkWidget>::retain(made.content_root);
  // Both an id and Primary+A are set, so if the key were registered for the item, command 22 would
  // arrive and show up in the events.
  Item select_all;
  select_all.role = MenuRole::SelectAll;
  select_all.action_id = 22;
  select_all.shortcut = primary("a");
  backend.set_menu_bar({MenuEntry::submenu(
      "File", {item("Save", 21, primary("s")), MenuEntry::item(select_all)}, StandardMenu::File)});

  gtk_window_present(made.window);
  // Key presses go to the window that has the focus, so sending them earlier could lose them.
  ASSERT_TRUE(testing::focus_window(made.window));
  gtk_widget_grab_focus(entry);
  // Taking the focus can select an entry's whole text by itself; clearing the selection makes sure
  // that the one seen later comes from the key.
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, 0);
  auto selection = [&] {
    int start = -1, end = -1;
    gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
    return std::pair<int, int>{start, end};
  };
  testing::xdotool("key ctrl+a");
  // "hello world" has 11 characters, so a full selection runs from 0 to 11.
  ASSERT_TRUE(testing::wait_for([&] { return selection() == std::pair<int, int>{0, 11}; }));
  testing::xdotool("key ctrl+s");
  ASSERT_TRUE(testing::wait_for([&] { return !events.empty(); }));
  // Primary+A was pressed first, so a command of its own would stand ahead of 21 in this list.
  EXPECT_EQ(texts(events), texts(Events{{zun_core::kNoTarget, command(21)}}))
      << "Primary+A sent nothing";
  gtk_window_destroy(made.window);
  // The handler refers to the local event list, so it is cleared before that list goes out of
  // scope.
  set_native_event_handler(nullptr);
}

TEST(MenusWithRealKeys, TheEditKeysStayTheFocusedTextFields) {
  // Names the child's test by suite and name, so the string has to follow any renaming; 0 is the
  // exit status of a child whose checks passed.
  EXPECT_EQ(testing::run_child_on_own_display(
                "MenusInChild.TheEditKeysStayTheFocusedTextFieldsWhileOthersRunTheirItems"),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
