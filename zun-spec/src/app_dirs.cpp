/*
 * Turns the app id into a directory name and finds the data, cache and config directories from
 * environment variables. app_dir_name reduces an id to one path component, and app_dir appends a
 * name to the XDG directory or to its fallback under HOME. ZUN_CACHE_DIR and ZUN_DATA_DIR skip
 * that last step, so the name plays no part in their results. The environment is read again on
 * each call.
 */
#include <cstdlib>

#include <zun/text.hpp>
#include <zun_spec/app_dirs.hpp>

#ifndef ZUN_DEFAULT_APP_ID
#define ZUN_DEFAULT_APP_ID "dev.quillarn.editor"
#endif

namespace zun_spec {

namespace {

bool replaced_in_dir_name(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// A variable counts only when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace

std::string_view default_app_id() noexcept {
  return ZUN_DEFAULT_APP_ID;
}

std::string app_id() {
  const char* v = std::getenv("ZUN_APP_ID");
  // An empty or malformed value falls back to the built-in id; both go through the same cleaning.
  if (v != nullptr && v[0] != '\0' && zun::utf8::is_valid(v)) return app_dir_name(v);
  return app_dir_name(default_app_id());
}

std::string app_dir_name(std::string_view id) {
  // Replace first, then trim: the characters and where each starts.
  std::u32string chars;
  for (std::size_t i = 0; i < id.size();) {
    std::size_t len = 1;
    std::optional<char32_t> c = zun::utf8::decode(id, i, len);
    if (!c) {
      // A byte that does not decode becomes one underscore, and decoding resumes at the very next
      // byte.
      chars.push_back(U'_');
      i += 1;
      continue;
    }
    chars.push_back(replaced_in_dir_name(*c) ? U'_' : *c);
    i += len;
  }
  std::string replaced;
  for (char32_t c : chars)
    zun::utf8::append(replaced, c);
  std::string out(zun::utf8::trim_white_space(replaced));
  // "." and ".." would point at the parent directory or above instead of naming a new one.
  if (out.empty() || out == "." || out == "..") return "zun-app";
  return out;
}

std::optional<std::filesystem::path> app_dir(DirKind kind, std::string_view name) {
  if (kind == DirKind::Cache) {
    // Tested before ZUN_DATA_DIR, so it wins for the cache when both are set.
    if (auto dir = absolute_var("ZUN_CACHE_DIR")) return dir;
  }
  if (auto data = absolute_var("ZUN_DATA_DIR")) {
    switch (kind) {
      case DirKind::Data:
        return data;
      case DirKind::Cache:
        return *data / "cache";
      case DirKind::Config:
        return *data / "config";
    }
  }
  const char* xdg = "XDG_DATA_HOME";
  const char* under_home = ".local/share";
  if (kind == DirKind::Cache) {
    xdg = "XDG_CACHE_HOME";
    under_home = ".cache";
  } else if (kind == DirKind::Config) {
    xdg = "XDG_CONFIG_HOME";
    under_home = ".config";
  }
  // A relative XDG value counts as unset and leads to the HOME fallback.
  std::optional<std::filesystem::path> base = absolute_var(xdg);
  if (!base) {
    base = absolute_var("HOME");
    if (!base) return std::nullopt;
    *base /= under_home;
  }
  return *base / std::filesystem::path(std::string(name));
}

std::optional<std::filesystem::path> app_config_dir() {
  return app_dir(DirKind::Config, app_id());
}

}  // namespace zun_spec
