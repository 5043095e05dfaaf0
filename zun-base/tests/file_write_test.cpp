/*
 * Replaces files in a fresh scratch directory and looks at what stays behind on success, on a
 * failed write, on a throwing writer and with a symbolic link as the target. Each test checks the
 * target's content and, where it matters, its mode bits. Counting the directory's entries is how a
 * leftover temporary file would show, so every file a test makes itself has to be in the expected
 * count.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/file_write.hpp>
#include <zun/scratch_dir.hpp>

namespace {

namespace fs = std::filesystem;
using zun::testing::read_text;
using zun::testing::ScratchDir;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type: a regular file's 0100600 compares as 0600.
  return st.st_mode & 07777;
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(ReplaceFile, WritesNewAndExistingFilesWithTheirModes) {
  ScratchDir d;
  fs::path target = d / "doc.txt";
  ASSERT_TRUE(zun::files::replace_file(target, "one").ok());
  EXPECT_EQ(read_text(target), "one");
  EXPECT_EQ(mode_of(target), 0600u);

  ::chmod(target.c_str(), 0640);
  zun::files::ReplaceOptions keep;
  keep.keep_mode = true;
  ASSERT_TRUE(zun::files::replace_file(target, "two", keep).ok());
  EXPECT_EQ(read_text(target), "two");
  // The default would give 0600 again; keep_mode carries over the 0640 set by chmod.
  EXPECT_EQ(mode_of(target), 0640u);

  zun::files::ReplaceOptions fixed;
  fixed.mode = 0644;
  ASSERT_TRUE(zun::files::replace_file(target, "three", fixed).ok());
  // Without keep_mode the requested mode wins over the 0640 already on the file.
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(entries(d.path()), 1u);  // no temporary file left
}

TEST(ReplaceFile, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
  ScratchDir d;
  fs::path target = d.file("doc.txt", "keep me");
  // The writer reports failure by returning false, and the errno it leaves becomes the error text.
  auto r = zun::files::replace_file_with(target, {}, [](int) {
    errno = ENOSPC;
    return false;
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::strerror(ENOSPC));
  EXPECT_EQ(read_text(target), "keep me");
  EXPECT_EQ(entries(d.path()), 1u);

  // A directory in the target's place cannot be replaced: the rename fails, nothing is left.
  fs::path occupied = d.dir("occupied");
  d.file("occupied/inside.txt", "x");
  EXPECT_FALSE(zun::files::replace_file(occupied, "text").ok());
  EXPECT_EQ(read_text(occupied / "inside.txt"), "x");
  // The two are doc.txt and occupied; the iterator does not descend, so inside.txt is not counted.
  EXPECT_EQ(entries(d.path()), 2u);
}

TEST(ReplaceFile, AWriterThatThrowsLeavesTheTargetAndNoTemporaryFile) {
  ScratchDir d;
  fs::path target = d.file("doc.txt", "keep me");
  EXPECT_THROW(zun::files::replace_file_with(target, {},
                                             [](int fd) -> bool {
                                               // Some bytes are written before the throw, so a
                                               // partly filled copy has to be dropped.
                                               zun::files::write_all(fd, "half");
                                               throw std::runtime_error("writer failed");
                                             }),
               std::runtime_error);
  EXPECT_EQ(read_text(target), "keep me");
  EXPECT_EQ(entries(d.path()), 1u);
}

TEST(ReplaceFile, ALinkAtTheTargetIsReplacedNotFollowed) {
  ScratchDir d;
  fs::path elsewhere = d.file("elsewhere.txt", "untouched");
  fs::path link = d / "link.txt";
  fs::create_symlink(elsewhere, link);
  zun::files::ReplaceOptions named;
  named.temp_name = ".save-";
  ASSERT_TRUE(zun::files::replace_file(link, "new", named).ok());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_text(link), "new");
  EXPECT_EQ(read_text(elsewhere), "untouched");
}

}  // namespace
