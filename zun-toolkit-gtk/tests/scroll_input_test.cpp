// Scrolling and drag and drop as the user does them, with real pointer input through XTest on a
// display of the test's own: wheel phases, a reveal that glides and a click that stops it, and
// drags onto drop targets in the same window.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/native_event.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_spec/transfer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/transfer.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

// Last: the X11 headers clash with the names above.
#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace tr = zun_spec::transfer;

// Collects the native events the widgets send, with their arrival times, while helpers move the
// real pointer. The TEST_F bodies do their work in a child process, which the plain TEST cases
// start by full test name. A test calls show() before it asks for screen points, because those are
// worked out against window_.
class ScrollInputInChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves out the test body but still runs TearDown, which then finds window_ null.
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process on its own display";
    gtk_init();
    set_native_event_handler([this](std::uint64_t node, zun_core::NativeEvent event) {
      events_.push_back({node, std::move(event), g_get_monotonic_time()});
    });
  }
  void TearDown() override {
    // The handler from SetUp captures this fixture, so it is replaced before the window goes:
    // events sent while the widgets are torn down are dropped instead of landing in events_.
    set_native_event_handler([](std::uint64_t, zun_core::NativeEvent) {});
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
  }

  // A window showing the child, mapped and allocated.
  void show(GtkWidget* child) {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window_), child);
    gtk_window_present(GTK_WINDOW(window_));
    // Before its first allocation a widget has size 0, and middle_of would give its corner. A
    // failed ASSERT here leaves show() but not the calling test.
    ASSERT_TRUE(testing::wait_for([child] { return gtk_widget_get_height(child) > 0; }));
  }

  // A scrolled window of tall content.
  static GtkWidget* tall_scrolled_window() {
    GtkWidget* scrolled = gtk_scrolled_window_new();
    GtkWidget* content = gtk_drawing_area_new();
    // At 3000 px against a window 300 px high, the content leaves a long way to scroll.
    gtk_widget_set_size_request(content, 300, 3000);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), content);
    gtk_widget_set_vexpand(scrolled, TRUE);
    return scrolled;
  }

  // The widget's point (x, y) on the screen.
  std::string screen_point(GtkWidget* widget, double x, double y) {
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t at;
    EXPECT_TRUE(gtk_widget_compute_point(widget, window_, &in, &at));
    double dx = 0;
    double dy = 0;
    // GTK measures window coordinates from the window widget, while xdotool counts from the X
    // surface, which can also hold the shadow around the window. The transform adds that offset.
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &dx, &dy);
    const auto id = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window_)));
    return "--window " + std::to_string(id) + " " + std::to_string(int(at.x + dx)) + " " +
           std::to_string(int(at.y + dy));
  }
  std::string middle_of(GtkWidget* widget) {
    return screen_point(widget, gtk_widget_get_width(widget) / 2.0,
                        gtk_widget_get_height(widget) / 2.0);
  }

  // Runs xdotool while this process goes on running its main loop: a drag needs the window to
  // answer the drag's messages between the pointer's moves.
  static void xdotool_while_running(const std::string& commands) {
    const std::string command = "xdotool " + commands;
    GError* error = nullptr;
    GSubprocess* process =
        g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "sh", "-c", command.c_str(), nullptr);
    // ASSERT returns from this function alone, so the caller carries on after a failed start, with
    // the failure recorded.
    ASSERT_NE(process, nullptr) << (error != nullptr ? error->message : command);
    bool done = false;
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &done);
    EXPECT_TRUE(testing::wait_for([&] { return done; }));
    // The exit status can be read once the process has ended, hence the wait before it.
    EXPECT_TRUE(g_subprocess_get_successful(process)) << command;
    g_object_unref(process);
  }

  // Gives the ScrollPhase values in order of arrival, from whichever node sent them; other events
  // are passed over.
  std::vector<int> phases() const {
    std::vector<int> out;
    for (const Record& r : events_)
      if (const auto* p = std::get_if<zun_core::ScrollPhase>(&r.event)) out.push_back(p->phase);
    return out;
  }

  struct Record {
    std::uint64_t node;
    zun_core::NativeEvent event;
    // Monotonic microseconds, the same clock the tests read, so the two can be subtracted.
    std::int64_t at_us;
  };
  std::vector<Record> events_;
  GtkWidget* window_ = nullptr;
};

TEST(ScrollInputOnOwnDisplay, WheelStepsReportOneBeginAndOneEnd) {
  // The string has to match the fixture and test name of the TEST_F below, so rename both
  // together.
  EXPECT_EQ(
      testing::run_child_on_own_display("ScrollInputInChild.WheelStepsReportOneBeginAndOneEnd"), 0);
}
TEST(ScrollInputOnOwnDisplay, ARevealGlidesIntoViewAndAClickStopsIt) {
  EXPECT_EQ(
      testing::run_child_on_own_display("ScrollInputInChild.ARevealGlidesIntoViewAndAClickStopsIt"),
      0);
}
TEST(ScrollInputOnOwnDisplay, DragsReachDropTargetsInTheSameWindow) {
  EXPECT_EQ(
      testing::run_child_on_own_display("ScrollInputInChild.DragsReachDropTargetsInTheSameWindow"),
      0);
}

TEST_F(ScrollInputInChild, WheelStepsReportOneBeginAndOneEnd) {
  GtkWidget* scrolled = tall_scrolled_window();
  show(scrolled);
  scroll::attach_scroll_controller(scrolled, 21);
  std::int64_t last_step_us = 0;
  // A second controller on the same widget notes when a step arrives. It returns FALSE, so the
  // step counts as unhandled and still scrolls the window.
  GtkEventController* steps = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  connect_signal(steps, "scroll", [&](GtkEventControllerScroll*, double, double) -> gboolean {
    last_step_us = g_get_monotonic_time();
    return FALSE;
  });
  gtk_widget_add_controller(scrolled, steps);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));

  // The two steps come 40 ms apart, well inside the 150 ms of quiet that ends a scroll, so they
  // form one run: a single 1 and a single 0.
  testing::xdotool("mousemove --sync " + middle_of(scrolled) + " click --repeat 2 --delay 40 5");
  ASSERT_TRUE(testing::wait_for([&] { return phases().size() >= 2; }));
  EXPECT_EQ(phases(), (std::vector<int>{1, 0}));
  EXPECT_GT(gtk_adjustment_get_value(adjustment), 0.0) << "the wheel scrolled the window";
  // The newest event of any kind is taken as the end of the scroll. The upper limit of one second
  // leaves room for a slow main loop.
  const Record& end = events_.back();
  EXPECT_EQ(end.node, 21u);
  EXPECT_GE(end.at_us - last_step_us, 150'000) << "ended 150 ms after the last step";
  EXPECT_LT(end.at_us - last_step_us, 1'000'000);
}

TEST_F(ScrollInputInChild, ARevealGlidesIntoViewAndAClickStopsIt) {
  GtkWidget* scrolled = tall_scrolled_window();
  show(scrolled);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  // The adjustment learns the content's height during layout; the reveal's target lies far down
  // that range, so wait for it.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_adjustment_get_upper(adjustment) >= 3000.0; }));
  const double page = gtk_adjustment_get_page_size(adjustment);
  // A glide counts as running as long as the table holds a ticket for this scrolled window.
  auto gliding = [&] { return zun_spec::widget_table_contains(glide_tickets().tickets, scrolled); };

  // Below the fold: it glides into view over about 250 ms.
  const std::int64_t start = g_get_monotonic_time();
  scroll_reveal(scrolled, 0.0, 2000.0, 10.0, 50.0, true);
  EXPECT_TRUE(any_glide_visible());
  ASSERT_TRUE(testing::wait_for([&] { return !gliding(); }));
  const std::int64_t took = g_get_monotonic_time() - start;
  // The revealed area spans 2000 to 2050, and its lower edge ends at the bottom of the view: with
  // a page of 300 the value would be 1750.
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 2050.0 - page);
  // The lower limit tells a glide from a jump, which would finish at once.
  EXPECT_GE(took, 200'000);
  EXPECT_LT(took, 2'000'000);
  EXPECT_FALSE(any_glide_visible());

  // Back up, and a click stops it where it is. The pointer waits over the content, so that the
  // click is sent at once once the glide moves.
  testing::xdotool("mousemove --sync " + middle_of(scrolled));
  bool stopped_midway = false;
  for (int attempt = 0; attempt < 3 && !stopped_midway; ++attempt) {
    gtk_adjustment_set_value(adjustment, 2000.0);
    scroll_reveal(scrolled, 0.0, 0.0, 10.0, 50.0, true);
    // Having moved more than 10 px from 2000, the glide is known to be under way before the click
    // goes out.
    ASSERT_TRUE(testing::wait_for([&] { return gtk_adjustment_get_value(adjustment) < 1990.0; }));
    xdotool_while_running("click 1");
    ASSERT_TRUE(testing::wait_for([&] { return !gliding(); }));
    const double value = gtk_adjustment_get_value(adjustment);
    if (value <= 0.5) continue;  // the glide arrived before the click: try again
    stopped_midway = true;
    // Let five frames pass before comparing: a glide still running would have changed the value by
    // then.
    int frames = 0;
    gtk_widget_add_tick_callback(
        scrolled,
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
          ++*static_cast<int*>(data);
          return G_SOURCE_CONTINUE;
        },
        &frames, nullptr);
    ASSERT_TRUE(testing::wait_for([&] { return frames >= 5; }));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), value) << "the value stays";
  }
  EXPECT_TRUE(stopped_midway) << "the click stopped a running glide";
}

TEST_F(ScrollInputInChild, DragsReachDropTargetsInTheSameWindow) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 40);
  GtkWidget* element = gtk_label_new("framework element");
  GtkWidget* text_source = gtk_label_new("plain text source");
  GtkWidget* target = gtk_label_new("drop here");
  // The order sets the distances dragged below: element is row 0, text_source row 1 and target row
  // 2.
  for (GtkWidget* w : {element, text_source, target}) {
    gtk_widget_set_size_request(w, 300, 60);
    gtk_box_append(GTK_BOX(box), w);
  }
  show(box);

  auto bytes = [](const std::string& text) {
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  };
  auto provider = std::make_shared<zun_core::tree::PayloadProvider>();
  // The payload has two items of different types, so the test can tell whether both survive the
  // drop.
  provider->payload = [&](double, double) -> std::optional<tr::Payload> {
    return tr::Payload{tr::TransferItem{{tr::Representation{"text/plain", bytes("moved")}}},
                       tr::TransferItem{{tr::Representation{"text/html", bytes("<i>m</i>")}}}};
  };
  enable_drag_source(element, provider);

  GtkDragSource* plain = gtk_drag_source_new();
  // The arrow takes three bytes in UTF-8, so the length is 6 + 3 + 5 = 14.
  GBytes* hello = g_bytes_new_static("hello \xe2\x86\x92 drop", 14);
  GdkContentProvider* content = gdk_content_provider_new_for_bytes("text/plain", hello);
  gtk_drag_source_set_content(plain, content);
  // The drag source holds its own reference to the content. The controller itself needs no unref,
  // as the widget takes it over in the next call.
  g_object_unref(content);
  gtk_widget_add_controller(text_source, GTK_EVENT_CONTROLLER(plain));

  auto drop_target = std::make_shared<tr::DropTarget>();
  // Just text/plain is listed, yet the first drop is expected to bring its text/html item too.
  drop_target->accepted_types = {"text/plain"};
  std::vector<tr::Payload> dropped;
  drop_target->on_drop =
      std::make_shared<std::function<bool(tr::Payload, double, double, bool, std::uint8_t)>>(
          [&](tr::Payload payload, double, double, bool, std::uint8_t) {
            dropped.push_back(std::move(payload));
            return true;
          });
  enable_drop_target(target, drop_target);

  // Drags from the widget's middle down by the rows (a row is 60 px and 40 px of spacing).
  auto drag = [&](GtkWidget* from, int rows) {
    std::string moves = "mousemove --sync " + middle_of(from) + " mousedown 1";
    for (int step = 1; step <= 8; ++step) {
      // Eight steps lead from the middle of one row to the middle of another. For two rows y goes
      // 30, 55, 80 and so on to 230, the middle of the row that starts at 200. The pauses give the
      // main loop time to answer between moves.
      const double y = gtk_widget_get_height(from) / 2.0 + step * 100.0 * rows / 8.0;
      moves += " sleep 0.05 mousemove --sync " + screen_point(from, 150.0, y);
    }
    xdotool_while_running(moves + " sleep 0.1 mouseup 1");
  };

  drag(element, 2);
  ASSERT_TRUE(testing::wait_for([&] { return dropped.size() == 1; }));
  // ASSERT rather than EXPECT, since the lines below index both items.
  ASSERT_EQ(dropped[0].size(), 2u) << "read as the framework's payload, with both items";
  EXPECT_EQ(*dropped[0][0].representations[0].data, *bytes("moved"));
  EXPECT_EQ(dropped[0][1].representations[0].mime_type, "text/html");

  drag(text_source, 1);
  // The list keeps the first drop, so the second one is at index 1.
  ASSERT_TRUE(testing::wait_for([&] { return dropped.size() == 2; }));
  ASSERT_EQ(dropped[1].size(), 1u);
  EXPECT_EQ(dropped[1][0].representations[0].mime_type, "text/plain");
  const std::vector<std::uint8_t> expected(
      static_cast<const std::uint8_t*>(g_bytes_get_data(hello, nullptr)),
      static_cast<const std::uint8_t*>(g_bytes_get_data(hello, nullptr)) + 14);
  EXPECT_EQ(*dropped[1][0].representations[0].data, expected);
  // Drops the test's own reference, after the last read of the data it points to.
  g_bytes_unref(hello);
}

}  // namespace
}  // namespace zun_toolkit_gtk
