// Saving a document in place, with the check that the file on disk is still the one the editor
// last read or wrote.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zun/files.hpp>
#include <zun_editor/files.hpp>

namespace zun_editor::files {

namespace {

// Whether the file at the path (not following a link there) holds exactly the bytes. It is read
// to its end block by block and compared as it goes, without a copy of the whole file.
bool holds_exactly(const fs::path& path, std::span<const std::uint8_t> bytes) {
  zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::uint8_t> block(std::min<std::size_t>(kBlock, bytes.size() + 1));
  std::size_t at = 0;
  for (;;) {
    const long got = zun::files::read_some(fd.get(), block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) return at == bytes.size();
    const auto size = static_cast<std::size_t>(got);
    if (size > bytes.size() - at || std::memcmp(block.data(), bytes.data() + at, size) != 0)
      return false;
    at += size;
  }
}

// The file a save replaces: the path itself, or the file a link there leads to when the record
// says the path was that link at open. None (a conflict) when the path is a link the record does
// not know, a link that now leads elsewhere, or no link any more where there was one.
std::optional<fs::path> save_target(const fs::path& path, const struct stat& st,
                                    const std::optional<fs::path>& link_target) {
  if (!S_ISLNK(st.st_mode)) {
    if (link_target) return std::nullopt;
    return path;
  }
  if (!link_target) return std::nullopt;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr || fs::path(resolved) != *link_target)
    return std::nullopt;
  return *link_target;
}

}  // namespace

Answer save_to_path(const fs::path& path, std::span<const std::uint8_t> recorded,
                    std::span<const std::uint8_t> text,
                    const std::optional<fs::path>& link_target) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return zun::Err(PageError::Conflict);
  std::optional<fs::path> target = save_target(path, st, link_target);
  if (!target) return zun::Err(PageError::Conflict);
  if (*target != path && ::lstat(target->c_str(), &st) != 0) return zun::Err(PageError::Conflict);
  if (!S_ISREG(st.st_mode)) return zun::Err(PageError::Conflict);
  if (static_cast<std::uint64_t>(st.st_size) != recorded.size())
    return zun::Err(PageError::Conflict);

  // The permission bits first, then whether this user may write the file: a file the user
  // cannot write is never replaced by a rename in a directory the user can write.
  if ((st.st_mode & 0222) == 0) return zun::Err(PageError::Save);
  if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0)
    return zun::Err(PageError::Save);
  if (target->filename().empty()) return zun::Err(PageError::Save);

  zun::files::ReplaceOptions options;
  options.temp_name = ".tmp";
  options.keep_mode = true;
  options.keep_owner = true;
  bool changed = false;
  zun::Result<void, std::string> replaced = zun::files::replace_file_with(
      *target, options,
      [text](int fd) { return zun::files::write_all(fd, text.data(), text.size()); },
      [&] {
        changed = !holds_exactly(*target, recorded);
        return !changed;
      });
  if (replaced.ok()) return zun::Ok();
  return zun::Err(changed ? PageError::Conflict : PageError::Save);
}

WriteResult write_document(const fs::path& path, const SharedBytes& recorded,
                           const SharedBytes& text, const std::optional<fs::path>& link_target) {
  Answer saved = save_to_path(path, *recorded, *text, link_target);
  if (!saved.ok()) return zun::Err(saved.error());
  return zun::Ok(text);
}

zun_reactive::CancellableJob<WriteResult> write_job(fs::path path, SharedBytes recorded,
                                                    SharedBytes text,
                                                    std::optional<fs::path> link_target) {
  return zun_reactive::CancellableJob<WriteResult>(
      [path = std::move(path), recorded = std::move(recorded), text = std::move(text),
       link_target = std::move(link_target)] {
        return write_document(path, recorded, text, link_target);
      },
      zun::Err(PageError::Save));
}

}  // namespace zun_editor::files
