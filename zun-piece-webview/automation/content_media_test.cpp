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
using zun_core::tree::NodeId;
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
class WebViewAutomation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(g_getenv("DISPLAY") != nullptr || g_getenv("WAYLAND_DISPLAY") != nullptr)
        << "gtk tests need a display: run them through scripts/test";
    gtk_init();
    zun_toolkit_gtk::install_posters();
  }

  void SetUp() override {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(GTK_WINDOW(window_), box_);
    gtk_window_present(GTK_WINDOW(window_));
    static constexpr zun_spec::RendererCtor kRenderers[] = {&wv::web_view_renderer};
    auto backend =
        std::make_shared<zun_toolkit_gtk::GtkBackend>(zun_spec::register_renderers(kRenderers));
    auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
        zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(box_), 400.0, 300.0));
    tree_ = &ops->tree;
    zun_core::tree::install_tree(std::move(ops));
    zun_core::install_launch_hooks();
    zun_toolkit_gtk::set_native_event_handler([](std::uint64_t node, NativeEvent event) {
      zun_core::tree::handle_native_event(node, std::move(event));
    });
  }

  void TearDown() override {
    zun_toolkit_gtk::set_native_event_handler([](std::uint64_t, NativeEvent) {});
    zun_reactive::dispose_owner(scope_);
    zun_core::tree::install_tree(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  static bool wait_until(const std::function<bool()>& condition) {
    return zun_toolkit_gtk::testing::wait_for(condition, std::chrono::seconds(30));
  }

  // Builds the element on a page with an ".ad" element of the page's own display, "block".
  void build() {
    wv::WebProps props = wv::web_view("zun-piece-x");
    props.storage_root = scratch_.path() / "profiles";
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
    props.on_page_loaded = std::make_shared<std::function<void(const std::string&)>>(
        [this](const std::string&) { ++loads_; });
    view_ = zun_reactive::run_under_owner(
        scope_, [&] { return wv::build_web_view(props, zun_core::tree::first_root()); });
    GtkWidget* widget = zun_toolkit_gtk::gtk_widget_of(tree_->nodes.at(view_).widget);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(box_), widget);
    ASSERT_TRUE(wait_until([&] { return loads_ > 0; }));
    zun_core::tree::set_node_accessibility(view_, "page_view");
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

  zun::testing::ScratchDir scratch_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  zun_core::tree::ElementTree* tree_ = nullptr;
  zun_reactive::OwnerKey scope_ = zun_reactive::new_child_owner();
  Signal<std::string> rules_ = zun_reactive::create_signal(
      zun_reactive::root_owner(), rules_text({{"ads", std::string(kHideAds)}}));
  Signal<bool> media_ = zun_reactive::create_signal(zun_reactive::root_owner(), false);
  Signal<int> page_ = zun_reactive::create_signal(zun_reactive::root_owner(), 1);
  std::vector<ContentRulesError> errors_;
  int loads_ = 0;
  NodeId view_{};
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
