#pragma once

// The page's requests to the native side: the window title, its settings, opening files (the
// open dialog, the recent list), saving a document (in place, or through the save dialog), and
// the native lists of recent paths and open documents. The channel hands each request's method
// and value to handle_request and sends its answer back: a JSON value, or an error word.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/result.hpp>
#include <zun_core/tree_interface.hpp>  // before windows.hpp, which uses its descriptors
#include <zun_core/windows.hpp>
#include <zun_editor/editor_state.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_reactive/task.hpp>

namespace zun_editor {

using RequestReply = zun::Result<nlohmann::json, PageError>;

// The longest window title the page may set, in characters.
inline constexpr std::size_t kTitleLimit = 255;

// How long the page waits for a request that shows a file dialog ("open", and "save" of a new
// document or a copy): as long as the user takes, up to ten minutes.
inline constexpr std::uint32_t kDialogTimeoutMs = 600'000;

// The deadline the channel gives a request: kDialogTimeoutMs for those that show a dialog, the
// channel's own for every other.
std::uint32_t request_deadline(std::string_view method, const zun::json::Value& value);

// Answers one request of the page. The page is held weakly: once it is gone every method answers
// "Disposed". Methods match exactly; an unknown one answers "UnknownMethod", a value that does
// not read as the method's record "Invalid". The window is the
// editor window whose title "title" sets (none: titles are ignored). UI thread.
zun::Task<RequestReply> handle_request(std::weak_ptr<PageCalls> page, SharedEditorState state,
                                       std::optional<zun_core::windows::WindowId> window,
                                       std::string method, zun::json::Value value);

}  // namespace zun_editor
