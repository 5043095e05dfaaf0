// The WebKitGTK host's script evaluation: runs the element's scripts in the page and frames
// their results, failures included, as the replies the element reads.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <zun_piece_webview/evaluation.hpp>
#include <zun_process/ffi_guard.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace {

using zun_toolkit_gtk::WeakRef;

constexpr char kSeparator = '\x1F';

std::string error_reply(std::string_view name, std::string_view message) {
  std::string reply = "0";
  reply += kSeparator;
  reply += name;
  reply += kSeparator;
  reply += message;
  return reply;
}

// A failed script's GError text without WebKit's "{url}:{line}[:{column}]: " in front, split
// into the error's name (from a leading "{Name}: ", else "Error") and its message.
std::pair<std::string, std::string> script_failure(std::string_view text) {
  // The location ends at the first ": " that follows ":{digits}" or ":{digits}:{digits}".
  auto digits_before = [&](std::size_t end) {
    std::size_t start = end;
    while (start > 0 && g_ascii_isdigit(text[start - 1]))
      --start;
    return start < end && start > 0 && text[start - 1] == ':' ? start - 1 : std::string_view::npos;
  };
  for (std::size_t at = text.find(": "); at != std::string_view::npos;
       at = text.find(": ", at + 1)) {
    std::size_t colon = digits_before(at);
    if (colon == std::string_view::npos) continue;
    if (std::size_t line = digits_before(colon); line != std::string_view::npos) colon = line;
    text.remove_prefix(at + 2);
    break;
  }
  const std::size_t name_end = text.find(": ");
  const std::string_view name = text.substr(0, name_end);
  const bool is_name = name_end != std::string_view::npos && !name.empty() &&
                       (g_ascii_isalpha(name[0]) || name[0] == '_' || name[0] == '$') &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                         return g_ascii_isalnum(c) || c == '_' || c == '$';
                       });
  if (!is_name) return {"Error", std::string(text)};
  return {std::string(name), std::string(text.substr(name_end + 2))};
}

// The reply text of a finished evaluation. A wrapped script's string is the reply it framed
// itself; a raw script's value is framed here with its JSON ("null" for none, a TypeError when
// it has no JSON form). A failure is always framed as an error.
std::string evaluation_reply(JSCValue* value, GError* error, bool raw) {
  if (value == nullptr) {
    const std::string message = error != nullptr ? error->message : "";
    if (error != nullptr && error->domain == WEBKIT_JAVASCRIPT_ERROR &&
        error->code == WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED) {
      auto [name, text] = script_failure(message);
      return error_reply(name, text);
    }
    return error_reply("Error", message);
  }
  if (!raw && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    std::string reply(text != nullptr ? text : "");
    g_free(text);
    return reply;
  }
  JSCContext* context = jsc_value_get_context(value);
  gchar* json = jsc_value_to_json(value, 0);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    const char* message = jsc_exception_get_message(exception);
    std::string reply = error_reply("TypeError", message != nullptr ? message : "");
    jsc_context_clear_exception(context);
    g_free(json);
    return reply;
  }
  std::string reply = "1";
  reply += kSeparator;
  reply += json != nullptr ? json : "null";
  g_free(json);
  return reply;
}

struct Evaluation {
  WeakRef<WebKitWebView> view;
  std::uint64_t id = 0;
  bool raw = false;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  zun_process::ffi_guard([&] {
    std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string reply = evaluation_reply(value, error, evaluation->raw);
    if (value != nullptr) g_object_unref(value);
    g_clear_error(&error);
    GRef<WebKitWebView> view = evaluation->view.upgrade();
    std::optional<std::uint64_t> node = view ? view_node(view.get()) : std::nullopt;
    if (node)
      deliver(*node, zun_core::ControlValue{std::move(reply), std::string(kEvalEvent),
                                            static_cast<double>(evaluation->id)});
  });
}

}  // namespace

namespace detail {

void evaluate(WebKitWebView* view, const view_command::Evaluate& command) {
  std::optional<std::uint64_t> node = view_node(view);
  if (!node) return;
  std::string_view script = command.script;
  if (script.starts_with(kViewOperationPrefix)) {
    script.remove_prefix(kViewOperationPrefix.size());
    run_view_operation(view, *node, script, command.id);
    return;
  }
  webkit_web_view_evaluate_javascript(
      view, command.script.data(), static_cast<gssize>(command.script.size()), nullptr, nullptr,
      nullptr, &on_evaluated, new Evaluation{WeakRef(view), command.id, command.raw});
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
