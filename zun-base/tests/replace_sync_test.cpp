// The atomic replace syncs the new content before it renames it over the target. fsync is
// intercepted for this test binary: while a watch is active, each call records what the synced
// descriptor holds and what the target holds at that moment, then the real fsync runs.

#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun/scratch_dir.hpp>

namespace {

namespace fs = std::filesystem;

struct SyncRecord {
  bool directory = false;
  fs::path path;             // what the descriptor names
  std::string content;       // of a regular file
  std::string target_bytes;  // the target's content when the sync happened
};

struct SyncWatch {
  explicit SyncWatch(fs::path target) : target(std::move(target)) { active = this; }
  ~SyncWatch() { active = nullptr; }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  fs::path target;
  std::vector<SyncRecord> records;
  static inline SyncWatch* active = nullptr;
};

void record_sync(int fd) {
  SyncWatch* watch = SyncWatch::active;
  if (watch == nullptr) return;
  SyncRecord r;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  r.directory = S_ISDIR(st.st_mode);
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
  if (n > 0) r.path = std::string(link, static_cast<std::size_t>(n));
  if (!r.directory) {
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd, buf, sizeof buf, at);
      if (got <= 0) break;
      r.content.append(buf, static_cast<std::size_t>(got));
      at += got;
    }
  }
  r.target_bytes = zun::testing::read_text(watch->target);
  watch->records.push_back(std::move(r));
}

}  // namespace

// Takes the place of the C library's fsync in this binary.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  record_sync(fd);
  return real(fd);
}

namespace {

TEST(ReplaceFileSync, TheNewContentIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
  zun::testing::ScratchDir d;
  const fs::path target = d.file("doc.txt", "old content");
  const fs::path dir = fs::canonical(d.path());
  SyncWatch watch(target);
  ASSERT_TRUE(zun::files::replace_file(target, "new content").ok());

  ASSERT_EQ(watch.records.size(), 2u);
  const SyncRecord& file = watch.records[0];
  EXPECT_FALSE(file.directory);
  EXPECT_EQ(file.path.parent_path(), dir);
  EXPECT_TRUE(file.path.filename().string().starts_with("doc.txt.tmp.")) << file.path;
  EXPECT_EQ(file.content, "new content") << "synced once everything was written";
  EXPECT_EQ(file.target_bytes, "old content") << "synced before the rename";

  const SyncRecord& folder = watch.records[1];
  EXPECT_TRUE(folder.directory);
  EXPECT_EQ(folder.path, dir);
  EXPECT_EQ(folder.target_bytes, "new content") << "the directory is synced after the rename";
}

TEST(ReplaceFileSync, AWriterThatFailsIsNeverSyncedOrRenamed) {
  zun::testing::ScratchDir d;
  const fs::path target = d.file("doc.txt", "old content");
  SyncWatch watch(target);
  auto failed = zun::files::replace_file_with(target, {}, [](int fd) {
    (void)zun::files::write_all(fd, "half");
    errno = ENOSPC;
    return false;
  });
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(watch.records.empty());
  EXPECT_EQ(zun::testing::read_text(target), "old content");
}

}  // namespace
