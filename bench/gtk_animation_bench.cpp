// Property animations of many widgets at once in a real window, beside the same GTK calls made
// directly each frame.
//
//   fade + slide   200 labels in a fixed layout fade in and slide 100 px (a translation) over
//                  1 s through the backend's animations, one tick per widget
//   fade + move    the same with the slide made by moving the frame (placement)
//   direct         one tick callback that makes the same gtk_widget_set_opacity and
//                  gtk_fixed_set_child_transform calls for all 200 labels each frame
//
// Needs a display (xvfb-run -a). For each run it prints the number of frames, the longest and
// the mean frame (from the frame clock's before-paint to its after-paint: ticks, layout and
// painting) and the mean update phase (from before-paint to layout: the ticks alone), then the
// ratio of the animated update phase to the direct one. The goals are no frame over 16 ms and a
// ratio within 2.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/node_transform.hpp>
#include <zun_toolkit_gtk/animation.hpp>
#include <zun_toolkit_gtk/idle.hpp>
#include <zun_toolkit_gtk/placement.hpp>

namespace {

using zun_core::tree::NodeTransform;
using zun_geometry::Rect;
using zun_toolkit_gtk::AnimationTiming;

constexpr int kWidgets = 200;
constexpr std::uint32_t kDurationMs = 1000;

// The frame clock's phases of one frame, in monotonic microseconds.
struct FrameTimes {
  std::vector<std::int64_t> frame;   // before-paint to after-paint
  std::vector<std::int64_t> update;  // before-paint to layout
  std::int64_t before_paint = 0;
  std::int64_t layout = 0;
  bool recording = false;
};

void on_before_paint(GdkFrameClock*, FrameTimes* times) {
  times->before_paint = g_get_monotonic_time();
}
void on_layout(GdkFrameClock*, FrameTimes* times) {
  times->layout = g_get_monotonic_time();
}
void on_after_paint(GdkFrameClock*, FrameTimes* times) {
  if (!times->recording || times->before_paint == 0) return;
  times->frame.push_back(g_get_monotonic_time() - times->before_paint);
  times->update.push_back(times->layout - times->before_paint);
}

struct Scene {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  std::vector<GtkWidget*> labels;
  FrameTimes times;
};

Rect home_of(int i) {
  return Rect{10.0 + (i % 20) * 50.0, 10.0 + (i / 20) * 40.0, 40.0, 24.0};
}

void iterate_until(const std::function<bool()>& done) {
  const std::int64_t deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
}

// A shown window of 200 labels at their first placement, fully transparent.
void build(Scene& scene) {
  scene.window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(scene.window), 1200, 600);
  scene.fixed = gtk_fixed_new();
  gtk_window_set_child(GTK_WINDOW(scene.window), scene.fixed);
  for (int i = 0; i < kWidgets; ++i) {
    GtkWidget* label = gtk_label_new(std::to_string(i).c_str());
    gtk_fixed_put(GTK_FIXED(scene.fixed), label, 0, 0);
    zun_toolkit_gtk::place_widget(label, home_of(i), std::nullopt);
    zun_toolkit_gtk::animate_opacity(label, 0.0, std::nullopt);
    scene.labels.push_back(label);
  }
  gtk_window_present(GTK_WINDOW(scene.window));
  iterate_until([&] { return gtk_widget_get_mapped(scene.labels.back()); });
  GdkFrameClock* clock = gtk_widget_get_frame_clock(scene.window);
  g_signal_connect(clock, "before-paint", G_CALLBACK(on_before_paint), &scene.times);
  g_signal_connect(clock, "layout", G_CALLBACK(on_layout), &scene.times);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &scene.times);
  // A few frames to settle the first layout before anything is measured.
  int settle = 0;
  gtk_widget_add_tick_callback(
      scene.fixed,
      +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        return ++*static_cast<int*>(data) < 5 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      &settle, nullptr);
  iterate_until([&] { return settle >= 5; });
}

void destroy(Scene& scene) {
  gtk_window_destroy(GTK_WINDOW(scene.window));
  iterate_until([] { return true; });
}

struct Figures {
  std::size_t frames = 0;
  double longest_ms = 0.0;
  double mean_ms = 0.0;
  double update_mean_ms = 0.0;
};

Figures figures(const FrameTimes& times) {
  Figures f;
  f.frames = times.frame.size();
  if (f.frames == 0) return f;
  std::int64_t sum = 0;
  std::int64_t update_sum = 0;
  for (std::size_t i = 0; i < f.frames; ++i) {
    sum += times.frame[i];
    update_sum += times.update[i];
    f.longest_ms = std::max(f.longest_ms, static_cast<double>(times.frame[i]) / 1000.0);
  }
  f.mean_ms = static_cast<double>(sum) / 1000.0 / static_cast<double>(f.frames);
  f.update_mean_ms = static_cast<double>(update_sum) / 1000.0 / static_cast<double>(f.frames);
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf("%-14s %4zu frames  longest %6.2f ms  mean %6.2f ms  update phase %6.3f ms\n", name,
              f.frames, f.longest_ms, f.mean_ms, f.update_mean_ms);
}

// The backend's animations: every label fades in and slides 100 px, by a translation or by its
// frame.
Figures run_animated(bool by_frame) {
  Scene scene;
  build(scene);
  AnimationTiming timing;
  timing.duration_ms = kDurationMs;
  scene.times.recording = true;
  for (int i = 0; i < kWidgets; ++i) {
    GtkWidget* label = scene.labels[static_cast<std::size_t>(i)];
    zun_toolkit_gtk::animate_opacity(label, 1.0, timing);
    if (by_frame) {
      Rect to = home_of(i);
      to.x += 100.0;
      zun_toolkit_gtk::place_widget(label, to, timing);
    } else {
      NodeTransform slide;
      slide.translate_x = 100.0;
      zun_toolkit_gtk::set_widget_transform(label, slide, timing, 40.0, 24.0);
    }
  }
  iterate_until([] { return zun_toolkit_gtk::is_idle(); });
  scene.times.recording = false;
  Figures f = figures(scene.times);
  destroy(scene);
  return f;
}

// The same calls made directly from one tick callback.
struct Direct {
  Scene* scene = nullptr;
  std::int64_t start = 0;
  bool done = false;
};

gboolean direct_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  Direct& direct = *static_cast<Direct*>(data);
  const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
  if (direct.start == 0) direct.start = now;
  const double progress =
      std::min(static_cast<double>(now - direct.start) / (kDurationMs * 1000.0), 1.0);
  for (int i = 0; i < kWidgets; ++i) {
    GtkWidget* label = direct.scene->labels[static_cast<std::size_t>(i)];
    gtk_widget_set_opacity(label, progress);
    const Rect home = home_of(i);
    const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(home.x + 100.0 * progress),
                                                    static_cast<float>(home.y));
    GskTransform* t = gsk_transform_translate(nullptr, &at);
    gtk_fixed_set_child_transform(GTK_FIXED(direct.scene->fixed), label, t);
    gsk_transform_unref(t);
  }
  direct.done = progress >= 1.0;
  return direct.done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

Figures run_direct() {
  Scene scene;
  build(scene);
  Direct direct{&scene};
  scene.times.recording = true;
  gtk_widget_add_tick_callback(scene.fixed, direct_tick, &direct, nullptr);
  iterate_until([&] { return direct.done; });
  scene.times.recording = false;
  Figures f = figures(scene.times);
  destroy(scene);
  return f;
}

}  // namespace

int main() {
  if (!gtk_init_check()) {
    std::fprintf(stderr, "gtk_animation_bench needs a display: run it with xvfb-run -a\n");
    return 1;
  }
  const Figures slide = run_animated(false);
  const Figures move = run_animated(true);
  const Figures direct = run_direct();
  print("fade + slide", slide);
  print("fade + move", move);
  print("direct", direct);
  if (direct.update_mean_ms > 0.0) {
    std::printf("update phase, fade + slide / direct: %.2f\n",
                slide.update_mean_ms / direct.update_mean_ms);
  }
  const bool frames_ok = slide.longest_ms <= 16.0 && move.longest_ms <= 16.0;
  std::printf("longest frame within 16 ms: %s\n", frames_ok ? "yes" : "no");
  return 0;
}
