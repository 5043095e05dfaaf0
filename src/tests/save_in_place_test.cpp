// Saving in place on real files: the conflict rules, the permission checks, documents opened
// through a symbolic link, and that no failure changes the file or leaves a temporary file.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_editor/files.hpp>

#include "files_testing.hpp"

namespace zun_editor {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::run_task;
using zun::testing::names_in;
using zun::testing::read_text;
using zun::testing::ScratchDir;

const std::string kRecorded = "first line\nsecond line\n";
const std::string kNewText = "first line\nsecond line, edited\n";

// What a save must not change: the bytes, the modification time, the kind of file.
struct Snapshot {
  std::string bytes;
  struct timespec mtime {};
  bool is_link = false;
  bool exists = false;

  static Snapshot of(const fs::path& path) {
    Snapshot s;
    struct stat st {};
    s.exists = ::lstat(path.c_str(), &st) == 0;
    if (!s.exists) return s;
    s.is_link = S_ISLNK(st.st_mode);
    s.mtime = st.st_mtim;
    if (!S_ISDIR(st.st_mode)) s.bytes = read_text(path);
    return s;
  }
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           is_link == o.is_link && exists == o.exists;
  }
};

files::Answer save(const fs::path& path, const std::optional<fs::path>& link_target = {}) {
  return files::save_to_path(path, bytes_of(kRecorded), bytes_of(kNewText), link_target);
}

TEST(SaveToPath, ASavedFileKeepsItsModeAndNoTemporaryFileIsLeft) {
  ScratchDir d;
  const fs::path doc = d.file("notes.txt", kRecorded);
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  ASSERT_TRUE(save(doc).ok());
  EXPECT_EQ(read_text(doc), kNewText);
  struct stat st {};
  ASSERT_EQ(::lstat(doc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"notes.txt"});
}

// A save replaces the file by a new copy, which keeps what the old one had of its owner, group
// and extended attributes: root saving another user's file leaves it theirs, and another user
// keeps a group of theirs that is not their primary one.
TEST(SaveToPath, ASavedFileKeepsItsOwnerGroupAndExtendedAttributes) {
  const bool root = ::geteuid() == 0;
  gid_t group = 65534;
  if (!root) {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(
        std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    auto other =
        std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != ::getegid(); });
    if (other == groups.end()) GTEST_SKIP() << "the user is in no second group";
    group = *other;
  }
  const uid_t owner = root ? 65534 : ::geteuid();
  ScratchDir d;
  const fs::path doc = d.file("notes.txt", kRecorded);
  ASSERT_EQ(::chown(doc.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(doc.c_str(), 0664), 0);
  ASSERT_EQ(::setxattr(doc.c_str(), "user.zun.note", "kept", 4, 0), 0) << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(::lstat(doc.c_str(), &before), 0);

  ASSERT_TRUE(save(doc).ok());
  EXPECT_EQ(read_text(doc), kNewText);
  struct stat after {};
  ASSERT_EQ(::lstat(doc.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new copy";
  EXPECT_EQ(after.st_uid, owner);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  char value[16] = {};
  EXPECT_EQ(::getxattr(doc.c_str(), "user.zun.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"notes.txt"});
}

TEST(SaveToPath, AFileThatIsNotTheRecordedOneIsNeverTouched) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&, const fs::path& doc)> change;
    PageError answer;
  } cases[] = {
      {"another program appended bytes",
       [](const ScratchDir&, const fs::path& doc) { std::ofstream(doc, std::ios::app) << "more"; },
       PageError::Conflict},
      {"another program changed one byte, same size",
       [](const ScratchDir&, const fs::path& doc) {
         std::string text = kRecorded;
         text[0] = 'F';
         std::ofstream(doc, std::ios::binary) << text;
       },
       PageError::Conflict},
      {"the file was replaced by a link to the same content",
       [](const ScratchDir& d, const fs::path& doc) {
         const fs::path other = d.file("other.txt", kRecorded);
         fs::remove(doc);
         fs::create_symlink(other, doc);
       },
       PageError::Conflict},
      {"a directory took its place",
       [](const ScratchDir&, const fs::path& doc) {
         fs::remove(doc);
         fs::create_directory(doc);
       },
       PageError::Conflict},
      {"the file was removed", [](const ScratchDir&, const fs::path& doc) { fs::remove(doc); },
       PageError::Conflict},
      {"no write permission bit",
       [](const ScratchDir&, const fs::path& doc) { ASSERT_EQ(::chmod(doc.c_str(), 0444), 0); },
       PageError::Save},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    const fs::path doc = d.file("notes.txt", kRecorded);
    c.change(d, doc);
    const Snapshot before = Snapshot::of(doc);
    const std::vector<std::string> names = names_in(d.path());
    files::Answer answer = save(doc);
    ASSERT_FALSE(answer.ok()) << c.what;
    EXPECT_EQ(answer.error(), c.answer) << c.what;
    EXPECT_TRUE(Snapshot::of(doc) == before) << c.what << ": the file changed";
    EXPECT_EQ(names_in(d.path()), names) << c.what << ": a temporary file was left";
  }
}

// A FIFO of the recorded size (none: zero bytes) at the document's path is no file the editor
// read: the save answers "Conflict" at once and never opens it, which would wait for a writer.
TEST(SaveToPath, AFifoOfTheRecordedSizeIsAConflictAndIsNeverOpened) {
  ScratchDir d;
  const fs::path fifo = d / "notes.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  auto saving = std::async(std::launch::async, [&] {
    return files::save_to_path(fifo, {}, bytes_of(kNewText), std::nullopt);
  });
  if (saving.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // A reader blocked in open goes on once a writer comes.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "the save opened the FIFO";
  }
  files::Answer answer = saving.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), PageError::Conflict);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"notes.txt"});
}

TEST(SaveToPath, AWriteThatFailsLeavesTheFileAsItWas) {
  ScratchDir d;
  const fs::path doc = d.file("notes.txt", kRecorded);
  const Snapshot before = Snapshot::of(doc);
  // A file size limit below the new text's size makes the write fail (EFBIG) after part of it
  // went into the temporary file.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  files::Answer answer = save(doc);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), PageError::Save);
  EXPECT_TRUE(Snapshot::of(doc) == before);
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"notes.txt"});
}

// The child's part of the write-access check: the save of a file this user may not write,
// although one of its write bits is set and the directory would let the user put a renamed copy
// in its place. A suite run as root makes the child the unprivileged user nobody first.
using SaveAccessInChild = zun::testing::ChildProcessTest;
TEST_F(SaveAccessInChild, ASaveWithoutWriteAccessIsRefused) {
  const char* doc = std::getenv("ZUN_TEST_DOC");
  ASSERT_NE(doc, nullptr);
  if (::geteuid() == 0) {
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(65534), 0);
    ASSERT_EQ(::setuid(65534), 0);
  }
  files::Answer answer = save(doc);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), PageError::Save);
}

TEST(SaveToPath, AFileTheUserMayNotWriteIsRefusedWhateverItsModeBits) {
  const bool root = ::geteuid() == 0;
  // The user the child saves as: nobody when the suite runs as root, else the suite's own.
  const uid_t saver = root ? 65534 : ::geteuid();
  const gid_t saver_group = root ? 65534 : ::getegid();
  struct Case {
    const char* what;
    bool needs_root;  // to give the file to a user other than the saver
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {
      {"another user's file with its owner write bit", true, 0, 0, 0644},
      {"the saver's own file, writable by its group only", false, saver, saver_group, 0464},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;  // a user who is not root cannot give a file away
    ScratchDir d;
    const fs::path doc = d.file("notes.txt", kRecorded);
    if (root) {
      ASSERT_EQ(::chown(doc.c_str(), c.owner, c.group), 0);
    }
    ASSERT_EQ(::chmod(doc.c_str(), c.mode), 0);
    ASSERT_EQ(::chmod(d.path().c_str(), 0777), 0);  // anyone may create and rename files here
    const Snapshot before = Snapshot::of(doc);
    EXPECT_EQ(zun::testing::run_child("SaveAccessInChild.ASaveWithoutWriteAccessIsRefused",
                                      {"ZUN_TEST_DOC=" + doc.string()}),
              0);
    EXPECT_TRUE(Snapshot::of(doc) == before);
    EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"notes.txt"});
  }
}

zun::Task<files::ReadResult> read_document(std::string path) {
  zun_reactive::CancellableJob<files::ReadResult> job =
      files::read_job(std::move(path), files::kFileLimit);
  files::ReadResult result = co_await std::move(job);
  co_return result;
}

TEST(SaveToPath, ADocumentOpenedThroughALinkIsSavedAtTheFileItLeadsTo) {
  ScratchDir d;
  const fs::path real = d.file("real/notes.txt", kRecorded);
  const fs::path link = d / "notes.txt";
  fs::create_symlink(real, link);
  // What the open records: the file the link leads to.
  files::ReadResult read = run_task(read_document(link.string()));
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read.value().link_target, fs::canonical(real));

  ASSERT_TRUE(save(link, read.value().link_target).ok());
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
  EXPECT_EQ(read_text(real), kNewText);
  EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"notes.txt"});
}

TEST(SaveToPath, ALinkThatChangedSinceTheOpenIsAConflict) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&, const fs::path& link)> change;
  } cases[] = {
      {"the link leads to another file with the same content",
       [](const ScratchDir& d, const fs::path& link) {
         const fs::path other = d.file("other.txt", kRecorded);
         fs::remove(link);
         fs::create_symlink(other, link);
       }},
      {"the link became a regular file",
       [](const ScratchDir&, const fs::path& link) {
         fs::remove(link);
         std::ofstream(link, std::ios::binary) << kRecorded;
       }},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    const fs::path real = d.file("real.txt", kRecorded);
    const fs::path link = d / "notes.txt";
    fs::create_symlink(real, link);
    const fs::path target = fs::canonical(real);
    c.change(d, link);
    const Snapshot before_link = Snapshot::of(link);
    files::Answer answer = save(link, target);
    ASSERT_FALSE(answer.ok()) << c.what;
    EXPECT_EQ(answer.error(), PageError::Conflict) << c.what;
    EXPECT_EQ(read_text(real), kRecorded) << c.what;
    EXPECT_TRUE(Snapshot::of(link) == before_link) << c.what;
  }
}

zun::Task<std::string> await_text_job(zun_reactive::CancellableJob<std::string> job) {
  std::string text = co_await std::move(job);
  co_return text;
}

TEST(CancellableJob, RunsOnAPoolThreadAndAJobWithoutAResultAnswersItsFailure) {
  const std::thread::id ui = std::this_thread::get_id();
  zun_reactive::CancellableJob<std::string> ran(
      [ui] {
        return std::string(std::this_thread::get_id() == ui ? "on the UI thread" : "on the pool");
      },
      "no result");
  EXPECT_EQ(run_task(await_text_job(std::move(ran))), "on the pool");
  zun_reactive::CancellableJob<std::string> failed(
      []() -> std::string { throw std::runtime_error("disk"); }, "no result");
  EXPECT_EQ(run_task(await_text_job(std::move(failed))), "no result");
}

}  // namespace
}  // namespace zun_editor
