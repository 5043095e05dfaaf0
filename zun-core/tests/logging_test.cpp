/*
 * Checks level parsing, colour choice, line layout and real output of a logger. The first three
 * tests feed literal input to single functions; the last two send records through the logging
 * macros and catch descriptor 2 in a temporary file. Level and environment belong to the whole
 * process, so those two tests save the level, clear the colour variables for their scope and put
 * the level back. A capture has to be open before the records are written, and reading its text
 * ends the redirection.
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun_core/logging.hpp>

namespace {

using zun::log::Level;
using zun::testing::ScopedEnv;
using zun_core::logging::ColourEnv;

// Points standard error at a temporary file for the scope and answers what was written.
class StderrToFile {
 public:
  StderrToFile() {
    // mkstemp replaces the X characters in place, so the template is a writable array and is
    // copied to path_ only after the call.
    char name[] = "/tmp/zun-log-test-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    // This duplicate keeps the original standard error reachable; once dup2 has replaced
    // descriptor 2, restore() needs it to switch back.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd_, STDERR_FILENO);
  }
  ~StderrToFile() {
    // Runs first so descriptor 2 no longer refers to the temporary file when that file is closed
    // and removed. It does nothing if text() has already restored.
    restore();
    ::close(fd_);
    std::remove(path_.c_str());
  }
  // Ends the capture before reading, so records logged after this call go to the real standard
  // error and are not in the result.
  std::string text() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      // The -1 marks the restoration as done, so text() followed by the destructor switches back
      // only once.
      saved_ = -1;
    }
  }
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

// Environment of a test that writes real lines: no colour variables, unless it sets them.
void plain_env(ScopedEnv& env) {
  env.unset("NO_COLOR").unset("CLICOLOR_FORCE").unset("CLICOLOR").unset("TERM");
}

TEST(Logging, LevelNamesFromTheEnvironment) {
  // Names match whole and without regard to case. Digits, longer words such as "warning", a
  // trailing space and the empty string give no level.
  struct Case {
    const char* text;
    std::optional<Level> level;
  } cases[] = {{"off", Level::Off},     {"error", Level::Error}, {"WARN", Level::Warn},
               {"warn", Level::Warn},   {"Info", Level::Info},   {"debug", Level::Debug},
               {"tRaCe", Level::Trace}, {"3", std::nullopt},     {"verbose", std::nullopt},
               {"", std::nullopt},      {"warn ", std::nullopt}, {"warning", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(zun_core::logging::parse_level(c.text), c.level) << c.text;
  }
}

TEST(Logging, ColourFollowsTheTerminalSettings) {
  using O = std::optional<std::string>;
  const std::nullopt_t no = std::nullopt;
  // The env fields run NO_COLOR, CLICOLOR_FORCE, CLICOLOR, TERM, then whether the output is a
  // terminal. The rows fix the precedence: a non-empty NO_COLOR beats a force value other than
  // "0", which beats the terminal check.
  struct Case {
    const char* what;
    ColourEnv env;
    bool colour;
  } cases[] = {
      {"nothing set, not a terminal", {no, no, no, no, false}, false},
      {"forced, not a terminal", {no, O("1"), no, no, false}, true},
      {"forced with an empty value", {no, O(""), no, no, false}, true},
      {"empty NO_COLOR counts as unset", {O(""), O("1"), no, no, false}, true},
      {"NO_COLOR wins over force", {O("1"), O("1"), no, O("xterm"), true}, false},
      {"force 0, terminal, dumb", {no, O("0"), no, O("dumb"), true}, false},
      {"force 0, terminal, xterm", {no, O("0"), no, O("xterm"), true}, true},
      {"terminal, TERM and CLICOLOR unset", {no, no, no, no, true}, false},
      {"terminal, TERM unset, CLICOLOR 1", {no, no, O("1"), no, true}, true},
      {"terminal, CLICOLOR 0", {no, no, O("0"), O("xterm"), true}, false},
      {"terminal, TERM set", {no, no, no, O("xterm-256color"), true}, true},
      {"terminal, TERM dumb", {no, no, no, O("dumb"), true}, false},
      {"not a terminal, TERM set", {no, no, O("1"), O("xterm"), false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zun_core::logging::use_colour(c.env), c.colour) << c.what;
  }
}

TEST(Logging, LineShapeWithAndWithoutColour) {
  using zun_core::logging::render_line;
  // Level names fill five columns, so WARN is followed by one padding space and one separator.
  // With colour, the padding sits before the reset sequence.
  EXPECT_EQ(render_line(Level::Warn, "zun_core", "x", false), "WARN  zun_core: x\n");
  EXPECT_EQ(render_line(Level::Error, "zun_core::menu", "é ✓", false),
            "ERROR zun_core::menu: é ✓\n");
  EXPECT_EQ(render_line(Level::Warn, "zun_core", "x", true), "\x1b[33mWARN \x1b[0m zun_core: x\n");
  EXPECT_EQ(render_line(Level::Info, "t", "m", true), "\x1b[32mINFO \x1b[0m t: m\n");
  EXPECT_EQ(render_line(Level::Debug, "t", "", true), "\x1b[34mDEBUG\x1b[0m t: \n");
  EXPECT_EQ(render_line(Level::Trace, "t", "m", true), "\x1b[36mTRACE\x1b[0m t: m\n");
  EXPECT_EQ(render_line(Level::Error, "t", "m", true), "\x1b[31mERROR\x1b[0m t: m\n");
}

// The logger is process-wide and installed once, so the level rules are one story.
TEST(Logging, InitLoggingSetsTheLevelAndWritesLinesToStandardError) {
  Level saved = zun::log::max_level();
  ScopedEnv env;
  plain_env(env);
  struct Step {
    std::optional<std::string> zun_log;
    Level expected;
  } steps[] = {
      {std::nullopt, Level::Info},                       // first time: Info
      {"WARN", Level::Warn},        {"3", Level::Warn},  // not a name: the stored level stays
      {"verbose", Level::Warn},     {"debug", Level::Debug},
      {std::nullopt, Level::Debug}, {"off", Level::Off},
  };
  // Each step builds on the level left by the one before: "3" expects Warn only because "WARN"
  // came first. Reordering the rows changes the expected values.
  for (const Step& s : steps) {
    env.set("ZUN_LOG", s.zun_log);
    zun_core::init_logging();
    EXPECT_EQ(zun::log::max_level(), s.expected) << s.zun_log.value_or("<unset>");
  }

  // The loop above ends at Off, so the level is raised again; at Info the debug record below is
  // dropped.
  zun::log::set_max_level(Level::Info);
  {
    StderrToFile err;
    ZUN_LOG_WARN("zun_core", "x");
    ZUN_LOG_INFO("zun_core", "info line");
    ZUN_LOG_DEBUG("zun_core", "debug line");
    EXPECT_EQ(err.text(), "WARN  zun_core: x\nINFO  zun_core: info line\n");
  }
  {
    // An empty NO_COLOR counts as unset, so the force applies even though standard error is a file
    // here.
    env.set("NO_COLOR", "").set("CLICOLOR_FORCE", "1");  // read on every record
    StderrToFile err;
    ZUN_LOG_WARN("zun_core", "x");
    EXPECT_EQ(err.text(), "\x1b[33mWARN \x1b[0m zun_core: x\n");
  }
  {
    zun::log::set_max_level(Level::Off);
    StderrToFile err;
    ZUN_LOG_ERROR("zun_core", "nothing");
    EXPECT_EQ(err.text(), "");
  }
  zun::log::set_max_level(saved);
}

TEST(Logging, LinesOfManyThreadsDoNotInterleave) {
  zun_core::init_logging();
  Level saved = zun::log::max_level();
  zun::log::set_max_level(Level::Info);
  ScopedEnv env;
  plain_env(env);
  std::string text;
  {
    StderrToFile err;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i) {
          ZUN_LOG_INFO("zun_core::test", "thread {} line {} {}", t, i, std::string(300, 'x'));
        }
      });
    }
    // The threads must finish before text() restores descriptor 2, otherwise late records would
    // miss the file and the count would fall short of 1600.
    for (auto& th : threads)
      th.join();
    text = err.text();
  }
  // Put back before the ASSERT checks, which leave the test at once when they fail.
  zun::log::set_max_level(saved);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // A record broken up by another thread would spoil a line's start or end; the final count
    // catches lost or merged lines.
    ASSERT_TRUE(line.starts_with("INFO  zun_core::test: thread ")) << line;
    ASSERT_TRUE(line.ends_with(std::string(300, 'x'))) << line;
  }
  EXPECT_EQ(count, 8 * 200);
}

}  // namespace
