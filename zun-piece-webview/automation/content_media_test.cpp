// A client drives a web view element over the automation host's loopback socket: web_eval reads
// what the element's content rules and media suspension did to its page. The compiled rules live
// under the user data directory, which GLib reads once per process: main points it at a scratch
// directory before anything else runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/scratch_dir.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/controls.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/testing/web_view_window.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

namespace {

using nlohmann::json;
using zun_core::NativeEvent;
using zun_reactive::Signal;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
namespace wv = zun_piece_webview;
using wv::ContentRulesError;

constexpr std::string_view kHideAds =
    R"([{"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".ad"}}])";

std::string rules_text(const std::vector<std::pair<std::string, std::string>>& lists) {
  json text = json::array();
  for (const auto& [id, source] : lists)
    text.push_back({{"id", id}, {"source", source}, {"version", "1"}});
  return text.dump();
}

// A window showing one web view element whose inputs follow the test's signals.
class WebViewAutomation : public wv::testing::WebViewWindowTest {
 protected:
  // Builds the element on a page with an ".ad" element of the page's own display, "block".
  void build() {
    // The page follows page_, so that a change of it navigates.
    wv::WebProps props = html_page({});
    const std::string base = "file://" + scratch_.str() + "/";
    props.page_source = [base, page = page_] {
      return std::optional<wv::PageSource>(wv::HtmlContent{
          "<title>P" + std::to_string(page.get()) + "</title><div class=ad>ad</div>", base,
          std::nullopt});
    };
    props.content_rules = [rules = rules_] { return rules.get(); };
    props.media_suspended = [media = media_] { return media.get(); };
    props.on_rules_error = std::make_shared<std::function<void(const ContentRulesError&)>>(
        [this](const ContentRulesError& error) { errors_.push_back(error); });
    show(std::move(props));
  }

  // Sends a web_eval step and waits for its reply (the host retries until the budget is spent).
  json web_eval(TestClient& client, std::string script, std::string text) {
    client.send_step({{"op", "web_eval"},
                      {"id", "page_view"},
                      {"script", std::move(script)},
                      {"text", std::move(text)},
                      {"timeout_secs", 20}});
    EXPECT_TRUE(wait_until([&] { return client.has_data_now(); }));
    return client.read_json(std::chrono::milliseconds(1000));
  }

  void change(const std::function<void()>& set) {
    set();
    zun_reactive::flush_effects();
  }

  Signal<std::string> rules_ = zun_reactive::create_signal(
      zun_reactive::root_owner(), rules_text({{"ads", std::string(kHideAds)}}));
  Signal<bool> media_ = zun_reactive::create_signal(zun_reactive::root_owner(), false);
  Signal<int> page_ = zun_reactive::create_signal(zun_reactive::root_owner(), 1);
  std::vector<ContentRulesError> errors_;
};

constexpr const char* kAdDisplay = "getComputedStyle(document.querySelector('.ad')).display";

TEST_F(WebViewAutomation, WebEvalSeesTheContentRulesApplyAndGo) {
  build();
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(web_eval(client, kAdDisplay, "none")["ok"], true);

  // A text that is no list of rule lists changes nothing and is reported.
  change([&] { rules_.set("{\"id\":\"ads\"}"); });
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].id, "");
  change([&] { page_.set(2); });
  EXPECT_EQ(web_eval(client, "document.title", "P2")["ok"], true);
  EXPECT_EQ(web_eval(client, kAdDisplay, "none")["ok"], true);

  // A list that does not compile is reported with its id; the others apply.
  change([&] {
    rules_.set(rules_text({{"broken", "no rules"}, {"ads2", std::string(kHideAds)}}));
  });
  change([&] { page_.set(3); });
  EXPECT_EQ(web_eval(client, "document.title", "P3")["ok"], true);
  EXPECT_EQ(web_eval(client, kAdDisplay, "none")["ok"], true);
  ASSERT_TRUE(wait_until([&] { return errors_.size() == 2; }));
  EXPECT_EQ(errors_[1].id, "broken");

  // The empty text removes every list: the page shows its own value again.
  change([&] { rules_.set(""); });
  change([&] { page_.set(4); });
  EXPECT_EQ(web_eval(client, "document.title", "P4")["ok"], true);
  const json shown = web_eval(client, kAdDisplay, "block");
  EXPECT_EQ(shown["ok"], true) << shown.dump();
}

TEST_F(WebViewAutomation, WebEvalFindsThePagesMediaRecordWhileSuspendedAlsoAfterANavigation) {
  change([&] { rules_.set(""); });
  build();
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  const std::string record =
      "document[Symbol.for('" + std::string(wv::kMediaRecordKey) + "')] !== undefined";
  EXPECT_EQ(web_eval(client, record, "false")["ok"], true);

  change([&] { media_.set(true); });
  EXPECT_EQ(web_eval(client, record, "true")["ok"], true);
  // A new document starts unsuspended; the element suspends it again.
  change([&] { page_.set(2); });
  EXPECT_EQ(web_eval(client, "document.title", "P2")["ok"], true);
  EXPECT_EQ(web_eval(client, record, "true")["ok"], true);

  change([&] { media_.set(false); });
  const json gone = web_eval(client, record, "false");
  EXPECT_EQ(gone["ok"], true) << gone.dump();
}

}  // namespace

int main(int argc, char** argv) {
  // Before GTK or WebKit read it: the compiled rules of this run go to a scratch directory.
  zun::testing::ScratchDir data_home;
  g_setenv("XDG_DATA_HOME", data_home.str().c_str(), TRUE);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
