#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_spec/transfer.hpp>

namespace {

using zun_spec::transfer::file_paths_from_uri_list;
using Paths = std::optional<std::vector<std::string>>;

TEST(UriList, FileUrisBecomeDecodedLocalPaths) {
  struct Case {
    const char* name;
    std::string data;
    Paths paths;
  };
  const Case cases[] = {
      {"empty host, localhost, a comment, CR LF",
       "file:///tmp/a%20b\r\n# a comment\r\nfile://localhost/home/x\r\n",
       std::vector<std::string>{"/tmp/a b", "/home/x"}},
      {"trimmed lines, blank lines, no final newline", "  file:///a  \n\n\tfile:///b%2Fc",
       std::vector<std::string>{"/a", "/b/c"}},
      {"escapes of either case", "file:///%c3%a4%C3%A4", std::vector<std::string>{"/ää"}},
      {"another host", "file://server/share", std::nullopt},
      {"another scheme on any line", "file:///a\nhttp://x/y", std::nullopt},
      {"nothing after the scheme", "file://", std::nullopt},
      {"a query", "file:///a?b", std::nullopt},
      {"a fragment", "file:///a#b", std::nullopt},
      {"a short escape", "file:///a%2", std::nullopt},
      {"an escape without hex digits", "file:///a%zz", std::nullopt},
      {"an escaped NUL", "file:///a%00b", std::nullopt},
      {"only comments", "# nothing\n", std::nullopt},
      {"not UTF-8", "file:///a\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_paths_from_uri_list(c.data), c.paths);
  }
}

TEST(UriList, AtMost256Paths) {
  std::string data;
  for (int i = 0; i < 256; ++i)
    data += "file:///f" + std::to_string(i) + "\n";
  Paths paths = file_paths_from_uri_list(data);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 256u);
  EXPECT_EQ(file_paths_from_uri_list(data + "file:///one-more\n"), std::nullopt);
}

}  // namespace
