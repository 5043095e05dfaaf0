// The atomic replace at the system calls: it syncs the new content before it names it and
// renames it over the target, fails cleanly when the sync or the close fails, falls back to a
// named temporary file where unnamed ones are refused, and keeps the replaced file's owner,
// group and extended attributes on both ways.
//
// open, fsync and close are intercepted for this test binary. While a watch is active, each
// fsync records what the synced descriptor holds and what the target holds at that moment; a
// fault armed on the watch makes the next fsync of a regular file, or the close of the new copy,
// fail with EIO, or refuses unnamed files (O_TMPFILE) as a file system without them does.

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun/scratch_dir.hpp>

namespace {

namespace fs = std::filesystem;
using zun::testing::names_in;
using zun::testing::read_text;

struct SyncRecord {
  bool directory = false;
  bool named = false;        // the synced file had a name in a directory
  fs::path path;             // what the descriptor names
  std::string content;       // of a regular file
  std::string target_bytes;  // the target's content when the sync happened
};

enum class Fault { kNone, kSyncFails, kCloseFails };

struct SyncWatch {
  explicit SyncWatch(fs::path target) : target(std::move(target)) { active = this; }
  ~SyncWatch() { active = nullptr; }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  fs::path target;
  Fault fault = Fault::kNone;
  bool refuse_unnamed = false;
  std::vector<SyncRecord> records;
  static inline SyncWatch* active = nullptr;
};

fs::path fd_path(int fd) {
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
  return n > 0 ? fs::path(std::string(link, static_cast<std::size_t>(n))) : fs::path();
}

void record_sync(SyncWatch& watch, int fd, const struct stat& st) {
  SyncRecord r;
  r.directory = S_ISDIR(st.st_mode);
  r.named = st.st_nlink > 0;
  r.path = fd_path(fd);
  if (!r.directory) r.content = read_text("/proc/self/fd/" + std::to_string(fd));
  r.target_bytes = read_text(watch.target);
  watch.records.push_back(std::move(r));
}

// Whether the descriptor is the new copy of the watched target: a regular file beside it.
bool is_new_copy(const SyncWatch& watch, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const fs::path path = fd_path(fd);
  return path.parent_path() == fs::canonical(watch.target.parent_path()) &&
         path.filename() != watch.target.filename();
}

}  // namespace

// These take the place of the C library's functions in this binary.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat st {};
  if (SyncWatch* watch = SyncWatch::active; watch != nullptr && ::fstat(fd, &st) == 0) {
    record_sync(*watch, fd, st);
    if (watch->fault == Fault::kSyncFails && S_ISREG(st.st_mode)) {
      watch->fault = Fault::kNone;
      errno = EIO;
      return -1;
    }
  }
  return real(fd);
}

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static const auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  SyncWatch* watch = SyncWatch::active;
  if (watch == nullptr || watch->fault != Fault::kCloseFails || !is_new_copy(*watch, fd))
    return real(fd);
  // As the kernel does with a late write error: the descriptor is gone all the same.
  watch->fault = Fault::kNone;
  real(fd);
  errno = EIO;
  return -1;
}

extern "C" int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, unsigned));
    va_end(args);
  }
  if (SyncWatch* watch = SyncWatch::active;
      watch != nullptr && watch->refuse_unnamed && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(path, flags, mode);
}

namespace {

// The two ways of writing the new copy.
struct Way {
  const char* name;
  bool refuse_unnamed;
};
constexpr Way kWays[] = {{"unnamed until complete", false},
                         {"named from the start (no O_TMPFILE)", true}};

TEST(ReplaceFileSync, TheNewContentIsSyncedBeforeItIsNamedAndTheDirectoryAfterTheRename) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    zun::testing::ScratchDir d;
    const fs::path target = d.file("doc.txt", "old content");
    const fs::path dir = fs::canonical(d.path());
    SyncWatch watch(target);
    watch.refuse_unnamed = way.refuse_unnamed;
    ASSERT_TRUE(zun::files::replace_file(target, "new content").ok());

    ASSERT_EQ(watch.records.size(), 2u);
    const SyncRecord& file = watch.records[0];
    EXPECT_FALSE(file.directory);
    EXPECT_EQ(file.named, way.refuse_unnamed) << file.path;
    EXPECT_EQ(file.path.parent_path(), dir);
    if (way.refuse_unnamed) {
      EXPECT_TRUE(file.path.filename().string().starts_with("doc.txt.tmp.")) << file.path;
    }
    EXPECT_EQ(file.content, "new content") << "synced once everything was written";
    EXPECT_EQ(file.target_bytes, "old content") << "synced before the rename";

    const SyncRecord& folder = watch.records[1];
    EXPECT_TRUE(folder.directory);
    EXPECT_EQ(folder.path, dir);
    EXPECT_EQ(folder.target_bytes, "new content") << "the directory is synced after the rename";
    EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"doc.txt"});
  }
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
  EXPECT_EQ(read_text(target), "old content");
}

// A failed sync or a close that reports a late write error means the new copy may not be on the
// disk: the replace fails, the target keeps its content, and no temporary file is left.
TEST(ReplaceFileSync, AFailedSyncOrCloseOfTheNewCopyFailsTheReplace) {
  for (const Way& way : kWays) {
    for (Fault fault : {Fault::kSyncFails, Fault::kCloseFails}) {
      SCOPED_TRACE(std::string(way.name) +
                   (fault == Fault::kSyncFails ? ", fsync fails" : ", close fails"));
      zun::testing::ScratchDir d;
      const fs::path target = d.file("doc.txt", "old content");
      struct stat before {};
      ASSERT_EQ(::stat(target.c_str(), &before), 0);
      auto replaced = [&] {
        SyncWatch watch(target);
        watch.refuse_unnamed = way.refuse_unnamed;
        watch.fault = fault;
        auto result = zun::files::replace_file(target, "new content");
        EXPECT_EQ(watch.fault, Fault::kNone) << "the fault was never met";
        return result;
      }();
      ASSERT_FALSE(replaced.ok());
      EXPECT_EQ(replaced.error(), std::strerror(EIO));
      EXPECT_EQ(read_text(target), "old content");
      struct stat after {};
      ASSERT_EQ(::stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
      EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"doc.txt"});
    }
  }
}

std::string attribute(const fs::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (n < 0) return "<" + std::string(std::strerror(errno)) + ">";
  value.resize(static_cast<std::size_t>(n));
  return value;
}

// A POSIX access ACL in the kernel's xattr form: the owner rw, user 65534 r, the group r, the
// mask r, others nothing.
std::string access_acl() {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {
      {0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return bytes;
}

// A group of the user's other than the primary one, or -1 when the user is in no other.
gid_t other_group_of_the_user() {
  if (::geteuid() == 0) return 65534;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(
      std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  for (gid_t g : groups)
    if (g != ::getegid()) return g;
  return static_cast<gid_t>(-1);
}

TEST(ReplaceFileSync, TheNewCopyKeepsTheOwnerGroupAndExtendedAttributes) {
  const gid_t group = other_group_of_the_user();
  if (group == static_cast<gid_t>(-1)) GTEST_SKIP() << "the user is in no second group";
  // Root gives the file away, and keeps its owner when saving it; another user keeps the group.
  const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    zun::testing::ScratchDir d;
    const fs::path target = d.file("doc.txt", "old content");
    ASSERT_EQ(::chown(target.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::setxattr(target.c_str(), "user.zun.note", "kept", 4, 0), 0)
        << "the scratch directory's file system has no user attributes";
    const std::string acl = access_acl();
    ASSERT_EQ(::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    const std::string acl_as_stored = attribute(target, "system.posix_acl_access");
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    zun::files::ReplaceOptions keep;
    keep.keep_mode = true;
    keep.keep_owner = true;
    {
      SyncWatch watch(target);
      watch.refuse_unnamed = way.refuse_unnamed;
      ASSERT_TRUE(zun::files::replace_file(target, "new content", keep).ok());
    }
    EXPECT_EQ(read_text(target), "new content");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attribute(target, "user.zun.note"), "kept");
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), acl_as_stored);
    EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"doc.txt"});

    // Without keep_owner nothing of it goes to the new file.
    zun::files::ReplaceOptions mode_only;
    mode_only.keep_mode = true;
    ASSERT_TRUE(zun::files::replace_file(target, "newer", mode_only).ok());
    EXPECT_EQ(attribute(target, "user.zun.note"), "<" + std::string(std::strerror(ENODATA)) + ">");
  }
}

}  // namespace
