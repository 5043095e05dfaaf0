/*
 * Checks the single pending deep link, which a later store replaces and a take empties, together
 * with its notifier and the helper that cuts a URL's scheme.
 */
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <zun_spec/urls.hpp>

namespace {

using namespace zun_spec::urls;

TEST(PendingDeepLink, StoresTheLatestLinkAndNotifiesOnTheStoringThread) {
  // Before the notifier: storing works, nothing is notified.
  store_pending_deep_link("early");
  EXPECT_EQ(take_pending_deep_link(), "early");

  // Static because the notifiers capture nothing, and atomic because a second thread stores a link
  // too.
  static std::atomic<int> notified{0};
  static std::atomic<std::thread::id> notified_on{};
  static std::atomic<bool> saw_link{false};
  install_deep_link_notifier([] {
    ++notified;
    notified_on = std::this_thread::get_id();
    saw_link = peek_pending_deep_link().has_value();  // the lock is not held
  });
  // Adding 100 would make this notifier visible in the count if it ever ran.
  install_deep_link_notifier([] { notified += 100; });  // ignored

  store_pending_deep_link("settings/fonts");
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(saw_link);
  EXPECT_EQ(peek_pending_deep_link(), "settings/fonts");
  EXPECT_EQ(peek_pending_deep_link(), "settings/fonts") << "peeking leaves it in place";

  store_pending_deep_link("");
  EXPECT_EQ(notified, 1) << "an empty link does nothing";
  EXPECT_EQ(peek_pending_deep_link(), "settings/fonts");

  std::thread::id other;
  std::thread([&] {
    // Written on the new thread and read only after join(), which orders the two accesses.
    other = std::this_thread::get_id();
    store_pending_deep_link("second");
  }).join();
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(notified_on.load(), other);
  EXPECT_EQ(take_pending_deep_link(), "second");
  EXPECT_EQ(take_pending_deep_link(), std::nullopt);
}

TEST(StripScheme, TheTextAfterTheFirstSchemeSeparator) {
  EXPECT_EQ(zun_spec::strip_scheme("file:///a"), "/a");
  // Only the first separator counts; a later one stays in the result.
  EXPECT_EQ(zun_spec::strip_scheme("a://b://c"), "b://c");
  EXPECT_EQ(zun_spec::strip_scheme("mailto:x"), "mailto:x");
  EXPECT_EQ(zun_spec::strip_scheme("://"), "");
  EXPECT_EQ(zun_spec::strip_scheme(""), "");
}

}  // namespace
