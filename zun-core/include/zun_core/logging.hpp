#pragma once

// The framework's logger behind the logging facade (zun/log.hpp). init_logging sets the facade's
// maximum level from ZUN_LOG and installs the logger, which writes each record as one line on
// standard error: the level name padded to 5 characters, a blank, the target, ": ", the message.
// The level name is coloured when NO_COLOR, CLICOLOR_FORCE, CLICOLOR, TERM and whether standard
// error is a terminal allow it; the environment is read on every record.

#include <optional>
#include <string>
#include <string_view>

#include <zun/log.hpp>

namespace zun_core {

// Sets the maximum level and installs the logger (once: a later install is ignored, the level is
// set in any case). ZUN_LOG names the level ("off", "error", "warn", "info", "debug", "trace", in
// any ASCII case); anything else gives Info the first time and keeps the stored level later.
void init_logging();

namespace logging {

// The level that ZUN_LOG's text names, none for any other text.
std::optional<zun::log::Level> parse_level(std::string_view text);

// What decides on colour, as read from the process for one record.
struct ColourEnv {
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> clicolor;
  std::optional<std::string> term;
  bool stderr_is_terminal = false;

  static ColourEnv current();
};

bool use_colour(const ColourEnv& env);

// The bytes written for one record, the final line feed included.
std::string render_line(zun::log::Level level, std::string_view target, std::string_view message,
                        bool colour);

}  // namespace logging

}  // namespace zun_core
