// The capability table: numbers as the backends answer them, and the printed names beside them.

#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun_spec/capabilities.hpp>

namespace {

using zun_spec::Cap;

TEST(Capabilities, NumbersAndPrintedNamesAgree) {
  // A sample from the start, middle and end of the table; the test after this one compares every
  // name.
  const std::pair<Cap, std::string_view> fixed[] = {
      {Cap::SearchField, "SearchField"},
      {Cap::Snapshot, "Snapshot"},
      {Cap::Announce, "Announce"},
      {Cap::NavLargeTitle, "NavLargeTitle"},
  };
  for (const auto& [cap, name] : fixed)
    EXPECT_EQ(zun_spec::cap_name(cap), name);
  // Numbers are pinned as well as names because the backends answer by number: a capability
  // inserted before Snapshot would make 33 mean something else.
  EXPECT_EQ(static_cast<int>(Cap::Snapshot), 33);
  EXPECT_EQ(static_cast<int>(Cap::Announce), 64);
  // Holds only while NavLargeTitle is the last enumerator, so a capability added after it has to
  // take its place here.
  EXPECT_EQ(static_cast<std::size_t>(Cap::NavLargeTitle) + 1, zun_spec::kCapCount);
  // A set drops duplicates, so its size reaches kCapCount only if the names all differ.
  const std::set<std::string_view> names(zun_spec::kCapNames.begin(), zun_spec::kCapNames.end());
  EXPECT_EQ(names.size(), zun_spec::kCapCount) << "each name once, none empty";
  // A single empty name would still be distinct and pass the size check, so it is looked for by
  // itself.
  EXPECT_FALSE(names.contains(""));
}

// The whole table in report order: a capability moved, dropped or renamed changes what every
// report and screenshot name says.
TEST(Capabilities, AllHundredAndNineNamesInOrder) {
  // Names are parted by exactly one space, also where one literal joins the next. A doubled space
  // would add an empty entry, and a lost one would fuse two names.
  constexpr std::string_view kInOrder =
      "SearchField ComboBox Stepper DateTimePicker ColorPicker PullRefresh Pager "
      "PullRefreshGesture "
      "DragDrop DragExternalImport DragExternalExport DragMultipleItems DragFileReferences "
      "DragDeferredReceipt DragFilePromises DragExternalMove ListRecycling UndoBridge EditBridge "
      "ListReorder NavReorder ListDelete ListSwipeActions ListEditing ListItem Tree TreeMove "
      "TreeSections BaselineAlignment TextRuns TextLinks Lottie NativeSymbols Snapshot NavSplit "
      "NavTabs NavTabsAdaptive NavRepresent NavContentList NavHeader Appearance AppMenu Dialogs "
      "FileDialogs FolderDialog Animation Cover CoverSheet StatusBarHidden TextEditable "
      "TextSelectable LabelSelection TextSpellCheck MultiWindow AppBadgeCount AppBadgeText "
      "AppBadgeDot Toolbar ToolbarSearch Inspector Split Cursor FontList ReduceMotion Announce "
      "ImageDecode ImageEncode ImageProperties CanvasBitmap CanvasPdf WindowStates "
      "WindowFullscreen "
      "ContentProtection WindowTabbing DockMenu WindowGeometry WindowPosition WindowLevel "
      "WindowAppearance RequestAttention FramelessWindow OverlayTitleBar TransparentWindow "
      "WindowMaterial DragRegion StatusItem AppProgress DockVisibility Monitors DynamicShortcuts "
      "ListSections ShareActions ScrollOffset ScrollPhases ScrollSnap ScrollZoom "
      "ScrollKeyboardDismiss PagerProgress ListViewport ListReaderScroll DisclosureGroup "
      "ListScrollAlign Focusable KeyPhases HitSlop NavDrawer FormTrailing FieldLabel NavLargeTitle";
  std::vector<std::string_view> expected;
  // Cuts the text at each space: the first find gives 11, so "SearchField" is characters 0 to 10
  // and the next name starts at 12.
  for (std::size_t start = 0; start < kInOrder.size();) {
    // No space follows the last name; find then returns npos, which min turns into the text's
    // length, and the next start lies past the end and stops the loop.
    const std::size_t end = std::min(kInOrder.find(' ', start), kInOrder.size());
    expected.push_back(kInOrder.substr(start, end - start));
    start = end + 1;
  }
  // Ends the test on a different count, since a longer list would ask cap_name for numbers past
  // the table.
  ASSERT_EQ(expected.size(), zun_spec::kCapCount);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(zun_spec::cap_name(static_cast<Cap>(i)), expected[i]) << "number " << i;
  // Checks the enumerator itself. The loop casts plain numbers and would not notice that
  // StatusItem had moved in the enum alone.
  EXPECT_EQ(static_cast<int>(Cap::StatusItem), 85);
  EXPECT_EQ(zun_spec::cap_name(Cap::StatusItem), "StatusItem");
}

}  // namespace
