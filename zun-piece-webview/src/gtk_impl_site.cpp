// The WebKitGTK host's two utilities: the inline site, a copy of the packaged page files written
// out of the registered GResource data under the user cache directory so that a page loaded from
// file: URLs finds them, and the PNG image of a view snapshot at a requested width.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <zun/files.hpp>
#include <zun/text.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/navigation.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace {

namespace fs = std::filesystem;

// Resource directory whose tree becomes the site. A request for the sub path "docs" reads from
// /zun/assets/docs; an empty sub path takes this whole directory.
constexpr std::string_view kAssetRoot = "/zun/assets";

// The sites copied in this run, by their directory.
struct SiteCache {
  // The key is the full path of the site as text, so the same sub path under another cache
  // directory or program name has its own entry. An entry is added only after a complete copy, and
  // from then on the site is returned without touching the disk.
  std::map<std::string, fs::path, std::less<>> copied;
};

SiteCache& site_cache() {
  return zun_core::tree::thread_block<SiteCache>();
}

// A path segment that names a file inside its directory and nothing else.
bool safe_segment(std::string_view segment) {
  // The empty segment is refused as well, so doubled, leading and trailing slashes fail in
  // safe_segments.
  return !segment.empty() && segment != "." && segment != ".." &&
         segment.find('\\') == std::string_view::npos &&
         segment.find('\0') == std::string_view::npos;
}

// Whether every "/"-separated segment of the text is safe.
bool safe_segments(std::string_view text) {
  for (;;) {
    // The last segment has no slash after it: substr with npos then takes the whole rest, and the
    // loop ends once that has passed. "a/b" checks "a", then "b"; "a//b" fails on the empty
    // segment in the middle. An empty text fails too, so a caller for whom empty is valid must
    // test for it first.
    const std::size_t slash = text.find('/');
    if (!safe_segment(text.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    text.remove_prefix(slash + 1);
  }
}

std::string unsafe_path(std::string_view path) {
  return fmt::format("unsafe path {}", zun::debug_quote(path));
}

// Whether the path lies inside the directory once both are resolved as far as they exist.
bool contained(const fs::path& path, const fs::path& directory) {
  std::error_code error;
  // weakly_canonical resolves symbolic links in the part that exists and only normalises the rest,
  // so a site not yet written can be checked, while one whose directory is a link leading
  // elsewhere is judged by its target. A path that cannot be resolved counts as not contained.
  const fs::path inner = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path outer = fs::weakly_canonical(directory, error);
  if (error) return false;
  // Compares whole path components, not characters: for the directory /c/zun-web, the path
  // /c/zun-web/app passes and /c/zun-web2/app does not. The second condition demands at least one
  // component more, so the directory itself is refused and can never be handed to remove_tree as
  // the site.
  auto [end, at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end() && at != inner.end();
}

// Removes the entry of the directory and, for a directory, everything in it. A symbolic link is
// removed itself, never followed. Errors are ignored: the copy that follows reports what matters.
void remove_entry(int directory, const char* name) {
  struct stat info {};
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlinkat(directory, name, 0);
    return;
  }
  // O_NOFOLLOW repeats the check made by fstatat, because the entry could be replaced by a link
  // between the two calls; the open then fails and nothing is removed.
  const int fd = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* entries = fdopendir(fd)) {
    // The names are gathered before the first removal, since deleting entries while readdir still
    // walks the directory leaves it unspecified what it returns. They are copied because the next
    // readdir may overwrite the entry.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
      const std::string_view child = entry->d_name;
      if (child != "." && child != "..") names.emplace_back(child);
    }
    for (const std::string& child : names)
      remove_entry(dirfd(entries), child.c_str());
    // After a successful fdopendir the descriptor belongs to the stream, and closedir closes it;
    // only the failing branch closes it by hand. Each level of recursion keeps its own directory
    // open until its children are gone.
    closedir(entries);
  } else {
    close(fd);
  }
  // Succeeds only on an empty directory, so a child that could not be removed keeps its parents in
  // place too.
  unlinkat(directory, name, AT_REMOVEDIR);
}

void remove_tree(const fs::path& path) {
  // Opens the parent because remove_entry works on a name relative to a directory descriptor. When
  // the parent cannot be opened, as on a first run where it does not exist yet, there is nothing
  // to do.
  zun::files::UniqueFd parent = zun::files::open_file(path.parent_path(), O_RDONLY | O_DIRECTORY);
  if (parent) remove_entry(parent.get(), path.filename().c_str());
}

zun::Result<std::monostate, std::string> write_file(const fs::path& file, GBytes* bytes) {
  // Existing content is cut to zero length first. A symbolic link in the file's place makes the
  // open fail instead of being written through.
  zun::files::UniqueFd fd =
      zun::files::open_file(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  // The tests stop at the first failure, so errno still describes that step when the message is
  // built. Closing counts as part of the write, because some file systems report a failed write
  // only then.
  if (!fd || !zun::files::write_all(fd.get(), data, size) || !fd.close())
    return zun::Err(fmt::format("write {}: {}", file.string(), g_strerror(errno)));
  return zun::Ok(std::monostate{});
}

// Copies the resource directory's tree into the directory.
zun::Result<std::monostate, std::string> copy_resources(const std::string& resource,
                                                        const fs::path& directory) {
  // Succeeds as well when the directory already exists.
  if (g_mkdir_with_parents(directory.c_str(), 0777) != 0)
    return zun::Err(fmt::format("mkdir {}: {}", directory.string(), g_strerror(errno)));
  GError* error = nullptr;
  gchar** children =
      g_resources_enumerate_children(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (children == nullptr) {
    std::string text = fmt::format("enumerate {}: {}", resource, error->message);
    g_error_free(error);
    return zun::Err(std::move(text));
  }
  // The names are copied and the GLib array is freed at once, so the early returns in the loop
  // have nothing of it to release.
  std::vector<std::string> names(children, children + g_strv_length(children));
  g_strfreev(children);
  for (const std::string& name : names) {
    // GResource marks a subdirectory with a trailing slash: "img/" is descended into as "img",
    // while "index.html" is written as a file.
    const bool is_directory = name.ends_with('/');
    const std::string_view bare =
        is_directory ? std::string_view(name).substr(0, name.size() - 1) : std::string_view(name);
    if (!safe_segment(bare)) return zun::Err(unsafe_path(resource + "/" + name));
    if (is_directory) {
      auto copied = copy_resources(fmt::format("{}/{}", resource, bare), directory / bare);
      // The first failure ends the whole copy and leaves the files written so far.
      // materialise_site_under does not cache such a site, so its next call removes the remains
      // and starts again.
      if (!copied.ok()) return copied;
      continue;
    }
    GBytes* bytes = g_resources_lookup_data(fmt::format("{}/{}", resource, name).c_str(),
                                            G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (bytes == nullptr) {
      std::string text = fmt::format("read {}/{}: {}", resource, name, error->message);
      g_error_free(error);
      return zun::Err(std::move(text));
    }
    auto written = write_file(directory / name, bytes);
    g_bytes_unref(bytes);
    if (!written.ok()) return written;
  }
  return zun::Ok(std::monostate{});
}

}  // namespace

namespace detail {

std::optional<std::string> unsafe_site_path(std::string_view sub_path) {
  // Empty is allowed here, though safe_segments refuses it, because it stands for the whole asset
  // directory.
  if (sub_path.empty() || safe_segments(sub_path)) return std::nullopt;
  return unsafe_path(sub_path);
}

}  // namespace detail

zun::Result<fs::path, std::string> materialise_site_under(const fs::path& cache_directory,
                                                          std::string_view sub_path) {
  // The program name becomes a directory of its own, so programs with different names do not
  // overwrite each other's copies. It goes into the path like the sub path does and has to pass
  // the same check.
  const char* prgname = g_get_prgname();
  const std::string program = prgname != nullptr ? prgname : "zun-app";
  const std::string sub = trim_slashes(sub_path);
  if (!safe_segments(program)) return zun::Err(unsafe_path(program));
  if (std::optional<std::string> unsafe = detail::unsafe_site_path(sub)) return zun::Err(*unsafe);
  const fs::path root = cache_directory / "zun-web";
  fs::path site = root / program;
  if (!sub.empty()) site /= sub;
  if (auto found = site_cache().copied.find(site.string()); found != site_cache().copied.end())
    return zun::Ok(found->second);
  // The segment checks see only the text; this one sees the links on disk. It must come before
  // remove_tree, which deletes whatever is at that path.
  if (!contained(site, root)) return zun::Err(unsafe_path(site.string()));

  // Clears the copy of an earlier run, so that files no longer among the resources do not linger
  // beside the new ones.
  remove_tree(site);
  const std::string resource =
      sub.empty() ? std::string(kAssetRoot) : fmt::format("{}/{}", kAssetRoot, sub);
  auto copied = copy_resources(resource, site);
  if (!copied.ok()) return zun::Err(std::move(copied).error());
  site_cache().copied.emplace(site.string(), site);
  return zun::Ok(site);
}

zun::Result<fs::path, std::string> materialise_site(std::string_view sub_path) {
  return materialise_site_under(g_get_user_cache_dir(), sub_path);
}

PngBytes snapshot_image(GdkTexture* texture, std::uint64_t width) {
  const int source_width = gdk_texture_get_width(texture);
  const int source_height = gdk_texture_get_height(texture);
  // The image is only ever shrunk: width 0 or a width not below the source's saves the texture as
  // it is. This also keeps a zero source width away from the divisions below.
  if (width == 0 || width >= static_cast<std::uint64_t>(source_width) || source_height <= 0)
    return PngBytes(gdk_texture_save_to_png_bytes(texture));

  const std::size_t w = static_cast<std::size_t>(source_width);
  const std::size_t h = static_cast<std::size_t>(source_height);
  const std::size_t out_w = static_cast<std::size_t>(width);
  // A wide, short texture still keeps one row.
  const std::size_t out_h = std::max<std::size_t>(1, out_w * h / w);
  // Four bytes per pixel and rows without padding, so the pixel at (row, column) starts at 4 *
  // (row * w + column).
  std::vector<guchar> pixels(4 * w * h);
  gdk_texture_download(texture, pixels.data(), 4 * w);
  std::vector<guchar> scaled(4 * out_w * out_h);
  for (std::size_t y = 0; y < out_h; ++y) {
    const std::size_t row_begin = y * h / out_h;
    const std::size_t row_end = std::max(row_begin + 1, (y + 1) * h / out_h);
    for (std::size_t x = 0; x < out_w; ++x) {
      // Each output pixel averages the block of source pixels it covers. From 1000x500 to width
      // 400 the height is 400 * 500 / 1000 = 200; the pixel x = 1, y = 0 covers columns 2 to 4 and
      // rows 0 to 1, so its sums are divided by 6. As out_w is smaller than w, no column range is
      // empty and count is never zero.
      const std::size_t column_begin = x * w / out_w;
      const std::size_t column_end = (x + 1) * w / out_w;
      std::uint64_t sums[4] = {0, 0, 0, 0};
      for (std::size_t row = row_begin; row < row_end; ++row)
        for (std::size_t column = column_begin; column < column_end; ++column)
          for (std::size_t channel = 0; channel < 4; ++channel)
            sums[channel] += pixels[4 * (row * w + column) + channel];
      const std::uint64_t count = (row_end - row_begin) * (column_end - column_begin);
      for (std::size_t channel = 0; channel < 4; ++channel)
        scaled[4 * (y * out_w + x) + channel] = static_cast<guchar>(sums[channel] / count);
    }
  }
  // g_bytes_new copies the pixels and the texture holds its own reference to the bytes, hence the
  // unref below. GDK_MEMORY_DEFAULT is the layout gdk_texture_download wrote.
  GBytes* bytes = g_bytes_new(scaled.data(), scaled.size());
  GRef<GdkTexture> small = GRef<GdkTexture>::adopt(gdk_memory_texture_new(
      static_cast<int>(out_w), static_cast<int>(out_h), GDK_MEMORY_DEFAULT, bytes, 4 * out_w));
  g_bytes_unref(bytes);
  return PngBytes(gdk_texture_save_to_png_bytes(small.get()));
}

}  // namespace zun_piece_webview::gtk_impl
