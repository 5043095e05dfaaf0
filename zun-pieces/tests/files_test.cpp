/*
 * Checks how texts become paths and file names, how read_limited enforces its limit and reports
 * errors, and how the dialog helpers clean names and compare paths. The conversion tests are
 * tables that run each case under its own trace. The read tests use real files in a scratch
 * directory, together with /proc and /dev entries whose reported size says nothing about their
 * contents.
 */
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>
#include <zun_pieces/dialogs.hpp>
#include <zun_pieces/files.hpp>

namespace zun_pieces {
namespace {

using zun::testing::ScratchDir;

TEST(Files, UriToPath) {
  struct Case {
    const char* text;
    std::optional<std::filesystem::path> path;
  };
  // An empty host and localhost are local, while another host is refused. A "://" anywhere in a
  // text without the file scheme refuses it too, even in an absolute path. The empty text is not
  // refused and gives an empty path.
  const Case cases[] = {
      {"file:///tmp/a%20b", std::filesystem::path("/tmp/a b")},
      {"file://localhost/etc/x", std::filesystem::path("/etc/x")},
      {"http://x/y", std::nullopt},
      {"a://b", std::nullopt},
      {"/srv/odd://name", std::nullopt},
      {"file://", std::nullopt},
      {"file://server/share", std::nullopt},
      {"notes.txt", std::filesystem::path("notes.txt")},
      {"/home/u/notes.txt", std::filesystem::path("/home/u/notes.txt")},
      {"", std::filesystem::path("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(files::uri_to_path(c.text), c.path);
  }
}

// No file name holds a NUL: a text with one would name the file before it to the system.
TEST(Files, ATextWithANulNamesNoFile) {
  ScratchDir dir;
  const std::filesystem::path before = dir.file("notes", "the wrong file");
  // The explicit length of 5 counts the NUL and ".txt"; without it the string would end at the NUL
  // and be empty.
  const std::string text = before.native() + std::string("\0.txt", 5);
  EXPECT_EQ(files::uri_to_path(text), std::nullopt);
  // The file "notes" exists, so kUnsupported shows that the text was refused before an open.
  auto read = files::read_limited(text, 100);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, files::FileError::Kind::kUnsupported);
}

TEST(Files, FileName) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  // Both kinds of slash separate, and trailing ones go first: "C:\docs\" loses its last backslash,
  // then everything up to the other one. Percent escapes stay as they are, and a text of slashes
  // alone has no name.
  const Case cases[] = {
      {"/a/b//", "b"},        {"x\\y.txt", "y.txt"},
      {"C:\\docs\\", "docs"}, {"file:///tmp/a%20b.txt", "a%20b.txt"},
      {"plain", "plain"},     {"///", std::nullopt},
      {"", std::nullopt},     {"\\/\\", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(files::file_name(c.text), c.name);
  }
}

TEST(Files, ReadLimitedReadsUpToTheLimitAndRefusesMore) {
  ScratchDir dir;
  const std::filesystem::path five = dir.file("five bytes.txt", "12345");
  const std::vector<std::uint8_t> bytes{'1', '2', '3', '4', '5'};

  auto exact = files::read_limited(five.native(), 5);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact.value(), bytes);
  auto by_uri = files::read_limited("file://" + dir.path().native() + "/five%20bytes.txt", 5);
  ASSERT_TRUE(by_uri.ok());
  EXPECT_EQ(by_uri.value(), bytes);
  // The largest limit must not size the buffer: the reservation takes the smaller of file size and
  // limit plus one, here 5 + 1 = 6 bytes.
  auto unlimited = files::read_limited(five.native(), std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(unlimited.ok());
  EXPECT_EQ(unlimited.value(), bytes);
  auto empty = files::read_limited(dir.file("empty", "").native(), 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());

  // The reported size of 5 is over the limit of 4, so this is refused before the read.
  auto over = files::read_limited(five.native(), 4);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, files::FileError::Kind::kInvalidData);

  auto other_scheme = files::read_limited("https://example.org/a.txt", 100);
  ASSERT_FALSE(other_scheme.ok());
  EXPECT_EQ(other_scheme.error().kind, files::FileError::Kind::kUnsupported);

  auto missing = files::read_limited((dir / "missing").native(), 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, files::FileError::Kind::kIo);
  EXPECT_EQ(missing.error().code.value(), ENOENT);

  // A directory can be opened for reading, so EISDIR comes from the check of the file type after
  // the open.
  auto directory = files::read_limited(dir.path().native(), 1 << 20);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().code.value(), EISDIR);
}

TEST(Files, ReadLimitedNoticesAFileThatGrowsPastTheLimit) {
  // /proc files report size 0 and have contents: the read itself must enforce the limit.
  auto proc = files::read_limited("/proc/self/status", 8);
  // Size 0 skips the early size check, so the refusal comes from the count of bytes read, which is
  // over 8.
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error().kind, files::FileError::Kind::kInvalidData);
}

// A FIFO would block the open until a writer came, and a device may never end: neither is a
// document. Both are refused at once with the open's error, before anything is read.
TEST(Files, ReadLimitedRefusesAFifoAndADeviceAtOnce) {
  ScratchDir dir;
  const std::filesystem::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // Runs on another thread, so that an open that blocks fails the test and does not hang it.
    auto reading =
        std::async(std::launch::async, [path] { return files::read_limited(path, 1 << 20); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let a blocked open go, so that the test can end and report it.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // The open gives -1 when no reader waits on the FIFO. It must come before the loop goes on,
      // because the destructor of a future from std::async waits for its thread.
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the open blocked";
      continue;
    }
    auto read = reading.get();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, files::FileError::Kind::kIo);
    // Both opens succeed without blocking; EINVAL comes from the check for a regular file.
    EXPECT_EQ(read.error().code.value(), EINVAL);
  }
}

TEST(Dialogs, SanitizeFileName) {
  struct Case {
    const char* name;
    const char* cleaned;
  };
  // Letters and digits of any script stay, as do "-", "." and "_". Each other character becomes a
  // single "_", however many bytes it has, and so does a byte that is not UTF-8.
  const Case cases[] = {
      {"ä b/c?", "ä_b_c_"},
      {"", "untitled"},
      {"notes-1.v2_final.txt", "notes-1.v2_final.txt"},
      {"a\\b:c\td", "a_b_c_d"},
      {"日本語.md", "日本語.md"},
      {"Ⅻ٣", "Ⅻ٣"},    // a letter number and an Arabic-Indic digit
      {"a😀b", "a_b"},  // one character, one "_"
      {"..", ".."},
      {"x\xff"
       "y",
       "x_y"},  // a byte that is not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::sanitize_file_name(c.name), c.cleaned);
  }
}

TEST(Dialogs, SamePath) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Doubled slashes, "." parts and a trailing slash make no difference, but a relative path
  // differs from an absolute one. The test creates none of these paths.
  const Case cases[] = {
      {"/tmp/x/f", "/tmp//x/./f", true}, {"/tmp/x/f", "/tmp/x/f/", true},
      {"/tmp/x/f", "/tmp/x/g", false},   {"/tmp/x/f", "tmp/x/f", false},
      {"/tmp/x/../f", "/tmp/f", false},  // no resolution of ".."
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(dialogs::same_path(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace zun_pieces
