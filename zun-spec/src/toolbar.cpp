// Toolbar item list operations.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include <zun_spec/toolbar.hpp>

namespace zun_spec {

// An index past the end appends: index 10 in a list of three inserts at position 3.
void toolbar_items_insert(std::vector<ToolbarItem>& items, std::uint64_t index, ToolbarItem item) {
  // The clamp comes before the signed conversion, as a huge index could otherwise turn into a
  // negative offset.
  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(index, items.size()));
  items.insert(items.begin() + at, std::move(item));
}

// Removes only the first item with this id and hands it to the caller; without a match the list is
// unchanged.
std::optional<ToolbarItem> toolbar_items_remove(std::vector<ToolbarItem>& items,
                                                std::string_view id) {
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const ToolbarItem& item) { return item.id == id; });
  if (it == items.end()) return std::nullopt;
  // Moved out before the erase, which destroys or overwrites the element and invalidates the
  // iterator.
  ToolbarItem removed = std::move(*it);
  items.erase(it);
  return removed;
}

// Returns whether the update applied. An unknown id or a control of the wrong kind gives false and
// changes nothing.
bool toolbar_items_apply_update(std::vector<ToolbarItem>& items, const ToolbarUpdate& update) {
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const ToolbarItem& item) { return item.id == update.item_id; });
  if (it == items.end()) return false;
  ToolbarItem& item = *it;
  // Null unless the item is a text field; the branches for text field changes use it both as guard
  // and as result.
  auto* field = std::get_if<ToolbarItem::TextField>(&item.control);
  using U = ToolbarUpdate;
  return std::visit(
      [&](const auto& change) {
        using C = std::decay_t<decltype(change)>;
        // Changes nothing in the list; the result only tells whether the item is a text field.
        if constexpr (std::is_same_v<C, U::Focus>) {
          return field != nullptr;
        } else if constexpr (std::is_same_v<C, U::Text>) {
          if (field) field->text = change.text;
          return field != nullptr;
        } else if constexpr (std::is_same_v<C, U::On>) {
          auto* toggle = std::get_if<ToolbarItem::Toggle>(&item.control);
          if (toggle) toggle->on = change.on;
          return toggle != nullptr;
        } else if constexpr (std::is_same_v<C, U::Selected>) {
          auto* segmented = std::get_if<ToolbarItem::Segmented>(&item.control);
          // With three segments, 0 to 2 are accepted. An empty control refuses every index.
          if (!segmented || change.index >= segmented->segments.size()) return false;
          segmented->selected = change.index;
          return true;
        } else if constexpr (std::is_same_v<C, U::Enabled>) {
          item.enabled = change.enabled;
          return true;
        } else if constexpr (std::is_same_v<C, U::Entries>) {
          if (field) field->entries = change.entries;
          return field != nullptr;
        } else if constexpr (std::is_same_v<C, U::Label>) {
          // Applies to any kind of control and sets the item's own second text, whereas the last
          // branch sets the one inside the text field.
          item.label = change.label;
          item.second_text = change.second_text;
          return true;
        } else {
          // A new kind of change stops compilation here instead of being treated as second text.
          static_assert(std::is_same_v<C, U::SecondText>);
          if (field) field->second_text = change.text;
          return field != nullptr;
        }
      },
      update.change);
}

}  // namespace zun_spec
