// The editor's root view and the mounting of root views.

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include <zun_core/layout.hpp>
#include <zun_core/present.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_editor/menus.hpp>
#include <zun_editor/root_view.hpp>
#include <zun_editor/session_end.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_toolkit_gtk/theme.hpp>

namespace zun_editor {

namespace {

// The element's node, under a stretching node when a modifier gives it a weight; answers the
// outermost of the two.
Component element_component(RootElement element, std::vector<Modifier> modifiers) {
  // Mounting uses up the element's builder through call_once, so the component is mutable and
  // meant to be run once.
  return [element = std::move(element),
          modifiers = std::move(modifiers)](tree::NodeId parent) mutable -> tree::NodeId {
    // A weight of 0 or less counts as none: the element then goes straight under the parent, with
    // no extra node.
    const bool weighted = std::any_of(modifiers.begin(), modifiers.end(), [](const Modifier& m) {
      const auto* weight = std::get_if<LayoutWeightModifier>(&m);
      return weight && weight->weight > 0.0;
    });
    // The stretching node has to be made before the element, because it is the parent the element
    // is built under.
    std::optional<tree::NodeId> stretch;
    if (weighted)
      stretch = tree::append_layout_node(
          parent, std::make_shared<zun_core::layout::StretchBehavior>(), {}, 0);
    const tree::NodeId node = element.build.call_once(stretch.value_or(parent));
    // The id goes on the element's own node, not on the stretching one, so a lookup by id finds
    // the element itself. Weights were dealt with above and are passed over here.
    for (const Modifier& modifier : modifiers) {
      if (const auto* id = std::get_if<ElementIdModifier>(&modifier)) {
        tree::set_node_accessibility(node, id->id);
        tree::flush_after_tree_call();
      }
    }
    return stretch.value_or(node);
  };
}

}  // namespace

tree::NodeId mount_root_view(RootView view, tree::NodeId parent) {
  // One cell is shared by all wrappers and starts out empty; it stays empty unless one of them
  // puts a node in it.
  KeyCell key = std::make_shared<std::optional<tree::NodeId>>();
  Component component = element_component(std::move(view.element), std::move(view.modifiers));
  // Each wrapper takes the component built so far, so the first in the list ends up innermost:
  // wrappers a, b give b(a(element)).
  for (Wrapper& wrapper : view.wrappers)
    component = wrapper.call_once(std::move(component), key);
  const tree::NodeId mounted = component.call_once(parent);
  // The cell is read only after the mount, since a wrapper's component may fill it while it runs.
  // The first star opens the shared pointer, the second the optional.
  if (!view.wrappers.empty() && *key) tree::link_node_keys(**key, mounted);
  // The callbacks run in list order once the whole tree stands, and get the outermost node.
  for (AfterMount& callback : view.after_mount)
    callback.call_once(mounted);
  view.after_mount.clear();
  return mounted;
}

RootElement native_element(std::string kind, zun_core::PieceUpdate props) {
  return RootElement{[kind = std::move(kind), props = std::move(props)](tree::NodeId parent) {
    return tree::append_native_node(parent, kind, props);
  }};
}

zun_piece_webview::WebProps document_editor_props() {
  zun_piece_webview::WebProps props = zun_piece_webview::web_view(kDocumentEditorPiece);
  props.element_id = std::string(kEditorElementId);
  // The page opens no other page: links it follows are neither loaded in the view nor handed to
  // the desktop.
  const auto ignore =
      std::make_shared<std::function<zun_piece_webview::LinkDecision(std::string_view)>>(
          [](std::string_view) { return zun_piece_webview::LinkDecision::Ignore; });
  props.set_other_url_handler(ignore);
  props.set_web_url_handler(ignore);
  // Nothing the page does, no link, script or dropped file, takes the view away from the page.
  props.resource_only = true;
  // root_view dereferences these signals when it installs the page lifecycle, so they have to be
  // set here.
  props.set_signals(zun_piece_webview::new_web_signals(zun_reactive::current_owner()));
  return props;
}

namespace {

// Loads the page again when its process ends under it (see restart_after_renderer_gone).
void restart_page_when_gone(zun_piece_webview::WebProps& props, const PageSession& session) {
  // A counter rather than a flag: each restart gives it a new value, 0 to 1 to 2, so a second
  // restart is a change as well.
  const zun_reactive::Signal<std::uint64_t> reloads =
      zun_reactive::create_signal(zun_reactive::current_owner(), std::uint64_t{0});
  props.reload = [reloads] { return reloads.get(); };
  props.on_notice = std::make_shared<std::function<void(const zun_piece_webview::Notice&)>>(
      [reloads, session](const zun_piece_webview::Notice& notice) {
        // Every other kind of notice gives a null pointer here and is passed over.
        const auto* gone = std::get_if<zun_piece_webview::Notice::RendererGone>(&notice.event);
        // The session and the crash flag decide whether the page is loaded again. The count is
        // read untracked, so that the handler does not subscribe to the signal it sets.
        if (gone != nullptr && restart_after_renderer_gone(session, gone->crashed))
          reloads.set(reloads.get_untracked() + 1);
      });
}

}  // namespace

RootElement document_editor_piece(zun_piece_webview::WebProps props) {
  // The props are moved out on the build, so this element can be built only once.
  return RootElement{[props = std::move(props)](tree::NodeId parent) mutable {
    return zun_piece_webview::build_web_view(std::move(props), parent);
  }};
}

RootView root_view() {
  // The page draws and blinks its own cursor: GTK's blinking is taken over before the web view
  // (whose process follows it) exists.
  zun_toolkit_gtk::take_cursor_blink();
  zun_piece_webview::PageChannel channel = zun_piece_webview::channel::new_channel();
  // The channel goes in twice: wrapped as the calls made to the page, and as itself to be attached
  // to the web view.
  return root_view(channel_page_calls(channel), channel);
}

RootView root_view(std::shared_ptr<PageCalls> calls,
                   std::optional<zun_piece_webview::PageChannel> channel) {
  zun_piece_webview::WebProps props = document_editor_props();
  PageSession session;
  session.channel = std::move(calls);
  session.window = zun_core::windows::current_window();
  install_editor_menus(session.channel);
  // The watch takes a weak pointer, so it does not keep the page's calls alive.
  watch_session_end(session.channel);
  if (channel) {
    // The handler keeps a copy of the session, so its channel and window must be set before this.
    // Without a channel this whole block is skipped, while the menus and the session end still
    // work through the calls.
    restart_page_when_gone(props, session);
    zun_piece_webview::attach_channel(props, *channel);
    install_page_lifecycle(session, *channel, script_page(*props.signals));
  }
  if (session.window) {
    zun_core::windows::set_close_handler(
        *session.window, zun::make_shared_fn([session, window = *session.window] {
          // The ready flag is read when the window is asked to close, not when the handler is set.
          // The question to the page then runs as a task of its own.
          zun_core::present::spawn_local(confirm_quit(session.channel, window, *session.ready));
        }));
  }
  RootView view;
  view.element = document_editor_piece(std::move(props));
  view.modifiers.emplace_back(std::in_place_type<ElementIdModifier>, std::string(kEditorElementId));
  // The positive weight is what makes element_component put the editor under a stretching node.
  view.modifiers.emplace_back(std::in_place_type<LayoutWeightModifier>, 1.0);
  return view;
}

zun::Task<void> confirm_quit(std::shared_ptr<PageCalls> channel, zun_core::windows::WindowId window,
                             bool ready) {
  // A page that is not ready cannot be asked, so the window closes at once.
  if (!ready) {
    zun_core::windows::close_window(window);
    co_return;
  }
  zun::Task<PageReply> call = channel->call("quit", nullptr, kQuitTimeoutMs);
  PageReply reply = co_await std::move(call);
  // Stays false unless the page answers with a JSON true. A failed call, a false or a value that
  // is no boolean leaves the window open.
  bool may_close = false;
  if (reply.ok() && zun::json::read(reply.value(), may_close).ok() && may_close)
    zun_core::windows::close_window(window);
}

}  // namespace zun_editor
