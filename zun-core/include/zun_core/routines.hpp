#pragma once

// Small list routines that several framework services build their lists with: the lines of a
// text file, the pieces of an autodrive step, copies of string lists, and the case records of the
// program's conformance tests.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/conformance.hpp>

namespace zun_core {

// The lines of a text: split at "\n", a "\r" before it removed; a last line without "\n" counts,
// a final "\n" adds no empty line.
std::vector<std::string> text_lines(std::string_view text);

// A step text split at ":" into at most three pieces; the third keeps any further ":".
std::vector<std::string> split_step(std::string_view step);

std::vector<std::string> clone_string_list(const std::vector<std::string>& list);

// The case record of each test of the table, in order: built by its constructor and named by its
// path.
std::vector<conformance::TestCase> conformance_case_records(
    std::span<const conformance::TestRecord> tests);

}  // namespace zun_core
