#pragma once

// The editor's document files and its settings and recovery store: the byte streams the page
// sends ("save", "recovery"), opening files into the page, saving in place with the conflict
// check, and the blocking jobs that carry every file read and write off the UI thread.
//
// The page is never told more than one short word when something fails (PageError), and nothing
// on disk is changed unless it is replaced whole: a save in place writes a new copy beside the
// document (unnamed until it is complete, where the file system allows), syncs it, reads the
// document again and renames the copy over it only when the document still holds what the
// editor last read or wrote ("Conflict" otherwise). The copy keeps the document's mode and, as
// far as the user may keep them, its owner, group and extended attributes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/result.hpp>
#include <zun/unique_function.hpp>
#include <zun_editor/editor_state.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_pieces/dialogs.hpp>
#include <zun_pieces/files.hpp>
#include <zun_reactive/blocking.hpp>
#include <zun_reactive/task.hpp>

namespace zun_editor::files {

namespace fs = std::filesystem;

// Documents and the text of a save: at most this many bytes, no NUL byte, valid UTF-8.
inline constexpr std::uint64_t kFileLimit = 33'554'432;
inline constexpr std::uint64_t kRecoveryLimit = 262'144;
// The longest settings text, as compact JSON.
inline constexpr std::size_t kSettingsLimit = 8'192;

inline constexpr std::string_view kSettingsKey = "editor.settings.v1";
inline constexpr std::string_view kRecoveryKey = "editor.recovery.v1";

// Success, or the word the page is answered with.
using Answer = zun::Result<void, PageError>;

// A file as read for the editor.
struct ReadFile {
  Bytes content;
  bool is_text = false;  // within the limit, no NUL byte, valid UTF-8
  // The file a symbolic link at the path led to (a regular file), none when the path was no link.
  std::optional<fs::path> link_target;
};
using ReadResult = zun::Result<ReadFile, zun_pieces::files::FileError>;

// Reads the file the path text names (a plain path or a "file://" URI) with the limit, on the
// pool. A job that produced no result answers an I/O error.
zun_reactive::CancellableJob<ReadResult> read_job(std::string path, std::uint64_t limit);

// Whether the bytes may be a document: at most kFileLimit bytes, no NUL byte, valid UTF-8.
bool is_document_text(std::span<const std::uint8_t> bytes) noexcept;

// --- saving in place ---

// Saves the text at the local path in place of the recorded content; the first failing check
// decides the answer. "Conflict" when the file on disk is not the one recorded: its status cannot
// be read, it is not a regular file (a symbolic link too, unless the record says the path was a
// link at open and it still leads to the same file, which is then saved), its size or (read
// again between the sync of the new copy and the rename) its content differs. "Save" for every
// other problem: no write permission bit, a file the user may not write, no file name, the
// temporary file, the write, the permission copy, the sync, the rename. On every failure the
// file is untouched and no temporary file is left.
Answer save_to_path(const fs::path& path, std::span<const std::uint8_t> recorded,
                    std::span<const std::uint8_t> text, const std::optional<fs::path>& link_target);

// save_to_path answering the text (the document's new recorded content) on success.
using WriteResult = zun::Result<SharedBytes, PageError>;
WriteResult write_document(const fs::path& path, const SharedBytes& recorded,
                           const SharedBytes& text, const std::optional<fs::path>& link_target);

// write_document on the pool; a job that produced no result answers "Save".
zun_reactive::CancellableJob<WriteResult> write_job(fs::path path, SharedBytes recorded,
                                                    SharedBytes text,
                                                    std::optional<fs::path> link_target);

// --- documents and the recent list ---

// Puts the path text at the front of the recent list (dropping an equal entry and entries beyond
// kRecentLimit); a text with no file name (zun_pieces::files::file_name) changes nothing.
void remember_recent(EditorState& state, const std::string& path);

// Remembers the path in the recent list and records the document under the next id; answers it.
std::uint64_t register_document(EditorState& state, std::string path, SharedBytes content,
                                std::optional<fs::path> link_target = std::nullopt);

// The recent list as a JSON array of strings.
nlohmann::json recent_json(const EditorState& state);

// --- opening ---

// Opens one path for a page request ("open", "recent"): null, or "Open" when it failed.
zun::Task<zun::Result<nlohmann::json, PageError>> open_requested_path(
    SharedEditorState state, std::shared_ptr<PageCalls> page, std::string path);

// Opens files handed to the application, in order; a path that fails is reported to the page as
// "error" with "open_error" and the next is opened.
zun::Task<void> open_paths(SharedEditorState state, std::shared_ptr<PageCalls> page,
                           std::vector<std::string> paths);

// --- files of recovered documents ---

// The files of the documents in the page's recovery text ({"documents": [{"path": ...}, ...]}),
// in order, each once; none when the text does not read so. A recovered document with a file
// comes back as that file's unsaved changes, so its file is opened before the text is restored.
std::vector<std::string> recovered_paths(std::string_view recovery);

// Opens the files of recovered documents that still exist, in order, as the native open does
// (the page gets each as "open"); one that cannot be opened is only logged: its document comes
// back from the recovery text alone.
zun::Task<void> open_recovered_files(SharedEditorState state, std::shared_ptr<PageCalls> page,
                                     std::vector<std::string> paths);

// What the page is told when a file handed to the application could not be opened ("error"):
// {"key": "open_error", "name": the file's name, or the path text when it has none}.
nlohmann::json open_error_value(const std::string& path);

// The byte stream that carries a document's text to the page: "open7" for id 7.
std::string open_stream_method(std::uint64_t id);

// --- saving through the dialog ---

// The save dialog's request: titled with the localized "zun_save", the name suggested, the text
// as its content, no filters.
zun_pieces::dialogs::SaveRequest save_dialog_request(std::string name, Bytes text);

// Whether the page's name may be suggested: not empty, not "." or "..", no NUL, "/" or "\".
bool is_plain_file_name(std::string_view name) noexcept;

// --- byte streams ---

// Adds one chunk of a byte stream to the buffer. A chunk at offset 0 starts the buffer anew. The
// chunk is taken only when it continues the buffer's stream (same number, not complete) at the
// buffer's end, stays within the limit, and carries data exactly when it does not end the
// stream; otherwise the buffer is emptied and the answer is "Invalid".
Answer append_chunk(StreamBuffer& buffer, std::span<const std::uint8_t> data, std::uint64_t stream,
                    std::uint64_t offset, bool end, std::uint64_t limit);

// One chunk of the page's byte streams: "save" gathers the text of the next save, "recovery" the
// recovery text, which is stored once its stream completes (an empty one removes it); any other
// method is "Invalid". The store's failure answers "Recovery".
zun::Task<Answer> receive_bytes(SharedEditorState state, std::string method, Bytes data,
                                std::uint64_t stream, std::uint64_t offset, bool end);

// --- the preference store ---

// Stores the value under the key (none: removes the key) on the pool; answers whether it was
// stored (a removal answers whether the key was there). Writes to one key take effect in the
// order their jobs were made: one that a later write has overtaken is skipped and answers true.
zun_reactive::CancellableJob<bool> store_job(std::string key, std::optional<std::string> value);

// The value stored under the key, read on the pool; none when absent or unreadable.
zun_reactive::CancellableJob<std::optional<std::string>> stored_job(std::string key);

// The stored settings for the page's start: null when there are none or they are not JSON.
zun::Task<nlohmann::json> stored_settings();

// The page's settings, stored as compact JSON: "Settings" when the text is longer than
// kSettingsLimit or the store failed.
zun::Task<Answer> store_settings(nlohmann::json value);

}  // namespace zun_editor::files
