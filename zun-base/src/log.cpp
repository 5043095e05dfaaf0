/*
 * Sends each message that reaches write to one of two places: the innermost Capture alive on the
 * calling thread, or else a logger, with a stderr sink standing in until one is installed. The
 * capture check comes before the logger's own enabled test, so a capture records messages of every
 * level. The maximum level is shared by the whole process, while the capture chain belongs to one
 * thread.
 */
#include <unistd.h>

#include <zun/log.hpp>
#include <zun/set_once.hpp>

namespace zun::log {

std::atomic<std::uint8_t> detail::g_max_level{static_cast<std::uint8_t>(Level::Info)};

namespace {

// Writes plain lines until the framework's logger takes over.
class DefaultSink final : public Logger {
 public:
  bool enabled(const Metadata& meta) const override { return log::enabled(meta.level); }
  void log(const Record& r) override {
    std::string line = fmt::format("{:<5} {}: {}\n", level_name(r.level), r.target, r.message);
    // One write per line so that lines of different threads do not interleave.
    const char* p = line.data();
    std::size_t left = line.size();
    // write may take only part of the line, so the loop resumes after the bytes already sent; an
    // error drops the rest.
    while (left > 0) {
      ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  void flush() override {}
};

DefaultSink g_default_sink;
constinit SetOnce<Logger*> g_logger;
thread_local Capture* t_capture = nullptr;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "OFF";
}

bool set_logger(Logger* logger) {
  return g_logger.set(logger);
}

void set_max_level(Level level) {
  detail::g_max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

Level max_level() noexcept {
  return static_cast<Level>(detail::g_max_level.load(std::memory_order_relaxed));
}

void write(Level level, std::string_view target, std::string_view message) {
  if (Capture* c = t_capture) {
    c->records_.push_back(CapturedRecord{level, std::string(target), std::string(message)});
    return;
  }
  Logger* const* installed = g_logger.get();
  // The outer pointer is null until a logger is set; a null logger also falls back to the default
  // sink.
  Logger* logger = installed != nullptr && *installed != nullptr ? *installed : &g_default_sink;
  Metadata meta{level, target};
  if (logger->enabled(meta)) logger->log(Record{level, target, message});
}

// Captures nest: each one puts back the capture it replaced, so they must end in reverse order, on
// the thread that made them.
Capture::Capture() : outer_(t_capture) {
  t_capture = this;
}
Capture::~Capture() {
  t_capture = outer_;
}

std::vector<std::string> Capture::messages(Level level, std::string_view target) const {
  std::vector<std::string> out;
  for (const CapturedRecord& r : records_) {
    if (r.level == level && r.target == target) out.push_back(r.message);
  }
  return out;
}

}  // namespace zun::log
