// The whole road on a real view: an element in a tree over the GTK backend, its renderer making
// the WebKit view, the element's inputs loading and navigating it, and the view's reports
// reaching the element's handlers through the framework's event pump.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_toolkit_gtk/backend.hpp>

#include "recording_host.hpp"
#include "webkit_fixture.hpp"

namespace zun_piece_webview {
namespace {

using zun_reactive::create_signal;
using zun_reactive::current_owner;
using zun_reactive::Signal;

class WebViewElementGtk : public testing::WebKitTest {
 protected:
  void SetUp() override {
    WebKitTest::SetUp();
    static constexpr zun_spec::RendererCtor kRenderers[] = {&web_view_renderer};
    auto backend =
        std::make_shared<zun_toolkit_gtk::GtkBackend>(zun_spec::register_renderers(kRenderers));
    auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
        zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(box_), 400.0, 300.0));
    tree_ = &ops->tree;
    zun_core::tree::install_tree(std::move(ops));
    zun_core::install_launch_hooks();
    // The widgets' events go to the framework, as the shell sends them.
    zun_toolkit_gtk::set_native_event_handler([](std::uint64_t node, zun_core::NativeEvent event) {
      zun_core::tree::handle_native_event(node, std::move(event));
    });
  }
  void TearDown() override {
    zun_reactive::dispose_owner(scope_);
    zun_core::tree::install_tree(nullptr);
    WebKitTest::TearDown();
  }

  // The element's view, placed in the test window (the placement is the layout's, elsewhere).
  WebKitWebView* place(NodeId view) {
    GtkWidget* widget = zun_toolkit_gtk::gtk_widget_of(tree_->nodes.at(view).widget);
    EXPECT_TRUE(WEBKIT_IS_WEB_VIEW(widget));
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(box_), widget);
    return WEBKIT_WEB_VIEW(widget);
  }

  zun_core::tree::ElementTree* tree_ = nullptr;
  // The elements' owner, disposed with the test.
  zun_reactive::OwnerKey scope_ = zun_reactive::new_child_owner();
};

template <class T>
WebInput<T> follow(Signal<T> signal) {
  return WebInput<T>([signal] { return signal.get(); });
}

TEST_F(WebViewElementGtk, ThePiecesPageLoadsAndTheElementsInputsNavigateIt) {
  scratch_.file("assets/zun-piece-x/index.html", "<title>I</title>");
  zun::testing::ScopedEnv env;
  env.set("ZUN_ASSET_ROOT", (scratch_ / "assets").string());
  const std::string a = page("a.html", "<title>A</title>");

  Signal<std::string> target = create_signal(current_owner(), std::string());
  Signal<std::uint64_t> back = create_signal(current_owner(), std::uint64_t{0});
  WebSignals signals = new_web_signals(current_owner());
  std::vector<std::string> loaded;
  std::vector<PageState> states;
  WebProps props = web_view("/zun-piece-x/");
  props.storage_root = scratch_ / "profiles";
  props.navigation_target = follow(target);
  props.go_back = follow(back);
  props.set_signals(signals);
  props.on_page_loaded = std::make_shared<std::function<void(const std::string&)>>(
      [&](const std::string& url) { loaded.push_back(url); });
  props.on_page_state = std::make_shared<std::function<void(const PageState&)>>(
      [&](const PageState& state) { states.push_back(state); });
  NodeId view = zun_reactive::run_under_owner(
      scope_, [&] { return build_web_view(props, zun_core::tree::first_root()); });
  WebKitWebView* web_view_widget = place(view);
  EXPECT_EQ(gtk_impl::view_node(web_view_widget), view.to_u64());

  const std::string index = "file://" + (scratch_ / "assets/zun-piece-x/index.html").string();
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 1; }));
  EXPECT_EQ(loaded[0], index);
  ASSERT_TRUE(wait_until([&] { return !states.empty() && states.back().title == "I"; }));

  target.set(a);
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 2; }));
  EXPECT_EQ(loaded[1], a);
  back.set(1);
  ASSERT_TRUE(wait_until([&] { return loaded.size() == 3; }));
  EXPECT_EQ(loaded[2], index);
  EXPECT_EQ(signals.loads.get(), 3u);
  EXPECT_EQ(signals.view_key.get(), std::optional<NodeId>(view));
}

TEST_F(WebViewElementGtk, TheViewHearsOneMainLoopTurnLaterThatTheElementSettled) {
  auto host = std::make_shared<testing::RecordingHost>();
  WebProps props = web_view("zun-piece-x");
  props.page_source = std::optional<PageSource>(std::string("about:blank"));
  props.surface_host = host;
  zun_reactive::run_under_owner(scope_,
                                [&] { build_web_view(props, zun_core::tree::first_root()); });
  ASSERT_EQ(host->built.size(), 1u);
  EXPECT_TRUE(host->commands.empty());
  ASSERT_TRUE(wait_until([&] { return !host->commands.empty(); }));
  EXPECT_EQ(host->commands.size(), 1u);
  EXPECT_EQ(host->commands[0].index(), 8u);  // Settled
}

}  // namespace
}  // namespace zun_piece_webview
