/*
 * Exercises descriptor-level file helpers against real files, pipes and sockets. The first group
 * replaces a file through a copy that is renamed over it, and checks content, mode bits and the
 * number of directory entries after success, refusal and exceptions. The second group covers a
 * descriptor owner that closes on scope exit, a reader that appends up to a limit, and a sender
 * that must report a vanished or stalled peer as an error. Where errno is checked, the check comes
 * directly after the failing call, since another system call could overwrite it.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun/scratch_dir.hpp>

namespace {

namespace fs = std::filesystem;
using zun::testing::read_text;
using zun::testing::ScratchDir;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so a regular
  // file's 0100640 compares as 0640.
  return st.st_mode & 07777;
}

std::size_t entries(const fs::path& dir) {
  // Counts direct children only; a default-constructed iterator is the end of the range, and what
  // lies inside a subdirectory does not count.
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
  // The chmod to 0640 makes the file differ from the default 0600, so a replacement that ignored
  // keep_mode would show.
  keep.keep_mode = true;
  ASSERT_TRUE(zun::files::replace_file(target, "two", keep).ok());
  EXPECT_EQ(read_text(target), "two");
  EXPECT_EQ(mode_of(target), 0640u);

  zun::files::ReplaceOptions fixed;
  // An explicit mode applies to an existing file too: 0640 becomes 0644 because keep_mode is off.
  fixed.mode = 0644;
  ASSERT_TRUE(zun::files::replace_file(target, "three", fixed).ok());
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(entries(d.path()), 1u);  // no temporary file left
}

TEST(ReplaceFile, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
  ScratchDir d;
  fs::path target = d.file("doc.txt", "keep me");
  // The lambda stands for a full disk: it writes nothing, sets errno and returns false, and the
  // caller gets strerror of that errno.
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
  // doc.txt and the directory occupied make two; a temporary file left by the failed rename would
  // be a third.
  EXPECT_EQ(entries(d.path()), 2u);
}

// The verify step runs when the copy is complete and synced but not yet named: the directory
// holds the untouched target alone.
TEST(ReplaceFile, TheVerifyStepRunsBeforeTheCopyIsNamedAndCanRefuseTheRename) {
  ScratchDir d;
  fs::path target = d.file("doc.txt", "old");
  zun::files::ReplaceOptions named;
  named.temp_name = ".tmp";
  // Refusal comes first so that the target still holds "old" in both rounds; after the accepting
  // round it holds "new", and the listing expected below would no longer match.
  for (bool accept : {false, true}) {
    std::vector<std::string> seen;
    auto r = zun::files::replace_file_with(
        target, named, [](int fd) { return zun::files::write_all(fd, "new"); },
        [&] {
          // The listing is taken inside the callback, since only there is the copy complete while
          // the rename is still to come.
          for (const auto& e : fs::directory_iterator(d.path()))
            seen.push_back(e.path().filename().string() + "=" + read_text(e.path()));
          return accept;
        });
    EXPECT_EQ(seen, std::vector<std::string>{"doc.txt=old"})
        << "the target is untouched until the rename, and its copy has no name yet";
    if (accept) {
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(read_text(target), "new");
    } else {
      ASSERT_FALSE(r.ok());
      // A refusal has an error value of its own, so a caller can tell it from a failed write,
      // whose text comes from errno.
      EXPECT_EQ(r.error(), zun::files::kVerifyRefused);
      EXPECT_EQ(read_text(target), "old");
    }
    EXPECT_EQ(entries(d.path()), 1u) << "no temporary file left";
  }
  // An exception from the verify step reaches the caller and drops the copy: the target keeps
  // "new" from the accepting round, not "newer".
  EXPECT_THROW(zun::files::replace_file_with(
                   target, named, [](int fd) { return zun::files::write_all(fd, "newer"); },
                   []() -> bool { throw std::runtime_error("verify failed"); }),
               std::runtime_error);
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(entries(d.path()), 1u);
}

TEST(ReplaceFile, AWriterThatThrowsLeavesTheTargetAndNoTemporaryFile) {
  ScratchDir d;
  fs::path target = d.file("doc.txt", "keep me");
  EXPECT_THROW(zun::files::replace_file_with(target, {},
                                             [](int fd) -> bool {
                                               // The write before the throw leaves a partial copy,
                                               // which is a harder case to tidy up than an empty
                                               // one.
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
  // A temporary name chosen by the caller must work the same for a link target.
  named.temp_name = ".save-";
  ASSERT_TRUE(zun::files::replace_file(link, "new", named).ok());
  // A rename acts on the directory entry itself, so link.txt becomes a regular file and the file
  // it pointed to keeps its content.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_text(link), "new");
  EXPECT_EQ(read_text(elsewhere), "untouched");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

TEST(UniqueFd, ClosesOnScopeExitAndMovesOwnership) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  {
    zun::files::UniqueFd read_end(pipe_fds[0]);
    zun::files::UniqueFd moved = std::move(read_end);
    // After the move the source holds no descriptor and tests false, so the two destructors do not
    // both close the same number.
    EXPECT_FALSE(read_end);
    EXPECT_EQ(moved.get(), pipe_fds[0]);
    zun::files::UniqueFd write_end(pipe_fds[1]);
    EXPECT_TRUE(write_end.close());
    EXPECT_FALSE(write_end);
    // F_GETFD fails on a number that is not open, which makes it a probe for closed descriptors.
    // It works here because nothing opens another descriptor in between and takes the number
    // again.
    EXPECT_EQ(::fcntl(pipe_fds[1], F_GETFD), -1);  // closed by close()
  }
  EXPECT_EQ(::fcntl(pipe_fds[0], F_GETFD), -1);  // closed by the moved-to owner
}

TEST(ReadAll, ReadsWholeFilesAndStopsJustPastTheLimit) {
  zun::testing::ScratchDir d;
  const std::string text(200'000, 'x');  // several chunks
  const fs::path path = d / "big.txt";
  ASSERT_TRUE(zun::files::replace_file(path, text).ok());

  // The expected size is the smaller of the file's size and limit + 1. The one byte past the limit
  // lets a caller tell a file of just the limit from a longer one: limit 10 reads 11 bytes, limit
  // 199,999 reads all 200,000.
  struct Case {
    std::size_t limit;
    std::size_t expect_size;
  };
  // With the largest size_t, limit + 1 would wrap to 0, yet the whole file has to be read.
  for (const Case c :
       {Case{std::numeric_limits<std::size_t>::max(), text.size()}, Case{text.size(), text.size()},
        Case{text.size() - 1, text.size()}, Case{10, 11}, Case{0, 1}}) {
    // Reading moves the file offset, so each case opens the file again to start at byte 0.
    zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY);
    ASSERT_TRUE(fd);
    // The reader appends: the five bytes already there must survive, hence 5 + expect_size below.
    std::string out = "kept:";
    ASSERT_TRUE(zun::files::read_all(fd.get(), out, c.limit));
    EXPECT_EQ(out.size(), 5 + c.expect_size) << "limit " << c.limit;
    EXPECT_TRUE(out.starts_with("kept:x"));
  }

  std::vector<unsigned char> bytes;
  zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY);
  ASSERT_TRUE(zun::files::read_all(fd.get(), bytes));
  EXPECT_EQ(bytes.size(), text.size());
}

TEST(ReadAll, ReportsReadErrors) {
  zun::testing::ScratchDir d;
  // Linux lets a directory be opened for reading but fails the read with EISDIR, which gives a
  // read error without a broken device.
  zun::files::UniqueFd dir = zun::files::open_file(d.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  std::string out;
  EXPECT_FALSE(zun::files::read_all(dir.get(), out));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(zun::files::open_file(d / "missing", O_RDONLY));
  EXPECT_EQ(errno, ENOENT);
}

TEST(SendAll, APeerThatWentAwayIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  zun::files::UniqueFd ours(fds[0]);
  zun::files::UniqueFd theirs(fds[1]);
  ASSERT_TRUE(zun::files::send_all(ours.get(), "hello"));
  // The zeroed buffer supplies the terminator: five bytes arrive without one, and the string
  // comparison needs it.
  char buffer[8] = {};
  ASSERT_EQ(zun::files::read_some(theirs.get(), buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "hello");

  // Closing the only descriptor of the other end is what turns the next send into EPIPE.
  theirs.reset();
  // Without MSG_NOSIGNAL this send would raise SIGPIPE and end the test binary.
  EXPECT_FALSE(zun::files::send_all(ours.get(), "after the peer left"));
  EXPECT_EQ(errno, EPIPE);
}

TEST(SendAll, ATimedOutSendIsAFailure) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  zun::files::UniqueFd ours(fds[0]);
  zun::files::UniqueFd theirs(fds[1]);
  // The second member counts microseconds, so a blocked send gives up after 20 ms.
  timeval timeout{0, 20'000};
  ASSERT_EQ(::setsockopt(ours.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);
  // 64 << 20 is 67,108,864 bytes. Part of it may be accepted before the buffers fill; the call
  // still has to report failure.
  const std::string big(64 << 20, 'x');  // far more than the socket buffers hold; nobody reads
  EXPECT_FALSE(zun::files::send_all(ours.get(), big));
  // POSIX allows the two names to have different values, so either one counts as a timeout.
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace
