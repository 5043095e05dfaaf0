#pragma once

// A test fixture: a window showing web view elements, built through the GTK backend and installed
// as the main thread's tree. The views' reports go to the framework as the shell sends them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <glib.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/gtk_suite.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

namespace zun_piece_webview::testing {

// Installs as the main thread's tree a 400 × 300 tree over the GTK backend, rooted in the
// container, whose web view elements' renderer makes real WebKit views; the widgets' events go to
// the framework, as the shell sends them. Answers the installed tree.
inline zun_core::tree::ElementTree* install_web_view_tree(GtkWidget* root) {
  static constexpr zun_spec::RendererCtor kRenderers[] = {&web_view_renderer};
  auto backend =
      std::make_shared<zun_toolkit_gtk::GtkBackend>(zun_spec::register_renderers(kRenderers));
  auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
      zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(root), 400.0, 300.0));
  zun_core::tree::ElementTree* tree = &ops->tree;
  zun_core::tree::install_tree(std::move(ops));
  zun_core::install_launch_hooks();
  zun_toolkit_gtk::set_native_event_handler([](std::uint64_t node, zun_core::NativeEvent event) {
    zun_core::tree::handle_native_event(node, std::move(event));
  });
  return tree;
}

class WebViewWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zun_toolkit_gtk::testing::start_gtk_suite(); }

  void SetUp() override {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(GTK_WINDOW(window_), box_);
    gtk_window_present(GTK_WINDOW(window_));
    tree_ = install_web_view_tree(box_);
  }

  void TearDown() override {
    zun_toolkit_gtk::set_native_event_handler([](std::uint64_t, zun_core::NativeEvent) {});
    zun_reactive::dispose_owner(scope_);
    zun_core::tree::install_tree(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  // Web processes start slowly under Xvfb.
  static bool wait_until(const std::function<bool()>& condition) {
    return zun_toolkit_gtk::testing::wait_for(condition, std::chrono::seconds(30));
  }

  // The props of a view whose page is the given HTML, with the scratch directory as its base
  // and as the root of its storage.
  WebProps html_page(std::string html) const {
    WebProps props = web_view("zun-piece-x");
    props.storage_root = scratch_.path() / "profiles";
    props.page_source = [html = std::move(html), base = "file://" + scratch_.str() + "/"] {
      return std::optional<PageSource>(HtmlContent{html, base, std::nullopt});
    };
    return props;
  }

  // Builds the view under the test's scope, shows it filling the window, waits for its first
  // page and gives it the accessibility ID. Loads are counted in pages_loaded_.
  zun_core::tree::NodeId show(WebProps props, std::string_view accessibility_id = "page_view") {
    props.on_page_loaded = std::make_shared<std::function<void(const std::string&)>>(
        [this](const std::string&) { ++pages_loaded_; });
    const int loaded_before = pages_loaded_;
    const zun_core::tree::NodeId view = zun_reactive::run_under_owner(
        scope_, [&] { return build_web_view(props, zun_core::tree::first_root()); });
    GtkWidget* widget = zun_toolkit_gtk::gtk_widget_of(tree_->nodes.at(view).widget);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(box_), widget);
    EXPECT_TRUE(wait_until([&] { return pages_loaded_ > loaded_before; }))
        << "the view's first page did not load";
    zun_core::tree::set_node_accessibility(view, std::string(accessibility_id));
    return view;
  }

  zun::testing::ScratchDir scratch_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  zun_core::tree::ElementTree* tree_ = nullptr;
  zun_reactive::OwnerKey scope_ = zun_reactive::new_child_owner();
  int pages_loaded_ = 0;
};

}  // namespace zun_piece_webview::testing
