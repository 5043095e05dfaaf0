// The end of the session on SIGTERM, SIGHUP and SIGINT, handled on the main loop.

#include <csignal>
#include <utility>

#include <glib-unix.h>

#include <zun/log.hpp>
#include <zun_core/present.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_core/windows.hpp>
#include <zun_editor/launch.hpp>
#include <zun_editor/session_end.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_editor {

namespace {

constexpr const char* kTarget = "zun_editor::session_end";

struct SessionEnd {
  bool installed = false;
  bool ending = false;
  std::vector<std::weak_ptr<PageCalls>> pages;
};

// The UI thread's; the signal sources run on its main loop.
SessionEnd& session_end() {
  thread_local SessionEnd state;
  return state;
}

gboolean on_signal(gpointer data) {
  zun_process::ffi_guard([data] {
    const int signal = GPOINTER_TO_INT(data);
    SessionEnd& state = session_end();
    if (state.ending) {
      ZUN_LOG_WARN(kTarget, "signal {} again: ending now", signal);
      zun_core::windows::quit_app();
      return;
    }
    state.ending = true;
    ZUN_LOG_INFO(kTarget, "signal {}: keeping the unsaved text and ending", signal);
    std::vector<std::shared_ptr<PageCalls>> pages;
    for (const std::weak_ptr<PageCalls>& weak : state.pages)
      if (std::shared_ptr<PageCalls> page = weak.lock()) pages.push_back(std::move(page));
    // Input already on its way (the keys typed just before the signal) is handled first: the
    // pages are asked once the main loop has nothing more urgent to do.
    zun_toolkit_gtk::idle_once(
        [pages = std::move(pages)]() mutable {
          zun_core::present::spawn_local(end_session(std::move(pages)));
        },
        zun_toolkit_gtk::kPriorityIdle);
  });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_session_end(std::weak_ptr<PageCalls> page) {
  SessionEnd& state = session_end();
  std::erase_if(state.pages, [](const std::weak_ptr<PageCalls>& p) { return p.expired(); });
  state.pages.push_back(std::move(page));
  // Only the running program ends this way; an editor built over another backend (the tests')
  // leaves the signals alone.
  if (state.installed || toolkit_name() != kToolkitName) return;
  state.installed = true;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT})
    g_unix_signal_add(signal, &on_signal, GINT_TO_POINTER(signal));
}

zun::Task<void> end_session(std::vector<std::shared_ptr<PageCalls>> pages) {
  for (const std::shared_ptr<PageCalls>& page : pages) {
    zun::Task<PageReply> call = page->call("session_end", nullptr, kSessionEndTimeoutMs);
    PageReply reply = co_await std::move(call);
    if (!reply.ok())
      ZUN_LOG_WARN(kTarget, "a page did not hand over its recovery text: {}", reply.error());
  }
  ZUN_LOG_INFO(kTarget, "the recovery text is kept; ending");
  zun_core::windows::quit_app();
}

}  // namespace zun_editor
