// The WebKitGTK host: making a view from the element's props, wiring its signals to web view
// events, and applying the element's commands.

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun/panic.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/html.hpp>
#include <zun_piece_webview/navigation.hpp>
#include <zun_piece_webview/resources.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_piece_webview::gtk_impl {

namespace {

using zun_spec::WidgetTable;
using zun_toolkit_gtk::connect_signal;
using zun_toolkit_gtk::WeakRef;

constexpr const char* kPageContentTarget = "zun_piece_webview::gtk_impl::page_content";
constexpr std::string_view kNativeOperationPrefix = "zun-web-data:";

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

// The last state text a view reported, and where it went.
struct StateReporter {
  std::uint64_t node = 0;
  std::string last;
};

// The host's per-view tables; an entry goes when its view is unmounted or finalised.
struct HostTables {
  WidgetTable<std::uint64_t> nodes = zun_spec::widget_table_new<std::uint64_t>();
  WidgetTable<std::shared_ptr<ScriptMessageState>> script_messages =
      zun_spec::widget_table_new<std::shared_ptr<ScriptMessageState>>();
  WidgetTable<std::shared_ptr<FileChoosers>> file_choosers =
      zun_spec::widget_table_new<std::shared_ptr<FileChoosers>>();
  WidgetTable<PageRecord> pages = zun_spec::widget_table_new<PageRecord>();
};

HostTables& host_tables() {
  zun_toolkit_gtk::install_widget_lifetime_marker();
  return zun_spec::per_thread<HostTables>();
}

template <class V>
std::optional<V> lookup(const WidgetTable<V>& table, WebKitWebView* view) {
  return zun_spec::widget_table_get(table, view);
}

// --- the resource scheme ---

// A request on its way back from the resource pool to the main context: the pool's answer, or
// none when its job went without one.
struct PendingResource {
  GRef<WebKitURISchemeRequest> request;
  std::optional<resources::ResourceResponse> response;
};

// Hands the pool's answer to WebKit; on the main thread. A request the pool did not answer
// fails, so that the load waiting for it ends.
void finish_resource_request(PendingResource& pending) {
  if (!pending.response) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the resource was not served");
    webkit_uri_scheme_request_finish_error(pending.request.get(), error);
    g_error_free(error);
    return;
  }
  resources::ResourceResponse& answer = *pending.response;
  // The response keeps the body alive until WebKit has read it: no copy.
  auto* body = new resources::Bytes(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*body)->data(), (*body)->size(),
      [](gpointer data) {
        zun_process::ffi_guard([&] { delete static_cast<resources::Bytes*>(data); });
      },
      body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  webkit_uri_scheme_response_set_status(response, answer.status, "Resource");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(pending.request.get(), response);
  g_object_unref(response);
}

// A scheme request while the resource pool has it. It is finished once, on the main context:
// with the pool's answer, or, when it goes unanswered (its job dropped unrun because the pool
// closed, or a failure outside the handler), with an error. Either way the last reference to the
// request is released on the main thread, never on a pool thread.
class HeldResourceRequest {
 public:
  explicit HeldResourceRequest(WebKitURISchemeRequest* request)
      : request_(GRef<WebKitURISchemeRequest>::retain(request)) {}
  HeldResourceRequest(HeldResourceRequest&&) noexcept = default;
  HeldResourceRequest& operator=(HeldResourceRequest&&) = delete;
  ~HeldResourceRequest() {
    if (request_) zun_process::ffi_guard([&] { finish_on_main_context(std::nullopt); });
  }

  void answer(resources::ResourceResponse response) { finish_on_main_context(std::move(response)); }

 private:
  void finish_on_main_context(std::optional<resources::ResourceResponse> response) {
    auto* pending = new PendingResource{std::move(request_), std::move(response)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          zun_process::ffi_guard(
              [&] { finish_resource_request(*static_cast<PendingResource*>(data)); });
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          zun_process::ffi_guard([&] { delete static_cast<PendingResource*>(data); });
        });
  }

  GRef<WebKitURISchemeRequest> request_;
};

// Answers one request of the resource scheme: the pool serves it for the view's own
// registration (never a number read from the URL), and the answer comes back to the main
// context, which finishes the request.
void serve_resource_request(WebKitURISchemeRequest* request, std::uint64_t registration) {
  if (!g_main_context_is_owner(g_main_context_default()))
    zun::panic("zun-piece-webview: a resource request outside the main context");
  resources::ResourceJob job;
  job.url = webkit_uri_scheme_request_get_uri(request);
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  job.method = method != nullptr ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* range = soup_message_headers_get_one(headers, "Range")) job.range = range;
  job.registration = registration;
  job.deliver = [held =
                     HeldResourceRequest(request)](resources::ResourceResponse response) mutable {
    held.answer(std::move(response));
  };
  resources::resource_pool::submit(std::move(job));
}

// The context keeps the registration's number only: the element's document state owns the
// registration, and requests that come after it went are answered 410.
void register_resource_scheme(WebKitWebContext* context,
                              const resources::ResourceRegistration& registration) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, resources::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, resources::kScheme);
  // Local as well: a wrapped page loads its relative assets from its file: base.
  webkit_security_manager_register_uri_scheme_as_local(security, resources::kScheme);
  using Box = std::uint64_t;
  webkit_web_context_register_uri_scheme(
      context, resources::kScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        zun_process::ffi_guard([&] { serve_resource_request(request, *static_cast<Box*>(data)); });
      },
      new Box(registration.number),
      [](gpointer data) { zun_process::ffi_guard([&] { delete static_cast<Box*>(data); }); });
}

// --- loading ---

void load_page(WebKitWebView* view, const PageRecord& page) {
  load_html(view, page.html, page.base_url.empty() ? nullptr : &page.base_url);
}

// A reload: a page given as HTML text loads again from its record.
void reload(WebKitWebView* view, bool bypass_cache) {
  if (std::optional<PageRecord> page = lookup(host_tables().pages, view)) {
    load_page(view, *page);
  } else if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(view);
  } else {
    webkit_web_view_reload(view);
  }
}

// --- evaluation ---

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

// A native operation on the view, asked for by an evaluation text. The operations (print, find,
// snapshot, navigation state, cookies, website data) come with the view operations; until then
// each is answered as not available.
void run_view_operation(WebKitWebView*, std::uint64_t node, std::string_view, std::uint64_t id) {
  deliver(node, zun_core::ControlValue{error_reply("StorageError", "operation not available"),
                                       std::string(kEvalEvent), static_cast<double>(id)});
}

void evaluate(WebKitWebView* view, const view_command::Evaluate& command) {
  std::optional<std::uint64_t> node = view_node(view);
  if (!node) return;
  std::string_view script = command.script;
  if (script.starts_with(kNativeOperationPrefix)) {
    script.remove_prefix(kNativeOperationPrefix.size());
    run_view_operation(view, *node, script, command.id);
    return;
  }
  webkit_web_view_evaluate_javascript(
      view, command.script.data(), static_cast<gssize>(command.script.size()), nullptr, nullptr,
      nullptr, &on_evaluated, new Evaluation{WeakRef(view), command.id, command.raw});
}

// --- script messages and file choosers ---

void reply_to_script_message(WebKitWebView* view,
                             const view_command::ReplyToScriptMessage& command) {
  std::optional<std::shared_ptr<ScriptMessageState>> state =
      lookup(host_tables().script_messages, view);
  if (!state) return;
  auto it = (*state)->pending.find(command.serial);
  if (it == (*state)->pending.end()) return;
  PendingReply pending = std::move(it->second);
  (*state)->pending.erase(it);
  JSCValue* value = command.value
                        ? jsc_value_new_string(pending.context.get(), command.value->c_str())
                        : jsc_value_new_null(pending.context.get());
  webkit_script_message_reply_return_value(pending.reply.get(), value);
  g_object_unref(value);
}

void answer_file_chooser(WebKitWebView* view, const view_command::AnswerFileChooser& command) {
  std::optional<std::shared_ptr<FileChoosers>> choosers = lookup(host_tables().file_choosers, view);
  if (!choosers) return;
  auto it = (*choosers)->pending.find(command.prompt);
  if (it == (*choosers)->pending.end()) return;
  GRef<WebKitFileChooserRequest> request = std::move(it->second);
  (*choosers)->pending.erase(it);
  ReadResult<Answer> answer = read_answer(command.answer);
  if (!answer.ok() || !answer.value().ok || answer.value().paths.empty()) {
    webkit_file_chooser_request_cancel(request.get());
    return;
  }
  std::vector<const gchar*> files;
  for (const std::string& path : answer.value().paths)
    files.push_back(path.c_str());
  files.push_back(nullptr);
  webkit_file_chooser_request_select_files(request.get(), files.data());
}

std::vector<std::string> mime_types(WebKitFileChooserRequest* request) {
  std::vector<std::string> types;
  if (const gchar* const* list = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *list != nullptr; ++list)
      types.emplace_back(*list);
  }
  return types;
}

void connect_file_chooser(WebKitWebView* view, std::uint64_t node) {
  auto choosers = std::make_shared<FileChoosers>();
  zun_spec::widget_table_insert(host_tables().file_choosers, view, choosers);
  connect_signal(
      view, "run-file-chooser",
      [node, choosers](WebKitWebView*, WebKitFileChooserRequest* request) -> gboolean {
        const std::uint64_t serial = ++choosers->serial;
        choosers->pending.emplace(serial, GRef<WebKitFileChooserRequest>::retain(request));
        PromptReport report{
            PromptReport::Files{serial, mime_types(request),
                                webkit_file_chooser_request_get_select_multiple(request) != FALSE}};
        deliver(node, prompt_report(report));
        return TRUE;
      });
}

void connect_script_messages(WebKitWebView* view, std::uint64_t node,
                             const std::vector<std::string>& names) {
  auto state = std::make_shared<ScriptMessageState>();
  state->node = node;
  zun_spec::widget_table_insert(host_tables().script_messages, view, state);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  for (const std::string& name : names) {
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, name.c_str(), nullptr)) {
      ZUN_LOG_WARN(kPageContentTarget,
                   "zun-piece-webview: script message handler {} not registered", name);
      continue;
    }
    const std::string signal = "script-message-with-reply-received::" + name;
    connect_signal(
        content, signal.c_str(),
        [state, name](WebKitUserContentManager*, JSCValue* value,
                      WebKitScriptMessageReply* reply) -> gboolean {
          const std::uint64_t serial = ++state->serial;
          state->pending.emplace(
              serial, PendingReply{std::shared_ptr<WebKitScriptMessageReply>(
                                       webkit_script_message_reply_ref(reply),
                                       &webkit_script_message_reply_unref),
                                   GRef<JSCContext>::retain(jsc_value_get_context(value))});
          gchar* text = jsc_value_to_string(value);
          MessageReport report{
              serial, ScriptMessage{name, text != nullptr ? text : "", std::string(), false}};
          g_free(text);
          deliver(state->node, message_notice(report));
          return TRUE;
        });
  }
}

// --- state reports ---

void connect_state_reporter(WebKitWebView* view, std::uint64_t node) {
  auto reporter = std::make_shared<StateReporter>();
  reporter->node = node;
  auto report = [reporter](WebKitWebView* v) {
    std::string text = format_page_state(read_page_state(v));
    if (text == reporter->last) return;
    reporter->last = text;
    deliver(reporter->node,
            zun_core::ControlValue{std::move(text), std::string(kStateEvent), kStateCode});
  };
  for (const char* property :
       {"notify::uri", "notify::title", "notify::is-loading", "notify::estimated-load-progress"}) {
    connect_signal(view, property, [report](WebKitWebView* v, GParamSpec*) { report(v); });
  }
  if (WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view)) {
    connect_signal(history, "changed",
                   [report, weak = WeakRef<WebKitWebView>(view)](
                       WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer) {
                     if (GRef<WebKitWebView> v = weak.upgrade()) report(v.get());
                   });
  }
}

// --- navigation guards ---

// What keeps a view's page in place: the one guard its props choose.
enum class NavigationGuard : std::uint8_t {
  None = 0,
  LinkIntercepting = 1,    // links the page follows go to the element's navigation handlers
  ResourceRestricted = 2,  // the view never leaves its resource base
};

bool same_document(std::string_view a, std::string_view b) {
  return a.substr(0, a.find('#')) == b.substr(0, b.find('#'));
}

// Whether the guard lets the navigation of that action go ahead.
bool navigation_allowed(WebKitWebView* view, NavigationGuard guard, const std::string& base,
                        WebKitNavigationAction* action, bool new_window,
                        const std::string& target) {
  if (guard == NavigationGuard::ResourceRestricted)
    return target.starts_with(base) || target.starts_with("about:");
  const bool link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (!link_click && !new_window && is_in_view_url(target)) return true;
  const gchar* current = webkit_web_view_get_uri(view);
  if (!lookup(host_tables().pages, view) || current == nullptr) return true;
  return same_document(target, current);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, NavigationGuard guard,
                          const std::string& base) {
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request =
      action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return FALSE;
  const std::string target = uri;
  if (navigation_allowed(view, guard, base, action, new_window, target)) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (std::optional<std::uint64_t> node = lookup(host_tables().nodes, view))
    deliver(*node, zun_core::ControlValue{target, std::string(kLinkEvent), kLinkCode});
  return TRUE;
}

// The guard the props ask for: a view kept to its resources first, then one whose links go to
// handlers.
NavigationGuard guard_for(const WebProps& props) {
  if (props.resource_only && props.resource_provider) return NavigationGuard::ResourceRestricted;
  if (props.other_url_handler || props.web_url_handler) return NavigationGuard::LinkIntercepting;
  return NavigationGuard::None;
}

void connect_navigation_guard(WebKitWebView* view, const WebProps& props) {
  const NavigationGuard guard = guard_for(props);
  if (guard == NavigationGuard::None) return;
  std::string base =
      props.resource_provider ? resources::resource_url(*props.resource_provider, "") : "";
  connect_signal(view, "decide-policy",
                 [guard, base = std::move(base)](WebKitWebView* v, WebKitPolicyDecision* decision,
                                                 WebKitPolicyDecisionType type) -> gboolean {
                   return on_decide_policy(v, decision, type, guard, base);
                 });
}

// --- shortcuts in order with typing ---
//
// The application's accelerators run in the window's capture phase, before the focused web view
// sees the key, while the keys typed just before may still wait in WebKit's queue for the web
// process. A command they start (Save) would then reach the page ahead of that text. So while a
// web view has the focus, a key that is an application accelerator goes to the view first,
// behind the typing: the page may take it itself; a key the page leaves is handed back to the
// window by WebKit, and this time the accelerator runs, still after everything typed before it.

constexpr const char* kShortcutOrderKey = "zun-webview-shortcut-order";

// The key event last sent on to a web view, per window, so that its return is let through.
struct ForwardedKey {
  GdkEvent* event = nullptr;  // a reference of its own
  ~ForwardedKey() {
    if (event != nullptr) gdk_event_unref(event);
  }
};

bool is_application_accelerator(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
  GtkApplication* application = gtk_window_get_application(window);
  const auto mods =
      static_cast<GdkModifierType>(modifiers & gtk_accelerator_get_default_mod_mask());
  if (application == nullptr || (mods & (GDK_CONTROL_MASK | GDK_ALT_MASK)) == 0) return false;
  g_autofree gchar* name = gtk_accelerator_name(gdk_keyval_to_lower(keyval), mods);
  g_auto(GStrv) actions = gtk_application_get_actions_for_accel(application, name);
  return actions != nullptr && actions[0] != nullptr;
}

gboolean on_window_key(GtkEventControllerKey* controller, guint keyval, GdkModifierType modifiers,
                       ForwardedKey& forwarded) {
  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  if (!GTK_IS_WINDOW(window) || event == nullptr) return FALSE;
  if (event == forwarded.event) {
    // The view left it: the accelerator runs now.
    gdk_event_unref(std::exchange(forwarded.event, nullptr));
    return FALSE;
  }
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  GtkWidget* view =
      focus != nullptr ? gtk_widget_get_ancestor(focus, WEBKIT_TYPE_WEB_VIEW) : nullptr;
  if (view == nullptr || !is_application_accelerator(GTK_WINDOW(window), keyval, modifiers))
    return FALSE;
  if (forwarded.event != nullptr) gdk_event_unref(forwarded.event);
  forwarded.event = gdk_event_ref(event);
  gtk_event_controller_key_forward(controller, view);
  return TRUE;
}

// Gives the view's window, once, the controller that sends accelerators through the view.
void keep_shortcuts_in_order(WebKitWebView* view) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(root) || g_object_get_data(G_OBJECT(root), kShortcutOrderKey) != nullptr)
    return;
  auto* forwarded = new ForwardedKey;
  g_object_set_data_full(G_OBJECT(root), kShortcutOrderKey, forwarded, [](gpointer data) {
    zun_process::ffi_guard([data] { delete static_cast<ForwardedKey*>(data); });
  });
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect_signal(keys, "key-pressed",
                 [forwarded](GtkEventControllerKey* c, guint keyval, guint,
                             GdkModifierType modifiers) -> gboolean {
                   return on_window_key(c, keyval, modifiers, *forwarded);
                 });
  gtk_widget_add_controller(GTK_WIDGET(root), keys);
}

}  // namespace

// --- the host ---

void deliver(std::uint64_t node, zun_core::ControlValue event) {
  zun_toolkit_gtk::dispatch_native_event(node, std::move(event));
  zun_core::tree::ThreadState* ts = zun_core::tree::thread_state_try();
  if (ts == nullptr || ts->tree.borrow_state() != 0) return;
  zun_core::tree::flush_after_tree_call();
}

PageState read_page_state(WebKitWebView* view) {
  PageState state;
  state.loading = webkit_web_view_is_loading(view) != FALSE;
  state.can_go_back = webkit_web_view_can_go_back(view) != FALSE;
  state.can_go_forward = webkit_web_view_can_go_forward(view) != FALSE;
  state.progress =
      state.loading ? std::clamp(webkit_web_view_get_estimated_load_progress(view), 0.0, 1.0) : 1.0;
  if (const gchar* uri = webkit_web_view_get_uri(view)) state.url = uri;
  if (const gchar* title = webkit_web_view_get_title(view)) state.title = title;
  return state;
}

std::optional<std::uint64_t> view_node(WebKitWebView* view) {
  return lookup(host_tables().nodes, view);
}

WebKitWebView* create(const WebProps& props, std::uint64_t node) {
  GRef<WebKitWebContext> context = GRef<WebKitWebContext>::adopt(webkit_web_context_new());
  if (props.resource_provider) register_resource_scheme(context.get(), *props.resource_provider);
  GRef<WebKitNetworkSession> session = session_for(props);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "network-session", session.get(), nullptr));
  if (props.transparent) {
    const GdkRGBA clear{0.0f, 0.0f, 0.0f, 0.0f};
    webkit_web_view_set_background_color(view, &clear);
  }
  zun_spec::widget_table_insert(host_tables().nodes, view, node);
  if (props.file_choosing) connect_file_chooser(view, node);
  connect_signal(view, "load-changed", [node](WebKitWebView* v, WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (const gchar* uri = webkit_web_view_get_uri(v))
      deliver(node, zun_core::ControlValue{uri, std::string(kUrlEvent), kUrlCode});
  });
  connect_state_reporter(view, node);
  connect_signal(view, "notify::root",
                 [](WebKitWebView* v, GParamSpec*) { keep_shortcuts_in_order(v); });
  webkit_web_view_set_zoom_level(view, props.zoom.current());

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!props.javascript_markup.current())
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
  if (props.allow_file_access) webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  connect_navigation_guard(view, props);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  for (const std::string& css : props.style_sheets) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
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
  connect_script_messages(view, node, props.message_handlers);

  if (props.first_page) {
    zun_spec::widget_table_insert(host_tables().pages, view, *props.first_page);
    load_page(view, *props.first_page);
  } else if (props.start_url) {
    webkit_web_view_load_uri(view, props.start_url->c_str());
  }
  return view;
}

namespace {

// Whether the view, or a widget inside it, is the focus of its window.
bool has_focus(WebKitWebView* view) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  return focus != nullptr &&
         (focus == GTK_WIDGET(view) || gtk_widget_is_ancestor(focus, GTK_WIDGET(view)));
}

void edit(WebKitWebView* view, std::uint8_t kind) {
  static constexpr const char* kCommands[] = {
      WEBKIT_EDITING_COMMAND_CUT, WEBKIT_EDITING_COMMAND_COPY, WEBKIT_EDITING_COMMAND_PASTE,
      WEBKIT_EDITING_COMMAND_SELECT_ALL};
  if (kind >= std::size(kCommands) || !has_focus(view)) return;
  webkit_web_view_execute_editing_command(view, kCommands[kind]);
}

}  // namespace

void apply(WebKitWebView* view, const ViewCommand& command) {
  namespace vc = view_command;
  std::visit(
      [view](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, vc::Load>) {
          zun_spec::widget_table_take(host_tables().pages, view);
          webkit_web_view_load_uri(view, c.url.c_str());
        } else if constexpr (std::is_same_v<C, vc::LoadPage>) {
          zun_spec::widget_table_insert(host_tables().pages, view, c.page);
          load_page(view, c.page);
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
          if ((webkit_settings_get_enable_javascript_markup(settings) != FALSE) != c.enabled) {
            webkit_settings_set_enable_javascript_markup(settings, c.enabled ? TRUE : FALSE);
            reload(view, false);
          }
        } else if constexpr (std::is_same_v<C, vc::ReplyToScriptMessage>) {
          reply_to_script_message(view, c);
        } else if constexpr (std::is_same_v<C, vc::AnswerFileChooser>) {
          answer_file_chooser(view, c);
        } else if constexpr (std::is_same_v<C, vc::Edit>) {
          edit(view, c.kind);
        }
        // Settled, SetHostFlag and HostCommand mean nothing to this host; content rules are
        // compiled and applied by the content rule store.
      },
      command);
}

void unmount(WebKitWebView* view) {
  HostTables& tables = host_tables();
  zun_spec::widget_table_take(tables.nodes, view);
  zun_spec::widget_table_take(tables.script_messages, view);
  zun_spec::widget_table_take(tables.pages, view);
  // A chooser nobody will answer any more is closed.
  if (std::optional<std::shared_ptr<FileChoosers>> choosers =
          zun_spec::widget_table_take(tables.file_choosers, view)) {
    std::map<std::uint64_t, GRef<WebKitFileChooserRequest>> pending =
        std::exchange((*choosers)->pending, {});
    for (auto& [serial, request] : pending)
      webkit_file_chooser_request_cancel(request.get());
  }
}

}  // namespace zun_piece_webview::gtk_impl
