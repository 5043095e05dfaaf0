#pragma once

// Test helper: the growth of the process's peak resident set over a stretch of code. The kernel's
// high-water mark (VmHWM) is reset to the current resident set when the meter starts, so what a
// test reads afterwards is how far above the start the process went in between, whatever ran
// before it in the same process.

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace zun::testing {

class PeakMemory {
 public:
  // Resets the high-water mark; `available()` is false when the kernel does not allow it, and
  // under AddressSanitizer, whose redzones and quarantine make the resident set its own.
  PeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    available_ = clear.good() && !kAddressSanitizer;
    start_ = status_kib("VmRSS:").value_or(0);
  }

  bool available() const { return available_; }

  // Bytes of resident memory the peak rose above the resident set at the start.
  std::size_t growth() const {
    const std::size_t peak = status_kib("VmHWM:").value_or(0);
    return peak > start_ ? (peak - start_) * 1024 : 0;
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kAddressSanitizer = true;
#else
  static constexpr bool kAddressSanitizer = false;
#endif

  static std::optional<std::size_t> status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with(key)) return std::stoul(line.substr(key.size()));
    return std::nullopt;
  }

  bool available_ = false;
  std::size_t start_ = 0;
};

}  // namespace zun::testing
