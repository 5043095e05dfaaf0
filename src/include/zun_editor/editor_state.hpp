#pragma once

// What one editor window knows about the page's documents: the documents the page has open with
// the content last read from or written to disk, the recent list, and the two buffers that gather
// the page's byte streams. It lives on the UI thread, shared by the handlers of the window's page
// channel, and is borrowed only for one synchronous step at a time, never across an await.
//
// The page is answered with short error words; PageError holds them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun/guarded_cell.hpp>

namespace zun_editor {

using Bytes = std::vector<std::uint8_t>;
// File content shared between a document record and the stream that sends it to the page.
using SharedBytes = std::shared_ptr<const Bytes>;

// The words the editor answers the page with when a request or a stream chunk fails.
enum class PageError : std::uint8_t {
  Disposed = 0,
  UnknownMethod = 1,
  Settings = 2,
  Open = 3,
  Invalid = 4,
  Save = 5,
  Conflict = 6,
  Recovery = 7,
};

// "Disposed", "UnknownMethod", ..., as the page receives them.
std::string_view page_error_word(PageError error) noexcept;

// One document the page has open.
struct DocumentRecord {
  // The path text as it was given (a plain path or a "file://" URI), compared byte for byte.
  std::string path;
  // The whole content as last read (at open) or written (at save).
  SharedBytes content;
  // When the path was a symbolic link to a regular file at open: the file it led to, which a
  // save in place replaces (the link stays).
  std::optional<std::filesystem::path> link_target;
};

// Gathers one byte stream of the page, chunk by chunk.
struct StreamBuffer {
  Bytes bytes;
  std::uint64_t stream = 0;  // the page's number of the stream being gathered; 0 when fresh
  bool complete = false;     // the final chunk was accepted
};

struct EditorState {
  std::vector<std::string> recent;  // most recent first, at most kRecentLimit entries
  StreamBuffer save_buffer;         // the text of the next "save" request
  StreamBuffer recovery_buffer;
  // Keyed by document id. The ids are the editor's own counter, not outside input, so an ordered
  // map serves without a keyed hash.
  std::map<std::uint64_t, DocumentRecord> documents;
  std::uint64_t last_id = 0;  // the next document gets last_id + 1
};

inline constexpr std::size_t kRecentLimit = 10;

// The window's state as its handlers share it: a conflicting borrow panics.
using SharedEditorState = std::shared_ptr<zun::GuardedCell<EditorState>>;

// A fresh state: no documents, an empty recent list, empty buffers, last id 0.
SharedEditorState new_editor_state();

}  // namespace zun_editor
