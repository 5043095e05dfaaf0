// Document records, the recent list, reading a file for the editor, and the save dialog's request.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <zun/text.hpp>
#include <zun_editor/files.hpp>
#include <zun_localization/catalog.hpp>

namespace zun_editor::files {

namespace {

// The regular file a symbolic link at the path leads to; none when the path is no link, or the
// link leads nowhere or to something else than a regular file.
std::optional<fs::path> link_target_of(const fs::path& path) {
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it and never report a link.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  char resolved[PATH_MAX];
  // Resolves the whole chain of links, so a link to a link yields the final file. A dangling link
  // or a loop fails here.
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fs::path(resolved);
}

}  // namespace

// A file of exactly kFileLimit bytes still passes, and an empty file counts as text.
bool is_document_text(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() > kFileLimit) return false;
  // A zero byte is valid UTF-8, so the check below would let it through: the bytes 41 00 42 are
  // refused here. The empty test keeps memchr from being given a null pointer.
  if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return false;
  return zun::utf8::is_valid(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The job owns its path and limit, so it does not depend on the caller's variables. A file that
// was read but is not text is still an Ok result, with is_text false; open_one is what turns it
// down.
zun_reactive::CancellableJob<ReadResult> read_job(std::string path, std::uint64_t limit) {
  zun_pieces::files::FileError no_result{zun_pieces::files::FileError::Kind::kIo,
                                         std::make_error_code(std::errc::io_error)};
  return zun_reactive::CancellableJob<ReadResult>(
      [path = std::move(path), limit]() -> ReadResult {
        std::optional<fs::path> link_target;
        // Only a path that converts to a local one is checked for a link; the read below takes the
        // path as it was given.
        if (std::optional<fs::path> local = zun_pieces::files::uri_to_path(path))
          link_target = link_target_of(*local);
        auto read = zun_pieces::files::read_limited(path, limit);
        if (!read.ok()) return zun::Err(read.error());
        ReadFile file{std::move(read).value(), false, std::move(link_target)};
        file.is_text = is_document_text(file.content);
        return zun::Ok(std::move(file));
      },
      zun::Err(std::move(no_result)));
}

// Moves the path to the front without leaving a duplicate: with a, b, c in the list, opening b
// gives b, a, c. Beyond kRecentLimit the oldest entries drop off the end. A path without a file
// name is not remembered.
void remember_recent(EditorState& state, const std::string& path) {
  if (!zun_pieces::files::file_name(path)) return;
  std::vector<std::string>& recent = state.recent;
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
}

std::uint64_t register_document(EditorState& state, std::string path, SharedBytes content,
                                std::optional<fs::path> link_target) {
  // Must come before the record is built, which moves the path away.
  remember_recent(state, path);
  // The counter is raised first, so the new id is one above the last one given out.
  const std::uint64_t id = ++state.last_id;
  state.documents.insert_or_assign(
      id, DocumentRecord{std::move(path), std::move(content), std::move(link_target)});
  return id;
}

nlohmann::json recent_json(const EditorState& state) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& path : state.recent)
    list.push_back(path);
  return list;
}

zun_pieces::dialogs::SaveRequest save_dialog_request(std::string name, Bytes text) {
  zun_pieces::dialogs::SaveRequest request;
  request.title = zun_localization::tr("zun_save");
  request.suggested_name = std::move(name);
  request.contents = std::move(text);
  return request;
}

bool is_plain_file_name(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

// Document 7 is streamed under "open7". open_one sends the text under this name first and then
// announces the same id with "open".
std::string open_stream_method(std::uint64_t id) {
  return "open" + std::to_string(id);
}

}  // namespace zun_editor::files
