// The files of recovered documents: opened from disk before the recovery text reaches the page,
// so that a document's unsaved text comes back in its file's own tab and saves in place.

#include <algorithm>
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

}  // namespace

std::vector<std::string> recovered_paths(std::string_view recovery) {
  std::vector<std::string> paths;
  zun::Result<zun::json::Value, zun::json::Error> parsed = zun::json::parse(recovery);
  if (!parsed.ok()) return paths;
  const nlohmann::json value = zun::json::to_nlohmann(parsed.value());
  if (!value.is_object()) return paths;
  auto documents = value.find("documents");
  if (documents == value.end() || !documents->is_array()) return paths;
  for (const nlohmann::json& document : *documents) {
    if (!document.is_object()) continue;
    auto path = document.find("path");
    if (path == document.end() || !path->is_string()) continue;
    const std::string& text = path->get_ref<const std::string&>();
    if (text.empty() || std::find(paths.begin(), paths.end(), text) != paths.end()) continue;
    paths.push_back(text);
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
