#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/menu.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core {
namespace {

// A thread of its own gives the test a fresh reactive runtime.
template <class F>
void in_fresh_runtime(F&& f) {
  std::exception_ptr failure;
  std::thread t([&] {
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  t.join();
  if (failure) std::rethrow_exception(failure);
}

TEST(TextValues, FixedAndLiveTexts) {
  TextValue empty;
  EXPECT_EQ(empty.get(), "");
  EXPECT_FALSE(empty.is_live());
  TextValue fixed("Open");
  EXPECT_EQ(fixed.get(), "Open");
  EXPECT_EQ(fixed.get_untracked(), "Open");
  int calls = 0;
  TextValue live = TextValue::live(std::make_shared<std::function<std::string()>>(
      [&calls] { return "call " + std::to_string(++calls); }));
  EXPECT_TRUE(live.is_live());
  EXPECT_EQ(live.get(), "call 1");
  EXPECT_EQ(live.get(), "call 2");  // every read calls again
  EXPECT_EQ(TextValue::live(nullptr).get(), "");
}

TEST(TextValues, LiveReadsAreTrackedAndUntrackedReadsAreNot) {
  in_fresh_runtime([] {
    auto title = zun_reactive::create_signal(zun_reactive::root_owner(), std::string("A"));
    TextValue live = TextValue::live(
        std::make_shared<std::function<std::string()>>([title] { return title.get(); }));
    std::vector<std::string> tracked;
    std::vector<std::string> untracked;
    zun_reactive::create_effect([&, live] { tracked.push_back(live.get()); });
    zun_reactive::create_effect([&, live] { untracked.push_back(live.get_untracked()); });
    title.set("B");
    zun_reactive::flush_effects();
    EXPECT_EQ(tracked, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(untracked, std::vector<std::string>{"A"});
  });
}

}  // namespace
}  // namespace zun_core
