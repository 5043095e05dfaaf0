#pragma once

// The application's identity and its per-user directories. The identifier comes from ZUN_APP_ID
// or the build's default and is turned into a name that is safe as one path component; the data,
// cache and configuration directories come from ZUN_DATA_DIR / ZUN_CACHE_DIR, the XDG base
// directories or the home directory. Only absolute paths in the environment count. Nothing here
// creates a directory: callers create what they write into.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zun_spec {

enum class DirKind : std::uint8_t { Data = 0, Cache = 1, Config = 2 };

// The build's default identifier, used when ZUN_APP_ID is unset, empty or not UTF-8.
std::string_view default_app_id() noexcept;

// The application's directory name: app_dir_name of ZUN_APP_ID when it is set, valid UTF-8 and
// not empty, else of the build's default identifier.
std::string app_id();

// A directory name made from an identifier: the characters " * / : < > ? \ | and every control
// character become "_", white space is trimmed at both ends, and an empty result, "." or ".."
// becomes "zun-app". Bytes that are not UTF-8 become "_" as well.
std::string app_dir_name(std::string_view id);

// The directory of a kind for the application directory `name`, or none when the environment
// names no usable base.
std::optional<std::filesystem::path> app_dir(DirKind kind, std::string_view name);

// app_dir(Config, app_id()).
std::optional<std::filesystem::path> app_config_dir();

}  // namespace zun_spec
