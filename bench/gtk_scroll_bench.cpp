// Scroll glides and drop reads in a real window.
//
//   glide   a list view of 100,000 rows of 20 pixels in a scrolled window glides from its first
//           row to its last one and back (a row glide, 250 ms each way); each frame is timed from
//           the frame clock's before-paint to its after-paint, and the position reports of the
//           window are counted per frame
//   drop    a 64 MiB drop read through the drop target's read (chunks of 64 KiB on the main
//           loop), beside a plain g_input_stream_read_bytes loop over the same bytes
//
// Needs a display (xvfb-run -a). The goals are no frame over 16 ms, at most one position report
// per frame, and a drop read within 2x of the plain loop.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/native_event.hpp>
#include <zun_spec/transfer.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/transfer.hpp>

namespace {

namespace tr = zun_spec::transfer;
using namespace zun_toolkit_gtk;

constexpr std::uint64_t kRows = 100000;
constexpr double kRowHeight = 20.0;

// Each pass blocks until some source is ready, and the 60 second limit is checked only between
// passes. Reaching the limit returns just as success does, so a caller that must know the
// difference has to test its condition again.
void iterate_until(const std::function<bool()>& done) {
  const std::int64_t deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
}

// Filled by the two frame clock handlers in bench_glide, in microseconds. The frames list grows
// only while recording is set, so the frames that open the window stay out of the figures.
struct FrameTimes {
  std::vector<std::int64_t> frames;
  std::int64_t before_paint = 0;
  std::int64_t frame_counter = 0;
  bool recording = false;
};

// The list as the glide sees it: rows of one height, none measured, so positions are exact
// estimates.
class UniformList final : public scroll::RowGlideList {
 public:
  std::uint64_t row_count() override { return kRows; }
  bool laying_out() override { return false; }
  // The generation stays constant because the rows don't change during a glide.
  std::uint64_t layout_generation() override { return 1; }
  std::optional<scroll::MeasuredRow> measured_row(std::uint64_t) override { return std::nullopt; }
  bool uniform_row_heights() override { return true; }
  bool scroll_to_row(std::uint64_t) override { return false; }
  double row_offset(std::uint64_t) override { return 0.0; }
  // The flag is what bench_glide polls to learn that the glide has ended. It is never reset, so an
  // instance serves one glide.
  void glide_finished() override { finished = true; }
  bool finished = false;
};

void bench_glide() {
  GtkStringList* strings = gtk_string_list_new(nullptr);
  for (std::uint64_t i = 0; i < kRows; ++i)
    gtk_string_list_append(strings, std::to_string(i).c_str());
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  // The plus sign turns the captureless lambda into a plain function pointer, which the G_CALLBACK
  // cast needs. Setup fixes each label's minimum height at kRowHeight, the height the glide
  // figures rest on; the text comes later, in bind, because row widgets are reused for other
  // items.
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                     GtkWidget* label = gtk_label_new("");
                     gtk_widget_set_size_request(label, -1, static_cast<int>(kRowHeight));
                     gtk_list_item_set_child(item, label);
                   }),
                   nullptr);
  g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                     auto* s = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                     gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)),
                                        gtk_string_object_get_string(s));
                   }),
                   nullptr);
  // The selection model takes over the string list, and the view takes over the model and the
  // factory, so none of them is released here.
  GtkWidget* view =
      gtk_list_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(strings))), factory);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 600);
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  gtk_window_present(GTK_WINDOW(window));
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  // Waits until the list view has given the adjustment a long range: 100000 pixels is 5,000 rows
  // of 20, while the whole list is 2,000,000 pixels high.
  iterate_until([&] { return gtk_adjustment_get_upper(adjustment) > 100000.0; });

  FrameTimes times;
  // A widget has a frame clock only once it is realized, so this has to come after the window is
  // presented.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock* c, FrameTimes* t) {
                     t->before_paint = g_get_monotonic_time();
                     t->frame_counter = gdk_frame_clock_get_frame_counter(c);
                   }),
                   &times);
  g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameTimes* t) {
                     if (t->recording)
                       t->frames.push_back(g_get_monotonic_time() - t->before_paint);
                   }),
                   &times);
  // Keyed by the frame clock's counter, so reports that arrive under the same counter add up in
  // one entry. Three reports in one frame make that entry 3, and the goal is that none exceeds 1.
  std::map<std::int64_t, int> reports_per_frame;
  set_native_event_handler([&](std::uint64_t, zun_core::NativeEvent event) {
    if (std::holds_alternative<zun_core::ScrollPosition>(event))
      ++reports_per_frame[gdk_frame_clock_get_frame_counter(clock)];
  });
  scroll::watch_adjustment(scrolled, 1);

  times.recording = true;
  // The empty target sends the glide to the end of the list, and row 0 then brings it back.
  for (std::optional<std::uint64_t> target :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    // A new list for each glide, since a finished flag left over from the first would end the
    // second wait at once.
    auto list = std::make_shared<UniformList>();
    scroll::glide_to_row(scrolled, list, target, scroll::RowAlignment::Start, true);
    iterate_until([&] { return list->finished; });
  }
  times.recording = false;
  int most_reports = 0;
  for (const auto& [frame, count] : reports_per_frame)
    most_reports = std::max(most_reports, count);
  std::int64_t longest = 0;
  std::int64_t total = 0;
  int over = 0;
  for (std::int64_t f : times.frames) {
    longest = std::max(longest, f);
    total += f;
    // Times are in microseconds, so a frame of 16000 still meets the goal and one of 16001 does
    // not.
    if (f > 16000) ++over;
  }
  std::printf(
      "glide: %zu frames, longest %.2f ms, %d over 16 ms, mean %.2f ms, %zu position reports, at "
      "most %d per frame\n",
      times.frames.size(), longest / 1000.0, over,
      times.frames.empty() ? 0.0 : total / 1000.0 / times.frames.size(), reports_per_frame.size(),
      most_reports);
  // The handler above holds references to locals of this function, so it is replaced before the
  // window is destroyed and before they go out of scope.
  set_native_event_handler([](std::uint64_t, zun_core::NativeEvent) {});
  gtk_window_destroy(GTK_WINDOW(window));
}

// A drop whose data is a memory stream of the bytes.
class MemoryDrop final : public transfer::DropSource {
 public:
  // Borrows the bytes without taking a reference; bench_drop keeps them alive until its rounds are
  // over.
  explicit MemoryDrop(GBytes* bytes) : bytes_(bytes) {}
  std::vector<std::string> mime_types() override { return {"text/plain"}; }
  bool offers_copy() override { return true; }
  bool is_local() override { return false; }
  void read(std::vector<std::string>,
            zun::UniqueFunction<void(transfer::DropStreamResult)> done) override {
    // Answers before read returns, with a stream already in memory, so the time measured is that
    // of the chunked reading and not of waiting for a source.
    done(zun::Ok(transfer::DropStream{
        GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes_)), "text/plain"}));
  }
  void finish(GdkDragAction action) override {
    // Ends the wait in bench_drop, so the measured time runs up to this call.
    finished = true;
    taken = action == GDK_ACTION_COPY;
  }
  bool finished = false;
  bool taken = false;

 private:
  GBytes* bytes_;
};

void bench_drop() {
  // The payload is exactly kMaxDropBytes long. g_bytes_new copies it, and the vector then serves
  // only for its size.
  std::vector<std::uint8_t> data(transfer::kMaxDropBytes, 0x5a);
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  // Starts above any real time, so the first round replaces it. The best of five rounds is kept to
  // damp noise from the rest of the system.
  double best_read = 1e30;
  double best_plain = 1e30;
  for (int round = 0; round < 5; ++round) {
    auto target = std::make_shared<tr::DropTarget>();
    target->accepted_types = {"text/plain"};
    std::size_t received = 0;
    target->on_drop =
        std::make_shared<std::function<bool(tr::Payload, double, double, bool, std::uint8_t)>>(
            [&](tr::Payload payload, double, double, bool, std::uint8_t) {
              // One type is offered and accepted, hence the first representation of the first
              // item.
              received = payload[0].representations[0].data->size();
              return true;
            });
    auto source = std::make_shared<MemoryDrop>(bytes);
    std::int64_t start = g_get_monotonic_time();
    transfer::drop_accept(target, source, 0, 0);
    // The chunks are read on the main loop, so it has to keep running here for the drop to
    // progress.
    iterate_until([&] { return source->finished; });
    best_read = std::min(best_read, (g_get_monotonic_time() - start) / 1000.0);
    if (received != data.size()) std::printf("drop: read %zu bytes, not all\n", received);

    start = g_get_monotonic_time();
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    std::vector<std::uint8_t> buffer;
    for (;;) {
      // The same chunk size as the drop read, so both do similar work: 64 MiB in 64 KiB chunks is
      // 1,024 full reads, then an empty one that marks the end. Growing the buffer is part of the
      // time.
      GBytes* chunk =
          g_input_stream_read_bytes(stream, transfer::kDropChunkBytes, nullptr, nullptr);
      const gsize size = g_bytes_get_size(chunk);
      const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, nullptr));
      buffer.insert(buffer.end(), p, p + size);
      g_bytes_unref(chunk);
      if (size == 0) break;
    }
    g_object_unref(stream);
    best_plain = std::min(best_plain, (g_get_monotonic_time() - start) / 1000.0);
  }
  // A best read of 30 ms beside a plain loop of 20 ms prints a ratio of 1.50, within the goal of
  // 2.
  std::printf("drop: 64 MiB read %.2f ms, plain loop %.2f ms, ratio %.2f\n", best_read, best_plain,
              best_read / best_plain);
  g_bytes_unref(bytes);
}

}  // namespace

int main() {
  // Ends the process if no display can be opened, so neither benchmark runs without one.
  gtk_init();
  bench_glide();
  bench_drop();
  return 0;
}
