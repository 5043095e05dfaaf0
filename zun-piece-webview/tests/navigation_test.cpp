// The navigation state and document ids: the URL texts, and the snapshots the state publishes
// as the view reports loads of plain and wrapped pages.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/testing/tree_harness.hpp>
#include <zun_piece_webview/navigation.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_piece_webview {
namespace {

namespace ev = navigation_event;
using zun_core::testing::on_fresh_thread;

TEST(DocumentIds, TheLastQueryParameterCarriesTheId) {
  // The id has to be the last parameter: "&a=1" after it, or just a trailing "&", hides it. A
  // fragment after the query is cut off first, so "7#top" reads as 7. A leading plus is accepted
  // and a minus is not. 18446744073709551616 is 2^64, one more than the type holds, and gives no
  // id instead of wrapping round to 0.
  const std::pair<std::string_view, std::optional<std::uint64_t>> ids[] = {
      {"zun-resource://p1/document?a=1&zun-document-id=7#top", 7},
      {"zun-resource://p1/document?zun-document-id=7&a=1", std::nullopt},
      {"x?zun-document-id=", std::nullopt},
      {"x?zun-document-id=-1", std::nullopt},
      {"x?zun-document-id=+7", 7},
      {"x?zun-document-id=7&", std::nullopt},
      {"x?zun-document-id=18446744073709551616", std::nullopt},
      {"x#?zun-document-id=7", 7},  // the first "?" starts the query, wherever it stands
      {"x", std::nullopt},
  };
  for (const auto& [url, id] : ids)
    EXPECT_EQ(document_id_of(url), id) << url;

  // The id goes before the first "#", so "a#f#g" splits into "a" and "#f#g". It is joined with "&"
  // where a query exists and with "?" otherwise. Without an id the URL comes back unchanged.
  const std::tuple<std::string_view, std::optional<std::uint64_t>, std::string_view> with[] = {
      {"zun-resource://p1/document", 3, "zun-resource://p1/document?zun-document-id=3"},
      {"a?b=1#f", 3, "a?b=1&zun-document-id=3#f"},
      {"a#f#g", 4, "a?zun-document-id=4#f#g"},
      {"a?b", std::nullopt, "a?b"},
  };
  for (const auto& [url, id, result] : with) {
    EXPECT_EQ(with_document_id(url, id), result) << url;
    if (id) {
      EXPECT_EQ(document_id_of(result), id) << url;
    }
  }

  // Schemes are compared without regard to case, and text without a scheme counts as in view. A
  // colon with nothing before it does not, nor does "zun-tabs:", although it begins like
  // "zun-resource:".
  const std::pair<std::string_view, bool> in_view[] = {
      {"JavaScript:x", true},  {"ABOUT:blank", true},
      {"page.html", true},     {"zun-resource://p1/", true},
      {"View-Source:x", true}, {"mailto:x", false},
      {":x", false},           {"ftp://h/", false},
      {"zun-tabs:x", false},
  };
  for (const auto& [url, shown] : in_view)
    EXPECT_EQ(is_in_view_url(url), shown) << url;

  // The pairs keep their order, and an empty value keeps its equals sign.
  EXPECT_EQ(cookie_pairs({{"a", "1"}, {"b", ""}}), (std::vector<std::string>{"a=1", "b="}));
}

// A state with its signal, and every snapshot it published (the effect runs after each step).
struct Published {
  NavigationSignal signal = zun_reactive::create_signal(zun_reactive::current_owner(),
                                                        std::optional<NavigationSnapshot>());
  // Built from signal, which must stay declared before it, as members are initialised in the order
  // of their declaration.
  NavigationState state{signal};
  std::vector<NavigationSnapshot> seen;

  Published() {
    // The signal starts empty and that value is skipped, so seen holds published snapshots only.
    // The effect captures this, so a Published must not be moved or copied.
    zun_reactive::create_effect([this] {
      if (std::optional<NavigationSnapshot> s = signal.get()) seen.push_back(*s);
    });
    // Makes sure the effect has read the signal, and so follows it, before the first step.
    zun_reactive::flush_effects();
  }
  template <class F>
  void step(F f) {
    // The signal holds one value at a time, so two snapshots published without a flush between
    // them could reach the effect as one. Tests therefore put one call in each step.
    f(state);
    zun_reactive::flush_effects();
  }
  std::vector<std::size_t> events() const {
    std::vector<std::size_t> out;
    for (const NavigationSnapshot& s : seen)
      out.push_back(s.event.index());
    return out;
  }
};

// These are positions in the event variant and have to follow the order of its alternatives.
// MediaApplied comes next and is written as a plain 4 below.
constexpr std::size_t kStarted = 0, kRedirected = 1, kCommitted = 2, kFailed = 3;

TEST(NavigationState, APlainPageIsFollowedThroughRedirectsToItsCommit) {
  on_fresh_thread([] {
    Published p;
    p.step([](auto& s) { EXPECT_EQ(begin_navigation(s, "https://a/", false), 1u); });
    p.step([](auto& s) { location_changed(s, "https://a/", true); });  // the same URL: nothing
    p.step([](auto& s) { location_changed(s, "https://b/", true); });  // redirected
    p.step([](auto& s) { location_changed(s, "https://b/", true); });  // again: nothing
    p.step([](auto& s) { location_changed(s, "", true); });            // empty: ignored
    p.step([](auto& s) { EXPECT_EQ(navigation_committed(s, "https://b/"), "https://b/"); });
    // The page navigates by itself: a new navigation outside document mode.
    p.step([](auto& s) { location_changed(s, "https://c/", true); });
    p.step([](auto& s) {
      navigation_failed(s, NavigationFailure{"https://c/", "refused", 7, false});
    });
    EXPECT_EQ(p.events(),
              (std::vector<std::size_t>{kStarted, kRedirected, kCommitted, kStarted, kFailed}));
    EXPECT_EQ(p.seen[1].url, "https://b/");
    EXPECT_TRUE(p.seen[1].loading);
    EXPECT_FALSE(p.seen[2].loading);
    EXPECT_EQ(p.seen[3].serial, 2u);
    EXPECT_EQ(std::get<ev::Failed>(p.seen[4].event).failure.code, 7);
    for (const NavigationSnapshot& s : p.seen)
      EXPECT_GE(s.elapsed_seconds, 0.0);
  });
}

TEST(NavigationState, AWrappedDocumentHeedsOnlyReportsOfItsOwnId) {
  on_fresh_thread([] {
    Published p;
    // The state is fresh, so its first navigation gets serial 1. doc1 therefore names the current
    // document and doc2 an id that was never handed out.
    const std::string doc1 = "zun-resource://p1/document?zun-document-id=1";
    const std::string doc2 = "zun-resource://p1/document?zun-document-id=2";
    p.step([](auto& s) { begin_navigation(s, "file:///piece/", true); });
    p.step([&](auto& s) { EXPECT_EQ(navigation_committed(s, doc2), std::nullopt); });
    // A commit of the wrapped document answers with the page's own URL, not with the resource URL
    // that the view reports.
    p.step([&](auto& s) { EXPECT_EQ(navigation_committed(s, doc1), "file:///piece/"); });
    // Title changes after the load report the page as not loading: nothing restarts.
    p.step([&](auto& s) { location_changed(s, doc1, false); });
    p.step([&](auto& s) { location_changed(s, doc2, false); });
    EXPECT_EQ(p.events(), (std::vector<std::size_t>{kStarted, kCommitted}));
    EXPECT_FALSE(p.seen.back().loading);
    // A reload of the same document restarts loading; another id is ignored.
    p.step([&](auto& s) { location_changed(s, doc2, true); });
    p.step([&](auto& s) { location_changed(s, doc1, true); });
    p.step([&](auto& s) { location_changed(s, doc1, true); });  // loading already: nothing
    p.step([&](auto& s) { navigation_failed(s, NavigationFailure{doc2, "x", 1, true}); });
    p.step([&](auto& s) { navigation_failed(s, NavigationFailure{doc1, "x", 1, true}); });
    p.step([](auto& s) { publish_navigation(s, ev::MediaApplied{true}); });
    EXPECT_EQ(p.events(), (std::vector<std::size_t>{kStarted, kCommitted, kStarted, kFailed, 4}));
    // The reload publishes Started again under serial 1. The view reloads the same URL, which
    // still carries id 1; with a new serial the reports of that load would no longer match.
    EXPECT_EQ(p.seen[2].serial, 1u);
    EXPECT_EQ(p.seen[2].url, "file:///piece/");
  });
}

// A default-constructed state has no signal to publish to, so this test needs no owner and no
// fresh thread. Its serial is 0, which differs from the 1 a live state starts with.
TEST(NavigationState, ADetachedStateIgnoresEverything) {
  NavigationState detached;
  EXPECT_EQ(begin_navigation(detached, "https://a/", false), 0u);
  location_changed(detached, "https://b/", true);
  EXPECT_EQ(navigation_committed(detached, "https://b/"), std::nullopt);
  EXPECT_EQ(detached.fields.read()->current_url, "");
  // Slashes go from both ends, however many there are, while the one inside stays.
  EXPECT_EQ(trim_slashes("//a/b//"), "a/b");
}

}  // namespace
}  // namespace zun_piece_webview
