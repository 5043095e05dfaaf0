// Real pointer input (XTest) on real widgets, on a display of the test's own: taps that wait for
// the double-click time, double taps, long presses, a pan with a horizontal lock and its fling,
// wheel steps on a canvas and around a horizontal-only scroller, a context press and a selection
// made with the mouse in a selectable label.

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::NativeEvent;

constexpr std::uint64_t kTaps = 1;
constexpr std::uint64_t kPan = 2;
constexpr std::uint64_t kScroller = 3;
constexpr std::uint64_t kLabel = 4;
constexpr std::uint64_t kPress = 5;

// The window of the test and the pointer moved over its widgets.
struct Scene {
  GtkWidget* window = nullptr;
  std::vector<std::pair<std::uint64_t, NativeEvent>> events;

  // The events a node got (focus changes left out), taken out of the list.
  std::vector<NativeEvent> take(std::uint64_t node) {
    std::vector<NativeEvent> out;
    std::vector<std::pair<std::uint64_t, NativeEvent>> rest;
    for (auto& [n, e] : events) {
      if (std::holds_alternative<zun_core::FocusChanged>(e)) continue;
      if (n == node)
        out.push_back(std::move(e));
      else
        rest.emplace_back(n, std::move(e));
    }
    events = std::move(rest);
    return out;
  }

  template <class E>
  bool has(std::uint64_t node) const {
    for (const auto& [n, e] : events)
      if (n == node && std::holds_alternative<E>(e)) return true;
    return false;
  }

  // xdotool commands after moving the pointer to (x, y) in the widget. Sent while the main loop
  // runs (async) when the timing of the events matters: events read in one go have their motion
  // merged.
  void at(GtkWidget* widget, double x, double y, const std::string& commands, bool async = false) {
    const graphene_point_t point{static_cast<float>(x), static_cast<float>(y)};
    graphene_point_t in_window{};
    ASSERT_TRUE(gtk_widget_compute_point(widget, window, &point, &in_window));
    double surface_x = 0.0;
    double surface_y = 0.0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &surface_x, &surface_y);
    const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    const std::string line = "mousemove --window " + std::to_string(xid) + " " +
                             std::to_string(static_cast<int>(in_window.x + surface_x)) + " " +
                             std::to_string(static_cast<int>(in_window.y + surface_y)) + " " +
                             commands;
    if (!async) {
      testing::xdotool(line);
      return;
    }
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(("xdotool " + line).c_str(), nullptr, &argv, nullptr));
    GPid pid = 0;
    const gboolean spawned =
        g_spawn_async(nullptr, argv, nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                      nullptr, nullptr, &pid, nullptr);
    g_strfreev(argv);
    ASSERT_TRUE(spawned) << line;
    bool done = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer data) {
          g_spawn_close_pid(child);
          *static_cast<bool*>(data) = true;
        },
        &done);
    ASSERT_TRUE(testing::wait_for([&done] { return done; })) << line;
  }
};

GtkWidget* sized(GtkWidget* widget, int width, int height) {
  gtk_widget_set_size_request(widget, width, height);
  return widget;
}

using GesturesInChild = zun::testing::ChildProcessTest;
TEST_F(GesturesInChild, RealPointerInputReachesTheNodesOfItsKinds) {
  gtk_init();
  Scene scene;
  set_native_event_handler([&scene](std::uint64_t node, NativeEvent event) {
    scene.events.emplace_back(node, std::move(event));
  });
  GtkBackend backend{zun_spec::register_renderers({})};

  GtkWidget* taps = sized(
      create_widget(backend, "zun.canvas", std::any(zun_spec::CanvasProps{}), kTaps), 240, 80);
  for (std::uint8_t kind : {0, 2, 1, 9})
    add_scroll_controllers(taps, kTaps, kind);
  GtkWidget* pan =
      sized(create_widget(backend, "zun.canvas", std::any(zun_spec::CanvasProps{}), kPan), 240, 80);
  set_drag_axis(pan, zun_core::gesture::kAxisHorizontal);
  add_scroll_controllers(pan, kPan, 5);
  GtkWidget* scroller = sized(gtk_scrolled_window_new(), 240, 80);
  GtkWidget* inner = sized(zun_fixed_new(), 600, 600);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), inner);
  add_scroll_controllers(inner, kScroller, 9);
  zun_spec::LabelProps label_props;
  label_props.record.selectable = 1;
  label_props.text = "Select some of this text";
  GtkWidget* label = create_widget(backend, "zun.label", std::any(label_props), kLabel);
  set_label_selectable(label, true);
  GtkWidget* press = sized(zun_fixed_new(), 240, 40);
  gtk_widget_set_halign(press, GTK_ALIGN_START);
  add_scroll_controllers(press, kPress, 3);
  add_scroll_controllers(press, kPress, 4);
  GtkWidget* holder = sized(zun_fixed_new(), 240, 40);
  auto menu = std::make_shared<zun_core::tree::MenuProvider>();
  menu->entries = [](double, double) {
    zun_core::menu::MenuEntry::Item item;
    item.title = "Rename";
    item.action_id = 7;
    return std::vector<zun_core::menu::MenuEntry>{zun_core::menu::MenuEntry::item(item)};
  };
  enable_press_gesture(holder, menu);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  for (GtkWidget* child : {taps, pan, scroller, label, press, holder})
    gtk_box_append(GTK_BOX(box), child);
  scene.window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(scene.window), 300, 420);
  gtk_window_set_child(GTK_WINDOW(scene.window), box);
  gtk_window_present(GTK_WINDOW(scene.window));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(scene.window)));
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_width(holder) > 0; }));

  // A click is one Tap, sent once the double-click time has passed.
  const gint64 clicked = g_get_monotonic_time();
  scene.at(taps, 20, 20, "click 1");
  ASSERT_TRUE(testing::wait_for([&] { return scene.has<zun_core::Tap>(kTaps); }));
  EXPECT_GE(g_get_monotonic_time() - clicked, gint64{input::double_click_time_ms()} * 1000);
  EXPECT_EQ(scene.take(kTaps), (std::vector<NativeEvent>{zun_core::Tap{20, 20}}));

  // A double click is one DoubleTap.
  scene.at(taps, 60, 20, "click --repeat 2 --delay 60 1");
  ASSERT_TRUE(testing::wait_for([&] { return scene.has<zun_core::DoubleTap>(kTaps); }));

  // A press held is one LongPress; its release is no Tap (a later click's Tap comes alone).
  scene.at(taps, 120, 40, "mousedown 1");
  ASSERT_TRUE(testing::wait_for([&] { return scene.has<zun_core::LongPress>(kTaps); }));
  testing::xdotool("mouseup 1");
  scene.at(taps, 200, 40, "click 1");
  ASSERT_TRUE(testing::wait_for([&] { return scene.has<zun_core::Tap>(kTaps); }));
  EXPECT_EQ(scene.take(kTaps),
            (std::vector<NativeEvent>{zun_core::DoubleTap{60, 20}, zun_core::LongPress{120, 40},
                                      zun_core::Tap{200, 40}}));

  // A horizontal drag on the horizontally locked canvas is a Drag run with a Fling at its end.
  scene.at(pan, 20, 40,
           "mousedown 1 mousemove_relative 12 1 sleep 0.02 mousemove_relative 12 1 sleep 0.02 "
           "mousemove_relative 12 1 sleep 0.02 mousemove_relative 12 1 mouseup 1",
           true);
  ASSERT_TRUE(testing::wait_for([&] {
    for (const auto& [n, e] : scene.events)
      if (const auto* d = std::get_if<zun_core::Drag>(&e); d && n == kPan && d->phase == 2)
        return true;
    return false;
  }));
  std::vector<NativeEvent> run = scene.take(kPan);
  ASSERT_GE(run.size(), 4u);
  const auto& began = std::get<zun_core::Drag>(run.front());
  EXPECT_NEAR(began.x, 20.0, 0.5);
  EXPECT_NEAR(began.y, 40.0, 0.5);
  EXPECT_EQ(began.dx, 0.0);
  EXPECT_EQ(began.phase, 0);
  for (std::size_t i = 1; i + 2 < run.size(); ++i)
    EXPECT_EQ(std::get<zun_core::Drag>(run[i]).phase, 1) << i;
  const auto* fling = std::get_if<zun_core::Fling>(&run[run.size() - 2]);
  ASSERT_NE(fling, nullptr) << "released moving";
  EXPECT_GT(fling->velocity_x, 0.0);
  EXPECT_EQ(fling->kind, 5);
  const auto& last = std::get<zun_core::Drag>(run.back());
  EXPECT_EQ(last.phase, 2);
  EXPECT_GT(last.dx, 30.0);

  // A vertical drag there is refused: no Drag at all (checked after the wheel step below).
  scene.at(pan, 120, 10,
           "mousedown 1 mousemove_relative 1 12 sleep 0.02 mousemove_relative 1 12 mouseup 1",
           true);

  // A wheel step down on the canvas is Scroll dy = -40.
  scene.at(taps, 100, 40, "click 5");
  ASSERT_TRUE(testing::wait_for([&] { return scene.has<zun_core::Scroll>(kTaps); }));
  EXPECT_EQ(scene.take(kTaps),
            (std::vector<NativeEvent>{zun_core::Scroll{-0.0, -40, 0, 0, zun_core::kPhaseChanged}}));
  EXPECT_TRUE(scene.take(kPan).empty()) << "the vertical drag was refused";

  // Around the horizontal-only scroller a vertical step scrolls the scrolled window, and a
  // horizontal one goes to the node.
  GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  GtkAdjustment* horizontal = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller));
  scene.at(scroller, 100, 40, "click 5");
  ASSERT_TRUE(testing::wait_for([&] { return gtk_adjustment_get_value(vertical) > 0.0; }));
  scene.at(scroller, 100, 40, "click 7");
  ASSERT_TRUE(testing::wait_for([&] { return scene.has<zun_core::Scroll>(kScroller); }));
  EXPECT_EQ(scene.take(kScroller),
            (std::vector<NativeEvent>{zun_core::Scroll{-40, -0.0, 0, 0, zun_core::kPhaseChanged}}));
  EXPECT_EQ(gtk_adjustment_get_value(horizontal), 0.0) << "the node took the horizontal step";

  // A press that slides off the highlighted widget ends where it left, not on release; the raw
  // pointer goes down, moves and comes up as pointer 0 of the mouse.
  scene.at(press, 200, 20, "mousedown 1 mousemove_relative 60 0 sleep 0.02 mouseup 1", true);
  ASSERT_TRUE(testing::wait_for([&] {
    for (const auto& [n, e] : scene.events)
      if (const auto* t = std::get_if<zun_core::Touches>(&e);
          t && n == kPress && t->touches.at(0).phase == 3)
        return true;
    return false;
  }));
  std::vector<zun_core::PressChanged> presses;
  std::vector<zun_core::TouchPoint> pointers;
  for (NativeEvent& e : scene.take(kPress)) {
    if (const auto* p = std::get_if<zun_core::PressChanged>(&e)) presses.push_back(*p);
    if (const auto* t = std::get_if<zun_core::Touches>(&e)) {
      ASSERT_EQ(t->touches.size(), 1u);
      pointers.push_back(t->touches[0]);
    }
  }
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_TRUE(presses[0].pressed);
  EXPECT_NEAR(presses[0].x, 200.0, 0.5);
  EXPECT_FALSE(presses[1].pressed);
  EXPECT_GT(presses[1].x, 240.0) << "released where it left the widget";
  ASSERT_GE(pointers.size(), 2u);
  EXPECT_EQ(pointers.front().phase, 0);
  EXPECT_NEAR(pointers.front().x, 200.0, 0.5);
  EXPECT_NEAR(pointers.front().y, 20.0, 0.5);
  EXPECT_EQ(pointers.back().phase, 3);
  for (const zun_core::TouchPoint& p : pointers) {
    EXPECT_EQ(p.id, 0u);
    EXPECT_EQ(p.flags, 1) << "the mouse";
    EXPECT_EQ(p.pressure, 1.0);
  }

  // A right click opens the node's context menu.
  auto shown_popover = [holder]() -> GtkWidget* {
    for (GtkWidget* c = gtk_widget_get_first_child(holder); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_POPOVER(c) && gtk_widget_get_visible(c)) return c;
    return nullptr;
  };
  scene.at(holder, 30, 20, "click 3");
  ASSERT_TRUE(testing::wait_for([&] { return shown_popover() != nullptr; }));
  gtk_popover_popdown(GTK_POPOVER(shown_popover()));
  ASSERT_TRUE(testing::wait_for([&] { return shown_popover() == nullptr; }));

  // Text selected with the mouse in the selectable label is reported.
  scene.at(label, 1, 8,
           "mousedown 1 mousemove_relative 30 0 sleep 0.02 mousemove_relative 30 0 "
           "mouseup 1");
  ASSERT_TRUE(testing::wait_for([&] { return scene.has<zun_core::ControlValue>(kLabel); }));
  std::vector<NativeEvent> reported = scene.take(kLabel);
  const auto& selection = std::get<zun_core::ControlValue>(reported.back());
  EXPECT_EQ(selection.name, kLabelSelectionEvent);
  EXPECT_EQ(selection.number, 0.0);
  EXPECT_FALSE(selection.text.empty());
  EXPECT_EQ(std::string(label_props.text).rfind(selection.text, 0), 0u) << selection.text;

  gtk_window_destroy(GTK_WINDOW(scene.window));
  set_native_event_handler(nullptr);
}

TEST(RealPointer, ReachesTheNodesOfItsKinds) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "GesturesInChild.RealPointerInputReachesTheNodesOfItsKinds"),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
