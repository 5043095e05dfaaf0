#pragma once

// Toolbar items: the records the framework keeps for a toolbar and the backend builds widgets
// from, the one-field updates addressed to an item by its id, and the three list operations both
// sides change their copies of a toolbar with, so that the copies stay equal.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zun_spec {

// The picture of an item or a segment: none, a built-in symbol, or an image by name.
using ToolbarImage = std::variant<std::monostate, std::uint8_t, std::string>;

struct ToolbarSegment {
  std::string label;
  ToolbarImage image;
  friend bool operator==(const ToolbarSegment&, const ToolbarSegment&) = default;
};

struct ToolbarItem {
  // The controls, in kind order.
  struct Button {
    friend bool operator==(const Button&, const Button&) = default;
  };
  struct Toggle {
    bool on = false;
    friend bool operator==(const Toggle&, const Toggle&) = default;
  };
  // A menu button. Its entries are the framework core's menu entries
  // (std::vector<zun_core::menu::MenuEntry>), copied with the item and otherwise left alone here.
  struct Menu {
    std::any entries;
  };
  // A search field: its text, its placeholder and a list of texts (suggestions).
  struct TextField {
    std::string text;
    std::string second_text;
    std::vector<std::string> entries;
    friend bool operator==(const TextField&, const TextField&) = default;
  };
  // Linked buttons of which one is chosen.
  struct Segmented {
    std::vector<ToolbarSegment> segments;
    std::uint64_t selected = 0;
    friend bool operator==(const Segmented&, const Segmented&) = default;
  };
  struct Label {
    friend bool operator==(const Label&, const Label&) = default;
  };
  struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
  };
  using Control = std::variant<Button, Toggle, Menu, TextField, Segmented, Label, Separator>;

  std::string id;  // addresses the item within its toolbar
  std::string label;
  std::optional<std::string> second_text;  // tooltip; replaced together with the label
  ToolbarImage image;
  Control control;
  std::uint64_t command = 0;  // 0: the item runs nothing
  bool enabled = true;
  // Where a header bar shows the item: at its start for 1 and 2, at its end otherwise.
  std::uint8_t placement = 0;
};
static_assert(std::variant_size_v<ToolbarItem::Control> == 7);
static_assert(
    std::is_same_v<std::variant_alternative_t<4, ToolbarItem::Control>, ToolbarItem::Segmented>);

// One change of one item, addressed by the item's id. The kinds, in order: focus (changes
// nothing; applies to a search field only), a search field's text, a toggle's state, the chosen
// segment (only an index below the number of segments), the enabled flag (any item), a search
// field's list, the label with the second text (any item), a search field's placeholder.
struct ToolbarUpdate {
  struct Focus {
    friend bool operator==(const Focus&, const Focus&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct On {
    bool on = false;
    friend bool operator==(const On&, const On&) = default;
  };
  struct Selected {
    std::uint64_t index = 0;
    friend bool operator==(const Selected&, const Selected&) = default;
  };
  struct Enabled {
    bool enabled = true;
    friend bool operator==(const Enabled&, const Enabled&) = default;
  };
  struct Entries {
    std::vector<std::string> entries;
    friend bool operator==(const Entries&, const Entries&) = default;
  };
  struct Label {
    std::string label;
    std::optional<std::string> second_text;
    friend bool operator==(const Label&, const Label&) = default;
  };
  struct SecondText {
    std::string text;
    friend bool operator==(const SecondText&, const SecondText&) = default;
  };
  using Change = std::variant<Focus, Text, On, Selected, Enabled, Entries, Label, SecondText>;

  std::string item_id;
  Change change;
  friend bool operator==(const ToolbarUpdate&, const ToolbarUpdate&) = default;
};
static_assert(std::variant_size_v<ToolbarUpdate::Change> == 8);
static_assert(std::is_same_v<std::variant_alternative_t<7, ToolbarUpdate::Change>,
                             ToolbarUpdate::SecondText>);

// Inserts the item at the index, or at the end when the index is past it.
void toolbar_items_insert(std::vector<ToolbarItem>& items, std::uint64_t index, ToolbarItem item);
// Removes the first item with the id and answers it.
std::optional<ToolbarItem> toolbar_items_remove(std::vector<ToolbarItem>& items,
                                                std::string_view id);
// Applies the update to the first item whose id equals the update's, byte for byte. Answers
// whether it applied: false for an unknown id, an update the item's control does not take (the
// item is left as it was), or a segment index out of range; a focus update answers whether the
// item is a search field.
bool toolbar_items_apply_update(std::vector<ToolbarItem>& items, const ToolbarUpdate& update);

}  // namespace zun_spec
