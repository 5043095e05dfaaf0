// Root views: mounting with wrappers and after-mount callbacks, the editor's root view under a
// window, and the quit hand-shake of a close request.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_editor/root_view.hpp>
#include <zun_reactive/runtime.hpp>

#include "editor_testing.hpp"

namespace zun_editor {
namespace {

using testing::RecordedCall;
using testing::RecordingPageCalls;
using zun::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;

// A wrapper that mounts a layout node under the parent and what it wraps under that node, noting
// both steps; with `leave_key` it leaves its layout node's key for the link.
Wrapper layout_wrapper(std::string name, std::vector<std::string>& log,
                       std::optional<tree::NodeId>& made, bool leave_key) {
  // The work has two stages: this outer function runs when the element is wrapped, the one it
  // returns when the result is mounted. The log and the node are captured by reference, so both
  // must outlive the mount.
  return [name, &log, &made, leave_key](Component inner, KeyCell key) -> Component {
    log.push_back("wrap " + name);
    // The component and the key are moved in, so the returned function owns them until it is
    // mounted.
    return [name, &log, &made, leave_key, inner = std::move(inner),
            key = std::move(key)](tree::NodeId parent) mutable {
      log.push_back("mount " + name);
      const tree::NodeId node = tree::append_layout_node(parent, nullptr, {}, 0);
      made = node;
      // The key is left while mounting, because the node does not exist at the time of wrapping.
      if (leave_key) *key = node;
      // What is wrapped is mounted under the new node, so nested wrappers create their nodes from
      // the outside in. The wrapper returns its own node and not the inner one.
      inner.call_once(node);
      return node;
    };
  };
}

TEST(MountRootView, WrappersEncloseTheElementAndTheOutermostIsMounted) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    std::vector<std::string> log;
    std::optional<tree::NodeId> inner_node;
    std::optional<tree::NodeId> outer_node;
    RootView view;
    view.element = native_element("zun.piece.chart", std::string("props"));
    view.modifiers.emplace_back(std::in_place_type<ElementIdModifier>, "editor");
    // The wrappers are applied in list order: the first one is closest to the element and the last
    // one becomes the outermost.
    view.wrappers.push_back(layout_wrapper("inner", log, inner_node, true));
    view.wrappers.push_back(layout_wrapper("outer", log, outer_node, false));
    for (int i : {1, 2})
      view.after_mount.push_back([&log, i](tree::NodeId node) {
        log.push_back("after " + std::to_string(i) + " " + tree::to_string(node));
      });

    const tree::NodeId mounted = mount_root_view(std::move(view), h.root());
    // Both nodes are set only when their wrappers are mounted, so this check must come before they
    // are dereferenced below.
    ASSERT_TRUE(outer_node && inner_node);
    EXPECT_EQ(mounted, *outer_node);
    const std::string id = tree::to_string(mounted);
    // All wrapping is done, from the inside out, before any mounting starts. The callbacks come
    // last, in the order they were added, and both receive the outermost node.
    EXPECT_EQ(log, (std::vector<std::string>{"wrap inner", "wrap outer", "mount outer",
                                             "mount inner", "after 1 " + id, "after 2 " + id}));
    EXPECT_EQ(h.node(mounted).parent, h.root());
    ASSERT_EQ(h.node(*inner_node).children.size(), 1u);
    const tree::NodeId element = h.node(*inner_node).children[0];
    EXPECT_EQ(h.node(element).kind, "zun.piece.chart");
    // The modifier reaches the element itself, not one of the nodes the wrappers put around it.
    EXPECT_EQ(h.node(element).accessibility_id, "editor");
    // Only the inner wrapper left a key, and its node is linked to the mounted one, which belongs
    // to the outer wrapper.
    EXPECT_EQ(h.tree.back_links.at(*inner_node), mounted) << "the key the wrapper left";
  });
}

TEST(MountRootView, WithoutWrappersTheElementIsMountedAndNothingIsLinked) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    RootView view;
    view.element = native_element("zun.piece.chart", std::string("props"));
    const tree::NodeId mounted = mount_root_view(std::move(view), h.root());
    // Comparing the whole list shows that the element is the root's only child, with no extra node
    // around it.
    EXPECT_EQ(h.node(h.root()).children, std::vector<tree::NodeId>{mounted});
    EXPECT_EQ(h.node(mounted).kind, "zun.piece.chart");
    EXPECT_TRUE(h.tree.back_links.empty());
    EXPECT_EQ(h.backend->texts("create_widget").size(), 1u);
  });
}

TEST(EditorRootView, TheDocumentEditorsWebViewWithItsElementIdAndWeight) {
  on_fresh_thread([] {
    zun_core::testing::install_queue_posters();
    TreeHarness h;
    h.install();
    testing::install_editor_catalogs("en");
    auto page = std::make_shared<RecordingPageCalls>();
    // The view is only built here. The checks up to the mount look at what it asks for, and the
    // menu bar is already there before anything is mounted.
    RootView view = root_view(page);
    ASSERT_EQ(view.modifiers.size(), 2u);
    EXPECT_EQ(std::get<ElementIdModifier>(view.modifiers[0]).id, "editor");
    EXPECT_EQ(std::get<LayoutWeightModifier>(view.modifiers[1]).weight, 1.0);
    EXPECT_TRUE(view.wrappers.empty());
    EXPECT_TRUE(view.after_mount.empty());
    EXPECT_EQ(h.backend->menu_bars.size(), 1u) << "the menus are installed";

    const tree::NodeId stretch = mount_root_view(std::move(view), h.root());
    // The view has no wrappers, yet the node that comes back is not the web view but a parent
    // holding it as its only child. Code that needs the web view must go one level down.
    ASSERT_EQ(h.node(stretch).children.size(), 1u);
    const tree::NodeId editor = h.node(stretch).children[0];
    EXPECT_EQ(h.node(editor).kind, "zun.piece.webview");
    EXPECT_EQ(h.node(editor).accessibility_id, "editor");
    // Neither building nor mounting the view calls the page.
    EXPECT_TRUE(page->calls.empty());
  });
}

TEST(EditorRootView, TheWebViewShowsTheDocumentEditorsPage) {
  on_fresh_thread([] {
    zun_core::testing::TreeHarness h;
    h.install();
    const zun_piece_webview::WebProps props = document_editor_props();
    EXPECT_EQ(props.piece_name, "zun-piece-document-editor");
    EXPECT_EQ(props.element_id, "editor");
    EXPECT_FALSE(props.allow_file_access) << "file: pages read no other file: URLs";
    EXPECT_FALSE(props.private_browsing);
    // Web links and other links have separate handlers, and each is tried with both kinds of
    // address, so neither may let one through.
    for (const auto& handler : {props.other_url_handler, props.web_url_handler}) {
      ASSERT_TRUE(handler);
      for (std::string_view url : {"https://example.org/", "mailto:someone@example.org"})
        EXPECT_EQ((*handler)(url), zun_piece_webview::LinkDecision::Ignore) << url;
    }
    ASSERT_TRUE(props.signals);
    // Nothing has been mounted from these props, so there is no view for the key to name yet.
    EXPECT_EQ(props.signals->view_key.get_untracked(), std::nullopt);
  });
}

// A registered main window with the editor's root view mounted; a close request runs the quit
// hand-shake with the ready flag as it is then.
struct EditorWindow {
  TreeHarness h;
  // The view and the test share this object, so a test can set the reply in advance and read the
  // recorded calls afterwards.
  std::shared_ptr<RecordingPageCalls> page = std::make_shared<RecordingPageCalls>();

  EditorWindow() {
    zun_core::testing::install_queue_posters();
    testing::install_editor_catalogs("en");
    h.install();
    // The close request below is sent to the window of this same root node, so the root is
    // registered here as the main window, with an owner of its own under the root owner.
    zun_core::windows::register_main_window(
        h.root(), zun_reactive::child_owner_under(zun_reactive::root_owner()));
    mount_root_view(root_view(page), h.root());
  }
  void request_close() {
    zun_core::windows::on_window_event{h.root()}(zun_core::CloseRequested{});
    // Work that the close request posts waits in the queue, so the queue must be run before a test
    // looks at the result.
    zun_core::testing::run_posted();
  }
  // The window counts as closed once the backend has recorded a request to close it.
  bool closed() const { return !h.backend->texts("close_window").empty(); }
};

TEST(EditorRootView, ACloseRequestBeforeThePageIsReadyClosesAtOnce) {
  on_fresh_thread([] {
    EditorWindow w;
    // Nothing has reported the page as ready, so the hand-shake finds the flag false and closes
    // without a question.
    w.request_close();
    EXPECT_TRUE(w.closed());
    EXPECT_TRUE(w.page->calls.empty()) << "the page is not asked";
  });
}

TEST(ConfirmQuit, AReadyPageIsAskedAndOnlyTrueClosesTheWindow) {
  // Only the JSON value true closes the window. The string "true" and the number 1 are not
  // converted, and a page that fails to answer keeps the window open.
  struct Case {
    const char* what;
    PageReply reply;
    bool closes;
  } cases[] = {
      {"true", zun::Ok(zun::json::from_nlohmann(true)), true},
      {"false", zun::Ok(zun::json::from_nlohmann(false)), false},
      {"a string", zun::Ok(zun::json::from_nlohmann("true")), false},
      {"a number", zun::Ok(zun::json::from_nlohmann(1)), false},
      {"a failure", zun::Err(std::string("timed out")), false},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      EditorWindow w;
      // The reply must be set before the task starts, since the page may be asked as soon as it
      // runs.
      w.page->reply = c.reply;
      // The ready flag is passed directly as true, because the page in this window never reports
      // itself ready and a close request would skip the question.
      zun_core::present::spawn_local(confirm_quit(w.page, w.h.root(), true));
      zun_core::testing::run_posted();
      // The whole list is compared, so a second call would fail the test as well as a missing one.
      EXPECT_EQ(w.page->calls, (std::vector<RecordedCall>{{"quit", nullptr, 600000}})) << c.what;
      EXPECT_EQ(w.closed(), c.closes) << c.what;
    });
  }
}

}  // namespace
}  // namespace zun_editor
