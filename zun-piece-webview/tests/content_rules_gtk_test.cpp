// The content rule store on real web views: lists compiled into WebKit's filter store once and
// loaded from it on later runs, version files, lists that do not compile, newer batches voiding
// older ones, and the first load waiting for the rules. The store lives under the user data
// directory, which GLib reads once per process: each test runs in a child process whose data
// directory is a scratch one.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/log.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/records.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "webkit_fixture.hpp"

namespace zun_piece_webview::testing {
namespace {

namespace fs = std::filesystem;
using content::ContentRuleList;

// Hides the elements of one class.
ContentRuleList hiding(std::string id, std::string_view cls, std::string version) {
  return {std::move(id),
          R"([{"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".)" +
              std::string(cls) + R"("}}])",
          std::move(version)};
}

constexpr std::string_view kPage =
    R"(<title>R</title><div class="ad">ad</div><div class="other">other</div>)";
// What the page shows of its two elements: their display values.
constexpr std::string_view kShown =
    "[getComputedStyle(document.querySelector('.ad')).display,"
    "getComputedStyle(document.querySelector('.other')).display]";

std::string shown(std::string_view ad, std::string_view other) {
  return "1\x1F[\"" + std::string(ad) + "\",\"" + std::string(other) + "\"]";
}

std::string read_file(const fs::path& path) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return "<unreadable>";
  std::string out(text, length);
  g_free(text);
  return out;
}

class ContentRuleStoreInChild : public WebKitTest {
 protected:
  void SetUp() override {
    if (!zun::testing::in_child()) GTEST_SKIP() << "runs in a child process started by run_child";
    WebKitTest::SetUp();
  }
  void TearDown() override {
    if (window_ != nullptr) WebKitTest::TearDown();
  }

  // A view for the node that starts on the page with the lists.
  WebKitWebView* show_with(std::vector<ContentRuleList> lists, std::uint64_t node,
                           std::string_view html = kPage) {
    WebProps p = props();
    p.start_url = page("page" + std::to_string(node) + ".html", html);
    p.content_rule_lists = std::move(lists);
    return show(p, node);
  }

  std::string displays(WebKitWebView* view, std::uint64_t node) {
    return evaluate(view, node, std::string(kShown));
  }
};

TEST_F(ContentRuleStoreInChild, ListsCompileOnceAndLoadFromTheStoreWhileTheirVersionHolds) {
  const fs::path directory = gtk_impl::content_rule_directory();
  EXPECT_EQ(directory, fs::path(g_getenv("XDG_DATA_HOME")) / "zun-app/zun-web-content-rules");
  const std::vector<ContentRuleList> lists{hiding("ads.v2 (ok)", "ad", "1"),
                                           hiding("other", "other", "7")};

  WebKitWebView* first = show_with(lists, 1);
  ASSERT_TRUE(wait_for_title(first, "R"));
  EXPECT_EQ(displays(first, 1), shown("none", "none"));
  EXPECT_EQ(gtk_impl::content_rule_saves(), 2u);
  EXPECT_EQ(read_file(directory / "ads_v2__ok_.version"), "1");
  EXPECT_EQ(read_file(directory / "other.version"), "7");

  // A later run with the same versions loads every list from the store.
  WebKitWebView* second = show_with(lists, 2);
  ASSERT_TRUE(wait_for_title(second, "R"));
  EXPECT_EQ(displays(second, 2), shown("none", "none"));
  EXPECT_EQ(gtk_impl::content_rule_saves(), 2u);

  // A new version of one list compiles that list only.
  WebKitWebView* third = show_with({lists[0], hiding("other", "other", "8")}, 3);
  ASSERT_TRUE(wait_for_title(third, "R"));
  EXPECT_EQ(displays(third, 3), shown("none", "none"));
  EXPECT_EQ(gtk_impl::content_rule_saves(), 3u);
  EXPECT_EQ(read_file(directory / "other.version"), "8");
  EXPECT_TRUE(texts(1, kRulesEvent).empty());
}

TEST_F(ContentRuleStoreInChild, AListThatDoesNotCompileIsReportedAndTheOthersApply) {
  zun::log::Capture log;
  WebKitWebView* view =
      show_with({{"broken", "this is no rule list", "1"}, hiding("other", "other", "1")}, 4);
  ASSERT_TRUE(wait_for_title(view, "R"));
  EXPECT_EQ(displays(view, 4), shown("block", "none"));

  const std::vector<std::string> reports = texts(4, kRulesEvent);
  ASSERT_EQ(reports.size(), 1u);
  ReadResult<ContentRulesError> error = read_content_rules_error(reports[0]);
  ASSERT_TRUE(error.ok()) << reports[0];
  EXPECT_EQ(error.value().id, "broken");
  EXPECT_FALSE(error.value().message.empty());
  EXPECT_EQ(
      log.messages(zun::log::Level::Warn, "zun_piece_webview::gtk_impl::page_content"),
      std::vector<std::string>{"zun-piece-webview: content rule list broken did not compile: " +
                               error.value().message});
  // Nothing was stored for it: the next run tries again.
  EXPECT_FALSE(fs::exists(gtk_impl::content_rule_directory() / "broken.version"));
}

TEST_F(ContentRuleStoreInChild, ANewerBatchVoidsAnOlderOneAndTheFirstLoadRunsOnceAfterIt) {
  WebKitWebView* view = show_with({hiding("ads", "ad", "1")}, 5);
  gtk_impl::apply(view, view_command::SetContentRules{"", {hiding("other", "other", "1")}});
  // When the first load starts, the second batch is done: its list's version is written.
  const fs::path second_version = gtk_impl::content_rule_directory() / "other.version";
  auto second_done_at_load = std::make_shared<std::optional<bool>>();
  zun_toolkit_gtk::connect_signal(
      view, "notify::uri", [second_version, second_done_at_load](WebKitWebView*, GParamSpec*) {
        if (!*second_done_at_load) *second_done_at_load = fs::exists(second_version);
      });
  ASSERT_TRUE(wait_for_title(view, "R"));
  EXPECT_EQ(*second_done_at_load, std::optional<bool>(true));
  EXPECT_EQ(displays(view, 5), shown("block", "none"));
  EXPECT_EQ(texts(5, kUrlEvent).size(), 1u);

  // Rules given later replace the view's: the empty list removes them all.
  gtk_impl::apply(view, view_command::SetContentRules{"", {}});
  gtk_impl::apply(view, view_command::Reload{});
  ASSERT_TRUE(wait_until([&] { return texts(5, kUrlEvent).size() == 2; }));
  ASSERT_TRUE(wait_for_title(view, "R"));
  EXPECT_EQ(displays(view, 5), shown("block", "block"));
}

TEST_F(ContentRuleStoreInChild, WhileTheFirstLoadWaitsAReloadDoesNothingAndALoadTakesItsPlace) {
  WebKitWebView* view = show_with({hiding("ads", "ad", "1")}, 6);
  const std::string other = page("other.html", std::string(kPage) + "<title>O</title>");
  gtk_impl::apply(view, view_command::Reload{});
  gtk_impl::apply(view, view_command::ReloadBypassingCache{});
  gtk_impl::apply(view, view_command::Load{other});
  ASSERT_TRUE(wait_for_title(view, "R"));
  EXPECT_EQ(texts(6, kUrlEvent), std::vector<std::string>{other});
  EXPECT_EQ(displays(view, 6), shown("none", "block"));
}

TEST_F(ContentRuleStoreInChild, AVersionFileThatCannotBeWrittenIsNotReportedAndTheListApplies) {
  const fs::path directory = gtk_impl::content_rule_directory();
  fs::create_directories(directory / "ads.version");  // a directory where the file would go
  zun::log::Capture log;
  WebKitWebView* view = show_with({hiding("ads", "ad", "1")}, 7);
  ASSERT_TRUE(wait_for_title(view, "R"));
  EXPECT_EQ(displays(view, 7), shown("none", "block"));
  EXPECT_TRUE(texts(7, kRulesEvent).empty());
  EXPECT_TRUE(
      log.messages(zun::log::Level::Warn, "zun_piece_webview::gtk_impl::page_content").empty());
}

TEST_F(ContentRuleStoreInChild, AStoreDirectoryThatCannotBeMadeIsNotReportedAndTheListApplies) {
  // A file where the program's data directory would go.
  const fs::path program = gtk_impl::content_rule_directory().parent_path();
  fs::create_directories(program.parent_path());
  ASSERT_TRUE(g_file_set_contents(program.c_str(), "", 0, nullptr));
  zun::log::Capture log;
  WebKitWebView* view = show_with({hiding("ads", "ad", "1")}, 8);
  ASSERT_TRUE(wait_for_title(view, "R"));
  EXPECT_EQ(displays(view, 8), shown("none", "block"));
  EXPECT_TRUE(texts(8, kRulesEvent).empty());
  EXPECT_TRUE(
      log.messages(zun::log::Level::Warn, "zun_piece_webview::gtk_impl::page_content").empty());
}

// Each test above, in a process of its own with a fresh user data directory.
class ContentRuleStore : public ::testing::TestWithParam<const char*> {};

TEST_P(ContentRuleStore, RunsInAFreshDataDirectory) {
  zun::testing::ScratchDir home;
  EXPECT_EQ(zun::testing::run_child(std::string("ContentRuleStoreInChild.") + GetParam(),
                                    {"XDG_DATA_HOME=" + home.str()}),
            0);
}

INSTANTIATE_TEST_SUITE_P(
    Each, ContentRuleStore,
    ::testing::Values("ListsCompileOnceAndLoadFromTheStoreWhileTheirVersionHolds",
                      "AListThatDoesNotCompileIsReportedAndTheOthersApply",
                      "ANewerBatchVoidsAnOlderOneAndTheFirstLoadRunsOnceAfterIt",
                      "WhileTheFirstLoadWaitsAReloadDoesNothingAndALoadTakesItsPlace",
                      "AVersionFileThatCannotBeWrittenIsNotReportedAndTheListApplies",
                      "AStoreDirectoryThatCannotBeMadeIsNotReportedAndTheListApplies"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace zun_piece_webview::testing
