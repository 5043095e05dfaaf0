#pragma once

// Writing files that hold the user's data without ever leaving half a file behind: the new
// content goes to a temporary file with a unique name in the target's directory (created
// exclusively, so a planted link is never followed), is synced, and is renamed over the target;
// the directory is synced after the rename. A crash leaves the old file or the new one; on any
// failure the temporary file is removed and the target is untouched.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <zun/result.hpp>
#include <zun/unique_function.hpp>

namespace zun::files {

// Writes every byte, retrying after interruptions; false on failure (errno tells why).
bool write_all(int fd, const void* data, std::size_t size) noexcept;
inline bool write_all(int fd, std::string_view bytes) noexcept {
  return write_all(fd, bytes.data(), bytes.size());
}

// fsync of a directory, so that a rename inside it is durable. Failures are ignored: the rename
// itself already happened.
void sync_directory(const std::filesystem::path& dir) noexcept;

struct ReplaceOptions {
  // The temporary file is "<target path><temp_suffix>XXXXXX", or "<target dir>/<temp_name>XXXXXX"
  // when temp_name is set.
  std::string temp_suffix = ".tmp.";
  std::string temp_name;
  // Permission bits of the new file; with keep_mode an existing target keeps its own.
  mode_t mode = 0600;
  bool keep_mode = false;
};

// Replaces the file at `path` (a symbolic link there is replaced, not followed) with what `write`
// puts into the temporary file's descriptor; `write` answers false (errno set) on failure. The
// error is the system's text for what failed.
zun::Result<void, std::string> replace_file_with(const std::filesystem::path& path,
                                                 const ReplaceOptions& options,
                                                 zun::UniqueFunction<bool(int fd)> write);

// replace_file_with writing `bytes`.
zun::Result<void, std::string> replace_file(const std::filesystem::path& path,
                                            std::string_view bytes,
                                            const ReplaceOptions& options = {});

}  // namespace zun::files
