/*
 * Gives a test its own directory tree to fill through file(), with read_text to read results back
 * for comparison.
 */
#pragma once

// A fresh directory under /tmp for one test, removed with everything in it at the end of the
// scope.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

#include <gtest/gtest.h>

namespace zun_pieces::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = "/tmp/zun-pieces-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in tmpl, so path_ is taken from it
    // afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  // A copy would share the path, and the first destructor would delete the other's files.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    // With an error_code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  std::filesystem::path file(std::string_view rel, std::string_view content) const {
    std::filesystem::path p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zun_pieces::testing
