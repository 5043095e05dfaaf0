#pragma once

// The logging facade. Every module logs through these macros with a target that is its module
// path; the message is formatted with fmt only when the level is enabled:
//
//   ZUN_LOG_WARN("zun_core::menu", "menu action {} has no handler", id);
//
// Records go to the one installed logger. Until the framework's logger is installed (or when none
// ever is) a default sink writes "LEVEL  target: message" lines to standard error. A test can
// capture the records of its own thread with zun::log::Capture.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace zun::log {

// Error 1 .. Trace 5; Off (0) only as a maximum level.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

struct Metadata {
  Level level;
  std::string_view target;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(const Metadata& meta) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the process's logger once; later calls answer false and change nothing. The logger
// must live until the process ends.
bool set_logger(Logger* logger);

// The process-wide maximum level; records above it are not formatted or written.
void set_max_level(Level level);
Level max_level() noexcept;

namespace detail {
extern std::atomic<std::uint8_t> g_max_level;
}

// Whether a record of this level passes the maximum level (read without a lock).
inline bool enabled(Level level) noexcept {
  return static_cast<std::uint8_t>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

// Hands one formatted record to the capture of this thread, or else to the logger.
void write(Level level, std::string_view target, std::string_view message);

struct CapturedRecord {
  Level level;
  std::string target;
  std::string message;
  friend bool operator==(const CapturedRecord&, const CapturedRecord&) = default;
};

// While alive, records written on the creating thread are kept here instead of reaching the
// logger. Captures nest; the innermost one receives.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::vector<CapturedRecord>& records() const { return records_; }
  // Records of one level and target, in order.
  std::vector<std::string> messages(Level level, std::string_view target) const;
  void clear() { records_.clear(); }

 private:
  friend void write(Level, std::string_view, std::string_view);
  std::vector<CapturedRecord> records_;
  Capture* outer_;
};

}  // namespace zun::log

#define ZUN_LOG_AT(level, target, ...)                              \
  do {                                                              \
    if (::zun::log::enabled(level)) {                               \
      ::zun::log::write(level, target, ::fmt::format(__VA_ARGS__)); \
    }                                                               \
  } while (false)

#define ZUN_LOG_ERROR(target, ...) ZUN_LOG_AT(::zun::log::Level::Error, target, __VA_ARGS__)
#define ZUN_LOG_WARN(target, ...) ZUN_LOG_AT(::zun::log::Level::Warn, target, __VA_ARGS__)
#define ZUN_LOG_INFO(target, ...) ZUN_LOG_AT(::zun::log::Level::Info, target, __VA_ARGS__)
#define ZUN_LOG_DEBUG(target, ...) ZUN_LOG_AT(::zun::log::Level::Debug, target, __VA_ARGS__)
#define ZUN_LOG_TRACE(target, ...) ZUN_LOG_AT(::zun::log::Level::Trace, target, __VA_ARGS__)
