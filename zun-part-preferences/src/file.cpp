#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zun/files.hpp>
#include <zun/no_destructor.hpp>
#include <zun/text.hpp>
#include <zun_part_preferences/file.hpp>
#include <zun_spec/app_dirs.hpp>

namespace zun_part_preferences {

namespace file {

namespace {

namespace fs = std::filesystem;

// Creates the missing directories of the path, each with mode 0700; failures are left for the
// file operations that follow to report.
void create_directories_private(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

std::optional<fs::path> store_path() {
  const char* dir = std::getenv("ZUN_PREFS_DIR");
  if (dir != nullptr && dir[0] != '\0') return fs::path(dir) / (zun_spec::app_id() + ".store");
  std::optional<fs::path> config = zun_spec::app_config_dir();
  if (!config) return std::nullopt;
  return *config / "preferences.store";
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '=':
        out += "\\e";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == text.size()) break;  // a lone backslash at the end is dropped
    switch (text[i]) {
      case 'e':
        out.push_back('=');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      default:
        out.push_back(text[i]);  // "\\" gives one backslash, "\q" gives "q"
    }
  }
  return out;
}

std::string serialize(const Entries& entries) {
  std::string out;
  for (const auto& [key, value] : entries) {
    out += escape(key);
    out.push_back('=');
    out += escape(value);
    out.push_back('\n');
  }
  return out;
}

Entries parse(std::string_view text) {
  Entries entries;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(lf + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    std::size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) continue;
    entries.insert_or_assign(unescape(line.substr(0, eq)), unescape(line.substr(eq + 1)));
  }
  return entries;
}

Loaded load(const fs::path& store) {
  zun::files::UniqueFd fd = zun::files::open_file(store, O_RDONLY);
  if (!fd) return Loaded{{}, errno == ENOENT ? LoadStatus::Missing : LoadStatus::Unreadable};
  std::string text;
  if (!zun::files::read_all(fd.get(), text)) return Loaded{{}, LoadStatus::Unreadable};
  if (!zun::utf8::is_valid(text)) return Loaded{{}, LoadStatus::NotText};
  return Loaded{parse(text), LoadStatus::Loaded};
}

bool save(const fs::path& store, const Entries& entries) {
  const fs::path dir = store.parent_path();
  if (!dir.empty()) create_directories_private(dir);
  const std::string text = serialize(entries);

  // The temporary file is created 0600 with a unique name, like the store itself.
  zun::files::ReplaceOptions options;
  options.temp_suffix = ".tmp.";
  options.mode = 0600;
  return zun::files::replace_file(store, text, options).ok();
}

}  // namespace file

namespace {

using file::LoadStatus;

// One lock for every operation from its load to its last file action. (A C++ mutex has no
// poisoned state: a failure while it is held leaves it usable.)
std::mutex& store_lock() {
  static zun::NoDestructor<std::mutex> m;  // usable until the process ends
  return *m;
}

// Keeps a store that was not UTF-8 beside it before a save replaces it.
bool keep_bad_file(const std::filesystem::path& store) {
  std::string bad = store.string() + ".bad";
  return ::rename(store.c_str(), bad.c_str()) == 0;
}

// Loads, changes and saves under the lock; `change` answers whether there is anything to save.
template <class F>
bool rewrite(F&& change) {
  std::lock_guard lock(store_lock());
  std::optional<std::filesystem::path> store = file::store_path();
  if (!store) return false;
  file::Loaded loaded = file::load(*store);
  if (loaded.status == LoadStatus::Unreadable) return false;
  if (!change(loaded.entries)) return false;
  if (loaded.status == LoadStatus::NotText && !keep_bad_file(*store)) return false;
  return file::save(*store, loaded.entries);
}

}  // namespace

std::optional<std::string> get(std::string_view key) {
  std::lock_guard lock(store_lock());
  std::optional<std::filesystem::path> store = file::store_path();
  if (!store) return std::nullopt;
  file::Loaded loaded = file::load(*store);
  auto it = loaded.entries.find(std::string(key));
  if (it == loaded.entries.end()) return std::nullopt;
  return std::move(it->second);
}

bool set(std::string_view key, std::string_view value) {
  // The file is UTF-8 text: a key or value that is not would make the whole store unreadable.
  if (!zun::utf8::is_valid(key) || !zun::utf8::is_valid(value)) return false;
  return rewrite([&](file::Entries& entries) {
    entries.insert_or_assign(std::string(key), std::string(value));
    return true;
  });
}

bool remove(std::string_view key) {
  return rewrite([&](file::Entries& entries) { return entries.erase(std::string(key)) > 0; });
}

}  // namespace zun_part_preferences
