// The capability table: numbers as the backends answer them, and the printed names beside them.

#include <set>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include <zun_spec/capabilities.hpp>

namespace {

using zun_spec::Cap;

TEST(Capabilities, NumbersAndPrintedNamesAgree) {
  const std::pair<Cap, std::string_view> fixed[] = {
      {Cap::SearchField, "SearchField"},
      {Cap::Snapshot, "Snapshot"},
      {Cap::Announce, "Announce"},
      {Cap::NavLargeTitle, "NavLargeTitle"},
  };
  for (const auto& [cap, name] : fixed)
    EXPECT_EQ(zun_spec::cap_name(cap), name);
  EXPECT_EQ(static_cast<int>(Cap::Snapshot), 33);
  EXPECT_EQ(static_cast<int>(Cap::Announce), 64);
  EXPECT_EQ(static_cast<std::size_t>(Cap::NavLargeTitle) + 1, zun_spec::kCapCount);
  const std::set<std::string_view> names(zun_spec::kCapNames.begin(), zun_spec::kCapNames.end());
  EXPECT_EQ(names.size(), zun_spec::kCapCount) << "each name once, none empty";
  EXPECT_FALSE(names.contains(""));
}

}  // namespace
