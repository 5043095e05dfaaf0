#pragma once

// Runs a JavaScript program under node, for the tests of the page-side scripts.

#include <string>

#include <glib.h>

#include <zun/scratch_dir.hpp>

namespace zun_piece_webview::testing {

// Writes the program to a scratch file and runs it; answers what it printed, followed by
// "exit: " and its error output when it failed, or "node did not run".
inline std::string run_node(const std::string& program) {
  zun::testing::ScratchDir dir;
  const std::string path = dir.file("program.js", program).string();
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  const gchar* argv[] = {"node", path.c_str(), nullptr};
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                nullptr, nullptr, &out, &err, &status, nullptr);
  std::string printed = ran ? std::string(out) : "node did not run";
  if (ran && status != 0) printed += std::string("exit: ") + err;
  g_free(out);
  g_free(err);
  return printed;
}

}  // namespace zun_piece_webview::testing
