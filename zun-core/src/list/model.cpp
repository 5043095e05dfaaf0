// The display-row model of lists: the layout of display rows, their mapping to source items, the
// per-thread registry of models and the remapping of the backend's list events.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <zun/panic.hpp>
#include <zun_core/list.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::list {

RowContent empty_row_content() {
  // One builder serves all empty rows, while each call gets an owner of its own.
  static const auto kNothing = std::make_shared<const RowBuilder>();
  return RowContent{zun_reactive::new_child_owner(), kNothing};
}

bool ListDriver::has_decorations() const {
  return top_inset > 0.0 || bottom_inset > 0.0 || static_cast<bool>(header) ||
         static_cast<bool>(footer) || static_cast<bool>(empty);
}

// Without sections and decorations a display row equals its source index, so no model is needed;
// the binding reads a missing model as just that.
bool needs_row_model(const ListDriver& driver) {
  return driver.sections.has_value() || driver.has_decorations();
}

std::uint64_t section_id(std::uint64_t key, std::uint64_t occurrence) {
  // The occurrence sets apart sections that share a key; for the first one the product is 0 and
  // the id depends on the key alone. The multiplier is odd and the other steps are reversible, so
  // one key never gets the same id for two occurrences. Different keys with different occurrences
  // can still collide.
  return std::rotl(key ^ (occurrence * 0x9E3779B97F4A7C15ULL), 29) ^ 0xD1B54A32D192ED03ULL;
}

// Lays out the display rows from top to bottom and records where items and section headers land.
// With a header and three items keyed A, A, B, row 0 is the header, rows 1 and 4 are section
// headers, and the items are rows 2, 3 and 5. Both item_rows (2, 3, 5) and the header rows (1, 4)
// ascend, which the binary searches rely on.
DisplayRows build_display_rows(const ListDriver& driver, std::uint64_t count) {
  DisplayRows out;
  // Room for the five possible decorations and one section header per four items; more headers
  // only cost a reallocation.
  out.rows.reserve(count + count / 4 + 5);
  out.item_rows.reserve(count);
  auto decoration = [&](tree::RowKind kind) {
    out.rows.push_back(DisplayRow{DisplayRowKind::kDecoration, kind, 0});
  };

  if (driver.top_inset > 0.0) decoration(tree::RowKind::kTopSpace);
  if (driver.header) decoration(tree::RowKind::kHeader);
  if (driver.empty && count == 0) decoration(tree::RowKind::kFill);

  const auto* section_key = driver.sections ? &driver.sections->section_key : nullptr;
  std::unordered_map<std::uint64_t, std::uint64_t> occurrences;
  std::uint64_t previous_key = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    if (section_key) {
      // Keys are compared with the previous item only: a key that comes back after another one
      // starts a new section, with an id of its own.
      const std::uint64_t key = (*section_key)(index);
      // The first item needs its own test: previous_key starts at 0, which may also be a real key.
      if (index == 0 || key != previous_key) {
        std::uint64_t& seen = occurrences[key];
        // The size is read before the header is pushed, so it is the header's own row.
        out.sections.push_back(ListSection{out.rows.size(), section_id(key, seen)});
        ++seen;
        out.rows.push_back(DisplayRow{DisplayRowKind::kSectionHeader, {}, index});
      }
      previous_key = key;
    }
    out.item_rows.push_back(out.rows.size());
    out.rows.push_back(DisplayRow{DisplayRowKind::kItem, {}, index});
  }

  if (driver.footer) decoration(tree::RowKind::kFooter);
  if (driver.bottom_inset > 0.0) decoration(tree::RowKind::kBottomSpace);
  return out;
}

void refresh_rows(ListRowModel& model) {
  const std::uint64_t count = model.driver->count ? model.driver->count() : 0;
  // Only a changed count is noticed here. A change that keeps the count, such as a move or new
  // section keys, needs the stale flag to be set by whoever made it.
  if (!model.stale && model.item_rows.read()->size() == count) return;
  // The driver's callables run here, before any table is opened for writing; if one throws, the
  // old tables and the flag stay as they were.
  DisplayRows built = build_display_rows(*model.driver, count);
  *model.rows.write() = std::move(built.rows);
  *model.item_rows.write() = std::move(built.item_rows);
  *model.sections.write() = std::move(built.sections);
  model.stale = false;
}

std::uint64_t display_row_count(ListRowModel& model) {
  // The refresh comes before the read guard, here and in the lookups below, because it may write
  // the table that is about to be read.
  refresh_rows(model);
  return model.rows.read()->size();
}

DisplayRow display_row_at(ListRowModel& model, std::uint64_t row) {
  refresh_rows(model);
  auto rows = model.rows.read();
  // A row past the end gives a default DisplayRow instead of failing.
  return row < rows->size() ? (*rows)[row] : DisplayRow{};
}

std::optional<std::uint64_t> display_row_of_item(ListRowModel& model, std::uint64_t index) {
  refresh_rows(model);
  auto item_rows = model.item_rows.read();
  if (index >= item_rows->size()) return std::nullopt;
  return (*item_rows)[index];
}

std::optional<std::uint64_t> decoration_row(ListRowModel& model, tree::RowKind decoration) {
  refresh_rows(model);
  auto rows = model.rows.read();
  for (std::uint64_t row = 0; row < rows->size(); ++row) {
    const DisplayRow& r = (*rows)[row];
    if (r.kind == DisplayRowKind::kDecoration && r.decoration == decoration) return row;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> section_id_at(ListRowModel& model, std::uint64_t row) {
  refresh_rows(model);
  auto sections = model.sections.read();
  auto it =
      std::lower_bound(sections->begin(), sections->end(), row,
                       [](const ListSection& s, std::uint64_t r) { return s.header_row < r; });
  // Only the header's own row matches. In the layout of build_display_rows, row 4 gives an id,
  // while row 5, an item of the same section, gives none.
  if (it == sections->end() || it->header_row != row) return std::nullopt;
  return it->id;
}

// Where the first item is or, in an empty list, where it would go: at the first decoration that
// sorts after kFill, or at the end. This depends on the order of the RowKind enumerators.
std::uint64_t first_item_row(ListRowModel& model) {
  refresh_rows(model);
  if (auto item_rows = model.item_rows.read(); !item_rows->empty()) return item_rows->front();
  auto rows = model.rows.read();
  for (std::uint64_t row = 0; row < rows->size(); ++row) {
    const DisplayRow& r = (*rows)[row];
    if (r.kind == DisplayRowKind::kDecoration && r.decoration > tree::RowKind::kFill) return row;
  }
  return rows->size();
}

std::optional<SectionRange> section_range_of_row(ListRowModel& model, std::uint64_t row) {
  const DisplayRow shown = display_row_at(model, row);
  if (shown.kind != DisplayRowKind::kItem) return std::nullopt;
  auto item_rows = model.item_rows.read();
  if (item_rows->empty()) return std::nullopt;
  SectionRange range;
  // The number of headers and decorations above the item. It is the same for the whole section, as
  // no such row lies between its items: items 0 and 1 at rows 2 and 3 both give 2.
  range.offset = row - shown.index;
  if (model.driver->sections) {
    auto sections = model.sections.read();
    // The last section whose header is not below the row.
    auto after =
        std::upper_bound(sections->begin(), sections->end(), row,
                         [](std::uint64_t r, const ListSection& s) { return r < s.header_row; });
    if (after == sections->begin()) return std::nullopt;
    range.first = std::prev(after)->header_row + 1;
    // A section ends just above the next header. The last one ends at the last item, which keeps a
    // footer or bottom space out of the range.
    range.last = after == sections->end() ? item_rows->back() : after->header_row - 1;
  } else {
    range.first = item_rows->front();
    range.last = item_rows->back();
  }
  return range;
}

std::uint64_t clamp_to_section(const SectionRange& range, std::uint64_t row) {
  // std::clamp is undefined when the lower bound exceeds the upper, so an empty range panics
  // first.
  if (range.first > range.last) zun::panic(kEmptySectionRange);
  return std::clamp(row, range.first, range.last);
}

// Keeps the order of the rows and drops those that show no item, so the result can be shorter or
// empty. In the layout of build_display_rows, rows 0, 2, -1 and 5 give items 0 and 2.
std::vector<std::uint64_t> selection_to_items(const std::vector<std::int64_t>& rows,
                                              ListRowModel& model) {
  std::vector<std::uint64_t> items;
  for (std::int64_t row : rows) {
    if (row < 0) continue;
    const DisplayRow shown = display_row_at(model, static_cast<std::uint64_t>(row));
    if (shown.kind != DisplayRowKind::kItem) continue;
    if (items.empty()) items.reserve(4);
    items.push_back(shown.index);
  }
  return items;
}

// --- registries ---

namespace {

ListsBlock& lists() {
  return tree::thread_block<ListsBlock>();
}

}  // namespace

std::shared_ptr<ListRowModel> new_list_rows(std::uint64_t node,
                                            std::shared_ptr<const ListDriver> driver) {
  auto model = std::make_shared<ListRowModel>(std::move(driver));
  // The registry holds the model weakly, so the returned pointer has to be kept; once its last
  // owner is gone, lookups return null.
  register_list_rows(node, model);
  return model;
}

void register_list_rows(std::uint64_t node, const std::shared_ptr<ListRowModel>& model) {
  // Clearing out expired entries on each registration keeps dead nodes from piling up. Its write
  // guard ends inside the call, before the table is opened again below.
  prune_list_rows();
  (*lists().models.write())[node] = model;
}

void prune_list_rows() {
  std::erase_if(*lists().models.write(), [](const auto& entry) { return entry.second.expired(); });
}

std::shared_ptr<ListRowModel> lookup_list_rows(std::uint64_t node) {
  auto models = lists().models.read();
  auto it = models->find(node);
  // An expired model locks to null, so callers cannot tell it from one that was never registered.
  return it == models->end() ? nullptr : it->second.lock();
}

void set_reorder_handler(std::uint64_t node, ReorderHandler handler) {
  // Locals are destroyed in reverse order, so declaring this before the guard lets the old handler
  // go once the table is free.
  ReorderHandler previous;  // released after the cell
  auto handlers = lists().reorder_handlers.write();
  if (auto it = handlers->find(node); it != handlers->end()) {
    previous = std::move(it->second);
    handlers->erase(it);
  }
  // The old entry is already erased, as emplace would not overwrite it. A null or empty handler
  // therefore just clears the node.
  if (handler && *handler) handlers->emplace(node, std::move(handler));
}

ReorderHandler reorder_handler_for(std::uint64_t node) {
  auto handlers = lists().reorder_handlers.read();
  auto it = handlers->find(node);
  return it == handlers->end() ? nullptr : it->second;
}

// --- events ---

std::optional<NativeEvent> remap_list_event(std::uint64_t node, NativeEvent event) {
  const bool list_event = std::holds_alternative<Selected>(event) ||
                          std::holds_alternative<ItemActivated>(event) ||
                          std::holds_alternative<SelectedRows>(event);
  if (!list_event) return event;
  std::shared_ptr<ListRowModel> model = lookup_list_rows(node);
  // Without a model the event's rows already are source indices.
  if (!model) return event;

  auto item_at = [&](std::uint64_t row) -> std::optional<std::uint64_t> {
    const DisplayRow shown = display_row_at(*model, row);
    if (shown.kind != DisplayRowKind::kItem) return std::nullopt;
    return shown.index;
  };
  if (auto* selected = std::get_if<Selected>(&event)) {
    // A negative index names no row and is passed on unchanged.
    if (selected->index < 0) return event;
    std::optional<std::uint64_t> item = item_at(static_cast<std::uint64_t>(selected->index));
    // A row that shows no item, such as a section header, produces no event at all.
    if (!item) return std::nullopt;
    return Selected{static_cast<std::int64_t>(*item)};
  }
  if (auto* activated = std::get_if<ItemActivated>(&event)) {
    std::optional<std::uint64_t> item = item_at(activated->position);
    if (!item) return std::nullopt;
    return ItemActivated{*item};
  }
  auto& selection = std::get<SelectedRows>(event);
  std::vector<std::int64_t> items;
  for (std::uint64_t index : selection_to_items(selection.rows, *model))
    items.push_back(static_cast<std::int64_t>(index));
  // Unlike the single-row events, a selection that holds only headers is still returned, as an
  // empty list.
  return SelectedRows{std::move(items)};
}

}  // namespace zun_core::list
