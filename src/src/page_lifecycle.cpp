// The page's lifecycle on its channel: the handlers, the start task, the theme updates and the
// files that wait for a ready page.

#include <functional>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/present.hpp>
#include <zun_editor/files.hpp>
#include <zun_editor/page.hpp>
#include <zun_editor/page_lifecycle.hpp>
#include <zun_editor/page_requests.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_editor {

namespace {

namespace channel = zun_piece_webview::channel;

// Ties an editor session to its page's channel and carries it from load to ready.
// install_page_lifecycle lists the window for handed-over documents, sets the channel's handlers
// and watches the theme; once the channel reports ready, start_editor runs the hand-shake, sets
// the ready flag and opens the files that waited. Copies of a session point to the same ready
// flag, restart count, pending list and editor state, so handlers with separate copies act on one
// session. A reset clears the flag, and files queue again until a later start succeeds.
constexpr const char* kTarget = "zun_editor::page_lifecycle";

zun::Task<void> show_unavailable() {
  zun_core::present::PresentSpec spec{
      zun_core::present::Alert{std::string(), zun_localization::tr("unavailable"), {}}};
  co_await zun_core::present::present(std::move(spec));
}

// The start-up hand-shake; false when the page did not come up.
zun::Task<bool> start_page(PageSession session, zun_piece_webview::PageChannel page_channel,
                           PageScriptRunner run_script) {
  // Taken before the first suspension, so that the comparison after the script notices a page
  // replaced during any of the waits between.
  const std::optional<std::uint64_t> generation = channel::ready_generation(page_channel);
  zun::Task<nlohmann::json> settings_read = files::stored_settings();
  nlohmann::json settings = co_await std::move(settings_read);

  zun_reactive::CancellableJob<zun::Result<PageFiles, std::string>> files_read(
      [] { return read_page_files(); },
      zun::Err(std::string("the page files were not read: the editor is closing")));
  zun::Result<PageFiles, std::string> page_files = co_await std::move(files_read);
  // A failed read is passed on as the script's error, so one check below covers both the files and
  // the building of the script.
  zun::Result<std::string, std::string> script =
      page_files.ok() ? page_startup_script(page_files.value())
                      : zun::Result<std::string, std::string>(zun::Err(page_files.error()));
  if (!script.ok()) {
    ZUN_LOG_WARN(kTarget, "the page's start-up script could not be built: {}", script.error());
    co_return false;
  }
  zun::Task<zun_piece_webview::EvalResult> evaluation = run_script(std::move(script).value());
  zun_piece_webview::EvalResult started = co_await std::move(evaluation);
  // The evaluation answers with text: only exactly "true" counts, and any other answer ends the
  // start just as an error does.
  if (!started.ok() || started.value() != "true") {
    ZUN_LOG_WARN(kTarget, "the page's start-up script did not answer true");
    co_return false;
  }
  // Checked before "start" goes out, so the settings are not sent to a page other than the one the
  // script was run for.
  if (channel::ready_generation(page_channel) != generation) {
    ZUN_LOG_WARN(kTarget, "the page was replaced while it started");
    co_return false;
  }
  zun::Task<PageReply> start = session.channel->call("start", std::move(settings),
                                                     zun_piece_webview::channel::kCallTimeoutMs);
  PageReply answered = co_await std::move(start);
  if (!answered.ok()) {
    ZUN_LOG_WARN(kTarget, "the page did not take \"start\": {}", answered.error());
    co_return false;
  }

  // Read only after the page has taken "start", since both the files and the text below are sent
  // to it.
  zun_reactive::CancellableJob<std::optional<std::string>> recovery_read =
      files::stored_job(std::string(files::kRecoveryKey));
  std::optional<std::string> recovery = co_await std::move(recovery_read);
  // No stored record and an empty one are the same: nothing to recover, and the start still
  // succeeds.
  if (recovery && !recovery->empty()) {
    // Awaited before the text is streamed, so the files' tabs exist when their unsaved text
    // arrives. A record that does not parse yields no paths, yet its text is still sent.
    zun::Task<void> files = files::open_recovered_files(session.state, session.channel,
                                                        files::recovered_paths(*recovery));
    co_await std::move(files);
    auto text = std::make_shared<const Bytes>(recovery->begin(), recovery->end());
    zun::Task<zun::Result<void, std::string>> stream =
        session.channel->send_text_stream("recovery", std::move(text));
    // The page keeps its own copy; a failed stream changes nothing here.
    co_await std::move(stream);
  }
  co_return true;
}

}  // namespace

// Turns handle_request's PageError into the word the page receives. The page holder is weak here,
// and a request that comes after it has gone is answered Disposed.
zun::Task<channel::HandlerReply> on_page_request(std::weak_ptr<PageCalls> page,
                                                 SharedEditorState state,
                                                 std::optional<zun_core::windows::WindowId> window,
                                                 std::string method, zun::json::Value value) {
  // Kept for the log line, because the method itself is moved into the request.
  const std::string method_name = method;
  zun::Task<RequestReply> request = handle_request(std::move(page), std::move(state), window,
                                                   std::move(method), std::move(value));
  RequestReply reply = co_await std::move(request);
  if (!reply.ok()) {
    const std::string_view word = page_error_word(reply.error());
    // The method is the page's own text: only the editor's methods are named.
    if (reply.error() != PageError::UnknownMethod && reply.error() != PageError::Disposed)
      ZUN_LOG_INFO(kTarget, "the page's \"{}\" request answered {}", method_name, word);
    co_return zun::Err(std::string(word));
  }
  co_return zun::Ok(std::move(reply).value());
}

// Passes one block of a stream to the file code; a block that is taken is answered with null, a
// refused one with the error's word.
zun::Task<channel::HandlerReply> on_page_bytes(SharedEditorState state,
                                               zun_piece_webview::Block chunk) {
  zun::Task<files::Answer> receive =
      files::receive_bytes(std::move(state), std::move(chunk.method), std::move(chunk.bytes),
                           chunk.stream, chunk.offset, chunk.end);
  files::Answer answer = co_await std::move(receive);
  if (!answer.ok()) co_return zun::Err(std::string(page_error_word(answer.error())));
  co_return zun::Ok(nlohmann::json(nullptr));
}

// Documents, recent list and any half-received save go with the old page. The pending paths are
// kept, and with ready false new ones join them until the next start.
void on_page_reset(const PageSession& session) {
  *session.ready = false;
  *session.state->write() = EditorState{};
}

// Only decides and counts; the loading is left to the caller. With a limit of 3, three ends
// without a successful start between them return true and the fourth returns false. start_editor
// sets the count back to 0 once the page is up.
bool restart_after_renderer_gone(const PageSession& session, bool crashed) {
  if (*session.restarts >= kMaxPageRestarts) {
    ZUN_LOG_ERROR(kTarget, "the page's process ended again ({}); the page is not loaded again",
                  crashed ? "it crashed" : "it was ended");
    return false;
  }
  ++*session.restarts;
  ZUN_LOG_WARN(kTarget, "the page's process ended ({}); the page is loaded again",
               crashed ? "it crashed" : "it was ended");
  return true;
}

// The start is spawned because this handler cannot wait: the hand-shake suspends many times, and
// the session copy in start_editor's frame outlives the reference given here.
void on_page_ready(const PageSession& session, zun_piece_webview::PageChannel page_channel,
                   PageScriptRunner run_script) {
  zun_core::present::spawn_local(
      start_editor(session, std::move(page_channel), std::move(run_script)));
}

// After a failed start the ready flag is not set and the pending paths stay queued; the user sees
// only the alert.
zun::Task<void> start_editor(PageSession session, zun_piece_webview::PageChannel page_channel,
                             PageScriptRunner run_script) {
  zun::Task<bool> start = start_page(session, std::move(page_channel), std::move(run_script));
  const bool started = co_await std::move(start);
  if (!started) {
    zun::Task<void> alert = show_unavailable();
    co_await std::move(alert);
    co_return;
  }
  *session.ready = true;
  *session.restarts = 0;
  ZUN_LOG_INFO(kTarget, "the page is ready");
  // Emptied as it is taken, so a later restart does not open the same files again. Nothing
  // suspends between setting ready and this line, so no path can be queued in between and left
  // behind.
  std::vector<std::string> paths = std::exchange(*session.pending, {});
  if (!paths.empty())
    zun_core::present::spawn_local(
        files::open_paths(session.state, session.channel, std::move(paths)));
}

namespace {

// A free coroutine: a capturing lambda coroutine would keep its captures in the lambda object,
// which is gone by the time the frame resumes.
zun::Task<zun_piece_webview::EvalResult> evaluate_on_page(zun_piece_webview::WebSignals signals,
                                                          std::string script) {
  zun_piece_webview::ScriptEvaluation evaluation =
      zun_piece_webview::evaluate(signals, std::move(script));
  zun_piece_webview::EvalResult result = co_await std::move(evaluation);
  co_return result;
}

}  // namespace

// The runner can be called repeatedly: each call copies the signals into its own coroutine frame,
// so an evaluation under way does not need the runner to stay alive.
PageScriptRunner script_page(zun_piece_webview::WebSignals signals) {
  return [signals](std::string script) { return evaluate_on_page(signals, std::move(script)); };
}

// The reply is dropped, so a page that does not take the theme causes no error here. The shared
// pointer in the frame keeps the holder alive until the call ends.
zun::Task<void> send_theme(std::shared_ptr<PageCalls> page, bool dark) {
  zun::Task<PageReply> call = page->call("theme", dark, zun_piece_webview::channel::kCallTimeoutMs);
  co_await std::move(call);
}

// The first run only records the appearance and sends nothing. Starting light, it stores false; a
// change to dark sends true; another run that still reads dark returns early.
void watch_theme(std::shared_ptr<PageCalls> page) {
  zun_reactive::create_effect([page = std::move(page), last = std::optional<bool>()]() mutable {
    const bool dark = zun_core::is_dark_appearance();
    const bool first = !last;
    // An empty optional equals neither true nor false, so the first run always gets past this
    // check.
    if (last == dark) return;
    last = dark;
    if (first) return;
    // Untracked, so that whatever the spawned send reads does not become a dependency that runs
    // this effect again.
    zun_reactive::untrack([&] { zun_core::present::spawn_local(send_theme(page, dark)); });
  });
}

// Opens at once on a ready page; otherwise the paths join the end of the pending list, in the
// order they came, for start_editor to take.
void on_open_documents(const PageSession& session, zun_core::documents::Documents paths) {
  if (*session.ready) {
    zun_core::present::spawn_local(
        files::open_paths(session.state, session.channel, std::move(paths)));
    return;
  }
  session.pending->insert(session.pending->end(), std::make_move_iterator(paths.begin()),
                          std::make_move_iterator(paths.end()));
}

namespace {

// The editor windows that take documents handed to the application, oldest first. Each window
// keeps its own session, so a file handed over goes to one window's documents and never to a
// window that has gone. UI thread.
std::vector<PageSession>& document_windows() {
  // Each thread would get a list of its own, so a call from another thread would find no windows.
  thread_local std::vector<PageSession> windows;
  return windows;
}

// The front editor window; with none in front, the one opened last.
const PageSession* documents_window() {
  const std::vector<PageSession>& windows = document_windows();
  if (windows.empty()) return nullptr;
  // The front window may be none of the editor's; the loop then finds no match and the last listed
  // session is used.
  if (const std::optional<zun_core::windows::WindowId> front = zun_core::windows::front_window()) {
    for (const PageSession& session : windows)
      if (session.window == front) return &session;
  }
  return &windows.back();
}

void open_in_documents_window(zun_core::documents::Documents paths) {
  // A copy: opening may add or remove windows.
  if (const PageSession* session = documents_window()) {
    const PageSession target = *session;
    on_open_documents(target, std::move(paths));
  }
}

}  // namespace

// Only the first window sets the application's handler, as it looks up its target window at each
// call; later windows just join the list.
void install_open_documents_handler(const PageSession& session) {
  std::vector<PageSession>& windows = document_windows();
  const bool first = windows.empty();
  windows.push_back(session);
  if (first) {
    zun_core::documents::set_open_documents_handler(
        std::make_shared<std::function<void(zun_core::documents::Documents)>>(
            &open_in_documents_window));
  }
  // Posted rather than called, so documents already waiting are delivered after the current set-up
  // has run. Those that arrive before the page is ready go to the pending list.
  if (zun_reactive::main_poster_installed())
    zun_reactive::post_main([] { zun_core::documents::deliver_open_documents(); });
}

void remove_open_documents_window(const PageSession& session) {
  std::vector<PageSession>& windows = document_windows();
  // Compares the pointers, not the flags: copies of one session share the same ready flag, which
  // makes it the session's identity.
  std::erase_if(windows, [&](const PageSession& s) { return s.ready == session.ready; });
  // With no editor window left, handed-over documents wait in the queue for the next one.
  if (windows.empty()) zun_core::documents::set_open_documents_handler(nullptr);
}

// Has to run under a reactive owner, since the cleanup that takes all of this down again is tied
// to the current one.
void install_page_lifecycle(const PageSession& session, zun_piece_webview::PageChannel page_channel,
                            PageScriptRunner run_script) {
  install_open_documents_handler(session);
  // Weak, so the request handler stored in the channel does not itself keep the page holder alive.
  const std::weak_ptr<PageCalls> page = session.channel;
  channel::set_on_request(page_channel, [page, state = session.state, window = session.window](
                                            std::string method, zun::json::Value value) {
    return on_page_request(page, state, window, std::move(method), std::move(value));
  });
  // Requests that wait for a file dialog, "open" and a "save" of a new document or a copy, get the
  // longer dialog limit instead of the usual one.
  channel::set_call_deadline(page_channel, &request_deadline);
  channel::set_on_bytes(page_channel, [state = session.state](zun_piece_webview::Block chunk) {
    return on_page_bytes(state, std::move(chunk));
  });
  channel::set_on_reset(page_channel, [session](std::uint64_t) { on_page_reset(session); });
  // Each ready report starts the editor anew, so run_script is copied out of the handler and stays
  // usable after a reload.
  channel::set_on_ready(page_channel, [session, run_script = std::move(run_script)](
                                          zun_piece_webview::PageChannel installed) {
    on_page_ready(session, std::move(installed), run_script);
  });
  watch_theme(session.channel);
  // The ready handler holds the page holder, which holds the channel: the window's end breaks
  // the cycle.
  zun_reactive::on_cleanup(zun_reactive::current_owner(), [page_channel, session] {
    // The window leaves the list first, so no handed-over document can be routed to a session
    // whose handlers are being removed.
    remove_open_documents_window(session);
    channel::set_on_request(page_channel, nullptr);
    channel::set_call_deadline(page_channel, nullptr);
    channel::set_on_bytes(page_channel, nullptr);
    channel::set_on_reset(page_channel, nullptr);
    channel::set_on_ready(page_channel, nullptr);
  });
}

}  // namespace zun_editor
