// The WebKitGTK host: making a view from the element's props, wiring its signals to web view
// events, and applying the element's commands. Each concern the view is given (the resource
// scheme, evaluation, script messages, file choosers, the navigation guard, shortcut order) has
// a file of its own.

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/html.hpp>
#include <zun_piece_webview/navigation.hpp>
#include <zun_piece_webview/records.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace detail {

// Builds WebKitGTK views and keeps each one tied to an element's node number. Data flows out
// through signal handlers, which turn WebKit's state into ControlValue events and hand them to
// deliver, and flows in through apply, which turns each command into WebKit calls. The functions
// share the per-view tables returned here: the node, the page given as HTML text, pending script
// messages, waiting operations and open choosers. Loads asked for by create or by a load command
// may be held back until the view's content rules are in place, so they go through a FirstLoad
// callback. A view passes through create, then apply, then unmount, which empties its table
// entries.
HostTables& host_tables() {
  // Comes before the table access, so the marker is in place before a caller can store an entry.
  zun_toolkit_gtk::install_widget_lifetime_marker();
  return zun_core::tree::thread_block<HostTables>();
}

}  // namespace detail

using detail::answer_file_chooser;
using detail::apply_content_rules;
using detail::connect_context_items;
using detail::connect_file_chooser;
using detail::connect_navigation_guard;
using detail::connect_new_tab_handlers;
using detail::connect_script_messages;
using detail::evaluate;
using detail::FileChoosers;
using detail::first_load_waiting;
using detail::FirstLoad;
using detail::host_tables;
using detail::HostTables;
using detail::keep_shortcuts_in_order;
using detail::lookup;
using detail::register_resource_scheme;
using detail::replace_waiting_load;
using detail::reply_to_script_message;

namespace {

using zun_toolkit_gtk::connect_signal;
using zun_toolkit_gtk::WeakRef;

constexpr const char* kTarget = "zun_piece_webview::gtk_impl";

// The last state text a view reported, and where it went.
struct StateReporter {
  std::uint64_t node = 0;
  std::string last;
};

// --- loading ---

void load_page(WebKitWebView* view, const PageRecord& page) {
  // An empty base_url counts as none and is passed as null. Otherwise the pointer borrows from
  // page, which has to stay alive for the call.
  load_html(view, page.html, page.base_url.empty() ? nullptr : &page.base_url);
}

// A location: the view forgets the page it was given as HTML text.
void load_location(WebKitWebView* view, const std::string& url) {
  // If the record stayed, a later reload would find it and bring back the old HTML text instead of
  // this location.
  zun_spec::widget_table_take(host_tables().pages, view);
  webkit_web_view_load_uri(view, url.c_str());
}

// A page given as HTML text becomes the view's current page, and loads.
void show_page(WebKitWebView* view, const PageRecord& page) {
  // The record is what reload reads, so it goes in before the load starts.
  zun_spec::widget_table_insert(host_tables().pages, view, page);
  load_page(view, page);
}

// A load while the view's first load waits for its content rules takes that load's place.
void load_or_wait(WebKitWebView* view, FirstLoad load) {
  // replace_waiting_load moves from load only when it answers true, so load is still whole when it
  // is called here. Example: a view is created with rule lists and start URL A, and a Load of B
  // arrives before the lists are ready. B replaces A as the pending load, and A is never
  // requested.
  if (!replace_waiting_load(view, load)) load(view);
}

// A reload: a page given as HTML text loads again from its record. Nothing while the first load
// still waits for its content rules.
void reload(WebKitWebView* view, bool bypass_cache) {
  // The waiting load will run with whatever settings the view has by then, so a reload at this
  // point has nothing to add.
  if (first_load_waiting(view)) return;
  // lookup hands back a copy, so the page stays valid even if the table changes during the load. A
  // recorded page is loaded from memory, which is why bypass_cache plays no part in this branch.
  if (std::optional<PageRecord> page = lookup(host_tables().pages, view)) {
    load_page(view, *page);
  } else if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
}

// --- state reports ---

void connect_state_reporter(WebKitWebView* view, std::uint64_t node) {
  // Shared by the property handlers and the history handler below, so one change announced by
  // several signals goes out once.
  auto reporter = std::make_shared<StateReporter>();
  reporter->node = node;
  auto report = [reporter](WebKitWebView* v) {
    std::string text = format_page_state(read_page_state(v));
    if (text == reporter->last) return;
    // Stored before deliver for two reasons: text is moved away in that call, and a report
    // arriving while deliver still runs must be compared with the new text.
    reporter->last = text;
    deliver(reporter->node,
            zun_core::ControlValue{std::move(text), std::string(kStateEvent), kStateCode});
  };
  for (const char* property :
       {"notify::uri", "notify::title", "notify::is-loading", "notify::estimated-load-progress"}) {
    connect_signal(view, property, [report](WebKitWebView* v, GParamSpec*) { report(v); });
  }
  // Whether the view can go back or forward is part of the state text but is not covered by the
  // four properties above, so the history list is watched as well.
  if (WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view)) {
    // The view owns its history list and the list owns this handler, so a strong reference to the
    // view here would close a cycle and keep the view alive.
    connect_signal(history, "changed",
                   [report, weak = WeakRef<WebKitWebView>(view)](
                       WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer) {
                     if (GRef<WebKitWebView> v = weak.upgrade()) report(v.get());
                   });
  }
}

// The view's web process ended: the page and everything it held are gone, and the view shows
// its last picture until it loads again. The element hears it as a notice.
void renderer_gone(std::uint64_t node, WebKitWebProcessTerminationReason reason) {
  // The notice carries this flag alone. A process ended over its memory limit or by the
  // application gives crashed = false, and just the log line tells those two apart.
  const bool crashed = reason == WEBKIT_WEB_PROCESS_CRASHED;
  ZUN_LOG_WARN(kTarget, "the web process of a view ended ({})",
               crashed                                              ? "it crashed"
               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                    : "ended by the application");
  // When the notice cannot be written as text, the element hears nothing and the log line above is
  // the remaining trace.
  WriteResult text = write_notice(Notice{Notice::RendererGone{crashed}});
  if (text.ok())
    deliver(node, zun_core::ControlValue{std::move(text).value(), std::string(kNoticeEvent),
                                         kNoticeCode});
}

}  // namespace

// --- the host ---

void deliver(std::uint64_t node, zun_core::ControlValue event) {
  // The event is dispatched first and unconditionally; the checks below decide only whether the
  // tree is flushed right away.
  zun_toolkit_gtk::dispatch_native_event(node, std::move(event));
  zun_core::tree::ThreadState* ts = zun_core::tree::thread_state_try();
  // A borrow state other than 0 means that code further up the stack is using the tree, and
  // flushing now would enter it a second time. A thread without tree state has nothing to flush.
  if (ts == nullptr || ts->tree.borrow_state() != 0) return;
  zun_core::tree::flush_after_tree_call();
}

PageState read_page_state(WebKitWebView* view) {
  PageState state;
  state.loading = webkit_web_view_is_loading(view) != FALSE;
  state.can_go_back = webkit_web_view_can_go_back(view) != FALSE;
  state.can_go_forward = webkit_web_view_can_go_forward(view) != FALSE;
  // WebKit's estimate counts only during a load: an estimate of 0.4 gives 0.4 while loading and
  // 1.0 once idle. A view that has not loaded anything therefore also reads 1.0.
  state.progress =
      state.loading ? std::clamp(webkit_web_view_get_estimated_load_progress(view), 0.0, 1.0) : 1.0;
  // WebKit returns null when there is no address or title yet; the field then keeps its default.
  if (const gchar* uri = webkit_web_view_get_uri(view)) state.url = uri;
  if (const gchar* title = webkit_web_view_get_title(view)) state.title = title;
  return state;
}

// Empty once the view is unmounted, which is how work that finishes late, such as a content rule
// batch, learns that there is no element to report to.
std::optional<std::uint64_t> view_node(WebKitWebView* view) {
  return lookup(host_tables().nodes, view);
}

// The order of the steps matters: the node is recorded, signals are connected, and settings, style
// sheets and scripts are in place before the first load can start, so that the first page gets all
// of them and its events are heard.
WebKitWebView* create(const WebProps& props, std::uint64_t node) {
  // Each view gets a context of its own, so a resource scheme registered on it serves this view
  // alone.
  GRef<WebKitWebContext> context = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
  if (props.resource_provider) register_resource_scheme(context.get(), *props.resource_provider);
  GRef<WebKitNetworkSession> session = session_for(props);
  // The context and the session can be set only during construction, so both must be ready by now.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "network-session", session.get(), nullptr));
  if (props.transparent) {
    const GdkRGBA clear{0.0f, 0.0f, 0.0f, 0.0f};
    webkit_web_view_set_background_color(view, &clear);
  }
  zun_spec::widget_table_insert(host_tables().nodes, view, node);
  if (props.file_choosing) connect_file_chooser(view, node);
  // WebKit also reports WEBKIT_LOAD_FINISHED after a load that failed, so this event says that
  // loading ended, not that it succeeded. After redirects the address is the final one.
  connect_signal(view, "load-changed", [node](WebKitWebView* v, WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (const gchar* uri = webkit_web_view_get_uri(v))
      deliver(node, zun_core::ControlValue{uri, std::string(kUrlEvent), kUrlCode});
  });
  connect_state_reporter(view, node);
  connect_signal(view, "web-process-terminated",
                 [node](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
                   renderer_gone(node, reason);
                 });
  // The view has no window yet at this point. The root changes when it is put into one, moved or
  // taken out, and the shortcut order is looked at again each time.
  connect_signal(view, "notify::root",
                 [](WebKitWebView* v, GParamSpec*) { keep_shortcuts_in_order(v); });
  webkit_web_view_set_zoom_level(view, props.zoom.current());

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // WebKit starts with JavaScript markup enabled and file access from file URLs disabled, so just
  // the departures from those defaults are set.
  if (!props.javascript_markup.current())
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
  if (props.allow_file_access) webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  if (props.new_tab_labels) connect_new_tab_handlers(view, *props.new_tab_labels);
  if (!props.context_items.empty()) connect_context_items(view, props.context_items);
  // A copy, because connect_navigation_guard may put an inline site's entry in its place or leave
  // it empty. The first load below must capture it after that call.
  std::optional<std::string> start_url = props.start_url;
  connect_navigation_guard(view, props, start_url);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  for (const std::string& css : props.style_sheets) {
    // At user level, the page's own normal declarations win over these sheets, while a declaration
    // marked !important here wins over the page's. The two null lists mean no restriction by
    // address.
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    // The manager takes its own reference, so the one from creation is dropped right after. The
    // scripts below are handled the same way.
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  // The message shim comes first, so that the page's own scripts find window.zunMessage.
  WebKitUserScript* shim =
      webkit_user_script_new(message_shim_script(props.message_handlers, ShimFlavour{}).c_str(),
                             WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, shim);
  webkit_user_script_unref(shim);
  for (const UserScript& script : props.scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.source.c_str(),
                               script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                 : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               script.at_document_end ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END
                                                      : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  // Connected ahead of the first load, since a script running at document start may already post a
  // message.
  connect_script_messages(view, node, props.message_handlers);

  // The first load waits for the content rules the view starts with.
  FirstLoad first_load = [page = props.first_page, url = start_url](WebKitWebView* v) {
    // A page given as text wins over a start URL. With neither, nothing is loaded and the view
    // stays blank.
    if (page) {
      show_page(v, *page);
    } else if (url) {
      // There is no page record to remove here: a page loaded by an earlier command would have
      // replaced this callback while it was waiting.
      webkit_web_view_load_uri(v, url->c_str());
    }
  };
  if (props.content_rule_lists.empty()) {
    first_load(view);
  } else {
    // The load is kept in the view's rule state, not in the batch. If SetContentRules starts a
    // newer batch meanwhile, the older one stops without running the load and the newer one runs
    // it.
    apply_content_rules(view, props.content_rule_lists, std::move(first_load));
  }
  return view;
}

namespace {

// Whether the view, or a widget inside it, is the focus of its window.
bool has_focus(WebKitWebView* view) {
  // A view that is not in a window has no root and counts as unfocused.
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  return focus != nullptr &&
         (focus == GTK_WIDGET(view) || gtk_widget_is_ancestor(focus, GTK_WIDGET(view)));
}

const char* editing_command(zun_core::EditCommand command) {
  switch (command) {
    case zun_core::EditCommand::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case zun_core::EditCommand::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case zun_core::EditCommand::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case zun_core::EditCommand::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  }
  // Reached only for a value outside the four cases; edit then does nothing.
  return nullptr;
}

void edit(WebKitWebView* view, zun_core::EditCommand command) {
  const char* name = editing_command(command);
  // Without the focus test, a Cut or Paste meant for a text field elsewhere in the window would
  // change the page.
  if (name == nullptr || !has_focus(view)) return;
  webkit_web_view_execute_editing_command(view, name);
}

}  // namespace

// Picks the branch by the command's type at compile time. A command type without a branch compiles
// to nothing, so a newly added one is ignored silently until it gets a branch here.
void apply(WebKitWebView* view, const ViewCommand& command) {
  namespace vc = view_command;
  std::visit(
      [view](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, vc::Load>) {
          // The address is captured by value because the load may run long after the command is
          // gone, when the rule batch completes. LoadPage copies its page for the same reason.
          load_or_wait(view, [url = c.url](WebKitWebView* v) { load_location(v, url); });
        } else if constexpr (std::is_same_v<C, vc::LoadPage>) {
          load_or_wait(view, [page = c.page](WebKitWebView* v) { show_page(v, page); });
        } else if constexpr (std::is_same_v<C, vc::Back>) {
          if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
        } else if constexpr (std::is_same_v<C, vc::Forward>) {
          if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
        } else if constexpr (std::is_same_v<C, vc::Stop>) {
          webkit_web_view_stop_loading(view);
        } else if constexpr (std::is_same_v<C, vc::Reload>) {
          reload(view, false);
        } else if constexpr (std::is_same_v<C, vc::ReloadBypassingCache>) {
          reload(view, true);
        } else if constexpr (std::is_same_v<C, vc::Evaluate>) {
          evaluate(view, c);
        } else if constexpr (std::is_same_v<C, vc::SetZoom>) {
          webkit_web_view_set_zoom_level(view, c.level);
        } else if constexpr (std::is_same_v<C, vc::SetJavascriptMarkup>) {
          WebKitSettings* settings = webkit_web_view_get_settings(view);
          // Only a real change goes further: enabling markup that is already enabled leaves the
          // page and its state untouched.
          if ((webkit_settings_get_enable_javascript_markup(settings) != FALSE) != c.enabled) {
            webkit_settings_set_enable_javascript_markup(settings, c.enabled ? TRUE : FALSE);
            // The setting acts on markup as it is parsed, so the current page has to load again to
            // show it. While the first load waits, reload does nothing and that load picks up the
            // new setting.
            reload(view, false);
          }
        } else if constexpr (std::is_same_v<C, vc::SetContentRules>) {
          // Passing no load leaves a waiting first load where it is, to run after this newer
          // batch.
          apply_content_rules(view, c.lists, std::nullopt);
        } else if constexpr (std::is_same_v<C, vc::ReplyToScriptMessage>) {
          reply_to_script_message(view, c);
        } else if constexpr (std::is_same_v<C, vc::AnswerFileChooser>) {
          answer_file_chooser(view, c);
        } else if constexpr (std::is_same_v<C, vc::Edit>) {
          edit(view, c.command);
        }
        // Settled, SetHostFlag and HostCommand mean nothing to this host.
      },
      command);
}

void unmount(WebKitWebView* view) {
  HostTables& tables = host_tables();
  // The node goes first, so that nothing looked up through view_node during the steps below still
  // finds the element.
  zun_spec::widget_table_take(tables.nodes, view);
  zun_spec::widget_table_take(tables.script_messages, view);
  zun_spec::widget_table_take(tables.pages, view);
  // Operations still waiting end with their element and report to no one.
  if (std::optional<std::shared_ptr<std::vector<std::uint64_t>>> operations =
          zun_spec::widget_table_take(tables.operations, view)) {
    for (std::uint64_t task : **operations)
      zun_core::present::cancel_task(task);
  }
  // A chooser nobody will answer any more is closed.
  if (std::optional<std::shared_ptr<FileChoosers>> choosers =
          zun_spec::widget_table_take(tables.file_choosers, view)) {
    // The requests are moved out before any is cancelled, so code that reaches the shared chooser
    // state during a cancel sees an empty map and cannot disturb this loop. The local map keeps
    // the requests alive until the loop ends.
    std::map<std::uint64_t, GRef<WebKitFileChooserRequest>> pending =
        std::exchange((*choosers)->pending, {});
    for (auto& [serial, request] : pending)
      webkit_file_chooser_request_cancel(request.get());
  }
}

}  // namespace zun_piece_webview::gtk_impl
