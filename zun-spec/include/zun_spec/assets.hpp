#pragma once

// Lookup of packaged files, which are not compiled in: they are found at run time beside the
// executable or under directories named by the environment. Assets are files the application
// reads as bytes (the editor page's script, style sheet, icon table, examples) and are mapped
// read-only; images and SVG vectors are found by name for image elements, the built-in symbols
// among the vectors written out as SVG files on first use. Roots are rebuilt from the environment
// and the executable's location on every call; nothing is cached. Every failure answers none.
//
// Names are relative paths joined to each root by ordinary path rules, so an absolute name
// replaces the root (on purpose: an application may name a file anywhere). A name containing a
// NUL character is never found.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zun_spec::assets {

// A read-only view of a whole file, shared and immutable, safe to hand to other threads. The
// mapping is released when the last copy goes. An empty file is an empty view with no mapping.
class MappedAsset {
 public:
  MappedAsset() = default;

  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
  std::string_view text() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  friend std::optional<MappedAsset> map_asset_file(const std::filesystem::path& path);
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::shared_ptr<const void> owner_;  // unmaps on release; none for an empty file
};

// The directory of the running executable (the parent of /proc/self/exe's target), or none.
std::optional<std::filesystem::path> executable_dir();

// The first existing entry (any kind, a directory included) for the name under ZUN_ASSET_ROOT,
// ZUN_PIECE_ASSET_ROOT, and "../Resources/assets", "Resources/assets", "assets" beside the
// executable.
std::optional<std::filesystem::path> find_asset(std::string_view name);

// The asset found by find_asset, mapped read-only; none when it is not found or cannot be opened
// or mapped (a directory, for instance).
std::optional<MappedAsset> map_asset(std::string_view name);

// The file at the path mapped read-only; none when it cannot be opened or mapped.
std::optional<MappedAsset> map_asset_file(const std::filesystem::path& path);

// The first regular file for an image name. Roots: ZUN_IMAGE_ROOT, ZUN_VECTOR_RASTER_ROOT,
// ZUN_ASSET_ROOT, then "../Resources/images", "../Resources/vectors/raster",
// "../Resources/assets", "images", "vectors/raster", "assets" beside the executable. The full
// name is searched through every root before the name without a "__light" or "__bold" suffix; a
// name without an extension is also tried with ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp",
// ".pdf" and ".svg", after the bare name, in each root.
std::optional<std::filesystem::path> find_image(std::string_view name);

// The first regular file "<name>.svg" under ZUN_VECTOR_SVG_ROOT, "../Resources/vectors/svg" and
// "vectors/svg" beside the executable; else, for the icon name of a built-in symbol, that
// symbol's file (builtin_symbol_file); else, for a name with a "__light" or "__bold" suffix, the
// same search for the name without it.
std::optional<std::filesystem::path> find_vector(std::string_view name);

// A lookup of packaged resources by name (the bytes, or none), installed by the toolkit shell
// when it registers its packaged resource file.
using ResourceLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;

// Installs the lookup unless one is installed; later installs are ignored. Safe from any thread:
// two installing at once leave exactly one.
void install_resource_lookup(ResourceLookup lookup);

// The installed lookup, or null.
const ResourceLookup* resource_lookup() noexcept;

// A packaged file read whole, and the absolute path it was read from on disk (none when it came
// from the resource bundle).
struct PackagedFile {
  std::string bytes;
  std::optional<std::filesystem::path> path;
};

// The packaged file of that name: from the installed resource lookup when it holds the name,
// else from the asset roots (find_asset); none when both miss or the file cannot be read. An
// installed program finds its files in its bundle, a build finds them beside the executable.
std::optional<PackagedFile> read_packaged_file(std::string_view name);

}  // namespace zun_spec::assets
