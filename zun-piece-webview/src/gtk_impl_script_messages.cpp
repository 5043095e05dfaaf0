// The WebKitGTK host's script messages: the page's messages with replies, reported to the
// element, and its answers returned to the page.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace {

using zun_toolkit_gtk::connect_signal;

constexpr const char* kPageContentTarget = "zun_piece_webview::gtk_impl::page_content";

}  // namespace

namespace detail {

// Completes the reply that connect_script_messages filed under this serial; a serial that is
// unknown or already answered is ignored.
void reply_to_script_message(WebKitWebView* view,
                             const view_command::ReplyToScriptMessage& command) {
  std::optional<std::shared_ptr<ScriptMessageState>> state =
      lookup(host_tables().script_messages, view);
  if (!state) return;
  auto it = (*state)->pending.find(command.serial);
  if (it == (*state)->pending.end()) return;
  // Moving the entry out first means a second answer with this serial finds nothing, while the
  // local copy keeps the reply and its context alive to the end of the function.
  PendingReply pending = std::move(it->second);
  (*state)->pending.erase(it);
  // The value has to be made in the JavaScript context the message came from. No value becomes
  // null in the page, while an empty string stays an empty string.
  JSCValue* value = command.value
                        ? jsc_value_new_string(pending.context.get(), command.value->c_str())
                        : jsc_value_new_null(pending.context.get());
  webkit_script_message_reply_return_value(pending.reply.get(), value);
  g_object_unref(value);
}

void connect_script_messages(WebKitWebView* view, std::uint64_t node,
                             const std::vector<std::string>& names) {
  // One state serves all the names, so serials are unique across the view's handlers and a serial
  // alone is enough to find a reply.
  auto state = std::make_shared<ScriptMessageState>();
  state->node = node;
  zun_spec::widget_table_insert(host_tables().script_messages, view, state);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  for (const std::string& name : names) {
    // A name that cannot be registered is logged and skipped; the remaining names still get their
    // handlers.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, name.c_str(), nullptr)) {
      ZUN_LOG_WARN(kPageContentTarget,
                   "zun-piece-webview: script message handler {} not registered", name);
      continue;
    }
    // The signal's detail limits each handler to its own name: for "save" it is
    // "script-message-with-reply-received::save".
    const std::string signal = "script-message-with-reply-received::" + name;
    connect_signal(
        content, signal.c_str(),
        [state, name](WebKitUserContentManager*, JSCValue* value,
                      WebKitScriptMessageReply* reply) -> gboolean {
          const std::uint64_t serial = ++state->serial;
          // The reply is sent after this handler has returned, so both it and the context are held
          // until then. The reply is not a GObject, hence the shared_ptr with WebKit's own unref
          // as its deleter.
          state->pending.emplace(
              serial, PendingReply{std::shared_ptr<WebKitScriptMessageReply>(
                                       webkit_script_message_reply_ref(reply),
                                       &webkit_script_message_reply_unref),
                                   GRef<JSCContext>::retain(jsc_value_get_context(value))});
          // This is JavaScript's string conversion, not JSON: a plain object arrives as "[object
          // Object]" unless the page serialises it first.
          gchar* text = jsc_value_to_string(value);
          MessageReport report{
              serial, ScriptMessage{name, text != nullptr ? text : "", std::string(), false}};
          g_free(text);
          deliver(state->node, message_notice(report));
          // TRUE tells WebKit that the reply will be given later, through the reference kept
          // above.
          return TRUE;
        });
  }
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
