#pragma once

// The preference store: the application's small persistent key/value store, one UTF-8 text file
// of sorted, escaped key=value lines. Every operation reads the whole file, and every change
// rewrites the whole file through a temporary file that replaces it, all under one process-wide
// lock, so concurrent callers in the process never lose each other's changes and the file always
// holds a complete set of entries. Meant for a few dozen entries, called on user actions.
//
// The file holds the user's settings and unsaved-document recovery text, so a read that fails
// for any reason but "no such file" never leads to a rewrite, and a file that is not UTF-8 is
// kept beside the store as "<store>.bad" before it is replaced.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zun_part_preferences {

// The value stored under the key; none when absent or when the store cannot be read.
std::optional<std::string> get(std::string_view key);

// Stores the value under the key; true when the new file was written and replaced the old one.
// False, with nothing written, when the store cannot be read or the key or value is not UTF-8.
bool set(std::string_view key, std::string_view value);

// Removes the key; false when it was not present (nothing is written), else whether the rewrite
// succeeded.
bool remove(std::string_view key);

namespace file {

// Keys in byte-wise order (std::string compares as unsigned bytes).
using Entries = std::map<std::string, std::string>;

// ZUN_PREFS_DIR (when set and not empty) joined with "<app_id>.store", else the application's
// configuration directory joined with "preferences.store"; none when there is neither.
std::optional<std::filesystem::path> store_path();

enum class LoadStatus {
  Loaded,      // read and parsed
  Missing,     // no such file: an empty store
  NotText,     // not valid UTF-8: an empty store, the file is kept as "<store>.bad" on save
  Unreadable,  // any other read failure: the store must not be rewritten
};

struct Loaded {
  Entries entries;
  LoadStatus status = LoadStatus::Missing;
};

Loaded load(const std::filesystem::path& store);

// Writes the entries to a new temporary file beside the store (mode 0600), syncs it, renames it
// over the store and syncs the directory. Missing directories are created (mode 0700).
bool save(const std::filesystem::path& store, const Entries& entries);

// The file's text form: lines of escaped key "=" escaped value, each ended by a line feed.
std::string serialize(const Entries& entries);
Entries parse(std::string_view text);

std::string escape(std::string_view text);
std::string unescape(std::string_view text);

}  // namespace file

}  // namespace zun_part_preferences
