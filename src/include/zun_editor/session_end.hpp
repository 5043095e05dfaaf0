#pragma once

// The end of the session: SIGTERM, SIGHUP and SIGINT (the desktop logging out, a terminal
// closing, Ctrl+C) end the editor from its main loop, after each page has handed its current
// recovery text to the store, without the quit question: the session is ending, and the
// unsaved text comes back at the next start.

#include <memory>
#include <vector>

#include <zun_editor/page_calls.hpp>
#include <zun_reactive/task.hpp>

namespace zun_editor {

// How long the editor waits for a page to hand over its recovery text before it ends anyway.
inline constexpr std::uint64_t kSessionEndTimeoutMs = 5000;

// Watches the session's end for the page of a window. The first call in the launched program
// (toolkit "gtk") installs the signal sources on the main loop, once per process; the page is
// held weakly.
void watch_session_end(std::weak_ptr<PageCalls> page);

// Asks each page for its recovery text ("session_end", answered once the text is stored) and
// then quits the application without asking anything. A second signal while this runs quits at
// once.
zun::Task<void> end_session(std::vector<std::shared_ptr<PageCalls>> pages);

}  // namespace zun_editor
