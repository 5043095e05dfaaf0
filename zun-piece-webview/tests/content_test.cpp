// The blocked-load backlog between the reports and the application's handler: its bound, the
// count of what did not fit, and the drain's batches.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_piece_webview/content.hpp>

namespace zun_piece_webview::content {
namespace {

std::vector<BlockedLoad> loads(int count, const std::string& prefix) {
  std::vector<BlockedLoad> out;
  for (int i = 0; i < count; ++i)
    out.push_back({prefix + std::to_string(i), "https://page.example/", ResourceKind::Image});
  return out;
}

TEST(BlockedLoads, TheDrainHandsOverBatchesAndCountsWhatDidNotFit) {
  zun::testing::on_fresh_thread([] {
    zun_core::testing::install_queue_posters();
    const zun::log::Level level = zun::log::max_level();
    zun::log::set_max_level(zun::log::Level::Debug);
    zun::log::Capture log;
    auto backlog = std::make_shared<BlockedLoadBacklog>();
    std::vector<std::vector<BlockedLoad>> batches;
    const std::uint64_t task = spawn_blocked_load_drain(
        backlog, std::make_shared<std::function<void(std::vector<BlockedLoad>)>>(
                     [&](std::vector<BlockedLoad> batch) { batches.push_back(std::move(batch)); }));
    auto turn = [] {
      zun_core::testing::run_posted();
      zun_core::testing::run_delayed();
      zun_core::testing::run_posted();
    };
    const auto dropped = [&] {
      return log.messages(zun::log::Level::Debug, "zun_piece_webview::content");
    };

    // A burst while the drain waits: woken, it pauses, then takes 2,000 and logs the rest.
    record_blocked_loads(*backlog, loads(2500, "a"));
    turn();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].size(), 2000u);
    EXPECT_EQ(batches[0].back().url, "a1999");
    EXPECT_EQ(dropped(), std::vector<std::string>{
                             "zun-piece-webview: 500 blocked loads not reported (backlog full)"});

    // One report later is delivered alone; the count was reset, so nothing more is logged.
    record_blocked_load(*backlog, loads(1, "b")[0]);
    record_blocked_load(*backlog, std::nullopt);
    turn();
    turn();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1], loads(1, "b"));
    EXPECT_EQ(dropped().size(), 1u);

    // A later overflow logs only its own count.
    record_blocked_loads(*backlog, loads(2001, "c"));
    turn();
    turn();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(dropped().back(), "zun-piece-webview: 1 blocked loads not reported (backlog full)");
    zun_core::present::cancel_task(task);
    zun::log::set_max_level(level);
  });
}

TEST(BlockedLoads, RuleFileNamesKeepLettersDigitsAndDashes) {
  EXPECT_EQ(rule_file_name("ads.v2 (ok)"), "ads_v2__ok_");
  EXPECT_EQ(rule_file_name("Track-3"), "Track-3");
}

}  // namespace
}  // namespace zun_piece_webview::content
