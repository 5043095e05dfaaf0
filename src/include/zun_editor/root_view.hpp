#pragma once

// What one editor window shows and owns: a web view element that fills the window and shows the
// editing page, the page channel to that page, and the window's menu bar. The window activation
// builds it once per window, under the window's reactive owner, and mounts it under the window
// root.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_core/native.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_interface.hpp>  // before windows.hpp, which uses its descriptors
#include <zun_core/windows.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_editor/page_lifecycle.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/task.hpp>

namespace zun_editor {

namespace tree = zun_core::tree;

// --- root view records ---

// The element a root view mounts: builds the element's node under a parent and answers it.
struct RootElement {
  zun::UniqueFunction<tree::NodeId(tree::NodeId parent)> build;
};

// An element that is one node of the kind, built by the backend from the props.
RootElement native_element(std::string kind, zun_core::PieceUpdate props);

// Modifiers of the element, applied in order once its node exists.
struct ElementIdModifier {
  std::string id;  // a declared element ID, set as the node's accessibility identifier
};
struct LayoutWeightModifier {
  // Above 0: the element is mounted under a node that stretches it, in both axes, over all the
  // space its parent offers.
  double weight = 1.0;
};
using Modifier = std::variant<ElementIdModifier, LayoutWeightModifier>;

// Mounts something under a parent node and answers the node it mounted.
using Component = zun::UniqueFunction<tree::NodeId(tree::NodeId parent)>;
// Where a wrapper may leave the key of a node that the mounted node is to be linked to.
using KeyCell = std::shared_ptr<std::optional<tree::NodeId>>;
// Takes a component and answers the one that encloses it.
using Wrapper = zun::UniqueFunction<Component(Component inner, KeyCell key)>;
using AfterMount = zun::UniqueFunction<void(tree::NodeId mounted)>;

struct RootView {
  RootElement element;
  std::vector<Modifier> modifiers;
  std::vector<Wrapper> wrappers;
  std::vector<AfterMount> after_mount;
};

// Mounts the view under the parent: the element with its modifiers is boxed as a component (a
// weighted element under its stretching node), the wrappers enclose it in list order, the
// outermost is mounted; when there was a wrapper and it left a key, that key is linked to the
// mounted node; then the after-mount callbacks run in order. Answers the mounted node. UI
// thread, with a tree installed.
tree::NodeId mount_root_view(RootView view, tree::NodeId parent);

// --- the editor's root view ---

// The element ID of the document editor (declared by the editor, not keyed).
inline constexpr std::string_view kEditorElementId = "editor";
// The page the document editor's web view shows.
inline constexpr std::string_view kDocumentEditorPiece = "zun-piece-document-editor";

// The props of the document editor's web view: the document editor's page, the element ID
// "editor", navigation handlers that ignore every link, and the view's page signals made under
// the current owner.
zun_piece_webview::WebProps document_editor_props();

// The document editor's element: the web view built from the props.
RootElement document_editor_piece(zun_piece_webview::WebProps props);

// The root view over a new page channel, which the web view attaches to its page and on which
// the page lifecycle installs its handlers.
RootView root_view();
// The root view over the given calls: installs the menus, registers the close-request handler
// of the current window (when there is one), and answers the document editor element with its
// element ID and a layout weight of 1. With the channel the calls go over, the channel is
// attached to the web view and the page lifecycle is installed on it. UI thread, under the
// window's owner.
RootView root_view(std::shared_ptr<PageCalls> calls,
                   std::optional<zun_piece_webview::PageChannel> channel = std::nullopt);

// The page's timeout for confirming a quit: it may ask the user first.
inline constexpr std::uint32_t kQuitTimeoutMs = 600'000;

// The quit task of a close request: a page that is not ready yet closes the window at once;
// otherwise the page is asked ("quit", null) and only the reply true closes the window.
zun::Task<void> confirm_quit(std::shared_ptr<PageCalls> channel, zun_core::windows::WindowId window,
                             bool ready);

}  // namespace zun_editor
