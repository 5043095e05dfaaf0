#pragma once

// Content that crosses drag and drop and the clipboard. For now: the parser of dropped
// "text/uri-list" data, which turns file URIs into local paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun_spec::transfer {

// The local paths named by "text/uri-list" data, in line order; none when the data is not UTF-8,
// a line is not a local "file://" URI (empty host or "localhost"), a path holds "?" or "#", a "%"
// escape is malformed, a NUL byte appears, there are more than 256 paths, or there is none.
// Lines end in LF or CR LF and are trimmed; empty lines and "#" comments are skipped. Paths are
// percent-decoded byte strings.
std::optional<std::vector<std::string>> file_paths_from_uri_list(std::string_view data);

}  // namespace zun_spec::transfer
