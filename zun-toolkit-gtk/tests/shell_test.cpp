// The window shell on real windows: the widget stack of each title-bar style, window settings,
// window commands and the decoration layout, window state reports (from an injected toplevel
// state, so that no window manager is needed), content sizes, sheets, header bar items, drag
// regions and monitors.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"
#include "own_display.hpp"
#include "shell_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using shell::WindowState;
using testing::is_toplevel;
using zun::log::Level;
using zun_core::kNoTarget;

// Adds nothing to the base fixture. It exists so that the tests here run under the suite name
// Shell.
class Shell : public testing::ShellTest {};

// Raises the log level to debug for one test.
struct DebugLog {
  // The member initializer runs before the constructor body, so this holds the old level by the
  // time the body raises it. Since the destructor puts it back, a test that returns early from a
  // failed ASSERT still restores the level.
  Level before = zun::log::max_level();
  DebugLog() { zun::log::set_max_level(Level::Debug); }
  ~DebugLog() { zun::log::set_max_level(before); }
};

// Measures with no width constraint (-1) and takes the natural height, not the minimum. The
// toolkit's insets are compared with this value, so both sides of those checks follow the theme
// and font in use instead of a fixed pixel count.
double natural_height(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
  return natural;
}

// Leaves every field except the name and style at its default, so a test that starts from it sees
// the effect of the style alone.
zun_spec::AppDescriptor styled(zun_spec::TitleBarStyle style) {
  zun_spec::AppDescriptor d;
  d.name = "Styled";
  d.title_bar_style = style;
  return d;
}

// Direct children in sibling order, which for a box is also their visual order. No references are
// taken, so the pointers hold only as long as the widgets stay in the tree.
std::vector<GtkWidget*> children(GtkWidget* parent) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(parent); c != nullptr;
       c = gtk_widget_get_next_sibling(c))
    out.push_back(c);
  return out;
}

TEST_F(Shell, AStandardWindowShowsItsHeaderBarAboveTheContent) {
  zun_spec::AppDescriptor d;
  d.name = "Editor";
  // The fraction .7 is what tells truncation from rounding: 800.7 gives 800, where rounding would
  // give 801. The height is stored as 600 without the header bar's height, unlike the
  // SetDefaultSize command tested further down, which adds it.
  d.default_size = {800.7, 600.2};
  d.min_size = zun_spec::WindowSize{320, 400};
  // The last argument is the node that the window's events are addressed to. It ends up in the
  // window record, which is checked below.
  shell::NewWindow made = shell::new_window(application(), d, 7);

  EXPECT_STREQ(gtk_window_get_title(made.window), "Editor");
  int width = 0, height = 0;
  gtk_window_get_default_size(made.window, &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600) << "sizes truncate";

  // window > toolbar view (header bar, toast overlay > cell > content root)
  GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(made.window));
  // The optional is empty for a widget that is no toolbar view, hence the ASSERT before it is
  // dereferenced.
  std::optional<compat::ToolbarView> view = compat::ToolbarView::from(content);
  ASSERT_TRUE(view);
  EXPECT_EQ(children(content).front(), GTK_WIDGET(made.header_bar));
  GtkWidget* toast = view->content();
  ASSERT_TRUE(ADW_IS_TOAST_OVERLAY(toast));
  GtkWidget* cell = adw_toast_overlay_get_child(ADW_TOAST_OVERLAY(toast));
  EXPECT_TRUE(is_zun_cell(cell));
  EXPECT_EQ(gtk_widget_get_overflow(cell), GTK_OVERFLOW_HIDDEN);
  EXPECT_TRUE(GTK_IS_FIXED(made.content_root));
  EXPECT_EQ(gtk_widget_get_parent(made.content_root), cell);
  // The lookup starts from the content root, not the window, because the content root is the
  // handle that callers of the toolkit hold.
  EXPECT_EQ(header_bar_for_window(made.content_root), made.header_bar);
  EXPECT_EQ(window_record_lookup(made.window)->node, 7);

  // The minimum content size becomes the window's size request with the header bar added.
  const double header = natural_height(GTK_WIDGET(made.header_bar));
  // Without a measurable header bar the sum below would equal the bare minimum size and prove
  // nothing, so the test stops here in that case.
  ASSERT_GE(header, 1.0);
  int request_width = 0, request_height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(made.window), &request_width, &request_height);
  EXPECT_EQ(request_width, 320);
  // The header's height is added to the requested content height: with a 46 px bar, 400 becomes
  // 446. The width is passed through unchanged.
  EXPECT_EQ(request_height, 400 + static_cast<int>(header));
  EXPECT_EQ(shell::title_bar_inset(made.window), header);
  // An empty optional means that the style has no overlay strip at all, which differs from a strip
  // of height 0. The two insets answer different questions: how much the bar takes from the
  // content, and how much of the content the controls cover.
  EXPECT_EQ(shell::overlay_inset(made.window), std::nullopt);
}

TEST_F(Shell, TheOverlayStyleLaysTheWindowControlsOverTheContent) {
  shell::NewWindow made =
      shell::new_window(application(), styled(zun_spec::TitleBarStyle::Overlay), 3);
  GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(made.window));
  ASSERT_TRUE(GTK_IS_OVERLAY(content));
  GtkWidget* view = gtk_overlay_get_child(GTK_OVERLAY(content));
  ASSERT_TRUE(compat::ToolbarView::from(view));
  // The header bar is still created in this style, but it has no parent. It serves as the measure
  // for the strip's height, while header_bar_for_window reports no bar.
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(made.header_bar)), nullptr) << "not shown";
  EXPECT_EQ(header_bar_for_window(made.content_root), nullptr);

  const std::optional<double> inset = shell::overlay_inset(made.window);
  ASSERT_TRUE(inset);
  const double natural = natural_height(GTK_WIDGET(made.header_bar));
  // A natural height below 1 counts as no measurement and falls back to 47.
  EXPECT_EQ(*inset, natural >= 1 ? natural : 47.0);
  EXPECT_EQ(shell::title_bar_inset(made.window), 0.0) << "the content fills the window";
  std::vector<GtkPackType> sides;
  // An overlay's children include its main child next to the overlaid ones, so the toolbar view is
  // skipped and the rest must be the strips with the window controls.
  for (GtkWidget* strip : children(content)) {
    if (strip == view) continue;
    int strip_height = 0;
    gtk_widget_get_size_request(strip, nullptr, &strip_height);
    EXPECT_EQ(strip_height, static_cast<int>(*inset));
    EXPECT_EQ(gtk_widget_get_valign(strip), GTK_ALIGN_START);
    GtkWidget* controls = gtk_widget_get_first_child(strip);
    ASSERT_TRUE(GTK_IS_WINDOW_CONTROLS(controls));
    sides.push_back(gtk_window_controls_get_side(GTK_WINDOW_CONTROLS(controls)));
    // Each strip hugs the side its controls belong to. If it filled the width instead, it would
    // lie over the whole top of the content.
    EXPECT_EQ(gtk_widget_get_halign(strip),
              sides.back() == GTK_PACK_START ? GTK_ALIGN_START : GTK_ALIGN_END);
  }
  // Checks the number of strips as well as their order: one for the start side, then one for the
  // end side.
  EXPECT_EQ(sides, (std::vector<GtkPackType>{GTK_PACK_START, GTK_PACK_END}));

  // A header bar that measures nothing gives the strip its standard height.
  GtkWidget* window = adw_application_window_new(application());
  GtkWidget* header = adw_header_bar_new();
  gtk_widget_set_visible(header, FALSE);  // measures 0
  compat::ToolbarView other = compat::ToolbarView::create();
  // The chrome is built by hand here because new_window makes its own header bar and returns it
  // only after the chrome exists, which is too late to hide the bar before it is measured.
  EXPECT_FALSE(shell::build_window_chrome(GTK_WINDOW(window), other.widget(),
                                          ADW_HEADER_BAR(header),
                                          styled(zun_spec::TitleBarStyle::Overlay)));
  EXPECT_EQ(shell::overlay_inset(GTK_WINDOW(window)), 47.0);
}

TEST_F(Shell, OtherStylesShowNoTitleBarAndTheSettingsApply) {
  zun_spec::AppDescriptor d = styled(zun_spec::TitleBarStyle::Hidden);
  d.resizable = false;
  d.decorated = false;
  d.background = 4;
  // Both fractions are .9, so rounding would give 101 and 51. The expected 100 and 50 show that
  // the minimum size truncates too.
  d.min_size = zun_spec::WindowSize{100.9, 50.9};
  shell::NewWindow made = shell::new_window(application(), d);
  GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(made.window));
  EXPECT_TRUE(compat::ToolbarView::from(content));
  // As in the overlay style, the bar exists but is not in the window, so the inset is 0 and
  // nothing is added to the minimum height.
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(made.header_bar)), nullptr);
  EXPECT_EQ(shell::title_bar_inset(made.window), 0.0);
  EXPECT_FALSE(gtk_window_get_resizable(made.window));
  EXPECT_FALSE(gtk_window_get_decorated(made.window));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(made.window), "zun-transparent"));
  int w = 0, h = 0;
  gtk_widget_get_size_request(GTK_WIDGET(made.window), &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50) << "no header bar to add";

  // The undecorated window carries its own resize edges: a primary click in the capture phase
  // and a motion watch more than a decorated window has.
  auto edge_controllers = [](GtkWindow* window) {
    // First counts the capture-phase primary clicks, second the motion controllers.
    std::pair<int, int> counts{0, 0};
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      // g_list_model_get_item returns a new reference, which the unref at the end of the loop body
      // gives back. The model itself is owned by the caller as well.
      GObject* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_GESTURE_CLICK(c) &&
          gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == GDK_BUTTON_PRIMARY &&
          gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(c)) == GTK_PHASE_CAPTURE)
        ++counts.first;
      if (GTK_IS_EVENT_CONTROLLER_MOTION(c)) ++counts.second;
      g_object_unref(c);
    }
    g_object_unref(controllers);
    return counts;
  };
  // GTK gives windows controllers of its own, so absolute counts would depend on the library. A
  // decorated window of the same style serves as the baseline, and the test checks the difference
  // of one of each kind.
  const auto decorated = edge_controllers(
      shell::new_window(application(), styled(zun_spec::TitleBarStyle::Hidden)).window);
  const auto undecorated = edge_controllers(made.window);
  EXPECT_EQ(undecorated.first, decorated.first + 1);
  EXPECT_EQ(undecorated.second, decorated.second + 1);
}

TEST(ShellEdges, TheSixPixelBandsAroundAWindowNameItsEdges) {
  // All cases use a window of 200 by 100. The bands are x < 6, x > 194, y < 6 and y > 94, with the
  // limits themselves outside: (5.9, 3) is in the west and north bands and so names the corner,
  // while (6, 3) is in the north band alone. A point in no band, such as (100, 94), names no edge.
  struct Case {
    double x, y;
    std::optional<GdkSurfaceEdge> edge;
  } cases[] = {
      {0, 0, GDK_SURFACE_EDGE_NORTH_WEST},    {5.9, 3, GDK_SURFACE_EDGE_NORTH_WEST},
      {6, 3, GDK_SURFACE_EDGE_NORTH},         {194.1, 3, GDK_SURFACE_EDGE_NORTH_EAST},
      {194, 3, GDK_SURFACE_EDGE_NORTH},       {100, 50, std::nullopt},
      {3, 50, GDK_SURFACE_EDGE_WEST},         {197, 50, GDK_SURFACE_EDGE_EAST},
      {3, 97, GDK_SURFACE_EDGE_SOUTH_WEST},   {100, 94.5, GDK_SURFACE_EDGE_SOUTH},
      {199, 99, GDK_SURFACE_EDGE_SOUTH_EAST}, {100, 94, std::nullopt},
  };
  // The coordinates are printed on failure because the expected edge alone does not tell which
  // case broke.
  for (const Case& c : cases)
    EXPECT_EQ(shell::resize_edge(c.x, c.y, 200, 100), c.edge) << c.x << "," << c.y;
  EXPECT_STREQ(shell::resize_cursor_name(GDK_SURFACE_EDGE_SOUTH_EAST), "se-resize");
  EXPECT_STREQ(shell::resize_cursor_name(GDK_SURFACE_EDGE_NORTH), "n-resize");
}

TEST(ShellDecorations, TheLayoutKeepsOnlyTheButtonsTheWindowAllows) {
  // Close, minimize and maximize are dropped when their flag is false, and other names such as
  // menu, icon or spacer pass through. Colons are kept even when a side becomes empty:
  // "icon,close:" gives "icon:", and "a:b:close" gives "a:b:". A layout without a colon does not
  // gain one, so "close" becomes an empty string.
  struct Case {
    const char* layout;
    bool deletable, minimizable, maximizable;
    const char* filtered;
  } cases[] = {
      {"close,minimize:maximize", false, true, false, "minimize:"},
      {"menu:minimize,maximize,close", true, true, true, "menu:minimize,maximize,close"},
      {"menu:minimize,maximize,close", true, false, false, "menu:close"},
      {"icon,close:", false, false, false, "icon:"},
      {"appmenu:spacer,maximize", true, true, false, "appmenu:spacer"},
      {"", false, false, false, ""},
      {"close", false, true, true, ""},
      {"a:b:close", false, true, true, "a:b:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::filter_decoration_items(c.layout, c.deletable, c.minimizable, c.maximizable),
              c.filtered)
        << c.layout;
  }
}

TEST_F(Shell, WindowCommandsChangeSizesFlagsAndTheDecorationLayout) {
  shell::NewWindow made = main_window();
  GtkWindow* window = made.window;
  // The commands below take content sizes, so this height is what separates them from the window
  // sizes GTK reports.
  const double header = *shell::title_bar_inset(window);
  // Commands are addressed by content root, and the backend finds the window from it, as the stray
  // widget at the end of the test confirms.
  auto command = [&](shell::WindowCommand c) { set_window_state(*backend, made.content_root, c); };

  command(shell::SetDefaultSize{zun_spec::WindowSize{500.9, 300.9}});
  int w = 0, h = 0;
  gtk_window_get_default_size(window, &w, &h);
  EXPECT_EQ(w, 500);
  // The header is added first and the sum is then truncated: with a 46 px bar, 300.9 + 46 = 346.9
  // gives 346.
  EXPECT_EQ(h, static_cast<int>(300.9 + header));
  command(shell::SetDefaultSize{std::nullopt});  // nothing
  gtk_window_get_default_size(window, &w, &h);
  EXPECT_EQ(w, 500);

  command(shell::SetSizeRequest{zun_spec::WindowSize{200, 100}});
  gtk_widget_get_size_request(GTK_WIDGET(window), &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, static_cast<int>(100 + header));
  // Here an empty size has an effect, unlike with SetDefaultSize above: it clears the request,
  // which GTK reports as -1 in both directions.
  command(shell::SetSizeRequest{std::nullopt});
  gtk_widget_get_size_request(GTK_WIDGET(window), &w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);

  command(shell::SetResizable{false});
  EXPECT_FALSE(gtk_window_get_resizable(window));

  // The settings object is shared by the whole process, so the layout is saved and put back. The
  // checks in between are EXPECTs, which do not return, so a failure cannot skip the restore and
  // leak this layout into later tests.
  GtkSettings* settings = gtk_settings_get_default();
  gchar* saved = nullptr;
  g_object_get(settings, "gtk-decoration-layout", &saved, nullptr);
  g_object_set(settings, "gtk-decoration-layout", "close,minimize:maximize", nullptr);
  // Each command filters the layout from the settings again with all flags set so far, not the
  // previous result. That is why close can come back in the last step: "minimize:maximize",
  // "minimize:", ":", then "close:". The window is already not resizable at this point, and
  // maximize still stays until SetMaximizable removes it.
  command(shell::SetDeletable{false});
  EXPECT_FALSE(gtk_window_get_deletable(window));
  EXPECT_STREQ(adw_header_bar_get_decoration_layout(made.header_bar), "minimize:maximize");
  command(shell::SetMaximizable{false});
  EXPECT_STREQ(adw_header_bar_get_decoration_layout(made.header_bar), "minimize:");
  command(shell::SetMinimizable{false});
  EXPECT_STREQ(adw_header_bar_get_decoration_layout(made.header_bar), ":");
  command(shell::SetDeletable{true});
  EXPECT_STREQ(adw_header_bar_get_decoration_layout(made.header_bar), "close:");
  g_object_set(settings, "gtk-decoration-layout", saved, nullptr);
  // g_object_get handed out a copy of the string, which the test has to free.
  g_free(saved);

  command(shell::SetVisible{true});
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  command(shell::SetVisible{false});
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));

  // A widget that is no window's content root is ignored.
  GtkWidget* stray = g_object_ref_sink(gtk_fixed_new());
  set_window_state(*backend, stray, shell::SetResizable{true});
  EXPECT_FALSE(gtk_window_get_resizable(window));
  g_object_unref(stray);
}

TEST_F(Shell, DefaultSizesFromTheFrameworkAreContentSizesRounded) {
  shell::NewWindow made = main_window();
  const double header = *shell::title_bar_inset(made.window);
  // Unlike the SetDefaultSize command, this call rounds, and does so after adding the header:
  // 755.6 + 46 = 801.6 gives 802, where truncation would give 801.
  set_window_default_size(*backend, made.content_root, 1136.4, 755.6);
  int w = 0, h = 0;
  gtk_window_get_default_size(made.window, &w, &h);
  EXPECT_EQ(w, 1136);
  EXPECT_EQ(h, static_cast<int>(std::round(755.6 + header)));  // 802 with a 46 px header bar

  // The tree's frame request is a default size; its position is dropped.
  zun_core::tree::WindowStateRequest frame{
      zun_core::tree::WindowStateRequest::Frame{std::pair{10.0, 20.0}, 640.0, 480.0}};
  // Checks the translation by itself first, then sends the same request through the backend, so a
  // failure shows which of the two steps broke.
  EXPECT_TRUE(std::holds_alternative<shell::SetDefaultSize>(shell::window_command_for(frame)));
  backend->set_window_state(retain_widget(made.content_root),
                            std::make_shared<const zun_core::tree::WindowStateRequest>(frame));
  gtk_window_get_default_size(made.window, &w, &h);
  EXPECT_EQ(w, 640);
  // The frame's height is treated as content height as well: 480 becomes 526 with a 46 px header
  // bar.
  EXPECT_EQ(h, static_cast<int>(480 + header));
}

TEST_F(Shell, AStateCommandEndsInASettledReportASecondLater) {
  DebugLog debug;
  zun::log::Capture capture;
  // Two windows, each maximized: the first reports its change through GTK's notification, the
  // second never does.
  unsigned flags[2] = {0, 0};
  shell::NewWindow first = main_window();
  zun_spec::AppDescriptor d;
  d.start_hidden = true;  // unmapped: no surface of its own to notify anything
  GtkWidget* second_root = shell::show_window(*backend, 9, d, 0);
  ASSERT_NE(second_root, nullptr);
  GtkWindow* second = GTK_WINDOW(gtk_widget_get_root(second_root));
  // The flags are captured by reference, so the test changes a window's state by writing to the
  // array, without installing the source again. Index 0 is the first window and 1 stands for any
  // other.
  shell::set_toplevel_state_source([&](GtkWindow* window) {
    return static_cast<GdkToplevelState>(flags[window == first.window ? 0 : 1]);
  });

  // Both commands are sent while the flags are still 0. The flags change afterwards, as they would
  // when a window manager answers a request later.
  set_window_state(*backend, first.content_root, shell::SetState{WindowState::Maximized});
  set_window_state(*backend, second_root, shell::SetState{WindowState::Maximized});
  flags[0] = flags[1] = GDK_TOPLEVEL_STATE_MAXIMIZED;
  // The notification alone triggers a report at once, and only for the window that was notified.
  // The second window has the same flags by now but stays silent until its delayed check.
  g_object_notify(G_OBJECT(first.window), "maximized");
  EXPECT_EQ(sent<zun_core::WindowState>(),
            (std::vector<std::pair<std::uint64_t, zun_core::WindowState>>{{kNoTarget, {2}}}));

  // The delayed checks add two reports, one for each command and in the order of the commands. The
  // first window reports Maximized a second time although nothing changed, and the second window
  // reports to its node 9.
  ASSERT_TRUE(wait_until([&] { return sent<zun_core::WindowState>().size() == 3; }));
  EXPECT_EQ(sent<zun_core::WindowState>(),
            (std::vector<std::pair<std::uint64_t, zun_core::WindowState>>{
                {kNoTarget, {2}}, {kNoTarget, {2}}, {9, {2}}}));
  // The wording tells the two outcomes of the delayed check apart: "settled at" when the state was
  // already known from a notification, "now" when the check itself found the change.
  EXPECT_EQ(capture.messages(Level::Debug, "zun_toolkit_gtk"),
            (std::vector<std::string>{"gtk: window state now Maximized",
                                      "gtk: window state settled at Maximized",
                                      "gtk: window state now Maximized"}));
  EXPECT_EQ(shell::current_window_state(second), WindowState::Maximized);
  // The record keeps the last reported state. The next notification is compared with it, which is
  // why it must be up to date here.
  EXPECT_EQ(window_record_lookup(second)->state, WindowState::Maximized);

  // A state that GTK notifies without a change is not reported again.
  g_object_notify(G_OBJECT(second), "maximized");
  EXPECT_EQ(sent<zun_core::WindowState>().size(), 3u);
  // With both flags set, fullscreen wins over maximized, so the report carries 3 and not 2.
  flags[1] = GDK_TOPLEVEL_STATE_MAXIMIZED | GDK_TOPLEVEL_STATE_FULLSCREEN;
  g_object_notify(G_OBJECT(second), "fullscreened");
  EXPECT_EQ(sent<zun_core::WindowState>().back(),
            (std::pair<std::uint64_t, zun_core::WindowState>{9, {3}}));
  // Minimized in turn wins over the other two. No notification is needed for this check, because
  // current_window_state reads the injected source directly.
  flags[1] |= GDK_TOPLEVEL_STATE_MINIMIZED;
  EXPECT_EQ(shell::current_window_state(second), WindowState::Minimized);
}

TEST_F(Shell, TheContentCellReportsEachNewPositiveSize) {
  shell::NewWindow main = main_window();
  GtkWidget* cell = gtk_widget_get_parent(main.content_root);
  // Allocates the cell directly, so that sizes can be tested without showing the window or waiting
  // for a layout pass.
  auto allocate = [&](int width, int height) {
    GtkAllocation allocation{0, 0, width, height};
    gtk_widget_size_allocate(cell, &allocation, -1);
  };
  // A size with either side at 0 is not reported.
  allocate(0, 300);
  allocate(400, 0);
  EXPECT_TRUE(sent<zun_core::SizeChanged>().empty());
  // The repeated 400 by 300 is dropped, while a change of one pixel in one direction is enough for
  // a new report. Three allocations therefore give two events.
  allocate(400, 300);
  allocate(400, 300);
  allocate(401, 300);
  EXPECT_EQ(sent<zun_core::SizeChanged>(),
            (std::vector<std::pair<std::uint64_t, zun_core::SizeChanged>>{
                {kNoTarget, {400, 300}}, {kNoTarget, {401, 300}}}));

  // A further window reports to its node, once it is shown.
  GtkWidget* root = shell::show_window(*backend, 12, zun_spec::AppDescriptor{}, 0);
  // This window is sized by GTK's own layout, which runs from the main loop, so the event has to
  // be waited for and its exact size is not known.
  ASSERT_TRUE(wait_until([&] {
    auto sizes = sent<zun_core::SizeChanged>();
    return !sizes.empty() && sizes.back().first == 12;
  }));
  EXPECT_GT(sent<zun_core::SizeChanged>().back().second.width, 0);
  EXPECT_EQ(gtk_widget_get_root(root) != nullptr, true);
}

TEST_F(Shell, FurtherWindowsJoinTheBackendsListAndReportCloseRequests) {
  // The main window is created but not counted: the list below has one entry, the further window.
  main_window();
  zun_spec::AppDescriptor hidden;
  hidden.name = "Second";
  hidden.start_hidden = true;
  GtkWidget* root = shell::show_window(*backend, 21, hidden, 0);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(backend->hosted_windows.size(), 1u);
  GtkWindow* window = backend->hosted_windows[0].window.get();
  EXPECT_EQ(backend->hosted_windows[0].content_root.get(), root);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window))) << "started hidden";
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_EQ(window_record_lookup(window)->node, 21);

  // Title and presentation reach it through its content root.
  set_window_title(*backend, root, "Renamed");
  EXPECT_STREQ(gtk_window_get_title(window), "Renamed");
  // Presenting comes before closing for a reason besides the visibility check: gtk_window_close
  // does nothing on a window that has not been realized.
  present_window(*backend, root);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

  // Without a close handler in the framework GTK closes it; the request is reported.
  gtk_window_close(window);
  EXPECT_FALSE(is_toplevel(window)) << "destroyed";
  EXPECT_EQ(sent<zun_core::CloseRequested>(),
            (std::vector<std::pair<std::uint64_t, zun_core::CloseRequested>>{{21, {}}}));

  // Without an application nothing opens.
  backend->application.reset();
  EXPECT_EQ(shell::show_window(*backend, 22, hidden, 0), nullptr);
}

// Focus moves between windows only as the X server gives it, so this runs on a display of its own:
// windows of tests running beside it on a shared display would take the focus meanwhile.
class ShellFocusInChild : public testing::ShellTest {
 protected:
  // The skip comes before the base SetUp, so in an ordinary run no windows are set up on the
  // shared display. A skip in SetUp also keeps the test body from running.
  void SetUp() override {
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process on its own display";
    ShellTest::SetUp();
  }
};

// Starts the test of the same name below in a child process and passes when the child exits with
// 0. The name is given as a string, so the two have to be renamed together.
TEST(ShellFocus, AWindowReportsItsActivityAndTheApplicationsOnce) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "ShellFocusInChild.AWindowReportsItsActivityAndTheApplicationsOnce"),
            0);
}

TEST_F(ShellFocusInChild, AWindowReportsItsActivityAndTheApplicationsOnce) {
  // The level has to be raised and the capture in place before show_window, because the inset
  // message is logged while the window is being built.
  DebugLog debug;
  zun::log::Capture capture;
  zun_spec::AppDescriptor overlay = styled(zun_spec::TitleBarStyle::Overlay);
  overlay.start_hidden = true;
  GtkWidget* root = shell::show_window(*backend, 71, overlay, 0);
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(root));
  // The overlay strip of the header bar's natural height (47 here), in its shortest form.
  EXPECT_EQ(capture.messages(Level::Debug, "zun_toolkit_gtk::shell"),
            std::vector<std::string>{"gtk: overlay title bar inset 47"});

  gtk_window_present(window);  // the X server focuses it: no window manager
  // Waits for the application's event, then expects the window's event to be there already: the
  // window reports first and the application follows from it.
  ASSERT_TRUE(wait_until([&] { return !sent<zun_core::Lifecycle>().empty(); }));
  EXPECT_EQ(sent<zun_core::WindowActiveChanged>(),
            (std::vector<std::pair<std::uint64_t, zun_core::WindowActiveChanged>>{{71, {true}}}));
  EXPECT_EQ(sent<zun_core::Lifecycle>(),
            (std::vector<std::pair<std::uint64_t, zun_core::Lifecycle>>{{kNoTarget, {2}}}));

  // Another window of the application takes the focus: the application stays active.
  GtkWidget* other = shell::show_window(*backend, 72, zun_spec::AppDescriptor{}, 0);
  GtkWindow* second = GTK_WINDOW(gtk_widget_get_root(other));
  ASSERT_TRUE(wait_until([&] { return gtk_window_is_active(second); }));
  // Losing the focus and gaining it are two separate reports, first false for 71 and then true for
  // 72.
  ASSERT_TRUE(wait_until([&] { return sent<zun_core::WindowActiveChanged>().size() == 3; }));
  EXPECT_EQ(sent<zun_core::WindowActiveChanged>()[1],
            (std::pair<std::uint64_t, zun_core::WindowActiveChanged>{71, {false}}));
  EXPECT_EQ(sent<zun_core::WindowActiveChanged>()[2],
            (std::pair<std::uint64_t, zun_core::WindowActiveChanged>{72, {true}}));

  // The last window goes: the application resigns.
  gtk_window_destroy(second);
  gtk_window_destroy(window);
  // The total of exactly two also covers the focus change above: had the application resigned and
  // become active again in between, there would be more lifecycle events and this wait would fail.
  ASSERT_TRUE(wait_until([&] { return sent<zun_core::Lifecycle>().size() == 2; }));
  EXPECT_EQ(sent<zun_core::Lifecycle>().back(),
            (std::pair<std::uint64_t, zun_core::Lifecycle>{kNoTarget, {3}}));
}

TEST_F(Shell, ASheetIsPresentedFromAnIdleCallbackAndReportsItsCloseInOrder) {
  shell::NewWindow main = main_window();
  gtk_window_present(main.window);
  zun_spec::AppDescriptor d;
  d.name = "Sheet";
  d.default_size = {500.4, 300.6};
  // The last argument selects a sheet instead of the plain window that 0 gives. With 2 the dialog
  // is built at once, while with 1, as in the next test, it is built when its content gets a
  // child.
  GtkWidget* root = shell::show_window(*backend, 31, d, 2);
  ASSERT_NE(root, nullptr);
  std::shared_ptr<SheetWindow> sheet = shell::sheet_of_content(root);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet_windows().size(), 1u);
  // Copies the reference out of the sheet, so the dialog stays valid for the checks below whatever
  // the sheet does with its own.
  GRef<GtkWidget> dialog = *sheet->dialog.read();
  ASSERT_TRUE(dialog) << "built at once";
  // This check has to come before anything runs the main loop, since the idle callback would then
  // present the sheet.
  EXPECT_FALSE(sheet->presented) << "presented from an idle callback";
  EXPECT_EQ(sheet->parent.get(), main.window);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.get())), "Sheet");

  ASSERT_TRUE(wait_until([&] { return sheet->presented; }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog.get())), main.window);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog.get())));
  GtkWidget* header = nullptr;
  // Walks from the content root up to the dialog. The header bar is not returned for sheets, so it
  // is found as the first child of the toolbar view around the content.
  for (GtkWidget* w = root; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (compat::ToolbarView::from(w)) header = gtk_widget_get_first_child(w);
  }
  ASSERT_TRUE(ADW_IS_HEADER_BAR(header));
  int w = 0, h = 0;
  gtk_window_get_default_size(GTK_WINDOW(dialog.get()), &w, &h);
  // The requested 500.4 is below the sheet's minimum width of 640. The height has no such effect
  // here: it is the header plus 300.6, rounded, or 347 with a 46 px bar.
  EXPECT_EQ(w, 640) << "never narrower";
  EXPECT_EQ(h, static_cast<int>(std::round(natural_height(header) + 300.6)));
  set_window_default_size(*backend, root, 700.5, 200);
  gtk_window_get_default_size(GTK_WINDOW(dialog.get()), &w, &h);
  // 700.5 is above the minimum and rounds up to 701, so later size changes round as well.
  EXPECT_EQ(w, 701);
  set_window_title(*backend, root, "Renamed");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.get())), "Renamed");

  // Drops the events of opening, so that the comparison below covers the closing alone.
  events.clear();
  close_window(*backend, root);
  // The order matters to the receiver: the sheet turns inactive, the parent window becomes active,
  // and the close request comes last. All three arrive before close_window returns.
  EXPECT_EQ(events, (std::vector<Event>{{31, zun_core::WindowActiveChanged{false}},
                                        {kNoTarget, zun_core::WindowActiveChanged{true}},
                                        {31, zun_core::CloseRequested{}}}));
  EXPECT_TRUE(sheet->closed);
  EXPECT_TRUE(sheet_windows().empty());
  close_window(*backend, root);  // gone: nothing more
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(Shell, ASheetNeverShownClosesFromAnIdleCallback) {
  main_window();
  GtkWidget* root = shell::show_window(*backend, 41, zun_spec::AppDescriptor{}, 1);
  std::shared_ptr<SheetWindow> sheet = shell::sheet_of_content(root);
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(*sheet->dialog.read()) << "built when its content gets a child";
  close_window(*backend, root);
  // The sheet's own state changes at once, but its event waits for the main loop. That is why
  // events is still empty two lines below, while a presented sheet reports its close directly.
  EXPECT_TRUE(sheet->closed);
  EXPECT_TRUE(sheet_windows().empty());
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(wait_until([&] { return !events.empty(); }));
  EXPECT_EQ(events, (std::vector<Event>{{41, zun_core::CloseRequested{}}}));

  // Built but closed before its presentation ran: the dialog goes, the close is reported once.
  events.clear();
  // Nothing runs the main loop between opening and closing, so the idle callback that would
  // present the dialog is still pending when the sheet is closed.
  GtkWidget* built = shell::show_window(*backend, 42, zun_spec::AppDescriptor{}, 2);
  std::shared_ptr<SheetWindow> second = shell::sheet_of_content(built);
  close_window(*backend, built);
  ASSERT_TRUE(wait_until([&] { return !events.empty(); }));
  EXPECT_FALSE(second->presented);
  // No activity events appear, in contrast to a presented sheet: this one never took the activity
  // from its parent.
  EXPECT_EQ(events, (std::vector<Event>{{42, zun_core::CloseRequested{}}}));
}

TEST_F(Shell, ASheetWithNoWindowToShowItOverOpensAFixedSizeWindow) {
  // No main window is created in this test, so there is no parent. The content opens as a hosted
  // window instead, and sheet_of_content finds no sheet for it.
  GtkWidget* root = shell::show_window(*backend, 51, zun_spec::AppDescriptor{}, 2);
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(shell::sheet_of_content(root));
  ASSERT_EQ(backend->hosted_windows.size(), 1u);
  EXPECT_FALSE(gtk_window_get_resizable(backend->hosted_windows[0].window.get()));
}

TEST_F(Shell, AHiddenInactiveMainWindowStillParentsASheet) {
  shell::NewWindow main = main_window();  // never presented
  GtkWidget* root = shell::show_window(*backend, 61, zun_spec::AppDescriptor{}, 2);
  std::shared_ptr<SheetWindow> sheet = shell::sheet_of_content(root);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->parent.get(), main.window);
}

// Header items: a labelled button per item, made once per id.
shell::HeaderBarItem item(std::string id, std::uint8_t placement, int* built) {
  return shell::HeaderBarItem{id, placement, [id, built](const SharedFlag& updating) {
                                EXPECT_TRUE(updating);
                                ++*built;
                                GtkWidget* button = gtk_button_new_with_label(id.c_str());
                                gtk_widget_set_name(button, id.c_str());
                                return button;
                              }};
}

std::vector<std::string> names_in(GtkWidget* box) {
  std::vector<std::string> names;
  for (GtkWidget* c : children(box))
    names.emplace_back(gtk_widget_get_name(c));
  return names;
}

TEST_F(Shell, HeaderItemsKeepTheirWidgetsAndFollowTheListsOrder) {
  shell::NewWindow made = main_window();
  int built = 0;
  // Placements 1 and 2 go to the start box, 0 and 3 to the end box. Within a box the order of the
  // list decides, not the placement number: b (1) and d (2) at the start, a (0) and c (3) at the
  // end.
  ASSERT_TRUE(pack_header_bar(made.content_root, {item("a", 0, &built), item("b", 1, &built),
                                                  item("c", 3, &built), item("d", 2, &built)}));
  EXPECT_EQ(built, 4);
  std::optional<HeaderBarItems> record =
      zun_spec::widget_table_get(header_bar_group().items, made.window);
  ASSERT_TRUE(record);
  GtkWidget* start = GTK_WIDGET(record->start_box.get());
  GtkWidget* end = GTK_WIDGET(record->end_box.get());
  EXPECT_EQ(names_in(start), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(names_in(end), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(start)), 6);
  EXPECT_EQ(gtk_widget_get_valign(start), GTK_ALIGN_CENTER);
  GtkWidget* c_widget = record->widgets.at("c").get();
  bool b_finalized = false;
  testing::watch_finalize(record->widgets.at("b").get(), &b_finalized);
  // The record is a copy that holds references to the widgets. If it were kept, b could not be
  // finalized and the wait below would time out.
  record.reset();

  // Again: kept widgets move, a new one is made, one no longer listed leaves.
  ASSERT_TRUE(pack_header_bar(made.content_root,
                              {item("c", 1, &built), item("e", 1, &built), item("a", 1, &built),
                               item("d", 0, &built), item("c", 0, &built)}));
  // Of the five entries only e needs a new widget, so the count goes from 4 to 5. The id c is
  // listed twice and its first entry wins: it stays in the start box, and the end box gets d
  // alone.
  EXPECT_EQ(built, 5);
  EXPECT_EQ(names_in(start), (std::vector<std::string>{"c", "e", "a"}));
  EXPECT_EQ(names_in(end), (std::vector<std::string>{"d"}));
  EXPECT_EQ(gtk_widget_get_first_child(start), c_widget) << "the same widget";
  EXPECT_FALSE(b_finalized) << "released from an idle callback";
  ASSERT_TRUE(wait_until([&] { return b_finalized; }));

  // A window without a header bar takes no items.
  shell::NewWindow bare = shell::new_window(application(), styled(zun_spec::TitleBarStyle::Hidden));
  // Packing reports failure here and for a null content root, and does so without a crash in
  // either case.
  EXPECT_FALSE(pack_header_bar(bare.content_root, {item("x", 0, &built)}));
  EXPECT_FALSE(pack_header_bar(nullptr, {}));
}

TEST_F(Shell, ADragRegionHasOneDragAndOneClickGestureWhileEnabled) {
  shell::NewWindow made = main_window();
  GtkWidget* region = gtk_label_new("title");
  gtk_fixed_put(GTK_FIXED(made.content_root), region, 0, 0);
  // The gestures beyond the label's own controllers.
  auto controllers_of = [&] {
    std::vector<GObject*> out;
    GListModel* controllers = gtk_widget_observe_controllers(region);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i)
      out.push_back(static_cast<GObject*>(g_list_model_get_item(controllers, i)));
    g_object_unref(controllers);
    return out;
  };
  // Taken before the first call to set_window_drag_region. The references are kept until the end
  // of the test, so no later controller can reuse one of these addresses and be mistaken for the
  // label's own.
  std::vector<GObject*> own = controllers_of();
  auto gestures = [&] {
    std::vector<std::string> found;
    for (GObject* c : controllers_of()) {
      if (std::find(own.begin(), own.end(), c) == own.end() && GTK_IS_GESTURE_SINGLE(c)) {
        // Each gesture is written as its kind and button: "drag:1" is a drag with the primary
        // button, and "click:0" a click with any button, which is what 0 means to GTK.
        found.push_back(std::string(GTK_IS_GESTURE_DRAG(c) ? "drag" : "click") + ":" +
                        std::to_string(gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c))));
      }
      g_object_unref(c);
    }
    // Sorted so that the check does not depend on the order in which the gestures were added.
    std::sort(found.begin(), found.end());
    return found;
  };
  shell::set_window_drag_region(region, true);
  EXPECT_EQ(gestures(), (std::vector<std::string>{"click:0", "drag:1"}));
  // Enabling twice must not stack gestures, or one drag would be handled twice.
  shell::set_window_drag_region(region, true);
  EXPECT_EQ(gestures(), (std::vector<std::string>{"click:0", "drag:1"})) << "replaced";
  shell::set_window_drag_region(region, false);
  EXPECT_TRUE(gestures().empty());
  // Disabling a region that has no gestures left changes nothing.
  shell::set_window_drag_region(region, false);
  EXPECT_TRUE(gestures().empty());
  for (GObject* c : own)
    g_object_unref(c);
}

TEST_F(Shell, MonitorsComeFromTheDefaultDisplayInItsOrder) {
  std::vector<zun_core::tree::Monitor> monitors = list_monitors();
  GListModel* list = gdk_display_get_monitors(gdk_display_get_default());
  ASSERT_EQ(monitors.size(), g_list_model_get_n_items(list));
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(monitors.empty());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(list, static_cast<guint>(i)));
    const char* connector = gdk_monitor_get_connector(monitor);
    // A monitor without a connector name is identified by its index in the list, so its id is "0",
    // "1" and so on.
    EXPECT_EQ(monitors[i].id, connector != nullptr ? connector : std::to_string(i));
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    EXPECT_EQ(monitors[i].geometry,
              (zun_core::tree::Rect{double(g.x), double(g.y), double(g.width), double(g.height)}));
    // The work area repeats the full geometry, so panels and docks are not subtracted.
    EXPECT_EQ(monitors[i].work_area, monitors[i].geometry);
    // The first monitor in the display's list counts as the primary one.
    EXPECT_EQ(monitors[i].primary, i == 0);
    g_object_unref(monitor);
  }
}

}  // namespace
}  // namespace zun_toolkit_gtk
