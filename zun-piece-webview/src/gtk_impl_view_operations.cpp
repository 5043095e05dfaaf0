// The WebKitGTK host's native view operations: an evaluation text that begins with
// "zun-web-data:" names an operation on the view itself (print, find, snapshot, navigation
// state, cookies, website data) instead of a script for the page. Each runs as a local task of
// the view's element and answers in the framing of a page evaluation, so the element and the
// automation host read both alike. The element's unmounting cancels the tasks still waiting.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include <zun/result.hpp>
#include <zun_core/present.hpp>
#include <zun_piece_webview/navigation.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_reactive/task.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

using detail::host_tables;
using detail::lookup;

namespace {

using zun_toolkit_gtk::connect_signal;

// A success value as JSON text, or an error message.
using Outcome = zun::Result<std::string, std::string>;

// Stands between the fields of a reply. JSON text escapes control characters, so the value of a
// success cannot contain it.
constexpr char kSeparator = '\x1F';
// Case-insensitive and wrapping around; with backwards added.
constexpr guint32 kFindForward =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint32 kFindBackward = kFindForward | WEBKIT_FIND_OPTIONS_BACKWARDS;
// The flags spelled out: 1 for case-insensitive plus 16 for wrapping gives 17, and 8 more for
// backwards gives 25.
static_assert(kFindForward == 17 && kFindBackward == 25);
// Every kind of website data there is.
constexpr guint kAllWebsiteData = 4095;

Outcome success(const nlohmann::json& value) {
  // The value is serialised, not just converted: true becomes the text true, and a string gets its
  // quotes and escapes.
  return zun::Ok(value.dump());
}
Outcome failure(std::string message) {
  return zun::Err(std::move(message));
}

// The request's value under the key when it is a text, else none.
std::optional<std::string> text_field(const nlohmann::json& request, const char* key) {
  // The request is JSON null when its text could not be parsed, so this is a normal case and reads
  // like a missing key. A value of another type, such as a number, counts as missing too.
  if (!request.is_object()) return std::nullopt;
  auto found = request.find(key);
  if (found == request.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool flag_field(const nlohmann::json& request, const char* key) {
  if (!request.is_object()) return false;
  auto found = request.find(key);
  // Only a JSON true sets the flag; 1 or "true" leaves it off.
  return found != request.end() && found->is_boolean() && found->get<bool>();
}

std::uint64_t width_field(const nlohmann::json& request) {
  if (!request.is_object()) return 0;
  auto found = request.find("width");
  // The parser stores non-negative integers as unsigned, so 400 is taken, while -5, 400.0 and
  // "400" all give 0, which snapshot_image treats as full size.
  if (found == request.end() || !found->is_number_unsigned()) return 0;
  return found->get<std::uint64_t>();
}

// --- waiting for WebKit ---

// Where an asynchronous call leaves its outcome for the task that waits on it.
struct Waiting {
  // Set once, by finish; it also tells the Wait's destructor that nothing is left to cancel.
  std::optional<Outcome> outcome;
  zun_reactive::Waker waker;
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  // Undoes what the wait connected (the find controller's handlers); run once.
  std::function<void()> release;

  void finish(Outcome result) {
    // The first outcome wins; a later answer is dropped.
    if (outcome) return;
    // The function is taken out of the member before it runs, so neither a nested call nor the
    // destructor of Wait can run it a second time.
    if (release) std::exchange(release, {})();
    outcome = std::move(result);
    // Comes last, because the woken task polls for the outcome and must find it stored.
    waker.wake();
  }
};

// The pollable a task awaits: ready with the outcome. Dropped before that (the element went),
// it cancels the pending call and disconnects what it connected.
class Wait {
 public:
  explicit Wait(std::shared_ptr<Waiting> waiting) : waiting_(std::move(waiting)) {}
  Wait(Wait&&) noexcept = default;
  Wait& operator=(Wait&&) noexcept = default;
  ~Wait() {
    // A moved-from Wait holds no pointer and does nothing here, so handing a local Wait to
    // co_await does not cancel the call. After an outcome there is nothing to undo either, since
    // finish has already run release.
    if (!waiting_ || waiting_->outcome) return;
    if (waiting_->release) std::exchange(waiting_->release, {})();
    // The callback may still arrive with the cancellation error. Its call data shares ownership of
    // the Waiting, so the outcome goes into a block that still exists, though no task reads it any
    // more.
    g_cancellable_cancel(waiting_->cancellable.get());
  }

  std::optional<Outcome> poll(zun_reactive::TaskContext& cx) {
    // Moves the value out but leaves the optional engaged, so the destructor still sees a finished
    // wait. The outcome can therefore be taken only once.
    if (waiting_->outcome) return std::move(*waiting_->outcome);
    // Stored anew on every poll that finds nothing, so finish wakes through the waker of the
    // latest one.
    waiting_->waker = cx.waker;
    return std::nullopt;
  }

 private:
  std::shared_ptr<Waiting> waiting_;
};

// What a finished asynchronous call hands its callback: the wait and how to read the result.
struct Call {
  std::shared_ptr<Waiting> waiting;
  Outcome (*read)(GObject* source, GAsyncResult* result);
};

void on_call_finished(GObject* source, GAsyncResult* result, gpointer data) {
  zun_process::ffi_guard([&] {
    // Takes back the Call allocated by call_data, so it is freed even if reading the result
    // throws. The reader has to call the finish function that belongs to the asynchronous call it
    // was started with.
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    call->waiting->finish(call->read(source, result));
  });
}

// The callback's data for a call whose result the reader turns into an outcome.
gpointer call_data(const std::shared_ptr<Waiting>& waiting,
                   Outcome (*read)(GObject*, GAsyncResult*)) {
  // Ownership passes to on_call_finished, so each result must be given to exactly one started
  // call.
  return new Call{waiting, read};
}

// The outcome of a failed call: its message, or the operation's own when it was cancelled.
Outcome failed_call(GError* error, const char* cancelled) {
  // Takes over the error: its message is copied before g_clear_error frees it. A null error
  // matches nothing and gives an empty message.
  std::string message = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                            ? std::string(cancelled)
                            : std::string(error != nullptr ? error->message : "");
  g_clear_error(&error);
  return failure(std::move(message));
}

// --- the operations ---

Outcome print(WebKitWebView* view) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  // The dialog gets no parent when the view is not inside a window.
  GtkWindow* parent = root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  GRef<WebKitPrintOperation> operation =
      GRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  webkit_print_operation_run_dialog(operation.get(), parent);
  // The dialog's response is not looked at: true says that the dialog was run, not that a page was
  // printed.
  return success(true);
}

// Starts a search for the text, or the next (previous) match of the one already searched for.
Wait start_find(WebKitFindController* controller, const std::string& text, bool backwards) {
  auto waiting = std::make_shared<Waiting>();
  // The handlers hold the wait only weakly. A strong pointer would close a ring: the controller
  // owns its handlers, they would own the wait, and the wait's release owns the controller.
  std::weak_ptr<Waiting> weak = waiting;
  const gulong found =
      connect_signal(controller, "found-text", [weak](WebKitFindController*, guint) {
        if (auto w = weak.lock()) w->finish(success(true));
      });
  const gulong missed =
      connect_signal(controller, "failed-to-find-text", [weak](WebKitFindController*) {
        if (auto w = weak.lock()) w->finish(success(false));
      });
  // Retains the controller so that it still exists when the handlers are disconnected, whether
  // finish or the destructor of Wait gets there first. The search takes no cancellable, so for a
  // dropped wait this is what detaches it.
  waiting->release = [controller = GRef<WebKitFindController>::retain(controller), found, missed] {
    g_signal_handler_disconnect(controller.get(), found);
    g_signal_handler_disconnect(controller.get(), missed);
  };
  // The controller's own search text decides between a new search and a step. Asking for "foo"
  // twice searches first and then moves to the next match, or to the previous one with backwards;
  // asking for "bar" after that starts afresh. The handlers are connected by now, so the answer
  // cannot be missed.
  const gchar* current = webkit_find_controller_get_search_text(controller);
  if (current != nullptr && text == current) {
    if (backwards)
      webkit_find_controller_search_previous(controller);
    else
      webkit_find_controller_search_next(controller);
  } else {
    webkit_find_controller_search(controller, text.c_str(),
                                  backwards ? kFindBackward : kFindForward, G_MAXUINT);
  }
  return Wait(std::move(waiting));
}

// The snapshot's call data keeps the requested width.
struct SnapshotCall {
  std::shared_ptr<Waiting> waiting;
  std::uint64_t width = 0;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  zun_process::ffi_guard([&] {
    // Does the work of on_call_finished for a call that has to carry the width as well, and frees
    // its data in the same way.
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    GdkTexture* texture =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (texture == nullptr) {
      call->waiting->finish(failed_call(error, "snapshot cancelled"));
      return;
    }
    // The finish function returns a reference that belongs to the caller; adopting it releases the
    // texture on every way out.
    GRef<GdkTexture> held = GRef<GdkTexture>::adopt(texture);
    PngBytes png = snapshot_image(texture, call->width);
    gsize size = 0;
    // Points into the bytes held by png, which must stay alive until the encoding is done.
    const auto* data_bytes = static_cast<const guchar*>(g_bytes_get_data(png.get(), &size));
    gchar* encoded = g_base64_encode(data_bytes, size);
    std::string text = encoded;
    g_free(encoded);
    call->waiting->finish(success(text));
  });
}

Wait start_snapshot(WebKitWebView* view, std::uint64_t width) {
  auto waiting = std::make_shared<Waiting>();
  // The callback data shares the Waiting with the returned Wait: the callback fills it in, and
  // dropping the Wait cancels through the same cancellable.
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               waiting->cancellable.get(), &on_snapshot,
                               new SnapshotCall{waiting, width});
  return Wait(std::move(waiting));
}

Outcome navigation(WebKitWebView* view) {
  // Answers from the state at this moment and has nothing to wait for.
  const PageState state = read_page_state(view);
  return success(nlohmann::json{{"url", state.url},
                                {"title", state.title},
                                {"can_go_back", state.can_go_back},
                                {"can_go_forward", state.can_go_forward},
                                {"loading", state.loading}});
}

Outcome read_clear(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                &error))
    return failed_call(error, "clear cancelled");
  return success(true);
}

Outcome read_cookies(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  GList* cookies =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
  // The error is tested rather than the list, because an empty GList is a null pointer: a page
  // without cookies is a success with an empty text.
  if (error != nullptr) return failed_call(error, "cookies cancelled");
  std::vector<std::pair<std::string, std::string>> pairs;
  for (GList* item = cookies; item != nullptr; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    // Name and value are copied into strings, since the cookies are freed before the pairs are
    // used.
    pairs.emplace_back(soup_cookie_get_name(cookie), soup_cookie_get_value(cookie));
  }
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  std::string joined;
  for (const std::string& pair : cookie_pairs(pairs)) {
    if (!joined.empty()) joined += "; ";
    joined += pair;
  }
  return success(joined);
}

Outcome read_added_cookie(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error))
    return failed_call(error, "set-cookie cancelled");
  return success(true);
}

}  // namespace

std::optional<std::string> storage_refusal(std::string_view operation,
                                           const nlohmann::json& request,
                                           WebKitNetworkSession* session,
                                           WebKitCookieManager* cookies) {
  // The session and the cookie manager are checked before the operation's name, so without a
  // session even an unknown name is answered with "profile unavailable". The order decides only
  // which message is given; nothing has been started yet.
  if (session == nullptr) return "profile unavailable";
  if (cookies == nullptr) return "cookies unavailable";
  if (operation == "clear") {
    if (webkit_network_session_get_website_data_manager(session) == nullptr)
      return "storage unavailable";
    return std::nullopt;
  }
  if (operation == "cookies") return std::nullopt;
  if (operation != "set-cookie") return "unknown storage operation";
  GError* error = nullptr;
  // Parsed only to find out whether it can be. g_uri_parse accepts absolute URIs alone, so a
  // relative address ends here with GLib's message.
  GUri* uri =
      g_uri_parse(text_field(request, "url").value_or("").c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return message;
  }
  // The URI serves as the cookie's origin, which supplies the domain and path when the cookie text
  // names none. The result is thrown away; start_storage_operation parses the same texts again
  // once nothing has been refused.
  SoupCookie* cookie = soup_cookie_parse(text_field(request, "cookie").value_or("").c_str(), uri);
  g_uri_unref(uri);
  if (cookie == nullptr) return "invalid cookie";
  soup_cookie_free(cookie);
  return std::nullopt;
}

namespace {

// Starts the storage operation: a wait for WebKit's answer, or the error it ends with first.
std::variant<Outcome, std::shared_ptr<Waiting>> start_storage_operation(
    std::string_view operation, const nlohmann::json& request, WebKitNetworkSession* session,
    WebKitCookieManager* cookies) {
  // The branches below rely on this check: the managers are not null, the operation is one of the
  // three known names, and for set-cookie both the URL and the cookie are known to parse.
  if (std::optional<std::string> refusal = storage_refusal(operation, request, session, cookies))
    return failure(std::move(*refusal));
  auto waiting = std::make_shared<Waiting>();
  const std::string url = text_field(request, "url").value_or("");
  if (operation == "clear") {
    // A time span of 0 clears the data whatever its age.
    webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(session),
                                      static_cast<WebKitWebsiteDataTypes>(kAllWebsiteData), 0,
                                      waiting->cancellable.get(), &on_call_finished,
                                      call_data(waiting, &read_clear));
  } else if (operation == "cookies") {
    webkit_cookie_manager_get_cookies(cookies, url.c_str(), waiting->cancellable.get(),
                                      &on_call_finished, call_data(waiting, &read_cookies));
  } else {
    // Reached for set-cookie only. No error is asked for, because storage_refusal has already
    // parsed this very text with the same flags.
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    SoupCookie* cookie = soup_cookie_parse(text_field(request, "cookie").value_or("").c_str(), uri);
    g_uri_unref(uri);
    webkit_cookie_manager_add_cookie(cookies, cookie, waiting->cancellable.get(), &on_call_finished,
                                     call_data(waiting, &read_added_cookie));
    soup_cookie_free(cookie);
  }
  return waiting;
}

// The view is held by a reference and the text by value, because the coroutine's frame outlives
// the call that started it and must not depend on the caller's arguments after a suspension.
zun::Task<void> run_operation(GRef<WebKitWebView> view, std::uint64_t node, std::string text,
                              std::uint64_t id) {
  nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
  // Text that is not JSON becomes null, so every field reads as missing. With no operation name it
  // falls through to the storage branch and is refused there instead of throwing.
  if (request.is_discarded()) request = nullptr;
  const std::string operation = text_field(request, "operation").value_or("");
  std::optional<Outcome> outcome;
  if (operation == "print") {
    outcome = print(view.get());
  } else if (operation == "find") {
    WebKitFindController* controller = webkit_web_view_get_find_controller(view.get());
    const std::string needle = text_field(request, "text").value_or("");
    if (controller == nullptr) {
      outcome = failure("no find controller");
    } else if (needle.empty()) {
      // An empty text ends the current search and takes its highlighting away; the answer is the
      // same false as for no match.
      webkit_find_controller_search_finish(controller);
      outcome = success(false);
    } else {
      Wait wait = start_find(controller, needle, flag_field(request, "backwards"));
      // The task is suspended here until one of the two signals arrives. If it is destroyed
      // meanwhile, the Wait goes with it and disconnects the handlers.
      Outcome found = co_await std::move(wait);
      outcome = std::move(found);
    }
  } else if (operation == "snapshot") {
    Wait wait = start_snapshot(view.get(), width_field(request));
    Outcome shot = co_await std::move(wait);
    outcome = std::move(shot);
  } else if (operation == "navigation") {
    outcome = navigation(view.get());
  } else {
    // Every other name lands here, unknown ones included; storage_refusal is what tells them
    // apart. The cookie manager is asked for only when there is a session, and a null one is
    // reported there.
    WebKitNetworkSession* session = webkit_web_view_get_network_session(view.get());
    WebKitCookieManager* cookies =
        session != nullptr ? webkit_network_session_get_cookie_manager(session) : nullptr;
    auto started = start_storage_operation(operation, request, session, cookies);
    // Holds a wait when WebKit was asked, or an outcome when the request was refused and there is
    // nothing to wait for.
    if (auto* waiting = std::get_if<std::shared_ptr<Waiting>>(&started)) {
      Wait wait(std::move(*waiting));
      Outcome stored = co_await std::move(wait);
      outcome = std::move(stored);
    } else {
      outcome = std::move(std::get<Outcome>(started));
    }
  }
  std::string reply;
  // Every branch above has set the outcome. A success has two fields, "1" and the JSON value; a
  // failure has three, "0", the name StorageError and the message. The name is the same for
  // failures outside storage, such as a missing find controller.
  if (outcome->ok()) {
    reply = "1";
    reply += kSeparator;
    reply += outcome->value();
  } else {
    reply = "0";
    reply += kSeparator;
    reply += "StorageError";
    reply += kSeparator;
    reply += outcome->error();
  }
  // The id goes back with the reply, so that it can be matched to its request. As a double it is
  // exact up to 2^53.
  deliver(node, zun_core::ControlValue{std::move(reply), std::string(kEvalEvent),
                                       static_cast<double>(id)});
}

}  // namespace

namespace detail {

void run_view_operation(WebKitWebView* view, std::uint64_t node, std::string_view request,
                        std::uint64_t id) {
  // The request is copied into a string because the view passed in may not outlast this call,
  // while the task may.
  const std::uint64_t task = zun_core::present::spawn_local(
      run_operation(GRef<WebKitWebView>::retain(view), node, std::string(request), id));
  // An operation that never waits, such as navigation, may be over by now and needs no entry for
  // cancelling.
  if (task == 0 || zun_core::present::is_finished(task)) return;
  // The element's unmounting cancels what still waits; finished tasks are forgotten here.
  HostTables& tables = host_tables();
  std::shared_ptr<std::vector<std::uint64_t>> tasks =
      lookup(tables.operations, view).value_or(nullptr);
  // The table holds a shared pointer, so the changes below reach the stored list without a second
  // insert. One list per view serves all of its operations.
  if (!tasks) {
    tasks = std::make_shared<std::vector<std::uint64_t>>();
    zun_spec::widget_table_insert(tables.operations, view, tasks);
  }
  // Without this the list would grow by one entry for each operation that waited, for as long as
  // the view lives.
  std::erase_if(*tasks, [](std::uint64_t t) { return zun_core::present::is_finished(t); });
  tasks->push_back(task);
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
