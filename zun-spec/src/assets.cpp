/*
 * Finds packaged assets, images and vectors by name, and loads their bytes. Each finder builds a
 * list of roots, environment variables first and directories beside the executable after them, and
 * returns the first match. map_asset_file maps a found file into memory, and the asset shares
 * ownership of that mapping. read_packaged_file asks the installed lookup before it goes to disk,
 * so a lookup has to be installed before the reads that should see it.
 */
#include <array>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zun/files.hpp>
#include <zun/set_once.hpp>
#include <zun/text.hpp>
#include <zun_spec/assets.hpp>
#include <zun_spec/symbols.hpp>

namespace zun_spec::assets {

namespace fs = std::filesystem;

namespace {

// A root from the environment: set and valid UTF-8 (an empty value counts, and then names
// resolve against the working directory).
std::optional<fs::path> env_root(const char* name) {
  std::optional<std::string> value = zun::env_text(name);
  if (!value) return std::nullopt;
  return fs::path(std::move(*value));
}

bool has_nul(std::string_view name) {
  // File system calls take C strings, which end at the first NUL: "a\0b" would look up "a". The
  // finders therefore refuse such names.
  return name.find('\0') != std::string_view::npos;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void add_env_root(std::vector<fs::path>& roots, const char* name) {
  if (auto root = env_root(name)) roots.push_back(std::move(*root));
}

void add_exe_roots(std::vector<fs::path>& roots, std::initializer_list<const char*> relative) {
  std::optional<fs::path> exe = executable_dir();
  // When the executable's directory is unknown, just the environment roots remain.
  if (!exe) return;
  for (const char* r : relative)
    roots.push_back(*exe / r);
}

// The name without a "__light" or "__bold" suffix ("__light" tested first), when something is
// left before it.
std::optional<std::string_view> strip_variant_suffix(std::string_view name) {
  for (std::string_view suffix : {std::string_view("__light"), std::string_view("__bold")}) {
    // The strict size test keeps a name that is nothing but the suffix from becoming empty. One
    // suffix at most is removed: "a__bold__light" gives "a__bold".
    if (name.size() > suffix.size() && name.ends_with(suffix))
      return name.substr(0, name.size() - suffix.size());
  }
  return std::nullopt;
}

std::vector<fs::path> vector_roots() {
  std::vector<fs::path> roots;
  add_env_root(roots, "ZUN_VECTOR_SVG_ROOT");
  add_exe_roots(roots, {"../Resources/vectors/svg", "vectors/svg"});
  return roots;
}

std::optional<fs::path> find_svg_in(const std::vector<fs::path>& roots, std::string_view stem) {
  for (const fs::path& root : roots) {
    // The extension is appended as text, so a dot in the stem survives: "a.b" gives "a.b.svg".
    fs::path p = root / (std::string(stem) + ".svg");
    if (is_file(p)) return p;
  }
  return std::nullopt;
}

// Owns one mapping; unmaps it when the last view goes.
class Mapping {
 public:
  // Takes over a successful mmap result; addr and len must be exactly those of the mapping, as the
  // destructor passes them to munmap.
  Mapping(void* addr, std::size_t len) : addr_(addr), len_(len) {}
  // A copy would unmap the same range twice, so sharing goes through the shared_ptr in
  // map_asset_file.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { ::munmap(addr_, len_); }

 private:
  void* addr_;
  std::size_t len_;
};

// Set once and never freed: readers may use it until the process ends.
constinit zun::SetOnce<ResourceLookup> g_lookup;

}  // namespace

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  // /proc/self/exe is Linux's link to the running program, so the result does not depend on the
  // working directory.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<fs::path> find_asset(std::string_view name) {
  if (has_nul(name)) return std::nullopt;
  std::vector<fs::path> roots;
  add_env_root(roots, "ZUN_ASSET_ROOT");
  add_env_root(roots, "ZUN_PIECE_ASSET_ROOT");
  add_exe_roots(roots, {"../Resources/assets", "Resources/assets", "assets"});
  for (const fs::path& root : roots) {
    fs::path p = root / fs::path(std::string(name));
    if (path_exists(p)) return p;
  }
  return std::nullopt;
}

std::optional<MappedAsset> map_asset(std::string_view name) {
  std::optional<fs::path> path = find_asset(name);
  if (!path) return std::nullopt;
  return map_asset_file(*path);
}

std::optional<MappedAsset> map_asset_file(const fs::path& path) {
  // Non-blocking, so that a FIFO planted under a root cannot hang the caller.
  // The mapping stays valid after the descriptor is closed.
  const zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  struct stat st {};
  std::optional<MappedAsset> result;
  if (::fstat(fd.get(), &st) == 0) {
    // mmap refuses a length of zero, so an empty file is answered with an empty asset; no value at
    // all means failure.
    if (st.st_size == 0) {
      result.emplace();
    } else {
      auto len = static_cast<std::size_t>(st.st_size);
      void* addr = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd.get(), 0);
      if (addr != MAP_FAILED) {
        MappedAsset asset;
        asset.data_ = static_cast<const std::uint8_t*>(addr);
        asset.size_ = len;
        // The mapping lives as long as some copy of this owner, so pointers into data_ must not
        // outlive the asset.
        asset.owner_ = std::make_shared<const Mapping>(addr, len);
        result = std::move(asset);
      }
    }
  }
  return result;
}

std::optional<fs::path> find_image(std::string_view name) {
  if (has_nul(name)) return std::nullopt;
  std::vector<fs::path> roots;
  add_env_root(roots, "ZUN_IMAGE_ROOT");
  add_env_root(roots, "ZUN_VECTOR_RASTER_ROOT");
  add_env_root(roots, "ZUN_ASSET_ROOT");
  add_exe_roots(roots, {"../Resources/images", "../Resources/vectors/raster", "../Resources/assets",
                        "images", "vectors/raster", "assets"});

  static constexpr std::array<std::string_view, 8> kExtensions = {"png", "jpg",  "jpeg", "gif",
                                                                  "bmp", "webp", "pdf",  "svg"};
  // A name that already has an extension is tried just as it stands. "v1.2" counts as having one,
  // namely ".2".
  const bool try_extensions = fs::path(std::string(name)).extension().empty();
  std::vector<std::string_view> forms{name};
  if (auto stripped = strip_variant_suffix(name)) forms.push_back(*stripped);

  // The full name goes through all roots before the shortened one is tried. For "logo__light", a
  // "logo__light.png" in the last root beats a "logo.png" in the first.
  for (std::string_view form : forms) {
    for (const fs::path& root : roots) {
      fs::path bare = root / fs::path(std::string(form));
      if (is_file(bare)) return bare;
      if (!try_extensions) continue;
      for (std::string_view ext : kExtensions) {
        fs::path p = bare;
        // The path's += adds plain text; the / operator would start a new component.
        p += ".";
        p += ext;
        if (is_file(p)) return p;
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_vector(std::string_view name) {
  if (has_nul(name)) return std::nullopt;
  std::vector<fs::path> roots = vector_roots();
  // A file on disk under the exact name comes first, so it can replace a built-in symbol.
  if (auto found = find_svg_in(roots, name)) return found;
  if (name.size() > 10 && name.starts_with("zun_symbol_")) {
    for (BuiltinSymbol symbol : symbols::all_symbols()) {
      if (symbols::symbol_icon_name(symbol) == name) return symbols::builtin_symbol_file(symbol);
    }
  }
  // Last resort: "x__bold" may be served by "x.svg". The stripped stem is not compared with the
  // symbol names.
  if (auto stem = strip_variant_suffix(name)) return find_svg_in(roots, *stem);
  return std::nullopt;
}

void install_resource_lookup(ResourceLookup lookup) {
  // An empty lookup must not be stored, because read_packaged_file calls whatever it finds there.
  if (!lookup) return;
  g_lookup.set(std::move(lookup));
}

const ResourceLookup* resource_lookup() noexcept {
  // Null until a lookup is installed; callers have to test for it.
  return g_lookup.get();
}

std::optional<PackagedFile> read_packaged_file(std::string_view name) {
  if (const ResourceLookup* lookup = resource_lookup()) {
    // Bytes from the lookup have no file behind them, hence no path. A miss falls through to the
    // asset roots.
    if (std::optional<std::vector<std::uint8_t>> bytes = (*lookup)(name))
      return PackagedFile{std::string(bytes->begin(), bytes->end()), std::nullopt};
  }
  std::optional<fs::path> found = find_asset(name);
  if (!found) return std::nullopt;
  std::error_code ec;
  // An environment root may be relative; the absolute path stays right if the working directory
  // changes later.
  fs::path path = fs::absolute(*found, ec);
  if (ec) return std::nullopt;
  std::optional<MappedAsset> mapped = map_asset_file(path);
  if (!mapped) return std::nullopt;
  // The text is copied out because the mapping goes away with the local asset on return.
  return PackagedFile{std::string(mapped->text()), std::move(path)};
}

}  // namespace zun_spec::assets
