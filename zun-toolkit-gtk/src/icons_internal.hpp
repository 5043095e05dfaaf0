#pragma once

// The parts of icon generation that take the icon cache directory as an argument, so that they
// can be run against a given directory (or none) whatever the thread's own one is.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <zun_spec/symbols.hpp>

namespace zun_toolkit_gtk::icons_internal {

// The cache directory's path for the environment values and the executable's path (not made).
std::optional<std::filesystem::path> icon_cache_path(const char* xdg_cache_home, const char* home,
                                                     std::string_view executable);

// An image name as a file and icon name stem: bytes outside [A-Za-z0-9_-] become "_".
std::string icon_file_stem(std::string_view name);

std::optional<std::string> symbol_symbolic_icon_in(
    zun_spec::BuiltinSymbol symbol, const std::optional<std::filesystem::path>& cache_dir);
std::optional<std::string> vector_symbolic_icon_in(
    std::string_view name, const std::optional<std::filesystem::path>& cache_dir);
std::optional<std::string> blank_symbolic_icon_in(
    const std::optional<std::filesystem::path>& cache_dir);

}  // namespace zun_toolkit_gtk::icons_internal
