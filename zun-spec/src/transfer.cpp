// Dropped URI lists.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun/text.hpp>
#include <zun_spec/transfer.hpp>

namespace zun_spec::transfer {
namespace {

constexpr std::size_t kMaxPaths = 256;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded path of one "file://" URI line, or none.
std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  constexpr std::string_view kLocalhost = "localhost/";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.starts_with(kLocalhost))
    rest.remove_prefix(kLocalhost.size() - 1);  // keeps the "/" after the host
  else if (!rest.starts_with('/'))
    return std::nullopt;  // another host, or nothing at all
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      const int hi = i + 1 < rest.size() ? hex_value(rest[i + 1]) : -1;
      const int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    path.push_back(c);
  }
  return path;
}

}  // namespace

std::optional<std::vector<std::string>> file_paths_from_uri_list(std::string_view data) {
  if (!zun::utf8::is_valid(data)) return std::nullopt;
  std::vector<std::string> paths;
  while (!data.empty()) {
    const std::size_t lf = data.find('\n');
    std::string_view line = data.substr(0, lf);
    data.remove_prefix(lf == std::string_view::npos ? data.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = zun::utf8::trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    std::optional<std::string> path = local_path(line);
    if (!path) return std::nullopt;
    if (paths.size() == kMaxPaths) return std::nullopt;
    paths.push_back(std::move(*path));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace zun_spec::transfer
