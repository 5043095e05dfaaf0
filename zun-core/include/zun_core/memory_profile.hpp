#pragma once

// The process's resident set size, and the memory profiler: when ZUN_MEMORY_PROFILE is exactly
// "1", a background thread samples the resident set once a second, and the exit report ends with
// the minimum, maximum, average and final sizes. Process-wide, and free when not enabled. The
// figures live in a never-destroyed record behind one mutex, so the exit report can still read
// them from a process exit handler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zun_core::memory_profile {

// The resident set size in bytes: the second field of /proc/self/statm times the page size
// (4096 when the system reports none); none when the file cannot be read or the field is not an
// unsigned decimal number. Any thread; allocates nothing.
std::optional<std::uint64_t> sample_rss();
// The same from the text of a statm file and a page size.
std::optional<std::uint64_t> rss_from_statm(std::string_view statm, std::uint64_t page_size);

// The profiler's figures, in bytes.
struct Figures {
  std::optional<std::uint64_t> min;
  std::optional<std::uint64_t> max;
  // The latest sample, also when it failed (none).
  std::optional<std::uint64_t> last;
  unsigned __int128 sum = 0;  // of the successful samples
  std::uint64_t count = 0;    // successful samples
};

// Records one sample: `last` always, the other figures only for a successful one.
void record_sample(Figures& figures, std::optional<std::uint64_t> sample);

// "Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples; 1s interval)", the
// sizes in decimal megabytes with two decimals, "unknown" for a missing one.
std::string format_summary(const Figures& figures);

// Starts profiling when ZUN_MEMORY_PROFILE is exactly "1" and it has not started yet: takes the
// first sample and starts the sampling thread.
void start();

// The sampling thread's body: a sample every second until the profiler is stopped.
void sampler();

// Records the final sample and stops the sampler (unless stopped already), then formats the
// figures; none when profiling never started.
std::optional<std::string> summary(std::optional<std::uint64_t> final_sample);

}  // namespace zun_core::memory_profile
