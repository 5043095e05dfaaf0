#pragma once

// What the WebKitGTK host's sources share: the per-view tables and the hooks each concern gives
// the view when it is made or a command reaches it. Private to the web view piece.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_piece_webview/content.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/html.hpp>
#include <zun_piece_webview/resources.hpp>
#include <zun_spec/widget_table.hpp>

namespace zun_piece_webview::gtk_impl::detail {

// A script message the page awaits an answer to: WebKit's reply and the script context its
// value belongs to, in which the answer is made.
struct PendingReply {
  std::shared_ptr<WebKitScriptMessageReply> reply;
  GRef<JSCContext> context;
};

// A view's script messages: the serial of the last one and the replies still pending.
struct ScriptMessageState {
  std::uint64_t node = 0;
  std::uint64_t serial = 0;
  std::map<std::uint64_t, PendingReply> pending;
};

// A view's open file choosers, by serial (the first is 1).
struct FileChoosers {
  std::uint64_t serial = 0;
  std::map<std::uint64_t, GRef<WebKitFileChooserRequest>> pending;
};

// The host's per-view tables; an entry goes when its view is unmounted or finalised.
struct HostTables {
  zun_spec::WidgetTable<std::uint64_t> nodes = zun_spec::widget_table_new<std::uint64_t>();
  zun_spec::WidgetTable<std::shared_ptr<ScriptMessageState>> script_messages =
      zun_spec::widget_table_new<std::shared_ptr<ScriptMessageState>>();
  zun_spec::WidgetTable<std::shared_ptr<FileChoosers>> file_choosers =
      zun_spec::widget_table_new<std::shared_ptr<FileChoosers>>();
  zun_spec::WidgetTable<PageRecord> pages = zun_spec::widget_table_new<PageRecord>();
  // The native view operations still waiting, by task id; cancelled when the view is unmounted.
  zun_spec::WidgetTable<std::shared_ptr<std::vector<std::uint64_t>>> operations =
      zun_spec::widget_table_new<std::shared_ptr<std::vector<std::uint64_t>>>();
};

HostTables& host_tables();

template <class V>
std::optional<V> lookup(const zun_spec::WidgetTable<V>& table, WebKitWebView* view) {
  return zun_spec::widget_table_get(table, view);
}

// The resource scheme (gtk_impl_scheme.cpp). The context keeps the registration's number
// only: the element's document state owns the registration, and requests that come after it
// went are answered 410.
void register_resource_scheme(WebKitWebContext* context,
                              const resources::ResourceRegistration& registration);

// Evaluation (gtk_impl_evaluation.cpp).
void evaluate(WebKitWebView* view, const view_command::Evaluate& command);

// Native view operations (gtk_impl_view_operations.cpp): runs the request (the JSON text after
// the evaluation's prefix) as a task of the view's element, which reports to the node under the
// evaluation's id.
void run_view_operation(WebKitWebView* view, std::uint64_t node, std::string_view request,
                        std::uint64_t id);

// Script messages (gtk_impl_script_messages.cpp).
void connect_script_messages(WebKitWebView* view, std::uint64_t node,
                             const std::vector<std::string>& names);
void reply_to_script_message(WebKitWebView* view,
                             const view_command::ReplyToScriptMessage& command);

// File choosers (gtk_impl_file_choosers.cpp).
void connect_file_chooser(WebKitWebView* view, std::uint64_t node);
void answer_file_chooser(WebKitWebView* view, const view_command::AnswerFileChooser& command);

// Content rules (gtk_impl_content_rules.cpp). The view's first load, run when its first batch of
// rule lists is applied.
using FirstLoad = zun::UniqueFunction<void(WebKitWebView*)>;
// Starts a batch that compiles (or loads) the lists and applies them to the view unless a newer
// batch started meanwhile; a first load given waits for it, in place of one already waiting.
void apply_content_rules(WebKitWebView* view, std::vector<content::ContentRuleList> lists,
                         std::optional<FirstLoad> first_load);
// Whether the view's first load still waits for its rules.
bool first_load_waiting(WebKitWebView* view);
// While the first load waits: the load takes its place (answers true). Else the load is left
// to the caller (false).
bool replace_waiting_load(WebKitWebView* view, FirstLoad& load);

// Inline sites (gtk_impl_site.cpp): the copy error of a site sub-path (already trimmed of its
// slashes) that could name a place outside the site, or none.
std::optional<std::string> unsafe_site_path(std::string_view sub_path);

// New tabs and context-menu items (gtk_impl_policies.cpp): the new-tab policy, the "create"
// answer and the menu's tab items; the props' own items on top of the menu.
void connect_new_tab_handlers(WebKitWebView* view, const NewTabLabels& labels);
void connect_context_items(WebKitWebView* view, const std::vector<ContextItem>& items);

// The navigation guard (gtk_impl_navigation_guard.cpp): the one guard the props ask for. An
// inline site is copied out first and its entry becomes the start URL; a site that cannot be
// copied leaves the view without one.
void connect_navigation_guard(WebKitWebView* view, const WebProps& props,
                              std::optional<std::string>& start_url);

// Shortcut order (gtk_impl_shortcuts.cpp): gives the view's window, once, the controller
// that sends accelerators through the view.
void keep_shortcuts_in_order(WebKitWebView* view);

}  // namespace zun_piece_webview::gtk_impl::detail
