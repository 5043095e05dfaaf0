#pragma once

// The native side of the conversation with the editing page: the handlers of the page channel
// (the page's requests, its byte streams, resets and ready notices), the start task that brings
// a freshly installed page up with the stored settings and recovery text, the theme updates, and
// the files handed to the application, which wait until the page is ready.
//
// Page states: not ready (at first and after every channel reset) -> starting (the start task
// runs) -> ready (the start task finished its hand-shake). A reset does not stop a running start
// task: the task notices that the generation changed and ends in the "unavailable" alert.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun_core/tree_interface.hpp>  // before windows.hpp, which uses its descriptors
#include <zun_core/windows.hpp>
#include <zun_editor/editor_state.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/task.hpp>

namespace zun_editor {

// Runs a script in the page: its value as JSON text, or why there is none.
using PageScriptRunner =
    std::function<zun::Task<zun_piece_webview::EvalResult>(std::string script)>;

// What the handlers of one editor window share (UI thread only).
struct PageSession {
  // The page holder: the calls over the window's page channel. The request handler holds it
  // weakly (a request that outlives it answers "Disposed"); the channel holds that handler.
  std::shared_ptr<PageCalls> channel;
  // Whether the page has finished its start-up hand-shake; a channel reset clears it.
  std::shared_ptr<bool> ready = std::make_shared<bool>(false);
  // How often the page was loaded again after its process ended, since it was last ready.
  std::shared_ptr<std::uint32_t> restarts = std::make_shared<std::uint32_t>(0);
  SharedEditorState state = new_editor_state();
  // Files handed to the application before the page was ready, in order.
  std::shared_ptr<std::vector<std::string>> pending = std::make_shared<std::vector<std::string>>();
  // The editor window whose title the page sets; none: titles are ignored.
  std::optional<zun_core::windows::WindowId> window;
};

// The channel's handlers.
zun::Task<zun_piece_webview::channel::HandlerReply> on_page_request(
    std::weak_ptr<PageCalls> page, SharedEditorState state,
    std::optional<zun_core::windows::WindowId> window, std::string method, zun::json::Value value);
zun::Task<zun_piece_webview::channel::HandlerReply> on_page_bytes(SharedEditorState state,
                                                                  zun_piece_webview::Block chunk);
// Not ready any more, and a fresh state: no documents, an empty recent list, empty buffers.
void on_page_reset(const PageSession& session);
// The page's process ended (it crashed, or went over its memory limit): the view keeps its last
// picture but takes no keys, and the channel has reset. Answers whether the page is to be loaded
// again, which brings its documents' unsaved text back from the recovery store: yes, unless it
// was loaded again kMaxPageRestarts times without getting ready in between.
inline constexpr std::uint32_t kMaxPageRestarts = 3;
bool restart_after_renderer_gone(const PageSession& session, bool crashed);
// Spawns the start task for the page just installed.
void on_page_ready(const PageSession& session, zun_piece_webview::PageChannel channel,
                   PageScriptRunner run_script);

// The start task: records the installed generation, runs the page's start-up script (which must
// answer exactly true), checks that the page was not replaced meanwhile, calls "start" with the
// stored settings (null when none or not JSON), streams a stored non-empty recovery text, sets
// the ready flag and opens the pending files. Any failure presents the "unavailable" alert; the
// flag stays false and the pending files stay queued.
zun::Task<void> start_editor(PageSession session, zun_piece_webview::PageChannel channel,
                             PageScriptRunner run_script);

// The page's start-up script run in the element's view.
PageScriptRunner script_page(zun_piece_webview::WebSignals signals);

// Follows the dark appearance: every change after the first value sends "theme" with it (the
// first reaches the page in its start-up script). An effect under the current owner.
void watch_theme(std::shared_ptr<PageCalls> page);
zun::Task<void> send_theme(std::shared_ptr<PageCalls> page, bool dark);

// Documents handed to the application: opened at once in a ready page, else added to the
// pending files.
void on_open_documents(const PageSession& session, std::vector<std::string> paths);

// Adds the window to the editor windows that documents handed to the application go to (the
// front one, else the one opened last; on_open_documents), and delivers what is queued so far
// (posted, when the main-thread poster is installed).
void install_open_documents_handler(const PageSession& session);
// Takes the window out again; with none left, handed-over documents wait for the next one.
void remove_open_documents_window(const PageSession& session);

// Installs the page lifecycle on the channel: the open-documents handler, then the request,
// bytes, reset and ready handlers, then the theme watch. The handlers are taken off the channel,
// and the window off the document windows, when the current owner is disposed. UI thread, under the
// window's owner.
void install_page_lifecycle(const PageSession& session, zun_piece_webview::PageChannel channel,
                            PageScriptRunner run_script);

}  // namespace zun_editor
