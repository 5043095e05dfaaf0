// The capture family's steps against a tree over the fake backend with scripted pictures and
// render checkpoints: what a screenshot answers as the checkpoint stands, how the empty captures
// of a process end in screenshot_unsupported, and which pixel sample_pixel reads and how it
// compares.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/child_process.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/executor.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_spec/base64.hpp>
#include <zun_spec/host.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::CaptureAnswer;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;
namespace tree = zun_core::tree;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;
using zun_script::testing::coordinates;
using zun_script::testing::picture;
using zun_script::testing::Rgb;

// Each pixel has the same colour, so a test using this picture depends on the comparison alone and
// not on which pixel is read.
Bytes solid(Rgb color) {
  return picture(100, 60, [color](std::uint32_t, std::uint32_t) { return color; });
}

// The host probe is a plain function and cannot capture a test's state, hence the global. It
// outlives a test, so one that sets it to false must set it back.
bool g_host_frames_delivered = true;
bool host_frames_delivered() {
  return g_host_frames_delivered;
}

// A window 100 by 60 whose element "e" (40 by 20) sits at (10, 4) inside a panel with a native
// widget at (10, 6): at (20, 10) in window coordinates. The toolkit supports snapshots.
struct Window {
  TreeHarness h;
  NodeId panel;
  NodeId e;

  Window() {
    // The static initialiser runs once per process, so building a Window in each test does not
    // register the probe again.
    static const bool registered = [] {
      zun_spec::register_host_probe(&host_frames_delivered);
      return true;
    }();
    EXPECT_TRUE(registered);
    h.node(h.root()).frame = Rect{0, 0, 100, 60};
    panel = h.add(h.root(), "zun.container", "panel");
    NodeId box = h.add(panel, "zun.layout");  // no widget: its frame is not added
    e = h.add(box, "zun.label", "e");
    h.node(panel).frame = Rect{10, 6, 80, 50};
    // The box's offset is large on purpose of the check: adding it would move the element from
    // (20, 10) to (120, 110), outside the 100 by 60 window.
    h.node(box).frame = Rect{100, 100, 60, 30};
    // Position adds up as 10 + 10 and 6 + 4, giving (20, 10), so the centre of the 40 by 20
    // element is (40, 20).
    h.node(e).frame = Rect{10, 4, 40, 20};
    // Level 0 counts as supported; a test below sets 2 for a toolkit that cannot take snapshots.
    h.backend->capability_level = 0;
    h.install();
    zun_core::tree::set_node_accessibility(e, "e");
  }
};

// This makes a single attempt with no dispatcher to repeat it, so a retryable failure comes
// straight back and tests retry by calling again. The default revision 7 shows up in the recorded
// backend calls.
Response run(Step step, std::uint32_t revision = 7) {
  return zun_script::execute_step(std::move(step), revision);
}

// Without a window name the main window is captured.
steps::Screenshot shot(bool in_process = true, std::optional<std::string> window = {}) {
  return steps::Screenshot{"shot", std::nullopt, std::move(window), in_process};
}

// The default tolerance of 0 demands an exact match; passing nullopt instead leaves the choice to
// the step's own default of 64.
steps::SamplePixel sample(std::string color, double x = 0.5, double y = 0.5,
                          std::optional<std::uint8_t> tolerance = 0) {
  return steps::SamplePixel{"e", x, y, std::move(color), tolerance};
}

// The two flags are checked apart because they differ: a pending checkpoint sets both, while a
// running transition is retryable without awaiting a frame.
void expect_failure(const Response& got, const std::string& error, bool retryable,
                    bool awaiting_frame, const std::string& what) {
  EXPECT_FALSE(got.ok) << what;
  EXPECT_EQ(got.error, error) << what;
  EXPECT_EQ(got.retryable, retryable) << what;
  EXPECT_EQ(got.awaiting_frame, awaiting_frame) << what;
}

nlohmann::json unread_pixel() {
  return nlohmann::json{{"unread", {"pixel"}}};
}

// --- screenshot ---

TEST(Screenshot, AnswersAsTheRenderCheckpointStands) {
  on_fresh_thread([] {
    Window w;
    const Bytes png = coordinates(100, 60);
    w.h.backend->window_picture = zun::Ok(png);
    // The backend's hook refers to this variable, so assigning to it below changes what the next
    // checkpoint answers.
    CaptureAnswer answer = tree::CapturePainted{};
    std::vector<std::uint32_t> revisions;
    w.h.backend->capture = [&](const std::optional<zun_core::Widget>&, std::uint32_t revision) {
      revisions.push_back(revision);
      return answer;
    };

    // The client takes the picture itself: only the revision.
    Response confirmed = run(shot(false), 7);
    EXPECT_TRUE(confirmed.ok);
    EXPECT_EQ(confirmed.capture_revision, 7u);
    EXPECT_FALSE(confirmed.png_base64);
    EXPECT_TRUE(w.h.backend->texts("snapshot_window_png").empty()) << "nothing captured";

    Response taken = run(shot(true), 8);
    EXPECT_TRUE(taken.ok);
    EXPECT_EQ(taken.capture_revision, 8u);
    ASSERT_TRUE(taken.png_base64);
    EXPECT_EQ(*taken.png_base64, zun_spec::base64_encode(png));
    EXPECT_FALSE(taken.screenshot_unsupported);

    // Bytes from the toolkit count as reached; idle gives no revision when only confirming, but
    // an in-process picture still carries it.
    answer = tree::CaptureBytes{png};
    // The step does not ask for the picture, so the bytes serve only as proof that the checkpoint
    // was reached.
    EXPECT_EQ(run(shot(false), 9).capture_revision, 9u);
    answer = tree::CaptureIdle{};
    Response idle = run(shot(false), 10);
    EXPECT_TRUE(idle.ok);
    EXPECT_FALSE(idle.capture_revision);
    EXPECT_EQ(run(shot(true), 11).capture_revision, 11u);
    // Five runs leave five entries, so an attempt asks for the checkpoint once, with the revision
    // it was given.
    EXPECT_EQ(revisions, (std::vector<std::uint32_t>{7, 8, 9, 10, 11}));

    // A pending checkpoint is worth another try as soon as a frame is painted, whereas the error
    // below is final.
    answer = tree::CapturePending{};
    expect_failure(run(shot(true)), "waiting for screenshot render checkpoint", true, true,
                   "pending");
    answer = tree::CaptureError{"captures are not available"};
    expect_failure(run(shot(true)), "screenshot readiness: captures are not available", false,
                   false, "error");
  });
}

TEST(Screenshot, SettlesFirstAndNamesUnknownWindows) {
  on_fresh_thread([] {
    Window w;
    // Settling is checked ahead of the checkpoint, so a picture is not taken in the middle of a
    // transition.
    w.h.backend->idle = false;
    expect_failure(run(shot()), "ui transitions still settling", true, false, "transition");
    w.h.backend->idle = true;
    g_host_frames_delivered = false;
    expect_failure(run(shot()), "waiting for a host's pending frame", true, true, "host frame");
    // Restored right away, since the flag is shared by the whole process and the runs below need
    // it true.
    g_host_frames_delivered = true;
    EXPECT_TRUE(w.h.backend->texts("capture_after_paint").empty()) << "no checkpoint asked";

    // The window may still open, so an unknown name is retryable; it is refused before a
    // checkpoint is asked for.
    expect_failure(run(shot(true, "inspector")), "no window \"inspector\"", true, false,
                   "unknown window");
    EXPECT_TRUE(w.h.backend->texts("capture_after_paint").empty());
    EXPECT_TRUE(run(shot(true)).ok);
    // A single entry in the whole record confirms that the refused attempts above asked for
    // nothing.
    EXPECT_EQ(w.h.backend->texts("capture_after_paint"), Texts{"capture_after_paint(main, 7)"});
  });
}

// Each of these runs in a process of its own: the empty-capture count and the latch live as
// long as the process.
using ScreenshotLatchInChild = zun::testing::ChildProcessTest;

TEST_F(ScreenshotLatchInChild, NeverCaptured) {
  on_fresh_thread([] {
    Window w;
    // The scripted error stands for an empty capture. Thirty of them in a row are answered as
    // retryable failures, and the 31st attempt succeeds with screenshot_unsupported set and no
    // picture.
    w.h.backend->window_picture = zun::Err(std::string("zero-size window"));
    for (int attempt = 1; attempt <= 30; ++attempt)
      expect_failure(run(shot()), "the window has nothing to capture yet", true, false,
                     "attempt " + std::to_string(attempt));
    Response unsupported = run(shot());
    EXPECT_TRUE(unsupported.ok);
    EXPECT_TRUE(unsupported.screenshot_unsupported);
    EXPECT_FALSE(unsupported.png_base64);
    // From now on at once, every time.
    for (int attempt = 0; attempt < 3; ++attempt)
      EXPECT_TRUE(run(shot()).screenshot_unsupported) << attempt;
  });
}

TEST_F(ScreenshotLatchInChild, AfterOneCapture) {
  on_fresh_thread([] {
    Window w;
    // This success is what sets the case apart from NeverCaptured: once a picture has been taken,
    // the unsupported answer is given for one attempt and is not kept.
    EXPECT_TRUE(run(shot()).png_base64);
    w.h.backend->window_picture = zun::Err(std::string("zero-size window"));
    for (int attempt = 1; attempt <= 30; ++attempt)
      EXPECT_EQ(run(shot()).error, "the window has nothing to capture yet") << attempt;
    // This is the 31st empty capture since the success above.
    EXPECT_TRUE(run(shot()).screenshot_unsupported);
    // The latch does not stick: the count starts again.
    expect_failure(run(shot()), "the window has nothing to capture yet", true, false, "after");
    // Dropping the scripted error brings back the fake's own picture, so capturing works again
    // even after an unsupported answer.
    w.h.backend->window_picture.reset();
    Response taken = run(shot());
    EXPECT_TRUE(taken.ok);
    EXPECT_TRUE(taken.png_base64);
  });
}

TEST(Screenshot, ThirtyEmptyCapturesThenUnsupported) {
  // The parent sees only the exit code, so a failed expectation in the child shows up here as a
  // value other than 0.
  EXPECT_EQ(zun::testing::run_child("ScreenshotLatchInChild.NeverCaptured", {}), 0);
  EXPECT_EQ(zun::testing::run_child("ScreenshotLatchInChild.AfterOneCapture", {}), 0);
}

// --- sample_pixel ---

TEST(SamplePixel, MapsTheElementPointToThePictureAsScaledAndInset) {
  on_fresh_thread([] {
    Window w;
    struct Case {
      const char* what;
      Bytes png;
      std::optional<tree::WindowInsets> insets;
      double x;
      double y;
      const char* color;  // red: the column, green: the row
    };
    // The colours spell out the expected pixel: #281400 is column 40, row 20. At double size it is
    // (80, 40), #502800. With 40 extra rows the scale stays 1 and the rows count as lying above
    // the content, giving (40, 60). Insets are added before scaling: (40 + 5, 20 + 30) is (45,
    // 50), and at double size (90, 100).
    const Case cases[] = {
        // the centre of the element: (20 + 20, 10 + 10)
        {"same size", coordinates(100, 60), std::nullopt, 0.5, 0.5, "#281400"},
        {"corner", coordinates(100, 60), std::nullopt, 0, 0, "#140a00"},
        {"twice as wide", coordinates(200, 120), std::nullopt, 0.5, 0.5, "#502800"},
        {"40 rows taller", coordinates(100, 100), std::nullopt, 0.5, 0.5, "#283c00"},
        // insets (5, 30): the picture is 110 wide for the window's 100 plus twice 5
        {"insets", coordinates(110, 90), tree::WindowInsets{5, 30}, 0.5, 0.5, "#2d3200"},
        {"insets, twice", coordinates(220, 180), tree::WindowInsets{5, 30}, 0.5, 0.5, "#5a6400"},
    };
    for (const Case& c : cases) {
      w.h.backend->window_picture = zun::Ok(c.png);
      w.h.backend->insets = c.insets;
      // With tolerance 0 a mapping that is off by a single column or row fails, as neighbouring
      // pixels differ by 1.
      const Response reply = run(sample(c.color, c.x, c.y, 0));
      EXPECT_TRUE(reply.ok) << c.what << ": " << reply.error.value_or("");
      EXPECT_FALSE(reply.data) << c.what;
    }

    // A broken record whose ancestors lead back into themselves ends the walk there.
    w.h.backend->window_picture = zun::Ok(coordinates(100, 60));
    // The last case left its insets set, which would shift the pixel read below.
    w.h.backend->insets.reset();
    // The element's parent is the box and the box's parent is the panel, so this makes panel and
    // box each other's parent. The panel's offset must still be added just once for the pixel to
    // remain (40, 20).
    w.h.node(w.panel).parent = w.h.node(w.e).parent;
    EXPECT_TRUE(run(sample("#281400")).ok);
  });
}

TEST(SamplePixel, ComparesRedGreenAndBlueWithinTheTolerance) {
  on_fresh_thread([] {
    Window w;
    w.h.backend->window_picture = zun::Ok(solid({0xff, 0x40, 0x00}));
    // Green is 0x40, or 64, away from the expected 0, exactly the default tolerance, so the bound
    // is included.
    EXPECT_TRUE(run(sample("#ff0000", 0.5, 0.5, std::nullopt)).ok) << "64 by default";
    EXPECT_TRUE(run(sample("#FF4000", 0.5, 0.5, 0)).ok) << "exact, either case";
    // One step of green is too much at tolerance 0. The failure is retryable, because a later
    // frame may show the right colour.
    expect_failure(run(sample("#ff3f00", 0.5, 0.5, 0)), "\"e\" at (0.5, 0.5): #ff4000 ≠ #ff3f00",
                   true, false, "tolerance 0");
    // Green is now 65 away, one more than the default allows; the last check accepts the same
    // picture with an explicit 65.
    w.h.backend->window_picture = zun::Ok(solid({0xff, 0x41, 0x00}));
    expect_failure(run(sample("#ff0000", 0.5, 0.5, std::nullopt)),
                   "\"e\" at (0.5, 0.5): #ff4100 ≠ #ff0000", true, false, "65 apart");
    EXPECT_TRUE(run(sample("#ff0000", 0.25, 1, 65)).ok);
  });
}

TEST(SamplePixel, BadInputAndUnreadablePictures) {
  on_fresh_thread([] {
    Window w;
    w.h.backend->window_picture = zun::Ok(coordinates(100, 60));
    // This value has the seven characters of a valid colour, so a test of the length alone would
    // let it through.
    expect_failure(run(sample("ff0000x")), "sample_pixel: \"ff0000x\" is not #rrggbb", false, false,
                   "no #");
    expect_failure(run(sample("#ff00")), "sample_pixel: \"#ff00\" is not #rrggbb", false, false,
                   "short");
    EXPECT_TRUE(w.h.backend->texts("capture_after_paint").empty()) << "nothing captured";
    EXPECT_TRUE(w.h.backend->texts("snapshot_window_png").empty());

    // A point beyond the element that maps outside the picture: (20 + 5 × 40, 10 + 10).
    expect_failure(run(sample("#000000", 5, 0.5)), "\"e\": (220, 20) is outside the capture", false,
                   false, "outside");
    // Left of the window clamps to column 0.
    EXPECT_TRUE(run(sample("#001400", -1, 0.5)).ok);

    // Bytes that are no PNG, and a PNG the reader refuses, leave the pixel unread.
    w.h.backend->window_picture = zun::Ok(Bytes{0x89, 'P', 'N', 'G'});
    // A picture that cannot be decoded is reported as unread data, while a capture that yields no
    // picture, as in the next check, is a retryable failure.
    EXPECT_EQ(run(sample("#000000")).data, unread_pixel());
    w.h.backend->window_picture = zun::Err(std::string("zero-size window"));
    expect_failure(run(sample("#000000")), "sample_pixel capture: zero-size window", true, false,
                   "no picture");

    // A toolkit without snapshots: unread, before anything is captured.
    w.h.backend->capability_level = 2;
    // Clearing the record leaves only the calls of the next run in it, so that it can be compared
    // as a whole.
    w.h.backend->clear();
    const Response unsupported = run(sample("#000000"));
    EXPECT_TRUE(unsupported.ok);
    EXPECT_EQ(unsupported.data, unread_pixel());
    // The capability query is the only call recorded: neither a checkpoint nor a snapshot was
    // asked for.
    EXPECT_EQ(w.h.backend->texts(), Texts{"capability_support(33)"});
  });
}

TEST(SamplePixel, WaitsForTheCheckpointAndTheElement) {
  on_fresh_thread([] {
    Window w;
    w.h.backend->window_picture = zun::Ok(coordinates(100, 60));
    // Held by reference in the hook below, so each assignment sets the answer for the next run.
    CaptureAnswer answer = tree::CapturePending{};
    w.h.backend->capture = [&](const std::optional<zun_core::Widget>&, std::uint32_t) {
      return answer;
    };
    expect_failure(run(sample("#281400")), "waiting for a render checkpoint", true, true,
                   "pending");
    answer = tree::CaptureError{"no window to capture"};
    expect_failure(run(sample("#281400")), "sample_pixel readiness: no window to capture", false,
                   false, "error");
    // Idle means there is no frame to wait for, and the pixel is read as if the checkpoint had
    // been reached.
    answer = tree::CaptureIdle{};
    EXPECT_TRUE(run(sample("#281400")).ok) << "idle goes on";

    w.h.backend->idle = false;
    expect_failure(run(sample("#281400")), "ui transitions still settling", true, false,
                   "transition");
    // The transition has to be over again, or it would be reported in place of the missing
    // element.
    w.h.backend->idle = true;
    expect_failure(run(steps::SamplePixel{"nobody", 0.5, 0.5, "#000000", {}}),
                   "no element \"nobody\"", true, false, "no element");
    // An element without a frame has no point to sample; the failure is retryable because layout
    // may still supply one.
    w.h.node(w.e).frame.reset();
    expect_failure(run(sample("#281400")), "\"e\" has no frame", true, false, "no frame");
    // The element's frame is put back before the window's is taken away, so the last failure can
    // only come from the window, whose width is needed to scale the point to the picture.
    w.h.node(w.e).frame = Rect{10, 4, 40, 20};
    w.h.node(w.h.root()).frame.reset();
    expect_failure(run(sample("#281400")), "the window has no frame", true, false,
                   "no window frame");
  });
}

}  // namespace
