// Pages of 200 widgets pushed onto and popped off a navigation view in a real window, through
// the backend as the element tree drives it: each push attaches a new "zun.nav_page" (it slides
// in under its header bar), each pop is the framework's pop command (it slides out and leaves
// the view), and the page's node is then detached.
//
// Needs a display (xvfb-run -a). It prints, for the push slides and the pop slides, the number
// of frames, the longest and the mean frame (from the frame clock's before-paint to its
// after-paint: ticks, layout and painting) and the mean time a slide took until the backend was
// idle again, over 20 rounds after one uncounted warm-up round. The goal is no frame over 16 ms.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun_spec/props.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/idle.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

namespace {

using zun_geometry::Rect;
using zun_toolkit_gtk::GRef;

constexpr int kWidgets = 200;
constexpr int kRounds = 20;

// The frame clock's phases of one frame, in monotonic microseconds.
struct FrameTimes {
  std::vector<std::int64_t> frame;  // before-paint to after-paint
  std::int64_t before_paint = 0;
  bool recording = false;
};

void on_before_paint(GdkFrameClock*, FrameTimes* times) {
  times->before_paint = g_get_monotonic_time();
}
void on_after_paint(GdkFrameClock*, FrameTimes* times) {
  if (!times->recording || times->before_paint == 0) return;
  times->frame.push_back(g_get_monotonic_time() - times->before_paint);
}

void iterate_until(const std::function<bool()>& done) {
  const std::int64_t deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
}

// A page root holding 200 labels, placed as the layout pass would place them.
GRef<GtkWidget> make_page(zun_toolkit_gtk::GtkBackend& backend, std::uint64_t node) {
  GRef<GtkWidget> page = GRef<GtkWidget>::adopt(zun_toolkit_gtk::create_widget(
      backend, "zun.nav_page", zun_spec::NavPageProps{"Page " + std::to_string(node), {}}, node));
  for (int i = 0; i < kWidgets; ++i) {
    GtkWidget* label = gtk_label_new(std::to_string(i).c_str());
    gtk_fixed_put(GTK_FIXED(page.get()), label, 0, 0);
    zun_toolkit_gtk::place_widget(
        label, Rect{10.0 + (i % 20) * 55.0, 10.0 + (i / 20) * 36.0, 50.0, 24.0}, std::nullopt);
  }
  return page;
}

struct Figures {
  std::size_t frames = 0;
  double longest_ms = 0.0;
  double mean_ms = 0.0;
  double slide_mean_ms = 0.0;
};

Figures figures(const FrameTimes& times, std::int64_t slide_total_us, int slides) {
  Figures f;
  f.frames = times.frame.size();
  if (f.frames > 0) {
    std::int64_t sum = 0;
    for (std::int64_t t : times.frame) {
      sum += t;
      f.longest_ms = std::max(f.longest_ms, static_cast<double>(t) / 1000.0);
    }
    f.mean_ms = static_cast<double>(sum) / 1000.0 / static_cast<double>(f.frames);
  }
  f.slide_mean_ms = static_cast<double>(slide_total_us) / 1000.0 / slides;
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf("%-5s %4zu frames  longest %6.2f ms  mean %6.2f ms  slide %7.1f ms\n", name, f.frames,
              f.longest_ms, f.mean_ms, f.slide_mean_ms);
}

// Records the frames of one slide: from the call until the backend is idle again; answers the
// slide's length in microseconds.
std::int64_t record_slide(FrameTimes& times, const std::function<void()>& start) {
  times.before_paint = 0;
  times.recording = true;
  const std::int64_t begin = g_get_monotonic_time();
  start();
  iterate_until([] { return zun_toolkit_gtk::is_idle(); });
  const std::int64_t took = g_get_monotonic_time() - begin;
  times.recording = false;
  return took;
}

}  // namespace

int main() {
  if (!gtk_init_check()) {
    std::fprintf(stderr, "gtk_nav_bench needs a display: run it with xvfb-run -a\n");
    return 1;
  }
  adw_init();
  zun_toolkit_gtk::set_native_event_handler([](std::uint64_t, zun_core::NativeEvent) {});
  zun_toolkit_gtk::GtkBackend backend{zun_spec::register_renderers({})};
  zun_spec::NavProps props;
  props.style = zun_spec::NavStyle::NavigationView;
  GRef<GtkWidget> view =
      GRef<GtkWidget>::adopt(zun_toolkit_gtk::create_widget(backend, "zun.nav", props, 10));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_child(GTK_WINDOW(window), view.get());
  GRef<GtkWidget> home = make_page(backend, 31);
  zun_toolkit_gtk::attach_child(view.get(), home.get(), 0);
  gtk_window_present(GTK_WINDOW(window));
  iterate_until([&] { return gtk_widget_get_mapped(home.get()); });
  iterate_until([] { return zun_toolkit_gtk::is_idle(); });

  FrameTimes push_times;
  FrameTimes pop_times;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  for (FrameTimes* times : {&push_times, &pop_times}) {
    g_signal_connect(clock, "before-paint", G_CALLBACK(on_before_paint), times);
    g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), times);
  }
  std::int64_t push_total = 0;
  std::int64_t pop_total = 0;
  // Round 0 is not counted: the first pushed page loads the header bar's style and the back
  // button's icon, once per process.
  for (int round = 0; round <= kRounds; ++round) {
    GRef<GtkWidget> page = make_page(backend, 32);
    FrameTimes unused;
    FrameTimes& pushes = round == 0 ? unused : push_times;
    FrameTimes& pops = round == 0 ? unused : pop_times;
    const std::int64_t pushed =
        record_slide(pushes, [&] { zun_toolkit_gtk::attach_child(view.get(), page.get(), 1); });
    zun_spec::NavUpdate pop;
    pop.change = zun_spec::NavUpdate::Pop{};
    const std::int64_t popped =
        record_slide(pops, [&] { zun_toolkit_gtk::apply_nav_command(view.get(), pop); });
    zun_toolkit_gtk::detach_child(view.get(), page.get());
    if (round == 0) continue;
    push_total += pushed;
    pop_total += popped;
  }
  const Figures push = figures(push_times, push_total, kRounds);
  const Figures pop = figures(pop_times, pop_total, kRounds);
  print("push", push);
  print("pop", pop);
  std::printf("longest frame within 16 ms: %s\n",
              push.longest_ms <= 16.0 && pop.longest_ms <= 16.0 ? "yes" : "no");
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
