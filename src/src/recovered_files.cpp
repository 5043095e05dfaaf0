// The files of recovered documents: opened from disk before the recovery text reaches the page,
// so that a document's unsaved text comes back in its file's own tab and saves in place.

#include <algorithm>
#include <array>
#include <utility>

#include <sys/stat.h>

#include <zun/json.hpp>
#include <zun/log.hpp>
#include <zun_editor/files.hpp>

namespace zun_editor::files {

namespace {

constexpr const char* kTarget = "zun_editor::files";

bool is_existing_file(const std::string& path) {
  std::optional<fs::path> local = zun_pieces::files::uri_to_path(path);
  struct stat st {};
  return local && ::stat(local->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a recovery record says of one document that matters here: the file it belongs to.
struct RecoveredDocument {
  std::optional<std::string> path;
};

constexpr std::array kRecoveredDocumentFields{
    zun::json::field<&RecoveredDocument::path>("path"),
};

}  // namespace

std::vector<std::string> recovered_paths(std::string_view recovery) {
  std::vector<std::string> paths;
  zun::Result<zun::json::Value, zun::json::Error> parsed = zun::json::parse(recovery);
  const zun::json::Object* record = parsed.ok() ? parsed.value().object() : nullptr;
  if (record == nullptr) return paths;
  const auto documents =
      std::find_if(record->begin(), record->end(),
                   [](const zun::json::Member& m) { return m.key == "documents"; });
  if (documents == record->end() || documents->value.array() == nullptr) return paths;
  // A document that does not read (an older page's, say) is passed over; the others still count.
  for (const zun::json::Value& document : *documents->value.array()) {
    if (document.object() == nullptr) continue;
    zun::Result<RecoveredDocument, zun::json::Error> read =
        zun::json::read_record(document, "struct RecoveredDocument", kRecoveredDocumentFields);
    if (!read.ok() || !read.value().path || read.value().path->empty()) continue;
    std::string& path = *read.value().path;
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(std::move(path));
  }
  return paths;
}

zun::Task<void> open_recovered_files(SharedEditorState state, std::shared_ptr<PageCalls> page,
                                     std::vector<std::string> paths) {
  for (std::string& path : paths) {
    if (!is_existing_file(path)) continue;
    zun::Task<zun::Result<nlohmann::json, PageError>> open = open_requested_path(state, page, path);
    zun::Result<nlohmann::json, PageError> opened = co_await std::move(open);
    if (!opened.ok()) ZUN_LOG_WARN(kTarget, "could not open {} for its recovered text", path);
  }
}

nlohmann::json open_error_value(const std::string& path) {
  return nlohmann::json{{"key", "open_error"},
                        {"name", zun_pieces::files::file_name(path).value_or(path)}};
}

}  // namespace zun_editor::files
