/*
 * Reads log output back through Capture objects, which see only records logged on their own
 * thread, with the innermost capture first in line.
 */
#include <thread>

#include <zun/log.hpp>
#include <zun/testing.hpp>

namespace {

using zun::log::Level;

TEST(Log, CaptureReceivesFormattedRecordsOfItsThreadOnly) {
  zun::log::Capture outer;
  {
    zun::log::Capture inner;
    ZUN_LOG_WARN("zun_core::menu", "menu action {} has no handler", 42);
    // Joining before the size check means the other thread has already logged, so a count of 1
    // shows its record was kept out.
    std::thread([] { ZUN_LOG_ERROR("other", "from another thread"); }).join();
    ASSERT_EQ(inner.records().size(), 1u);
    EXPECT_EQ(inner.records()[0], (zun::log::CapturedRecord{Level::Warn, "zun_core::menu",
                                                            "menu action 42 has no handler"}));
  }
  ZUN_LOG_INFO("zun_core", "after");
  EXPECT_EQ(outer.messages(Level::Info, "zun_core"), std::vector<std::string>{"after"});
}

TEST(Log, MaximumLevelFiltersBeforeFormatting) {
  zun::log::Capture cap;
  Level saved = zun::log::max_level();
  int formatted = 0;
  auto counted = [&] { return ++formatted; };
  zun::log::set_max_level(Level::Warn);
  // A filtered macro never evaluates its arguments: formatted stays 0 here, becomes 1 at the
  // warning, and stays 1 under Off, which stops even errors.
  ZUN_LOG_INFO("t", "{}", counted());
  ZUN_LOG_WARN("t", "{}", counted());
  zun::log::set_max_level(Level::Off);
  ZUN_LOG_ERROR("t", "{}", counted());
  zun::log::set_max_level(saved);
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(cap.messages(Level::Warn, "t"), std::vector<std::string>{"1"});
  EXPECT_EQ(cap.records().size(), 1u);
}

TEST(Log, LevelNames) {
  EXPECT_EQ(zun::log::level_name(Level::Error), "ERROR");
  EXPECT_EQ(zun::log::level_name(Level::Warn), "WARN");
  EXPECT_EQ(zun::log::level_name(Level::Trace), "TRACE");
}

}  // namespace
