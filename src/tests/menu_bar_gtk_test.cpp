// The editor's menus as GTK shows them: the menu model of the window's menu bar, the
// application's accelerators of its actions, and an action activated on the window sending its
// word to the page.

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/element_tree_ops.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_editor/launch.hpp>
#include <zun_editor/menus.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/testing/gtk_suite.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

#include "editor_testing.hpp"

namespace zun_editor {
namespace {

using testing::RecordedCall;
using testing::RecordingPageCalls;
using zun_toolkit_gtk::GRef;
using Lines = std::vector<std::string>;

std::string attribute(GMenuModel* model, int index, const char* name) {
  char* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  std::string text = value;
  g_free(value);
  return text;
}

// An accelerator in GTK's own spelling.
std::string normal(const char* accel) {
  guint key = 0;
  GdkModifierType mods{};
  if (!gtk_accelerator_parse(accel, &key, &mods)) return "(invalid)";
  gchar* name = gtk_accelerator_name(key, mods);
  std::string text = name;
  g_free(name);
  return text;
}

// A menu's items as "label -> action", with "---" where one section ends and the next begins.
Lines items(GMenuModel* menu) {
  Lines lines;
  for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
    GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
    if (section == nullptr) continue;
    if (!lines.empty()) lines.emplace_back("---");
    for (int i = 0; i < g_menu_model_get_n_items(section); ++i)
      lines.push_back(attribute(section, i, "label") + " -> " + attribute(section, i, "action"));
    g_object_unref(section);
  }
  return lines;
}

// The window of a registered application, as the activation makes it, with the editor's menus
// installed through the framework over a tree on the GTK backend.
class EditorMenuBarGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zun_toolkit_gtk::testing::start_gtk_suite(); }

  void start(const std::string& locale) {
    static int serial = 0;
    const std::string id = "dev.quillarn.zun.tests.editor_menus_" + std::to_string(::getpid()) +
                           "_" + std::to_string(++serial);
    app = GRef<AdwApplication>::adopt(adw_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE));
    ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, nullptr));
    made =
        zun_toolkit_gtk::shell::new_window(GTK_APPLICATION(app.get()), zun_spec::AppDescriptor{});
    backend = std::make_shared<zun_toolkit_gtk::GtkBackend>(zun_spec::RendererRegistry{});
    backend->application = app;
    backend->content_root = GRef<GtkWidget>::retain(made.content_root);
    zun_core::tree::install_tree(
        std::make_unique<zun_core::tree::ElementTreeOps>(zun_core::tree::new_tree(
            backend, zun_toolkit_gtk::retain_widget(made.content_root), 800.0, 600.0)));
    zun_core::install_launch_hooks();
    zun_toolkit_gtk::set_native_event_handler(&native_event_handler);
    testing::install_editor_catalogs(locale);
    install_editor_menus(page);
    ASSERT_TRUE(wait_until([&] { return backend->menu_bar != nullptr; }));
  }

  void TearDown() override {
    zun_toolkit_gtk::set_native_event_handler(nullptr);
    zun_core::tree::install_tree(nullptr);
    if (made.window != nullptr) gtk_window_destroy(made.window);
  }

  static bool wait_until(const std::function<bool()>& condition) {
    return zun_toolkit_gtk::testing::wait_for(condition);
  }

  // The bar's menus by title, each with its items.
  std::vector<std::pair<std::string, Lines>> menus() {
    GMenuModel* bar =
        gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(backend->menu_bar.get()));
    std::vector<std::pair<std::string, Lines>> out;
    for (int s = 0; s < g_menu_model_get_n_items(bar); ++s) {
      GMenuModel* section = g_menu_model_get_item_link(bar, s, G_MENU_LINK_SECTION);
      GMenuModel* top = section != nullptr ? section : bar;
      for (int i = 0; i < g_menu_model_get_n_items(top); ++i) {
        if (GMenuModel* sub = g_menu_model_get_item_link(top, i, G_MENU_LINK_SUBMENU)) {
          out.emplace_back(attribute(top, i, "label"), items(sub));
          g_object_unref(sub);
        }
      }
      if (section == nullptr) break;
      g_object_unref(section);
    }
    return out;
  }

  // The action of the item with that label, among the lines of a menu.
  static std::string action_of(const Lines& menu, const std::string& label) {
    for (const std::string& line : menu)
      if (line.starts_with(label + " -> ")) return line.substr(label.size() + 4);
    ADD_FAILURE() << "no item " << label;
    return {};
  }

  Lines accels(const std::string& action) {
    Lines out;
    gchar** list =
        gtk_application_get_accels_for_action(GTK_APPLICATION(app.get()), action.c_str());
    for (gchar** a = list; a && *a; ++a)
      out.emplace_back(*a);
    g_strfreev(list);
    return out;
  }

  std::shared_ptr<RecordingPageCalls> page = std::make_shared<RecordingPageCalls>();
  GRef<AdwApplication> app;
  zun_toolkit_gtk::shell::NewWindow made{};
  std::shared_ptr<zun_toolkit_gtk::GtkBackend> backend;
};

// Every item as "label -> action", the action's name dropped.
Lines labels(const Lines& menu) {
  Lines out;
  for (const std::string& line : menu)
    out.push_back(line.substr(0, line.find(" -> ")));
  return out;
}

TEST_F(EditorMenuBarGtk, FileEditAndViewWithTheirSectionsAndAccelerators) {
  start("en");
  const auto bar = menus();
  ASSERT_GE(bar.size(), 3u);
  EXPECT_EQ(bar[0].first, "File");
  EXPECT_EQ(bar[1].first, "Edit");
  EXPECT_EQ(bar[2].first, "View");
  EXPECT_EQ(labels(bar[0].second),
            (Lines{"New document", "Open\u2026", "---", "Save", "Save as\u2026", "---",
                   "Close document", "Reopen closed tab", "Close"}));
  EXPECT_EQ(labels(bar[1].second), (Lines{"Undo", "Redo", "---", "Cut", "Copy", "Paste",
                                          "Select All", "---", "Find", "Go to line"}));
  EXPECT_EQ(labels(bar[2].second), (Lines{"Toggle sidebar", "Editor settings"}));
  // The Help menu holds its About item (insensitive: the editor registers no About handler),
  // never nothing.
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_EQ(bar[3].first, "Help");
  EXPECT_EQ(bar[3].second, (Lines{"About -> zunmenu.a0"}));

  const struct {
    const Lines& menu;
    const char* label;
    const char* accel;
  } shortcuts[] = {
      {bar[0].second, "Save as\u2026", "<Control><Shift>s"}, {bar[0].second, "Save", "<Control>s"},
      {bar[1].second, "Redo", "<Control><Shift>z"},          {bar[1].second, "Undo", "<Control>z"},
      {bar[2].second, "Editor settings", "<Control>comma"},
  };
  for (const auto& s : shortcuts)
    EXPECT_EQ(accels(action_of(s.menu, s.label)), Lines{normal(s.accel)}) << s.label;

  // Choosing "Save as…" sends its word to the page.
  ASSERT_TRUE(gtk_widget_activate_action(
      GTK_WIDGET(made.window), action_of(bar[0].second, "Save as\u2026").c_str(), nullptr));
  ASSERT_TRUE(wait_until([&] { return !page->calls.empty(); }));
  EXPECT_EQ(page->calls, (std::vector<RecordedCall>{{"command", "save_as", 15000}}));
}

TEST_F(EditorMenuBarGtk, TheFrenchTitles) {
  start("fr");
  const auto bar = menus();
  ASSERT_GE(bar.size(), 3u);
  EXPECT_EQ(bar[0].first, "Fichier");
  EXPECT_EQ(bar[1].first, "\u00c9dition");
  EXPECT_EQ(bar[2].first, "Affichage");
  EXPECT_EQ(labels(bar[0].second).at(4), "Enregistrer sous\u2026");
}

}  // namespace
}  // namespace zun_editor
