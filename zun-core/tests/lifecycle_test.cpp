// Lifecycle phases and their handlers, the warning about undelivered phases, the launch record and
// the exit report (also from the process exit handler, in child processes), the resident set
// size and the memory profiler.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/log.hpp>
#include <zun/panic.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun/text.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/memory_profile.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/future.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::lifecycle {
namespace {

using ExitReportInChild = zun::testing::ChildProcessTest;
using MemoryProfileInChild = zun::testing::ChildProcessTest;

using namespace std::chrono_literals;
using testing::on_fresh_thread;
using zun::log::Level;
using Texts = std::vector<std::string>;
using Phase = LifecyclePhase;

// Boxes a plain callable in the shared pointer that on_lifecycle takes. The lambdas in these tests
// capture locals by reference, so a handler registered here must not be delivered after those
// locals have gone.
void on(Phase phase, std::function<void()> body) {
  on_lifecycle(phase, std::make_shared<std::function<void()>>(std::move(body)));
}

// --- handlers and delivery ---

TEST(Lifecycle, HandlersRunInOrderAndAFailingOneIsContained) {
  // The count of four handlers at the end holds only if nothing was registered earlier. Handlers
  // belong to the thread that registers them, so the body runs on a fresh one.
  on_fresh_thread([] {
    Texts ran;
    // An owner distinct from the root, so that the check after delivery can tell a reset owner
    // from one that was simply left in place.
    const zun_reactive::OwnerKey child =
        zun_reactive::child_owner_under(zun_reactive::root_owner());
    on(Phase::WillTerminate, [&] { ran.push_back("first"); });
    on(Phase::WillTerminate, [&] {
      ran.push_back("second");
      zun_reactive::set_current_owner(child);  // left behind by the failure
      throw zun::Panic("broken");
    });
    // The second failure throws a standard exception instead of a Panic. Containment has to cover
    // both types, and the fourth handler proves that delivery carries on after two failures in a
    // row.
    on(Phase::WillTerminate, [&] {
      ran.push_back("third");
      throw std::runtime_error("thrown by the application");
    });
    on(Phase::WillTerminate, [&] { ran.push_back("fourth"); });
    zun::log::Capture capture;
    emit_phase(Phase::WillTerminate);
    EXPECT_EQ(ran, (Texts{"first", "second", "third", "fourth"}));
    // Both exception types yield the same text, which names the phase but not the exception's
    // message. Two of the four handlers throw, so exactly two copies are expected.
    const std::string contained =
        "an on_lifecycle(WillTerminate) handler panicked and was contained — the app continues.";
    EXPECT_EQ(capture.messages(Level::Warn, kLogTarget), (Texts{contained, contained}));
    // The runtime's turn state was reset after the batch.
    EXPECT_EQ(zun_reactive::current_owner(), zun_reactive::root_owner());
    // Delivery does not empty the registry.
    EXPECT_EQ(handlers_for(Phase::WillTerminate).size(), 4u);
  });
}

TEST(Lifecycle, HandlersMayRegisterAndDeliverWhileTheyRun) {
  on_fresh_thread([] {
    Texts ran;
    // This handler changes the list that is being delivered and starts a nested delivery. Delivery
    // therefore has to work on a snapshot of the handlers. The nested phase runs to its end inside
    // the call, which puts "resign" right after "active".
    on(Phase::DidBecomeActive, [&] {
      ran.push_back("active");
      on(Phase::DidBecomeActive, [&] { ran.push_back("late"); });
      emit_phase(Phase::WillResignActive);
    });
    on(Phase::WillResignActive, [&] { ran.push_back("resign"); });
    emit_phase(Phase::DidBecomeActive);
    EXPECT_EQ(ran, (Texts{"active", "resign"}));  // the new handler runs from the next delivery
    // The second delivery starts with two handlers, this one and the "late" one added by the first
    // delivery. It adds another "late" handler while running, yet only one "late" is expected,
    // because the new one again waits for the next delivery.
    ran.clear();
    emit_phase(Phase::DidBecomeActive);
    EXPECT_EQ(ran, (Texts{"active", "resign", "late"}));
    EXPECT_EQ(phase_name(Phase::DidReceiveMemoryWarning), "DidReceiveMemoryWarning");
    // A value outside the enumeration still gets a printable name built from its number, here 9,
    // instead of failing.
    EXPECT_EQ(phase_name(static_cast<Phase>(9)), "LifecyclePhase(9)");
  });
}

// A task that never finishes and notes when the executor drops it.
struct Pending : zun_reactive::LocalFuture {
  // The flag is shared with the test because the task itself is gone by the time the flag is read.
  std::shared_ptr<bool> dropped;
  explicit Pending(std::shared_ptr<bool> d) : dropped(std::move(d)) {}
  // Since the poll reports pending whenever it is called, the task cannot complete, and its
  // destructor can run only because the executor lets go of it.
  zun_reactive::Poll poll(zun_reactive::TaskContext&) override {
    return zun_reactive::Poll::kPending;
  }
  ~Pending() override { *dropped = true; }
};

TEST(Lifecycle, TheApplicationTerminatesOnce) {
  on_fresh_thread([] {
    int ran = 0;
    // Captures a counter rather than a flag, so that a repeated delivery shows up as 2.
    on(Phase::WillTerminate, [&] { ++ran; });
    emit_phase(Phase::WillTerminate);  // the framework ends the application
    emit_phase(Phase::WillTerminate);  // the toolkit then reports its shutdown
    EXPECT_EQ(ran, 1);
  });
}

TEST(Lifecycle, WillTerminateShutsTheExecutorDownBeforeItsHandlers) {
  on_fresh_thread([] {
    auto dropped = std::make_shared<bool>(false);
    present::spawn_local(std::make_unique<Pending>(dropped));
    // Spawning must leave the task alive. If it were dropped here already, the flag would say
    // nothing about the shutdown.
    ASSERT_FALSE(*dropped);
    bool saw_shutdown = false;
    // Both conditions are read inside the handler. Reading them after emit_phase would also pass
    // if the executor were shut down after the handlers, which is the order this test rules out.
    on(Phase::WillTerminate,
       [&] { saw_shutdown = tree::thread_state().tasks.shutting_down && *dropped; });
    emit_phase(Phase::WillTerminate);
    EXPECT_TRUE(saw_shutdown);
  });
}

TEST(Lifecycle, ActivityPhasesPauseAndResumeAnimationFrames) {
  on_fresh_thread([] {
    auto requests = std::make_shared<int>(0);
    auto cancelled = std::make_shared<int>(0);
    // Replaces this thread's frame scheduler with one that counts. A request raises one counter,
    // and the handle it returns raises the other when it is cancelled. The counters are shared
    // pointers captured by value, because the scheduler stays in thread state after this body has
    // returned.
    tree::thread_block<frames::FramesBlock>().store.write()->scheduler =
        std::make_shared<std::function<frames::FrameHandle(tree::NodeId, frames::TickCallback)>>(
            [=](tree::NodeId, frames::TickCallback) {
              ++*requests;
              return frames::FrameHandle([cancelled] { ++*cancelled; });
            });
    // The fake scheduler drops the tick callback, so this subscriber is not called and its false
    // does not end the subscription. Further requests can then come only from pausing and
    // resuming.
    frames::subscribe(tree::NodeId{1, 3}, [](const frames::FrameInfo&) { return false; });
    ASSERT_EQ(*requests, 1);
    emit_phase(Phase::DidEnterBackground);  // no handlers: frames still pause
    EXPECT_TRUE(frames::paused());
    EXPECT_EQ(*cancelled, 1);  // a paused application keeps no tick requested
    EXPECT_EQ(*requests, 1);
    // A repeated background phase must not cancel a second time. The final count of two
    // cancellations confirms it: one from the first pause, none from this one, one from the later
    // pause.
    emit_phase(Phase::DidEnterBackground);
    EXPECT_TRUE(frames::set_paused(true).empty());  // unchanged: nothing to do
    emit_phase(Phase::DidBecomeActive);
    EXPECT_FALSE(frames::paused());
    EXPECT_EQ(*requests, 2);  // resumed: requested again
    emit_phase(Phase::DidEnterBackground);
    // Coming to the foreground resumes frames by itself, without a DidBecomeActive. That makes the
    // third request, after the subscription and the first resume.
    emit_phase(Phase::WillEnterForeground);
    EXPECT_FALSE(frames::paused());
    EXPECT_EQ(*requests, 3);
    EXPECT_EQ(*cancelled, 2);
  });
}

// --- phases the backend never delivers ---

// The GTK tree, answering the lifecycle question as told.
class LifecycleTree : public tree::ElementTreeOps {
 public:
  using ElementTreeOps::ElementTreeOps;
  // When this is empty, the base class answers, so a test replaces the rule only where it sets a
  // function. The argument is the phase's raw number.
  std::function<bool(std::uint8_t)> delivers;
  bool lifecycle_state_check(std::uint8_t phase) override {
    return delivers ? delivers(phase) : ElementTreeOps::lifecycle_state_check(phase);
  }
};

// Builds the complete warning for one phase. The tests compare whole messages, so a change to the
// wording has to be made here as well.
std::string undelivered(std::string_view phase) {
  return "an `on_lifecycle(" + std::string(phase) +
         ")` handler was registered, but this backend never delivers that phase, so it will not "
         "run. Guard it with `zun::lifecycle_supported(..)` or a `zun::require_lifecycle!(..)` "
         "compile-time check (docs/lifecycle.md).";
}

TEST(Lifecycle, AnUndeliveredPhaseIsWarnedAboutOncePerThread) {
  on_fresh_thread([] {
    bool ran = false;
    // The GTK rule, used while no tree is installed, does not deliver this phase but does deliver
    // DidBecomeActive. The second registration is there to show that a delivered phase stays
    // silent.
    on(Phase::DidEnterBackground, [&] { ran = true; });
    on(Phase::DidBecomeActive, [] {});
    EXPECT_EQ(registered_phases().size(), 2u);
    zun::log::Capture capture;
    check_registered_phases();  // no tree: the GTK rule
    check_registered_phases();
    warn_undelivered_phase(Phase::DidEnterBackground);
    warn_undelivered_phase(Phase::DidBecomeActive);
    // Two checks and a direct call all concern DidEnterBackground, yet one warning is expected.
    // The direct call for DidBecomeActive adds none, since asking for a warning still consults the
    // delivery rule.
    EXPECT_EQ(capture.messages(Level::Warn, kLogTarget), Texts{undelivered("DidEnterBackground")});
    EXPECT_FALSE(ran);
    // The warning is advice only: the handler stays registered and is not run.
    EXPECT_EQ(handlers_for(Phase::DidEnterBackground).size(), 1u);
  });
  on_fresh_thread([] {  // another thread warns again
    on(Phase::DidEnterBackground, [] {});
    zun::log::Capture capture;
    check_registered_phases();
    EXPECT_EQ(capture.messages(Level::Warn, kLogTarget).size(), 1u);
  });
}

TEST(Lifecycle, TheInstalledTreeSaysWhichPhasesItDelivers) {
  on_fresh_thread([] {
    auto backend = std::make_shared<testing::FakeBackend>();
    auto owned = std::make_unique<LifecycleTree>(
        tree::new_tree(backend, backend->make_widget("root"), 800, 600));
    LifecycleTree& t = *owned;
    // Phase 2 is DidBecomeActive, so this answer is the reverse of the GTK rule for the two phases
    // registered below. A warning about DidBecomeActive alone can come only from having asked the
    // installed tree.
    t.delivers = [](std::uint8_t phase) { return phase != 2; };
    tree::install_tree(std::move(owned));
    on(Phase::DidEnterBackground, [] {});
    on(Phase::DidBecomeActive, [] {});
    zun::log::Capture capture;
    check_registered_phases();
    EXPECT_EQ(capture.messages(Level::Warn, kLogTarget), Texts{undelivered("DidBecomeActive")});
    // While the tree is in use it cannot be asked: the GTK rule stands in.
    capture.clear();
    // The installed tree would say that it delivers DidReceiveMemoryWarning, because only phase 2
    // is refused. The warning expected here therefore shows that its answer was not used while
    // with_tree held it.
    tree::with_tree(
        [](tree::TreeInterface&) { warn_undelivered_phase(Phase::DidReceiveMemoryWarning); });
    EXPECT_EQ(capture.messages(Level::Warn, kLogTarget),
              Texts{undelivered("DidReceiveMemoryWarning")});
  });
}

// --- the launch record and the exit report ---

TEST(ExitReport, NamesTheAppItsVersionTheTimeAndTheMemory) {
  zun::testing::ScopedEnv env;
  env.unset("ZUN_APP_VERSION");
  record_launch("Zun", "0.1.1");
  // Times are built from the recorded instant, not from the current time, which makes the
  // durations exact. For example, 3725 s is 1 h, 2 min and 5 s, and 123,456,789 bytes divided by
  // one million rounds to 123.46 MB.
  const auto launched = launch_record().value().launched;
  EXPECT_EQ(exit_report(launched + 3725s, 123'456'789, 0),
            "Clean exit for Zun v0.1.1 (release) after 01:02:05. Memory usage: 123.46 MB");
  // Hours are not folded into days, so 100 hours print as three digits. A missing memory figure
  // reads "unknown", while a measured zero in the next case reads 0.00 MB.
  EXPECT_EQ(exit_report(launched + 100h + 59s, std::nullopt, 0),
            "Clean exit for Zun v0.1.1 (release) after 100:00:59. Memory usage: unknown");
  // Parts of a second are cut off, not rounded: 61.9 s gives 00:01:01. A nonzero status also
  // changes the opening words of the report.
  EXPECT_EQ(exit_report(launched + 61s + 900ms, 0, 3),
            "Exit with status 3 for Zun v0.1.1 (release) after 00:01:01. Memory usage: 0.00 MB");
  env.set("ZUN_APP_VERSION", "2.0");
  EXPECT_EQ(exit_report(launched, 5'000'000, 0),  // the recorded version wins
            "Clean exit for Zun v0.1.1 (release) after 00:00:00. Memory usage: 5.00 MB");

  // The environment variable is a fallback. A version that is missing or empty in the record gives
  // way to "2.0", and a nonempty one wins. The empty application name used in the loop turns into
  // "the app".
  const std::pair<std::optional<std::string>, std::string> versions[] = {
      {std::nullopt, " v2.0"}, {std::string(), " v2.0"}, {std::string("3"), " v3"}};
  for (const auto& [recorded, part] : versions) {
    record_launch("", recorded);
    EXPECT_EQ(exit_report(launch_record()->launched, 1'000, -1),
              "Exit with status -1 for the app" + part +
                  " (release) after 00:00:00. Memory usage: 0.00 MB");
  }
  // An empty variable counts as no version, so the version part disappears together with its
  // leading space and "v".
  env.set("ZUN_APP_VERSION", "");
  record_launch("", std::nullopt);
  EXPECT_EQ(exit_report(launch_record()->launched, 1'000, 0),
            "Clean exit for the app (release) after 00:00:00. Memory usage: 0.00 MB");
}

TEST_F(ExitReportInChild, WithoutALaunchRecord) {
  // The launch record belongs to the whole process, and other tests here write it. Its absence can
  // be relied on only in a process of its own. The environment still supplies the version.
  EXPECT_FALSE(launch_record());
  EXPECT_EQ(exit_report(std::chrono::steady_clock::now(), std::nullopt, 0),
            "Clean exit for the app v2.0 (release) after an unknown time. Memory usage: unknown");
}

TEST(ExitReport, WithoutALaunchRecordTheTimeIsUnknown) {
  EXPECT_EQ(
      zun::testing::run_child("ExitReportInChild.WithoutALaunchRecord", {"ZUN_APP_VERSION=2.0"}),
      0);
}

// The report lines a child wrote to its standard error.
Texts report_lines(const std::filesystem::path& file) {
  Texts lines;
  std::string text = zun::testing::read_text(file);
  std::size_t start = 0;
  // A last line without a line break is taken up to the end of the text. The start then moves past
  // the size and ends the loop.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The match is case-sensitive, so "exit" and "Exit" are both listed. The word "handler" lets
    // through what the DidExit handlers write, as well as warnings about handlers. An unwanted one
    // then breaks the check for exactly one line.
    if (line.find("exit") != std::string::npos || line.find("Exit") != std::string::npos ||
        line.find("handler") != std::string::npos)
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Anchored at the end of the line, so it matches only when no memory profile follows the figure.
// The digits are left open because the real memory use varies.
const std::regex kMemory(R"( Memory usage: [0-9]+\.[0-9]{2} MB$)");

TEST_F(ExitReportInChild, LaunchPathAndExitHandler) {
  install_exit_handler();
  install_exit_handler();  // once per process
  record_launch("Zun", "0.1.1");
  int ran = 0;
  on(Phase::DidExit, [&] { ++ran; });
  // This first exit writes the report and runs the handler. The calls after it, and the exit
  // handler when the process really ends, must add nothing. A report from the later emit_exit(1)
  // would be a second line, with status 1.
  emit_exit(0);
  EXPECT_EQ(ran, 1);
  emit_phase(Phase::DidExit);  // neither the launch code nor the exit handler acts again
  emit_exit(1);
  EXPECT_EQ(ran, 1);
  // Leaving through emit_exit shuts the executor down too, although WillTerminate was not emitted.
  EXPECT_TRUE(tree::thread_state().tasks.shutting_down);
}

TEST(ExitReport, DidExitHappensOncePerProcess) {
  zun::testing::ScratchDir dir;
  const std::filesystem::path err = dir.path() / "stderr";
  ASSERT_EQ(zun::testing::run_child("ExitReportInChild.LaunchPathAndExitHandler",
                                    {"ZUN_APP_VERSION", "ZUN_MEMORY_PROFILE"}, {}, &err),
            0);
  // The size is asserted, not just expected, because lines[0] is read next. On a mismatch the
  // child's whole error output is shown.
  const Texts lines = report_lines(err);
  ASSERT_EQ(lines.size(), 1u) << zun::testing::read_text(err);
  // Seconds are truncated, so the expected 00:00:00 holds as long as the child ends within one
  // second of recording its launch.
  EXPECT_TRUE(lines[0].starts_with(
      "INFO  zun_core::lifecycle: Clean exit for Zun v0.1.1 (release) after 00:00:00."))
      << lines[0];
  EXPECT_TRUE(std::regex_search(lines[0], kMemory)) << lines[0];
}

TEST_F(ExitReportInChild, ExitsWithAnErrorStatus) {
  install_exit_handler();
  record_launch("Zun", std::nullopt);
  // Registered on this thread, whose framework context is gone when the exit handler runs.
  on(Phase::DidExit, [] {
    // Written straight to the descriptor, so the message needs neither the logger nor any
    // framework state this late in the process. It contains "handler", so report_lines would pick
    // it up if the handler ran.
    const char text[] = "DidExit handler ran\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
  });
  // std::exit destroys the calling thread's thread-local objects before it runs the registered
  // exit handlers. The handler registered above is therefore out of reach, while the launch record
  // must still be readable.
  std::exit(3);
}

TEST(ExitReport, TheExitHandlerReportsAnErrorExitAfterThreadStateIsGone) {
  zun::testing::ScratchDir dir;
  const std::filesystem::path err = dir.path() / "stderr";
  // The expected line has no version and ends at the memory figure, so neither variable may carry
  // a value in the child. Status 3 must also come through unchanged by the exit handler.
  ASSERT_EQ(zun::testing::run_child("ExitReportInChild.ExitsWithAnErrorStatus",
                                    {"ZUN_APP_VERSION", "ZUN_MEMORY_PROFILE"}, {}, &err),
            3);
  const Texts lines = report_lines(err);
  // A single line means that the report was written and that the DidExit handler did not run.
  ASSERT_EQ(lines.size(), 1u) << zun::testing::read_text(err);
  EXPECT_TRUE(lines[0].starts_with(
      "INFO  zun_core::lifecycle: Exit with status 3 for Zun (release) after 00:00:00."))
      << lines[0];
  EXPECT_TRUE(std::regex_search(lines[0], kMemory)) << lines[0];
}

TEST_F(ExitReportInChild, AWorkerThreadEndsTheProcess) {
  // Makes the main thread the UI thread, so that the worker below is certainly a different one.
  ASSERT_TRUE(tree::claim_ui_thread());
  install_exit_handler();
  record_launch("Zun", "0.1.1");
  // The UI thread's handler: the exit handler runs on the worker, which may not reach it.
  on(Phase::DidExit, [] {
    const char text[] = "DidExit handler ran\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
  });
  // The exit handlers run on the thread that calls std::exit. Unlike in the previous case, the
  // main thread's own state is not destroyed first, so its handler still exists but must be left
  // alone. The join does not return, since the process ends while it waits.
  std::thread([] { std::exit(4); }).join();
}

TEST(ExitReport, AWorkerThreadThatEndsTheProcessStillGetsTheReport) {
  zun::testing::ScratchDir dir;
  const std::filesystem::path err = dir.path() / "stderr";
  ASSERT_EQ(zun::testing::run_child("ExitReportInChild.AWorkerThreadEndsTheProcess",
                                    {"ZUN_APP_VERSION", "ZUN_MEMORY_PROFILE"}, {}, &err),
            4);
  const Texts lines = report_lines(err);
  ASSERT_EQ(lines.size(), 1u) << zun::testing::read_text(err);
  EXPECT_TRUE(lines[0].starts_with(
      "INFO  zun_core::lifecycle: Exit with status 4 for Zun v0.1.1 (release) after 00:00:00."))
      << lines[0];
}

TEST_F(ExitReportInChild, ReportsTheMemoryProfile) {
  // Neither the profiler nor the exit handler is set up directly here. The profile that the parent
  // expects has to come from the launch and exit calls together with the environment variable.
  record_launch("Zun", "0.1.1");
  emit_exit(0);
}

TEST(ExitReport, TheMemoryProfileEndsTheLine) {
  zun::testing::ScratchDir dir;
  const std::filesystem::path err = dir.path() / "stderr";
  ASSERT_EQ(zun::testing::run_child("ExitReportInChild.ReportsTheMemoryProfile",
                                    {"ZUN_APP_VERSION", "ZUN_MEMORY_PROFILE=1"}, {}, &err),
            0);
  const Texts lines = report_lines(err);
  ASSERT_EQ(lines.size(), 1u) << zun::testing::read_text(err);
  // The whole line has to match, so the profile must come last and nothing may follow it. Up to
  // nine seconds are accepted, and the memory figures and the sample count are left open because
  // they depend on the run.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(INFO  zun_core::lifecycle: Clean exit for Zun v0\.1\.1 \(release\) )"
                           R"(after 00:00:0[0-9]\. Memory usage: ([0-9]+\.[0-9]{2}) MB, Memory )"
                           R"(profile: min [0-9.]+ MB, max [0-9.]+ MB, avg [0-9.]+ MB, end )"
                           R"([0-9.]+ MB \([0-9]+ samples; 1s interval\))")))
      << lines[0];
}

// --- the resident set size and the memory profiler ---

TEST(MemoryProfile, ResidentSetFromStatm) {
  // The second field is a number of pages, multiplied by the page size: 1200 pages of 4096 bytes
  // are 4,915,200. One leading plus sign and mixed white space are accepted. Zero is a valid
  // reading. A missing field, a letter, a minus sign, a doubled plus sign and a number too large
  // for 64 bits give no value.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"5000 1200 300 10 0 900 0\n", 1200u * 4096},
      {"  5000\t\n+7 1", 7u * 4096},
      {"5000 0", 0u},
      {"5000", std::nullopt},
      {"", std::nullopt},
      {"5000 12a 3", std::nullopt},
      {"5000 -12", std::nullopt},
      {"5000 ++12", std::nullopt},
      {"5000 99999999999999999999", std::nullopt},
  };
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(memory_profile::rss_from_statm(text, 4096), bytes) << zun::debug_quote(text);
  std::optional<std::uint64_t> rss = memory_profile::sample_rss();
  ASSERT_TRUE(rss);
  EXPECT_GT(*rss, 0u);
  // A size counted in pages must be a whole multiple of the system's page size, whatever that is
  // on the machine running the test.
  EXPECT_EQ(*rss % static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)), 0u);
}

TEST(MemoryProfile, FiguresAndTheirSummary) {
  // Without samples the figures read "unknown" instead of zero, and no average is computed from a
  // count of zero.
  memory_profile::Figures figures;
  EXPECT_EQ(memory_profile::format_summary(figures),
            "Memory profile: min unknown MB, max unknown MB, avg unknown MB, end unknown MB (0 "
            "samples; 1s interval)");
  memory_profile::record_sample(figures, 100'000'000);
  memory_profile::record_sample(figures, 300'000'000);
  EXPECT_EQ(memory_profile::format_summary(figures),
            "Memory profile: min 100.00 MB, max 300.00 MB, avg 200.00 MB, end 300.00 MB (2 "
            "samples; 1s interval)");
  // Failed samples do not count. The sum is 401,048,576 bytes over three good samples, which
  // averages 133.68 MB, and 1,048,576 bytes round to 1.05 MB. The last sample failed, so the end
  // value is unknown although the other figures stand.
  memory_profile::record_sample(figures, std::nullopt);  // a failed sample only clears `last`
  memory_profile::record_sample(figures, 1'048'576);
  memory_profile::record_sample(figures, std::nullopt);
  EXPECT_EQ(memory_profile::format_summary(figures),
            "Memory profile: min 1.05 MB, max 300.00 MB, avg 133.68 MB, end unknown MB (3 "
            "samples; 1s interval)");
}

TEST(MemoryProfile, NotAskedForItNeverStarts) {
  zun::testing::ScopedEnv env;
  env.unset("ZUN_MEMORY_PROFILE");
  memory_profile::start();
  // No summary at all, as opposed to one with zero samples, is how a profiler that was not started
  // shows itself.
  EXPECT_EQ(memory_profile::summary(1), std::nullopt);
}

// Counts the threads of this process through their entries in the proc file system, which makes a
// sampler thread visible from outside the profiler.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

TEST_F(MemoryProfileInChild, SamplesOnlyWhenAskedWithExactlyOne) {
  // Taken before the first start, as the baseline for the three later comparisons.
  const std::size_t before = thread_count();
  zun::testing::ScopedEnv env;
  // The comparison with "1" is exact: nothing is trimmed, and words for true do not count. None of
  // these attempts may use up the single start that the process has.
  for (const char* value : {"", "true", "11", " 1", "1 "}) {
    env.set("ZUN_MEMORY_PROFILE", value);
    memory_profile::start();
    EXPECT_EQ(memory_profile::summary(1), std::nullopt) << value;
  }
  EXPECT_EQ(thread_count(), before);

  env.set("ZUN_MEMORY_PROFILE", "1");
  memory_profile::start();
  memory_profile::start();  // once per process
  EXPECT_EQ(thread_count(), before + 1);
  // The value passed in is recorded as the final sample, hence 300.00 MB as both maximum and end.
  // This relies on the child itself using less than that. The count is at least two: a sample of
  // the profiler's own and this one.
  std::optional<std::string> text = memory_profile::summary(300'000'000);
  ASSERT_TRUE(text);
  EXPECT_TRUE(std::regex_match(
      *text, std::regex(R"(Memory profile: min [0-9]+\.[0-9]{2} MB, max 300\.00 MB, avg )"
                        R"([0-9]+\.[0-9]{2} MB, end 300\.00 MB \([2-9] samples; 1s interval\))")))
      << *text;
  // Stopped: a second summary formats the same figures without the new sample.
  EXPECT_EQ(memory_profile::summary(1), text);
  // The sampler notices at its next wake-up.
  for (int i = 0; i < 40 && thread_count() > before; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(thread_count(), before);
}

TEST(MemoryProfile, SamplesOnlyWhenAskedWithExactlyOne) {
  // A child process is needed because the profiler starts once per process, and because the thread
  // counts must not be disturbed by other tests.
  EXPECT_EQ(zun::testing::run_child("MemoryProfileInChild.SamplesOnlyWhenAskedWithExactlyOne", {}),
            0);
}

}  // namespace
}  // namespace zun_core::lifecycle
