// The standard dialogs and the save flow's files.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>
#include <unicode/uchar.h>

#include <zun/files.hpp>
#include <zun/log.hpp>
#include <zun/result.hpp>
#include <zun/text.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_pieces/dialogs.hpp>
#include <zun_pieces/files.hpp>
#include <zun_reactive/blocking.hpp>
#include <zun_spec/host.hpp>

namespace zun_pieces::dialogs {
namespace {

namespace fs = std::filesystem;
namespace present = zun_core::present;

constexpr const char* kTarget = "zun_pieces::dialogs";
constexpr std::size_t kNameMax = 255;  // bytes of one file name component
constexpr int kMaxLinkHops = 40;

// --- small file helpers ---

std::string errno_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// The text form of a path; bytes that are not UTF-8 become U+FFFD.
std::string lossy_text(const fs::path& path) {
  return zun::utf8::lossy(path.native());
}

// The prefix of the text that fits in `max` bytes without splitting a character.
std::string_view fit(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t cut = max;
  while (cut > 0 && !zun::utf8::is_char_boundary(text, cut))
    --cut;
  return text.substr(0, cut);
}

// The umask of the process, read without changing it (the umask() call would, for a moment,
// for every thread).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    } catch (...) {
      break;
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// --- the prepared copy ---

// The contents written to "zun-save-{pid}-{name}" in a new private directory of the temporary
// directory. Removed with its directory when destroyed, unless kept. File work only: the
// destructor runs when a task is dropped, with or without a framework context.
class PreparedFile {
 public:
  // The prepared copy, or why it could not be made (its directory is then removed again).
  static zun::Result<PreparedFile, std::string> create(const fs::path& temp_dir,
                                                       std::string_view cleaned,
                                                       const std::vector<std::uint8_t>& contents) {
    std::string dir_template = (temp_dir / "zun-save-XXXXXX").native();
    if (::mkdtemp(dir_template.data()) == nullptr)
      return zun::Err(fmt::format("save: no private directory in {}: {}", lossy_text(temp_dir),
                                  errno_text(errno)));
    PreparedFile prepared{fs::path(dir_template)};
    const std::string prefix = fmt::format("zun-save-{}-", ::getpid());
    prepared.file_ = prepared.dir_ / (prefix + std::string(fit(cleaned, kNameMax - prefix.size())));
    zun::files::UniqueFd fd =
        zun::files::open_file(prepared.file_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd || !zun::files::write_all(fd.get(), contents.data(), contents.size()) || !fd.close())
      return zun::Err(fmt::format("save: the copy {} could not be written: {}",
                                  lossy_text(prepared.file_), errno_text(errno)));
    return zun::Ok(std::move(prepared));
  }
  PreparedFile(PreparedFile&& other) noexcept
      : dir_(std::move(other.dir_)), file_(std::move(other.file_)) {
    other.dir_.clear();
    other.file_.clear();
  }
  PreparedFile& operator=(PreparedFile&& other) noexcept {
    if (this != &other) {
      remove();
      dir_ = std::exchange(other.dir_, {});
      file_ = std::exchange(other.file_, {});
    }
    return *this;
  }
  ~PreparedFile() { remove(); }

  const fs::path& path() const { return file_; }
  // The file stays where it is, and so does its directory.
  void keep() {
    file_.clear();
    dir_.clear();
  }

 private:
  explicit PreparedFile(fs::path dir) : dir_(std::move(dir)) {}
  void remove() noexcept {
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  fs::path dir_;
  fs::path file_;
};

// --- replacing the chosen file ---

// The file a path names once symbolic links at its last component are followed.
zun::Result<fs::path, std::string> follow_links(fs::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return zun::Ok(std::move(path));  // a new file
      return zun::Err(errno_text(errno));
    }
    if (!S_ISLNK(st.st_mode)) return zun::Ok(std::move(path));
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return zun::Err(errno_text(errno));
    link.resize(static_cast<std::size_t>(n));
    fs::path next(link);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return zun::Err(errno_text(ELOOP));
}

// Writes the source file's bytes over the chosen file through a temporary file in the chosen
// file's directory: on any failure the temporary file is removed and the chosen file untouched.
zun::Result<void, std::string> replace_with_copy(const fs::path& source, const fs::path& chosen) {
  zun::Result<fs::path, std::string> resolved = follow_links(chosen);
  if (!resolved.ok()) return zun::Err(resolved.error());
  const fs::path& target = resolved.value();

  mode_t mode = 0666 & ~current_umask();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return zun::Err(std::string("not a regular file"));
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return zun::Err(errno_text(errno));
  }

  zun::files::UniqueFd in = zun::files::open_file(source, O_RDONLY | O_NOFOLLOW);
  if (!in) return zun::Err(errno_text(errno));
  zun::files::ReplaceOptions options;
  options.temp_name = ".zun-save-";
  options.mode = mode;
  options.keep_owner = true;
  return zun::files::replace_file_with(target, options, [&in](int out) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
      const long n = zun::files::read_some(in.get(), buffer.data(), buffer.size());
      if (n < 0) return false;
      if (n == 0) return true;
      if (!zun::files::write_all(out, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
  });
}

// Whether both paths reach one existing file (through links, "..", another spelling).
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> parts;
  const std::string& text = path.native();
  if (text.starts_with('/')) parts.emplace_back("/");
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('/', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + begin, end - begin);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    begin = end + 1;
  }
  return parts;
}

bool keeps_character(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
  const UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto category = static_cast<UCharCategory>(u_charType(u));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

}  // namespace

OpenRequest open_dialog_request() {
  return OpenRequest{zun_localization::tr("zun_open"), {}};
}

zun::Task<std::optional<std::string>> open_file(OpenRequest request) {
  present::PresentSpec spec{
      present::OpenFileChooser{std::move(request.title), std::move(request.filters), false}};
  present::Answer answer = co_await present::present(std::move(spec));
  if (auto* list = std::get_if<std::vector<std::string>>(&answer)) {
    if (!list->empty()) co_return std::move(list->front());
  }
  co_return std::nullopt;
}

zun::Task<std::vector<std::string>> open_files(OpenRequest request) {
  present::PresentSpec spec{
      present::OpenFileChooser{std::move(request.title), std::move(request.filters), true}};
  present::Answer answer = co_await present::present(std::move(spec));
  if (auto* list = std::get_if<std::vector<std::string>>(&answer)) co_return std::move(*list);
  co_return std::vector<std::string>{};
}

zun::Task<std::optional<std::string>> prompt(present::PresentSpec spec) {
  present::Answer answer = co_await present::present(std::move(spec));
  if (auto* text = std::get_if<std::string>(&answer)) co_return std::move(*text);
  co_return std::nullopt;
}

namespace {

// Puts the prepared copy where the chooser answered, unless the answer is the copy itself; the
// copy goes with the call unless it was kept. Answers why the chosen file was not replaced.
std::optional<std::string> place_copy(PreparedFile prepared, const fs::path& path) {
  // The copy answered by another way to it is the copy too: replacing it with itself and then
  // removing it would lose the saved contents.
  if (same_path(path, prepared.path()) || same_file(path, prepared.path())) {
    prepared.keep();  // the contents are already where the user wants them
    return std::nullopt;
  }
  zun::Result<void, std::string> copied = replace_with_copy(prepared.path(), path);
  if (copied.ok()) return std::nullopt;
  return fmt::format("save: {} was not replaced: {}", lossy_text(path), copied.error());
}

}  // namespace

zun::Task<std::optional<std::string>> save_via_dialog(SaveRequest request) {
  // The copy is written, and later moved, on the blocking pool: the contents may be large.
  // A save dropped before the copy was begun makes none.
  zun_reactive::CancellableJob<zun::Result<PreparedFile, std::string>> prepare(
      [temp_dir = zun_spec::temp_dir(), cleaned = sanitize_file_name(request.suggested_name),
       contents = std::move(request.contents)] {
        return PreparedFile::create(temp_dir, cleaned, contents);
      },
      zun::Err(std::string("save: the copy could not be prepared")));
  zun::Result<PreparedFile, std::string> made = co_await std::move(prepare);
  if (!made.ok()) {
    ZUN_LOG_WARN(kTarget, "{}", made.error());
    co_return std::nullopt;
  }
  std::optional<PreparedFile> prepared(std::move(made).value());

  present::PresentSpec spec{
      present::SaveFileChooser{std::move(request.title), std::move(request.suggested_name),
                               lossy_text(prepared->path()), std::move(request.filters)}};
  present::Answer answer = co_await present::present(std::move(spec));

  auto* list = std::get_if<std::vector<std::string>>(&answer);
  if (!list || list->empty()) co_return std::nullopt;
  std::string chosen = std::move(list->front());
  if (std::optional<fs::path> path = files::uri_to_path(chosen)) {
    // Not cancellable: once the user picked the file, dropping the task must not lose the save.
    auto place = zun_reactive::run_blocking(
        [prepared = std::move(*prepared), path = std::move(*path)]() mutable {
          return place_copy(std::move(prepared), path);
        });
    prepared.reset();
    auto placed = co_await std::move(place);
    if (placed.ok() && placed.value()) ZUN_LOG_WARN(kTarget, "{}", *placed.value());
  }
  co_return chosen;
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = 0;
    std::optional<char32_t> c = zun::utf8::decode(name, i, len);
    if (c && keeps_character(*c)) {
      out.append(name.substr(i, len));
      i += len;
    } else {
      out.push_back('_');
      i += c ? len : 1;
    }
  }
  if (out.empty()) out = "untitled";
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return path_components(a) == path_components(b);
}

}  // namespace zun_pieces::dialogs
