// List routines shared by framework services.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/routines.hpp>

namespace zun_core {

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> split_step(std::string_view step) {
  std::vector<std::string> pieces;
  while (pieces.size() < 2) {
    const std::size_t colon = step.find(':');
    if (colon == std::string_view::npos) break;
    pieces.emplace_back(step.substr(0, colon));
    step.remove_prefix(colon + 1);
  }
  pieces.emplace_back(step);
  return pieces;
}

std::vector<std::string> clone_string_list(const std::vector<std::string>& list) {
  return list;
}

std::vector<conformance::TestCase> conformance_case_records(
    std::span<const conformance::TestRecord> tests) {
  std::vector<conformance::TestCase> cases;
  cases.reserve(tests.size());
  for (const conformance::TestRecord& test : tests) {
    conformance::TestCase record = test.construct ? test.construct() : conformance::TestCase{};
    record.name = conformance::test_name(test.path);
    cases.push_back(std::move(record));
  }
  return cases;
}

}  // namespace zun_core
