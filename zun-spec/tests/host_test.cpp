/*
 * Checks three pieces of host support: the probes that decide whether frames have settled, the
 * choice of the temporary directory, and the clamping of a text selection. Probes go into a
 * registry shared by all threads and are called in order until one answers false, while the
 * directory override belongs to a single thread. The probe test reads global counters that it
 * never resets, so its expected counts build on one another.
 */
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_spec/host.hpp>

namespace {

using zun::testing::ScopedEnv;
using namespace zun_spec;

// Probes answering what the test says, counting their calls.
std::atomic<bool> g_answers[3] = {true, true, true};
std::atomic<int> g_calls[3] = {0, 0, 0};
// Probes take no arguments, so the template parameter tells each one which answer and counter to
// use.
template <int I>
bool probe() {
  ++g_calls[I];
  return g_answers[I];
}

TEST(HostProbes, AllMustAnswerTrueAndTheFirstFalseEndsTheCheck) {
  EXPECT_TRUE(host_frames_settled()) << "nothing registered (or all settled)";
  register_host_probe(nullptr);  // ignored
  // Registering from a thread that has already ended shows that the registration outlives its
  // thread.
  std::thread([] { register_host_probe(probe<0>); }).join();
  register_host_probe(probe<1>);
  register_host_probe(probe<2>);
  EXPECT_TRUE(host_frames_settled());
  EXPECT_EQ(g_calls[2], 1);

  g_answers[1] = false;
  EXPECT_FALSE(host_frames_settled());
  EXPECT_EQ(g_calls[0], 2);
  EXPECT_EQ(g_calls[1], 2);
  EXPECT_EQ(g_calls[2], 1) << "the probe after the first false is not called";
  // The probes stay registered after this test, so the answer goes back to true.
  g_answers[1] = true;
}

TEST(TempDir, IsTheOverrideOrTmpdirUncheckedOrTmp) {
  ScopedEnv env;
  env.unset("TMPDIR");
  EXPECT_EQ(temp_dir(), "/tmp");
  env.set("TMPDIR", "/no/such/dir");
  EXPECT_EQ(temp_dir(), "/no/such/dir") << "not checked on disk";
  env.set("TMPDIR", "");
  EXPECT_EQ(temp_dir(), "") << "an empty value is used unchanged";
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(system_temp_dir(), "/var/tmp");

  // The override is set on a thread of its own, which keeps it away from the thread that runs the
  // other tests.
  std::thread([] {
    set_temp_dir_override("/scratch/here");
    EXPECT_EQ(temp_dir(), "/scratch/here");
    EXPECT_EQ(system_temp_dir(), "/var/tmp");
    std::thread([] { EXPECT_EQ(temp_dir(), "/var/tmp") << "the override is per thread"; }).join();
    set_temp_dir_override(std::nullopt);
    EXPECT_EQ(temp_dir(), "/var/tmp");
  }).join();
}

TEST(ClampSelection, ClampsToTheCharacterCountSmallerFirst) {
  // Positions count characters, not bytes. For {7, 2} on "abcde" the ends are swapped to 2 and 7,
  // then 7 is cut to the length, giving 2 and 5.
  struct Case {
    std::uint64_t start, end;
    std::string text;
    std::uint64_t lo, hi;
  } cases[] = {
      {7, 2, "abcde", 2, 5},
      {3, 3, "", 0, 0},
      {0, 3, "\xc3\xa9x", 0, 2},  // a two-byte character then a one-byte one
      {1, 0, "\xf0\x9f\x98\x80", 0, 1},
      {2, 4, "abcde", 2, 4},
      {UINT64_MAX, 0, "ab", 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_selection(c.start, c.end, c.text), (std::pair{c.lo, c.hi}))
        << c.start << "," << c.end << " on " << c.text.size() << " bytes";
  }
}

}  // namespace
