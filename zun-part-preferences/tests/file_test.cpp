/*
 * Checks the preference store from two sides: through get, set and remove, and by reading or
 * planting the raw bytes of the file behind them. The fixture points ZUN_PREFS_DIR at a fresh
 * directory, and the store looks up its path and loads its file anew on every call. A test can
 * therefore overwrite the file or change the environment between two calls, and the next call sees
 * it. The StorePath tests do without the fixture and check how the path is chosen from environment
 * variables.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun/text.hpp>
#include <zun_part_preferences/file.hpp>
#include <zun_spec/app_dirs.hpp>

namespace {

namespace fs = std::filesystem;
namespace prefs = zun_part_preferences;
using zun::testing::names_in;
using zun::testing::ScopedEnv;

// A file that cannot be opened gives the same empty string as an empty file.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Goes round the store's escaping and UTF-8 check, so tests can plant content that set would
// refuse or never write.
void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory for the store, named by ZUN_PREFS_DIR, with ZUN_APP_ID "ed".
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char tmpl[] = "/tmp/zun-prefs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    env_.set("ZUN_PREFS_DIR", dir_.string()).set("ZUN_APP_ID", "ed");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file() const { return dir_ / "ed.store"; }

  fs::path dir_;
  ScopedEnv env_;
};

TEST_F(Store, WritesSortedEscapedLines) {
  ASSERT_TRUE(prefs::set("a=b\\c\nd", "x=y\r"));
  ASSERT_TRUE(prefs::set("0", ""));
  // "0" (0x30) sorts before "a" (0x61). In the second line each "=" of the key and value is stored
  // as \e, so the only raw "=" is the separator.
  EXPECT_EQ(read_bytes(file()), "0=\na\\eb\\\\c\\nd=x\\ey\\r\n");
  EXPECT_EQ(prefs::get("a=b\\c\nd"), "x=y\r");
  EXPECT_EQ(prefs::get("0"), "");
  EXPECT_EQ(prefs::get("a"), std::nullopt);
}

TEST_F(Store, KeysAndValuesSurviveARoundTrip) {
  // Spaces at the ends must survive because parse trims nothing but one raw CR before a line feed;
  // the CRs in these values are stored as \r and escape that rule.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "value"},      {"eq=", "=lead and trail="}, {"back\\slash", "ends with \\"},
      {"lines\n", "\r\n\r\n"}, {"tab\tspace ", " \t"},      {"ünïcødé ✓", "値"},
      {"", "empty key"},       {"zun.nav.main", "/docs/1"},
  };
  // All pairs are stored before any is read, so each rewrite must also carry over the entries
  // already there.
  for (const auto& [k, v] : cases)
    ASSERT_TRUE(prefs::set(k, v)) << k;
  for (const auto& [k, v] : cases)
    EXPECT_EQ(prefs::get(k), v) << zun::debug_quote(k);
  EXPECT_TRUE(prefs::set("plain", "replaced"));
  EXPECT_EQ(prefs::get("plain"), "replaced");
}

TEST_F(Store, ByteWiseKeyOrder) {
  for (std::string k : {"b", "a", "ab", "B", "\xc3\xa9", "a\x7f"})
    ASSERT_TRUE(prefs::set(k, "v"));
  // The order is 0x42, 0x61, 0x62, 0xc3 by first byte, and "ab" precedes "a\x7f" because 0x62 <
  // 0x7f. Comparing as signed chars would put the 0xc3 key first.
  EXPECT_EQ(read_bytes(file()), "B=v\na=v\nab=v\na\x7f=v\nb=v\n\xc3\xa9=v\n");
}

// Lines are split at raw line feeds before unescaping, so in the lone backslash case the backslash
// does not escape the line feed after it.
TEST_F(Store, LoadRules) {
  struct Case {
    const char* what;
    std::string file;
    std::string key;
    std::optional<std::string> value;
  } cases[] = {
      {"split at the first equals sign", "a=b=c\n", "a", "b=c"},
      {"a leading equals sign is the empty key", "=v\n", "", "v"},
      {"a line without equals sign is ignored", "novalue\nk=v\n", "novalue", std::nullopt},
      {"later duplicate wins", "k=1\nk=2\n", "k", "2"},
      {"CRLF loads like LF", "k=v\r\nj=w\r\n", "k", "v"},
      {"CRLF, last line", "k=v\r\nj=w\r\n", "j", "w"},
      {"last line without LF counts", "k=v\nj=w", "j", "w"},
      {"a CR ending the unterminated last line stays", "j=w\r", "j", "w\r"},
      {"backslash q is q", "k=\\q\n", "k", "q"},
      {"trailing lone backslash dropped", "k=v\\\n", "k", "v"},
      {"escaped key", "a\\eb\\\\c=1\n", "a=b\\c", "1"},
      {"empty lines skipped", "\n\nk=v\n\n", "k", "v"},
      {"empty file", "", "k", std::nullopt},
  };
  for (const Case& c : cases) {
    write_bytes(file(), c.file);
    EXPECT_EQ(prefs::get(c.key), c.value) << c.what;
  }
}

TEST_F(Store, DuplicateKeysAreWrittenOnceAtTheNextSave) {
  write_bytes(file(), "k=1\nk=2\n");
  ASSERT_TRUE(prefs::set("j", "x"));
  // Parsing keeps only the last value of a repeated key, and setting j rewrites everything that
  // was parsed.
  EXPECT_EQ(read_bytes(file()), "j=x\nk=2\n");
}

TEST_F(Store, RemovingAnAbsentKeyWritesNothing) {
  ASSERT_TRUE(prefs::set("k", "v"));
  // An old modification time, so a rewrite would show.
  struct timespec old[2] = {{1'000'000, 0}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), old, 0), 0);
  std::string before = read_bytes(file());
  EXPECT_FALSE(prefs::remove("absent"));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Equal bytes alone would prove little, since saving unchanged entries produces the same text;
  // the kept time shows that no new file took its place.
  EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000);
  EXPECT_EQ(read_bytes(file()), before);

  // Removing the last key still saves, leaving an empty file that loads as no entries, so the
  // second remove finds nothing.
  EXPECT_TRUE(prefs::remove("k"));
  EXPECT_EQ(read_bytes(file()), "");
  EXPECT_EQ(prefs::get("k"), std::nullopt);
  EXPECT_FALSE(prefs::remove("k"));
}

// Each set loads, changes and saves the whole file. Without one lock over all three steps, two
// threads could start from the same entries and the later save would drop the other's key; all 8 *
// 15 = 120 must remain.
TEST_F(Store, ConcurrentSettersLoseNothing) {
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failed] {
      for (int i = 0; i < 15; ++i) {
        if (!prefs::set("t" + std::to_string(t) + "." + std::to_string(i), std::to_string(i))) {
          ++failed;
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(failed, 0);
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(prefs::get("t" + std::to_string(t) + "." + std::to_string(i)), std::to_string(i));
    }
  }
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"ed.store"}) << "no temporary file is left";
}

TEST_F(Store, FilesArePrivate) {
  // With no umask the modes seen are those the store asked for; under 077 even a directory
  // requested as 0777 would look private.
  mode_t saved = ::umask(0);
  fs::path nested = dir_ / "new" / "deeper";
  env_.set("ZUN_PREFS_DIR", nested.string());
  bool ok = prefs::set("k", "v");
  ::umask(saved);
  // Asserted only after the umask is restored, because a failed ASSERT leaves the test at once and
  // the umask belongs to the whole process.
  ASSERT_TRUE(ok);
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type bits and keeps the permission bits.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(nested / "ed.store"), 0600u);
  EXPECT_EQ(mode(dir_ / "new"), 0700u);
  EXPECT_EQ(mode(nested), 0700u);
  EXPECT_EQ(names_in(nested), std::vector<std::string>{"ed.store"});
}

TEST_F(Store, AFileThatIsNotUtf8ReadsAsEmptyAndIsKeptBesideTheStore) {
  write_bytes(file(), "k=\xff\xfe\n");
  EXPECT_EQ(prefs::get("k"), std::nullopt);
  // The change finds nothing to erase, so rewrite returns before it renames the file; the set that
  // follows is what moves the bytes to "ed.store.bad".
  EXPECT_FALSE(prefs::remove("k")) << "an empty store has no such key";
  ASSERT_TRUE(prefs::set("new", "1"));
  EXPECT_EQ(read_bytes(file()), "new=1\n");
  EXPECT_EQ(read_bytes(dir_ / "ed.store.bad"), "k=\xff\xfe\n");

  write_bytes(file(), "second\xc0\n");
  ASSERT_TRUE(prefs::set("again", "2"));
  EXPECT_EQ(read_bytes(file()), "again=2\n");
  EXPECT_EQ(read_bytes(dir_ / "ed.store.bad"), "second\xc0\n") << "the older .bad is replaced";
}

// One invalid byte in the file would make the next load treat all of it as NotText, hiding every
// other entry, so set checks both texts before it loads anything.
TEST_F(Store, KeysAndValuesThatAreNotUtf8AreRefused) {
  ASSERT_TRUE(prefs::set("k", "v"));
  EXPECT_FALSE(prefs::set("bad\xff", "v"));
  EXPECT_FALSE(prefs::set("k", "bad\xff"));
  EXPECT_EQ(read_bytes(file()), "k=v\n");
}

// A store that exists but cannot be read must not be replaced by one holding only the new entry.
TEST_F(Store, AnUnreadableStoreIsNeverRewritten) {
  ASSERT_TRUE(prefs::set("settings", "precious"));
  ::chmod(dir_.c_str(), 0777);
  ::chmod(file().c_str(), 0600);
  // True only when all three calls refuse. The directory stays writable, so replacing the file
  // would be possible, and it is the Unreadable status that stops it.
  auto attempt = [] {
    return !prefs::get("settings").has_value() && !prefs::set("other", "x") &&
           !prefs::remove("settings");
  };
  if (::geteuid() == 0) {
    // Root reads every file: try as an unprivileged user that may write the directory.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group is changed first, since a process that has given up root may no longer change
      // it. The child reports through its exit status, as its memory is separate from the
      // parent's.
      bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && attempt();
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    ::chmod(file().c_str(), 0);
    EXPECT_TRUE(attempt());
    ::chmod(file().c_str(), 0600);
  }
  EXPECT_EQ(read_bytes(file()), "settings=precious\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"ed.store"});

  // A directory in the store's place cannot be read either.
  fs::remove(file());
  fs::create_directory(file());
  // On Linux a directory can be opened read-only but reading it fails with EISDIR, which is not
  // "no such file", so the store counts as Unreadable rather than Missing.
  EXPECT_FALSE(prefs::set("k", "v"));
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST(StorePath, FromTheEnvironment) {
  ScopedEnv env;
  env.set("ZUN_PREFS_DIR", "/d").set("ZUN_APP_ID", "ed");
  EXPECT_EQ(prefs::file::store_path(), fs::path("/d/ed.store"));
  env.unset("ZUN_APP_ID");
  EXPECT_EQ(prefs::file::store_path(),
            fs::path("/d") / (std::string(zun_spec::default_app_id()) + ".store"));
  // The slashes of the id become underscores, so the name stays a single path part inside /d.
  env.set("ZUN_APP_ID", "../../etc/x");
  EXPECT_EQ(prefs::file::store_path(), fs::path("/d/.._.._etc_x.store"));

  // An empty ZUN_PREFS_DIR counts as unset. The configuration directory is used instead, with the
  // fixed name "preferences.store" in place of the application id.
  env.set("ZUN_PREFS_DIR", "").set("ZUN_APP_ID", "ed").set("ZUN_DATA_DIR", "/data");
  EXPECT_EQ(prefs::file::store_path(), fs::path("/data/config/preferences.store"));
  env.unset("ZUN_PREFS_DIR").unset("ZUN_DATA_DIR").set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(prefs::file::store_path(), fs::path("/xdg/ed/preferences.store"));
}

TEST(StorePath, WithoutAnyDirectoryTheStoreHasNoFile) {
  ScopedEnv env;
  // HOME has to go too, since the configuration directory can otherwise be derived from it.
  env.unset("ZUN_PREFS_DIR").unset("ZUN_DATA_DIR").unset("XDG_CONFIG_HOME").unset("HOME");
  EXPECT_EQ(prefs::file::store_path(), std::nullopt);
  EXPECT_EQ(prefs::get("k"), std::nullopt);
  EXPECT_FALSE(prefs::set("k", "v"));
  EXPECT_FALSE(prefs::remove("k"));
}

}  // namespace
