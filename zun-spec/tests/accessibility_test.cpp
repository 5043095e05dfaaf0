#include <gtest/gtest.h>

#include <zun_spec/accessibility.hpp>

namespace zun_spec {
namespace {

TEST(AccessibilityMerge, TheUpdateLayersOverTheRecord) {
  Accessibility record;
  record.label = "derived";
  record.description = "kept";
  record.role = AccessibilityRole::Heading;
  record.heading_level = 2;
  record.hidden = true;
  record.expanded = kTriTrue;

  // An empty update changes nothing; flags are never cleared by it.
  Accessibility merged = record;
  Accessibility::merge_from(merged, Accessibility{});
  EXPECT_EQ(merged, record);

  Accessibility update;
  update.label = "explicit";
  update.value_text = "3 of 5";
  update.identifier = "app.item";
  update.heading_level = 4;  // no role: the pair is not taken
  update.modal = true;
  update.expanded = kTriFalse;
  update.selected = kTriTrue;
  Accessibility::merge_from(merged, update);
  EXPECT_EQ(merged.label, "explicit");
  EXPECT_EQ(merged.description, "kept");
  EXPECT_EQ(merged.value_text, "3 of 5");
  EXPECT_EQ(merged.identifier, "app.item");
  EXPECT_EQ(merged.role, AccessibilityRole::Heading);
  EXPECT_EQ(merged.heading_level, 2);
  EXPECT_TRUE(merged.hidden);
  EXPECT_TRUE(merged.modal);
  EXPECT_EQ(merged.expanded, kTriFalse);
  EXPECT_EQ(merged.selected, kTriTrue);

  Accessibility role;
  role.role = AccessibilityRole::Button;  // the level comes with the role
  Accessibility::merge_from(merged, role);
  EXPECT_EQ(merged.role, AccessibilityRole::Button);
  EXPECT_EQ(merged.heading_level, 0);
}

}  // namespace
}  // namespace zun_spec
