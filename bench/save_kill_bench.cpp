// A save cut short by kill -9: rounds of a 32 MiB save in place in a child process, each killed at
// another moment spread over the save's own duration. After each kill the document's directory
// must hold the old content or the new one, and nothing else (no stray temporary file).
//
//   zun_save_kill_bench [DIR] [ROUNDS]
//
// DIR is where the document is written (default: a fresh directory under $TMPDIR or /tmp, which
// is removed afterwards); ROUNDS defaults to 12. It prints each round and the count of clean
// rounds, and exits 1 when fewer than all but one are clean.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zun/files.hpp>
#include <zun_editor/files.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSize = 32u << 20;

std::vector<std::uint8_t> content(char fill) {
  std::vector<std::uint8_t> bytes(kSize, static_cast<std::uint8_t>(fill));
  for (std::size_t i = 0; i < bytes.size(); i += 64)
    bytes[i] = '\n';
  return bytes;
}

std::string read_whole(const fs::path& path) {
  std::string bytes;
  zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY);
  if (!fd || !zun::files::read_all(fd.get(), bytes)) return "<unreadable>";
  return bytes;
}

// Starts the save in a child process; the child tells over the pipe when it begins. Answers the
// child's pid once the save began.
pid_t start_save(const fs::path& doc, const std::vector<std::uint8_t>& old_bytes,
                 const std::vector<std::uint8_t>& new_bytes) {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(2);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    ::close(ready[0]);
    (void)zun::files::write_all(ready[1], "s");
    zun_editor::files::Answer saved = zun_editor::files::save_to_path(
        doc, std::span(old_bytes), std::span(new_bytes), std::nullopt);
    ::_exit(saved.ok() ? 0 : 3);
  }
  ::close(ready[1]);
  char c = 0;
  (void)zun::files::read_some(ready[0], &c, 1);
  ::close(ready[0]);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  bool own_dir = false;
  if (argc > 1) {
    dir = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = (fs::path(tmp != nullptr ? tmp : "/tmp") / "zun-save-kill-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return 2;
    dir = name;
    own_dir = true;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 12;
  const fs::path doc = dir / "big.txt";
  const std::vector<std::uint8_t> old_bytes = content('a');
  const std::vector<std::uint8_t> new_bytes = content('b');
  const std::string old_text(old_bytes.begin(), old_bytes.end());
  const std::string new_text(new_bytes.begin(), new_bytes.end());

  // Whole saves first: how long the quickest takes here, over which the kills are spread.
  Clock::duration duration = Clock::duration::max();
  int status = 0;
  for (int i = 0; i < 3; ++i) {
    if (!zun::files::replace_file(doc, old_text).ok()) return 2;
    const auto began = Clock::now();
    ::waitpid(start_save(doc, old_bytes, new_bytes), &status, 0);
    duration = std::min(duration, Clock::now() - began);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || read_whole(doc) != new_text) {
      std::fprintf(stderr, "an uninterrupted save failed\n");
      return 2;
    }
  }
  std::printf("the quickest of 3 saves of 32 MiB: %.0f ms\n",
              std::chrono::duration<double, std::milli>(duration).count());

  int clean = 0;
  for (int round = 0; round < rounds; ++round) {
    if (!zun::files::replace_file(doc, old_text).ok()) return 2;
    const auto delay = duration * (round + 0.5) / rounds;
    const pid_t pid = start_save(doc, old_bytes, new_bytes);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    const bool killed = WIFSIGNALED(status);

    const std::string now = read_whole(doc);
    const char* held = now == old_text ? "old" : now == new_text ? "new" : "neither";
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != doc.filename()) others.push_back(entry.path().filename());
    const bool ok = now == old_text || now == new_text;
    if (ok && others.empty()) ++clean;
    std::printf("round %2d: killed after %5.0f ms%s: %s content, %zu stray file(s)", round + 1,
                std::chrono::duration<double, std::milli>(delay).count(),
                killed ? "" : " (the save had ended)", held, others.size());
    for (const std::string& name : others)
      std::printf(" %s", name.c_str());
    std::printf("\n");
    for (const std::string& name : others)
      fs::remove(dir / name);
  }
  std::printf("%d of %d rounds left the old or the new content and no stray file\n", clean, rounds);
  if (own_dir) fs::remove_all(dir);
  return clean >= rounds - 1 ? 0 : 1;
}
