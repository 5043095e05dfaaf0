// Remembered window frames: the frames file, its lines, and restoring and saving windows' frames.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::frames {
namespace {

namespace fs = std::filesystem;
using testing::FakeBackend;
using testing::on_fresh_thread;
using Texts = std::vector<std::string>;

// Drives the frames file from both ends. Text goes in through write() or save_frame and is checked
// through find_frame, read_frame_lines and the raw bytes from contents(). Tests on this fixture
// get a temporary directory of their own, and ZUN_DATA_DIR points the code at it. The later tests
// add a window tree on a fresh thread: there, registering the main window turns a stored line into
// set_window_state requests, while termination, save_all_frames and closing a window write a line
// back.
class RememberedFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/zun-frames-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // From here on the code under test uses dir_/config, the same place that file() builds its
    // path in.
    env_.set("ZUN_DATA_DIR", dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file() const { return dir_ / "config" / kFramesFileName; }
  void write(const std::string& text) const {
    // An ofstream makes no directories, so config/ has to exist first. The temporary stream is
    // closed at the end of its statement, which puts the text on disk before the next call reads
    // it. Binary mode keeps "\r\n" and stray bytes as given.
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string, so a match with non-empty text also proves
  // that the file is there.
  std::string contents() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Used to show that a save leaves no temporary file beside the frames file. Directory order is
  // unspecified, so comparing the result with a list is reliable only while a single name is
  // expected.
  std::vector<std::string> names_in_config() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
  zun::testing::ScopedEnv env_;
};

TEST(FrameNumbers, ShortestTextWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The last two values are ones that a shortest form would normally write with an exponent; here
  // the digits are spelled out. Negative zero keeps its sign, and 0.1 must not grow the extra
  // digits of its binary value.
  for (Case c :
       {Case{100.0, "100"}, Case{12.5, "12.5"}, Case{-0.0, "-0"}, Case{0.1, "0.1"},
        Case{-37.25, "-37.25"}, Case{1e21, "1000000000000000000000"}, Case{1.5e-7, "0.00000015"}}) {
    EXPECT_EQ(frame_number(c.value), c.text);
  }
}

TEST(FrameLines, WhatCountsAsAValidLine) {
  using Parsed = std::optional<std::pair<std::string, RememberedFrame>>;
  struct Case {
    std::string line;
    Parsed expected;
  };
  const auto frame = [](std::string key, RememberedFrame f) { return Parsed{{key, f}}; };
  // Tabs split key, x, y, width, height and the maximized flag. Positions may be negative, but
  // both sizes must be above zero. Number fields must be used up completely: "2e1" gives 20 and
  // ".5" gives 0.5, while "3px" and "+-1" fail, so a leading plus does not open the way for a
  // second sign.
  const std::vector<Case> cases = {
      {"K\t0\t0\t1280\t800\t0", frame("K", {0, 0, 1280, 800, false})},
      {"K\t-10\t-20.5\t640\t480\t1", frame("K", {-10, -20.5, 640, 480, true})},
      {"K\t1\t2\t3\t4\t", frame("K", {1, 2, 3, 4, false})},           // empty sixth field
      {"K\t1\t2\t3\t4\t1\tmore", frame("K", {1, 2, 3, 4, true})},     // further fields ignored
      {"K\t1\t2\t3\t4\ttrue", frame("K", {1, 2, 3, 4, false})},       // only "1" is maximized
      {"K\t+1\t2e1\t3.\t.5\t0", frame("K", {1, 20, 3, 0.5, false})},  // decimal forms
      {"\t1\t2\t3\t4\t0", frame("", {1, 2, 3, 4, false})},            // an empty key
      {"K\t1\t2\t3\t4", std::nullopt},                                // no tab after the height
      {"K", std::nullopt},
      {"", std::nullopt},
      {"K\t1\t2\t0\t4\t0", std::nullopt},   // width 0
      {"K\t1\t2\t3\t-4\t0", std::nullopt},  // negative height
      {"K\tx\t2\t3\t4\t0", std::nullopt},
      {"K\t 1\t2\t3\t4\t0", std::nullopt},  // no surrounding spaces
      {"K\t1\t2\t3px\t4\t0", std::nullopt},
      {"K\t+-1\t2\t3\t4\t0", std::nullopt},
      {"K\tnan\t2\t3\t4\t0", std::nullopt},  // numbers must be finite
      {"K\t1\t2\tinf\t4\t0", std::nullopt},
      {"K\t1\t2\t3\tNaN\t0", std::nullopt},
      {"K\t1\t2\t3\t1e999\t0", std::nullopt},  // out of range
      {"\xff\t1\t2\t3\t4\t0", std::nullopt},   // not UTF-8
  };
  // The line is streamed into the message because the loop would otherwise not tell which case
  // failed.
  for (const Case& c : cases)
    EXPECT_EQ(parse_frame_line(c.line), c.expected) << c.line;
}

TEST_F(RememberedFrames, ASaveWritesOneLineThroughATemporaryFile) {
  save_frame("K", RememberedFrame{0, 0, 1280, 800, false});
  EXPECT_EQ(contents(), "K\t0\t0\t1280\t800\t0\n");
  // The frames file is the sole entry left in config/, so the temporary file is gone once
  // save_frame returns.
  EXPECT_EQ(names_in_config(), (std::vector<std::string>{kFramesFileName}));
  EXPECT_EQ(find_frame("K"), (RememberedFrame{0, 0, 1280, 800, false}));
  EXPECT_EQ(find_frame("k"), std::nullopt);  // keys compare byte for byte

  save_frame("other", RememberedFrame{-0.0, 12.5, 100, 50.25, true});
  // A key not yet in the file is appended after the existing lines, and -0.0 is stored as "-0".
  EXPECT_EQ(contents(), "K\t0\t0\t1280\t800\t0\nother\t-0\t12.5\t100\t50.25\t1\n");
  save_frame("K", RememberedFrame{5, 6, 7, 8, false});  // replaced, moved to the end
  EXPECT_EQ(contents(), "other\t-0\t12.5\t100\t50.25\t1\nK\t5\t6\t7\t8\t0\n");
}

TEST_F(RememberedFrames, RewritesKeepEveryLineThatIsNotTheKeys) {
  // Mixes what a rewrite has to cope with: both line endings, two lines for one key, a line
  // without its sixth field, bytes that are not UTF-8, an empty line, and a last line without a
  // newline.
  write(
      "first\t1\t1\t100\t100\t0\r\n"
      "broken\t1\t1\t100\t100\r\n"
      "K\t1\t2\t300\t200\t1\n"
      "\xfe\xff not text\n"
      "\n"
      "K\t9\t9\t900\t900\t0\n"
      "last\t0\t0\t0\t10\t0");
  // The empty line counts, and so does the unterminated last one. Lines that do not parse are
  // still returned here, which is what lets a rewrite carry them over.
  EXPECT_EQ(read_frame_lines().size(), 7u);
  EXPECT_EQ(find_frame("first"), (RememberedFrame{1, 1, 100, 100, false}));  // CRLF read
  EXPECT_EQ(find_frame("K"), (RememberedFrame{1, 2, 300, 200, true}));       // the first one
  EXPECT_EQ(find_frame("broken"), std::nullopt);
  // This line has width 0 and does not parse. Like "broken", it is invisible to lookups yet must
  // survive the next save.
  EXPECT_EQ(find_frame("last"), std::nullopt);

  save_frame("K", RememberedFrame{4, 4, 400, 400, false});
  // Both K lines give way to a single new one at the end. "\r\n" has become "\n", and the last
  // line has gained a newline, without which the new K line would run into it.
  EXPECT_EQ(contents(),
            "first\t1\t1\t100\t100\t0\n"
            "broken\t1\t1\t100\t100\n"
            "\xfe\xff not text\n"
            "\n"
            "last\t0\t0\t0\t10\t0\n"
            "K\t4\t4\t400\t400\t0\n");
  save_frame("first", RememberedFrame{2, 2, 200, 200, false});
  EXPECT_NE(contents().find("broken\t1\t1\t100\t100\n"), std::string::npos);
}

TEST_F(RememberedFrames, CarriedLinesReadBackByteForByte) {
  // A line that ends in "\r" of its own must not lose it to the "\r\n" rule once it gets its
  // "\n": "other" would read back maximized.
  for (const char* text : {"other\t0\t0\t100\t100\t1\r", "other\t0\t0\t100\t100\t1\r\r\n",
                           "a\rb\r\nother\t0\t0\t100\t100\t1\r\r\nlast\r"}) {
    // PrintToString escapes the control characters, so the trace shows where each "\r" stands.
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    write(text);
    // Reading before the save gives the reference. In the first text the "\r" belongs to the line,
    // as no "\n" follows it. Writing it back with a bare "\n" would make "1\r\n", which reads as
    // "1" and turns the flag on.
    std::vector<std::string> before = read_frame_lines();
    const RememberedFrame other{0, 0, 100, 100, false};  // "1\r" is not "1"
    EXPECT_EQ(find_frame("other"), other);
    save_frame("main", RememberedFrame{1, 1, 10, 10, false});
    before.push_back("main\t1\t1\t10\t10\t0");
    // Compares lines as read and not raw bytes, since the ending may have to change on disk for
    // the line to come back the same.
    EXPECT_EQ(read_frame_lines(), before);
    EXPECT_EQ(find_frame("other"), other);
    save_frame("main", RememberedFrame{2, 2, 20, 20, false});
    // The main line was already last, so replacing it leaves the order as it was and only this
    // entry differs.
    before.back() = "main\t2\t2\t20\t20\t0";
    EXPECT_EQ(read_frame_lines(), before) << "stable over further saves";
  }
}

TEST_F(RememberedFrames, AKeyIsWrittenUnchanged) {
  // The file has no escaping for tabs. Read back, this line splits into key "a" and x "b", and "b"
  // is not a number, so the whole line fails to parse.
  save_frame("a\tb", RememberedFrame{1, 1, 10, 10, false});
  EXPECT_EQ(contents(), "a\tb\t1\t1\t10\t10\t0\n");
  EXPECT_EQ(find_frame("a\tb"), std::nullopt);  // does not read back under the same key
}

TEST_F(RememberedFrames, NothingIsLostWhenASaveCannotBeDone) {
  // A frame that would not read back replaces nothing.
  write("K\t1\t2\t300\t200\t0\n");
  struct DebugLevel {
    // Initialized before the constructor body runs, so it holds the level from before the change.
    // The destructor puts that back even when an ASSERT leaves the test early.
    zun::log::Level before = zun::log::max_level();
    DebugLevel() { zun::log::set_max_level(zun::log::Level::Debug); }
    ~DebugLevel() { zun::log::set_max_level(before); }
  } debug;
  {
    zun::log::Capture capture;
    // Zero width, a NaN position and an infinite width are all values that parse_frame_line
    // refuses. Each attempt is logged once, and the good line for K stays.
    save_frame("K", RememberedFrame{0, 0, 0, 200, false});
    save_frame("K", RememberedFrame{std::nan(""), 0, 10, 10, false});
    save_frame("K", RememberedFrame{0, 0, std::numeric_limits<double>::infinity(), 10, false});
    ASSERT_EQ(capture.records().size(), 3u);
    EXPECT_EQ(capture.records()[0].target, "zun_core::frames");
    EXPECT_TRUE(capture.records()[0].message.starts_with("remembered window frame not saved: "));
  }
  EXPECT_EQ(contents(), "K\t1\t2\t300\t200\t0\n");

  // A frames file that cannot be read is left alone.
  fs::remove(file());
  // A directory under the file's name exists but cannot be read as a file. Treating that as an
  // empty file would let the save replace it.
  fs::create_directory(file());
  {
    zun::log::Capture capture;
    save_frame("K", RememberedFrame{1, 1, 10, 10, false});
    ASSERT_EQ(capture.records().size(), 1u);
  }
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(names_in_config(), (std::vector<std::string>{kFramesFileName}));
  EXPECT_TRUE(read_frame_lines().empty());

  // The configuration directory cannot be made: dropped silently.
  fs::remove_all(dir_ / "config");
  // With a regular file named config in the way, the directory cannot be created. Unlike the cases
  // above this leaves no record, even at Debug level.
  std::ofstream(dir_ / "config") << "a file";
  {
    zun::log::Capture capture;
    save_frame("K", RememberedFrame{1, 1, 10, 10, false});
    EXPECT_TRUE(capture.records().empty());
  }
  EXPECT_TRUE(fs::is_regular_file(dir_ / "config"));
}

TEST_F(RememberedFrames, WithoutAConfigurationDirectoryNothingIsReadOrWritten) {
  // All three go, because with one of them left a configuration directory could still be found,
  // possibly the user's real one.
  env_.unset("ZUN_DATA_DIR").unset("XDG_CONFIG_HOME").unset("HOME");
  save_frame("K", RememberedFrame{1, 1, 10, 10, false});
  EXPECT_TRUE(read_frame_lines().empty());
  EXPECT_EQ(find_frame("K"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "config"));
}

// The main window of an installed tree, registered with a descriptor naming the frame key.
struct MainWindow {
  testing::TreeHarness h;
  // The order counts: the monitors are in place before the tree is installed, and the descriptor
  // is stored before the window is registered, so the frame key is known by then.
  MainWindow(std::vector<tree::Monitor> monitors) {
    testing::install_queue_posters();
    h.backend->monitor_list = std::move(monitors);
    h.install();
    zun_spec::AppDescriptor descriptor;
    descriptor.frame_key = "editor.main";
    windows::store_app_descriptor(descriptor);
    windows::register_main_window(h.root(),
                                  zun_reactive::child_owner_under(zun_reactive::root_owner()));
    // Runs effects that are still queued, so requests made from an effect are recorded before a
    // test looks at them.
    zun_reactive::flush_effects();
  }
};

TEST_F(RememberedFrames, RestoringAppliesTheSizeAndAVisiblePosition) {
  const tree::Rect full{0, 0, 1920, 1080};
  const std::vector<tree::Monitor> screen{tree::Monitor{"0", "", full, full, 1.0, true}};
  struct Case {
    std::string line;
    std::vector<tree::Monitor> monitors;
    Texts requests;
  };
  // A position is used when at least 64 by 32 of the window lies on a screen. At (1856, 1048) the
  // overlap is 1920 - 1856 = 64 wide and 1080 - 1048 = 32 high, just enough. One further right or
  // down, at 1857 or 1049, drops the position and keeps the size.
  const std::vector<Case> cases = {
      {"editor.main\t100\t50\t1280\t800\t0\n",
       screen,
       {"set_window_state(root, frame at (100, 50) 1280x800)"}},
      // Overlapping by 63 wide, or 31 high: the size only.
      {"editor.main\t1857\t0\t800\t600\t0\n", screen, {"set_window_state(root, frame 800x600)"}},
      {"editor.main\t0\t1049\t800\t600\t0\n", screen, {"set_window_state(root, frame 800x600)"}},
      {"editor.main\t1856\t1048\t800\t600\t0\n",
       screen,
       {"set_window_state(root, frame at (1856, 1048) 800x600)"}},
      {"editor.main\t-5000\t-5000\t800\t600\t0\n",
       screen,
       {"set_window_state(root, frame 800x600)"}},
      // Maximized: the state follows the frame through the state signal.
      {"editor.main\t10\t10\t800\t600\t1\n",
       screen,
       {"set_window_state(root, frame at (10, 10) 800x600)", "set_window_state(root, state 2)"}},
      {"other\t10\t10\t800\t600\t1\n", screen, {}},
  };
  for (const Case& c : cases) {
    write(c.line);
    // A fresh thread gives each case its own tree and window records, so requests from one case
    // cannot show up in the next.
    on_fresh_thread([&] {
      MainWindow app(c.monitors);
      EXPECT_EQ(app.h.backend->texts("set_window_state"), c.requests) << c.line;
      // The window is remembered under its key even when the file has no line for it, as in the
      // last case.
      EXPECT_EQ(windows::remembered_windows(),
                (std::vector<std::pair<tree::NodeId, std::string>>{{app.h.root(), "editor.main"}}));
    });
  }
}

// A tree whose toolkit reports windows' frames in screen coordinates.
struct FramedTree : tree::ElementTreeOps {
  using ElementTreeOps::ElementTreeOps;
  std::optional<tree::Rect> window_frame(tree::NodeId) override { return screen_frame; }
  // The size differs from the 900 by 600 the tree is created with, so a saved line shows which of
  // the two it came from.
  std::optional<tree::Rect> screen_frame = tree::Rect{40, 30, 1000, 700};
};

TEST_F(RememberedFrames, WindowsSaveTheirFramesWhenTheyGoAndAtTermination) {
  on_fresh_thread([&] {
    testing::install_queue_posters();
    auto backend = std::make_shared<FakeBackend>();
    auto owned = std::make_unique<FramedTree>(
        tree::new_tree(backend, backend->make_widget("root"), 900, 600));
    // Taken before the pointer is moved into install_tree. The object itself stays where it is, so
    // the test can go on changing screen_frame through this reference.
    FramedTree& framed = *owned;
    const tree::NodeId root = owned->tree.first_root();
    tree::install_tree(std::move(owned));
    windows::set_keep_alive_policy(windows::KeepAlivePolicy::kKeepRunning);  // nothing ends here
    windows::register_main_window(root,
                                  zun_reactive::child_owner_under(zun_reactive::root_owner()));
    windows::set_remember_key(root, "main");

    // The size is the root's laid-out one; the position the window's.
    tree::mark_layout_dirty();
    // The saved line takes 40 and 30 from screen_frame and 900 by 600 from the layout, although
    // the layout was marked dirty just before.
    lifecycle::emit_phase(lifecycle::LifecyclePhase::WillTerminate);
    EXPECT_EQ(contents(), "main\t40\t30\t900\t600\t0\n");

    // Maximized is remembered; minimized or full screen windows are not saved.
    windows::set_window_state(root, windows::WindowState::Maximized);
    save_all_frames();
    EXPECT_EQ(contents(), "main\t40\t30\t900\t600\t1\n");
    for (windows::WindowState skipped :
         {windows::WindowState::Minimized, windows::WindowState::Fullscreen}) {
      windows::set_window_state(root, skipped);
      // A frame unlike the saved one, so that a save made by mistake would change the file and be
      // noticed.
      framed.screen_frame = tree::Rect{1, 1, 1, 1};
      save_all_frames();
      EXPECT_EQ(contents(), "main\t40\t30\t900\t600\t1\n");
    }
    // Without a frame from the toolkit nothing is saved.
    windows::set_window_state(root, windows::WindowState::Normal);
    // The state is Normal again by now, which leaves the absent frame as the one reason not to
    // save. A save would also have turned the flag back to 0.
    framed.screen_frame.reset();
    save_all_frames();
    EXPECT_EQ(contents(), "main\t40\t30\t900\t600\t1\n");

    framed.screen_frame = tree::Rect{7, 8, 500, 400};
    // The line gets the new position 7, 8 but still the laid-out 900 by 600, not 500 by 400, and
    // its flag returns to 0.
    windows::window_closed(root);  // its last frame goes with it
    EXPECT_EQ(contents(), "main\t7\t8\t900\t600\t0\n");
  });
}

}  // namespace
}  // namespace zun_core::frames
