// The resident set size and the memory profiler.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>

#include <zun/files.hpp>
#include <zun/no_destructor.hpp>
#include <zun/panic.hpp>
#include <zun_core/memory_profile.hpp>
#include <zun_process/ffi_guard.hpp>

namespace zun_core::memory_profile {
namespace {

// The mutex guards the other fields. running goes true in start and stays true; stopped goes true
// in summary, which freezes the figures and lets the sampler thread end.
struct Profile {
  std::mutex mutex;
  bool running = false;
  bool stopped = false;
  Figures figures;
};

// Never destroyed: the exit report may run from a process exit handler, after static
// destructors of other units.
Profile& profile() {
  static zun::NoDestructor<Profile> p;
  return *p;
}

// A megabyte is 1,000,000 bytes here, so 1,228,800 bytes print as "1.23". A missing value prints
// as "unknown", not as zero.
std::string megabytes(std::optional<long double> bytes) {
  if (!bytes) return "unknown";
  return fmt::format("{:.2f}", static_cast<double>(*bytes / 1'000'000.0L));
}

std::optional<long double> as_bytes(std::optional<std::uint64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<long double>(*value);
}

}  // namespace

// Takes the second whitespace-separated field as a page count and multiplies it by the page size:
// "1200 300 50" with 4096-byte pages gives 300 * 4096 = 1,228,800. A missing second field, a
// non-digit or an overflow gives nullopt.
std::optional<std::uint64_t> rss_from_statm(std::string_view statm, std::uint64_t page_size) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t i = 0;
  std::string_view field;
  // The second pass overwrites the first field. If the text runs out, start equals its size and
  // substr yields an empty view, which is rejected below.
  for (int n = 0; n < 2; ++n) {
    while (i < statm.size() && is_space(statm[i]))
      ++i;
    const std::size_t start = i;
    while (i < statm.size() && !is_space(statm[i]))
      ++i;
    field = statm.substr(start, i - start);
  }
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t pages = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(pages, 10u, &pages) ||
        __builtin_add_overflow(pages, static_cast<std::uint64_t>(c - '0'), &pages))
      return std::nullopt;
  }
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(pages, page_size, &bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::uint64_t> sample_rss() {
  // Allocation-free: the profiler samples from its own thread while the program runs.
  const zun::files::UniqueFd fd(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[256];
  std::size_t length = 0;
  // A read may return less than asked, so reading goes on until end of file, an error or a full
  // buffer. Whatever arrived by then is parsed.
  while (length < sizeof buffer) {
    const long n = zun::files::read_some(fd.get(), buffer + length, sizeof buffer - length);
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  return rss_from_statm(std::string_view(buffer, length),
                        page < 0 ? 4096u : static_cast<std::uint64_t>(page));
}

// A failed sample clears last, so the summary shows the end as "unknown", but it leaves count,
// sum, min and max alone.
void record_sample(Figures& figures, std::optional<std::uint64_t> sample) {
  figures.last = sample;
  if (!sample) return;
  figures.count += 1;
  figures.sum += *sample;
  if (!figures.min || *sample < *figures.min) figures.min = sample;
  if (!figures.max || *sample > *figures.max) figures.max = sample;
}

std::string format_summary(const Figures& figures) {
  std::optional<long double> average;
  if (figures.count > 0)
    average = static_cast<long double>(figures.sum) / static_cast<long double>(figures.count);
  return fmt::format(
      "Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples; 1s interval)",
      megabytes(as_bytes(figures.min)), megabytes(as_bytes(figures.max)), megabytes(average),
      megabytes(as_bytes(figures.last)), figures.count);
}

void start() {
  const char* env = std::getenv("ZUN_MEMORY_PROFILE");
  if (!env || std::string_view(env) != "1") return;
  Profile& p = profile();
  {
    // The first sample is taken here under the lock, so a program that ends within the first
    // second still has a figure. running also makes repeated calls return before a second thread
    // is started.
    std::lock_guard lock(p.mutex);
    if (p.running) return;
    p.figures = Figures{};
    record_sample(p.figures, sample_rss());
    p.stopped = false;
    p.running = true;
  }
  try {
    std::thread([] { zun_process::ffi_guard([] { sampler(); }); }).detach();
  } catch (const std::system_error&) {
    zun::panic("failed to spawn thread");
  }
}

void sampler() {
  ::pthread_setname_np(::pthread_self(), "zun-memprofile");
  Profile& p = profile();
  for (;;) {
    // The sleep comes before the lock is taken; otherwise summary could wait up to a second for
    // the mutex.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::lock_guard lock(p.mutex);
    // Checked after the sleep, so the thread ends at its first wake-up after summary has set
    // stopped, without adding a sample.
    if (!p.running || p.stopped) return;
    record_sample(p.figures, sample_rss());
  }
}

std::optional<std::string> summary(std::optional<std::uint64_t> final_sample) {
  Profile& p = profile();
  std::lock_guard lock(p.mutex);
  if (!p.running) return std::nullopt;
  // Only the first call records the final sample. Later calls ignore their argument and format the
  // same frozen figures again.
  if (!p.stopped) {
    record_sample(p.figures, final_sample);
    p.stopped = true;
  }
  return format_summary(p.figures);
}

}  // namespace zun_core::memory_profile
