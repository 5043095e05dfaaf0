/*
 * Prints log records to standard error, one line each, and picks the level that filters them.
 * init_logging reads ZUN_LOG, sets the maximum level in the log library and offers it a single
 * FrameworkLogger. A record that passes the filter has its line built whole by render_line and
 * then written by write_stderr under the lock. The level lives in the log library, so the state
 * kept here is that lock and a flag saying that a level was chosen.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <unistd.h>

#include <zun/no_destructor.hpp>
#include <zun/text.hpp>
#include <zun_core/logging.hpp>

namespace zun_core {

namespace logging {

namespace {

using zun::log::Level;

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string_view colour_of(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[36m";
    case Level::Off:
      break;
  }
  return "";
}

constexpr std::string_view kReset = "\x1b[0m";

// Standard error is shared by every thread: one write per line, under one lock, so lines never
// interleave even when a write comes back short.
std::mutex g_stderr_lock;

void write_stderr(std::string_view bytes) {
  std::lock_guard lock(g_stderr_lock);
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;  // write errors are dropped
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

class FrameworkLogger final : public zun::log::Logger {
 public:
  bool enabled(const zun::log::Metadata& meta) const override {
    return zun::log::enabled(meta.level);
  }
  void log(const zun::log::Record& record) override {
    if (!zun::log::enabled(record.level)) return;
    write_stderr(
        render_line(record.level, record.target, record.message, use_colour(ColourEnv::current())));
  }
  void flush() override {}
};

}  // namespace

// The length test comes first, so text[i] stays in range. Only ASCII capitals are folded: "WARN"
// gives Warn, while "warning" has seven bytes, fits no name and gives nullopt.
std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, level] : kNames) {
    if (name.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same) return level;
  }
  return std::nullopt;
}

ColourEnv ColourEnv::current() {
  return ColourEnv{env("NO_COLOR"), env("CLICOLOR_FORCE"), env("CLICOLOR"), env("TERM"),
                   ::isatty(STDERR_FILENO) == 1};
}

// The first rule that applies wins: with NO_COLOR=1 and CLICOLOR_FORCE=1 the answer is false.
// Without TERM, a terminal gets colour only if CLICOLOR is set.
bool use_colour(const ColourEnv& e) {
  if (e.no_color && !e.no_color->empty()) return false;
  if (e.clicolor_force && *e.clicolor_force != "0") return true;
  if (!e.stderr_is_terminal) return false;
  if (e.clicolor && *e.clicolor == "0") return false;
  if (e.term) return *e.term != "dumb";
  return e.clicolor.has_value();
}

std::string render_line(Level level, std::string_view target, std::string_view message,
                        bool colour) {
  std::string line = fmt::format("{:<5} {}: {}", zun::log::level_name(level), target, message);
  if (!colour) {
    line.push_back('\n');
    return line;
  }
  std::string_view head = line;
  std::string_view rest;
  // Only the padded level column is coloured. If byte 5 fell inside a UTF-8 sequence, head stays
  // the whole line, so an escape code never splits a character.
  if (line.size() >= 5 && zun::utf8::is_char_boundary(line, 5)) {
    head = std::string_view(line).substr(0, 5);
    rest = std::string_view(line).substr(5);
  }
  std::string out;
  // The extras need at most 10 bytes: 5 for the colour, 4 for the reset and 1 for the newline.
  out.reserve(line.size() + 16);
  out.append(colour_of(level)).append(head).append(kReset).append(rest).push_back('\n');
  return out;
}

}  // namespace logging

namespace {
std::atomic<bool> g_level_set{false};
}  // namespace

void init_logging() {
  std::optional<zun::log::Level> level;
  if (const char* v = std::getenv("ZUN_LOG"); v != nullptr && zun::utf8::is_valid(v)) {
    level = logging::parse_level(v);
  }
  // A valid ZUN_LOG is applied on every call. Without one, only the first call sets Info, so a
  // later call leaves the level as it is.
  if (level) {
    zun::log::set_max_level(*level);
    g_level_set.store(true);
  } else if (!g_level_set.exchange(true)) {
    zun::log::set_max_level(zun::log::Level::Info);
  }
  // Lives as long as the process: records may arrive from exit handlers.
  static zun::NoDestructor<logging::FrameworkLogger> logger;
  zun::log::set_logger(logger.get());  // a logger installed earlier stays
}

}  // namespace zun_core
