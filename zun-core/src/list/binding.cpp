// The list binding: the callables a list widget calls, in display rows, translated to source
// indices through the list's row model when it has one.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <zun_core/event_pump.hpp>
#include <zun_core/list.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>

#include "list/internal.hpp"

namespace zun_core::list {
namespace {

using tree::NodeId;
using tree::RowKind;

// Row keys of rows that show no item: decorations (plus their kind) and rows beyond the count.
inline constexpr std::uint64_t kDecorationRowKey = 0x5DA75C0FF5E70001ULL;
inline constexpr std::uint64_t kMissingRowKey = 0x5DA75C0FF5E700FFULL;

// What the binding last reported of the visible rows, shared by its reporting members.
struct VisibleRangeState {
  // The number of the mode goes out in the posted event, so renumbering changes what receivers
  // read. While it is kUnset, the next report is posted whatever it holds.
  enum class Mode : std::uint8_t { kPosition = 0, kRange = 1, kUnset = 2 };
  Mode mode = Mode::kUnset;
  double offset = 0.0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t total = 0;
};

// A display row as the binding binds it.
struct RowPlan {
  RowKind kind = RowKind::kItem;
  std::uint64_t index = 0;  // source index of items and section headers
  bool exists = true;       // below the row count
};

// What the binding's callables have in common. The closures that need it hold it by shared_ptr, so
// the driver and the model live as long as any of these callables. A null model means that display
// rows and source indices are the same.
struct Shared {
  NodeId list;
  std::shared_ptr<const ListDriver> driver;
  std::shared_ptr<ListRowModel> model;

  std::uint64_t count() const { return driver->count ? driver->count() : 0; }

  RowPlan plan(std::uint64_t row) const {
    // Without a model the count alone decides whether the row exists; with one, a row past the end
    // arrives as kNone and leaves the switch as a missing item.
    if (!model) return RowPlan{RowKind::kItem, row, row < count()};
    const DisplayRow shown = display_row_at(*model, row);
    switch (shown.kind) {
      case DisplayRowKind::kItem:
        return RowPlan{RowKind::kItem, shown.index, true};
      case DisplayRowKind::kSectionHeader:
        return RowPlan{RowKind::kSectionHeader, shown.index, true};
      case DisplayRowKind::kDecoration:
        return RowPlan{shown.decoration, 0, true};
      case DisplayRowKind::kNone:
        break;
    }
    return RowPlan{RowKind::kItem, row, false};
  }

  // The source index an item row shows; none for other rows.
  std::optional<std::uint64_t> item_of(std::uint64_t row) const {
    // Without a model the row is returned as it is, not held against the count. With one, headers,
    // decorations and rows past the end give none.
    if (!model) return row;
    const DisplayRow shown = display_row_at(*model, row);
    if (shown.kind != DisplayRowKind::kItem) return std::nullopt;
    return shown.index;
  }

  std::uint64_t key(std::uint64_t row, const RowPlan& plan) const {
    if (!plan.exists) return kMissingRowKey;
    switch (plan.kind) {
      case RowKind::kItem:
        // A driver without item keys gives each item the key 0.
        return driver->item_key ? driver->item_key(plan.index) : 0;
      case RowKind::kSectionHeader:
        // The section's id is used and not the header's source index, which shifts when items are
        // inserted above it.
        return section_id_at(*model, row).value_or(0);
      default:
        // Each decoration kind has a constant key, so a footer keeps its key however many items
        // come before it.
        return kDecorationRowKey + static_cast<std::uint64_t>(plan.kind);
    }
  }

  RowContent content(const RowPlan& plan) const {
    if (!plan.exists) return empty_row_content();
    // A callable the driver left out gives empty content, so an existing row still gets something
    // to bind.
    auto from = [](const auto& callable, auto... args) {
      return callable ? callable(args...) : empty_row_content();
    };
    switch (plan.kind) {
      case RowKind::kItem:
        return from(driver->item_content, plan.index);
      case RowKind::kSectionHeader:
        return driver->sections ? from(driver->sections->header_content, plan.index)
                                : from(driver->item_content, plan.index);
      case RowKind::kHeader:
        return from(driver->header);
      case RowKind::kFill:
        return from(driver->empty);
      case RowKind::kFooter:
        return from(driver->footer);
      default:
        return empty_row_content();
    }
  }

  // Binds a display row to a widget, in one of two ways. A cell whose content can rebind is kept
  // and told its new index; otherwise fresh content is made, bound to the cell and built. Both
  // ways end with flushing effects and measuring the row.
  void bind(std::uint64_t row, const Widget& handle, bool sized) const {
    const RowPlan plan = this->plan(row);
    const std::uint64_t item_key = key(row, plan);
    const std::uint64_t row_id = row_handle(handle);
    std::optional<tree::RowCell> cell = tree::list_cell(list, row_id, handle, plan.kind, item_key);
    // Nothing while the tree is busy or gone, or once the list has lost its driver.
    if (!cell || tree::is_null(cell->cell)) return;
    const bool rebinds = plan.exists && cell->content && cell->content->rebind;
    if (rebinds) {
      // Decorations show no source index, so their reused content is kept without a call to
      // rebind.
      if (plan.kind == RowKind::kItem || plan.kind == RowKind::kSectionHeader)
        cell->content->rebind(plan.index);
    } else {
      RowContent fresh = content(plan);
      tree::bind_list_row(list, row_id, cell->cell, fresh, plan.kind, item_key);
      build_row_content(fresh, cell->cell);
      tree::flush_after_tree_call();
    }
    // Pending effects run before the measurement; otherwise the row could be measured with the
    // content it had before.
    zun_reactive::flush_effects();
    tree::measure_list_row(list, row_id, sized ? 1 : 0);
    tree::flush_after_tree_call();
  }
};

// The display rows the visible rows of a report cover, as source indices [first, end).
void report(const Shared& shared, VisibleRangeState& state, VisibleRangeState::Mode mode,
            std::uint64_t first, std::uint64_t last, double offset) {
  using Mode = VisibleRangeState::Mode;
  const std::uint64_t total = shared.count();
  // One past a row, without wrapping at the top of the range.
  auto after = [](std::uint64_t row) { return row == UINT64_MAX ? row : row + 1; };
  std::uint64_t s = 0;
  std::uint64_t e = 0;
  if (!shared.model) {
    // With 10 items, visible rows 7 to 12 give [7, 10), and a position at row 20 gives the empty
    // [10, 10).
    s = std::min(first, total);
    e = std::min(after(mode == Mode::kRange ? last : first), total);
  } else {
    // Must come before the read guard below, because a refresh writes the same table.
    refresh_rows(*shared.model);
    auto item_rows = shared.model->item_rows.read();
    // The table ascends and a place in it is a source index, so a binary search maps rows to
    // items. With item rows 1, 2, 3, 5, 6, visible rows 3 to 5 give [2, 4): items 2 and 3, while
    // the header at row 4 adds nothing. A position on row 4 counts as the item after it and gives
    // [3, 4).
    s = static_cast<std::uint64_t>(std::lower_bound(item_rows->begin(), item_rows->end(), first) -
                                   item_rows->begin());
    if (mode == Mode::kRange)
      e = static_cast<std::uint64_t>(std::upper_bound(item_rows->begin(), item_rows->end(), last) -
                                     item_rows->begin());
    else
      e = std::min(after(s), total);
  }
  // Keeps first at or below end in what is stored and posted.
  e = std::max(e, s);

  // The state is replaced even when nothing is posted, so each report is compared with the one
  // just before it.
  const VisibleRangeState previous = state;
  state = VisibleRangeState{mode, offset, s, e, total};
  // A new start, a new end or an unset mode always counts as a change. After a range report, a
  // switch to position mode, another offset or another total does too. After a position report, a
  // switch to range mode or another total does, but a new offset alone does not.
  bool changed = previous.mode == Mode::kUnset || s != previous.first || e != previous.end;
  if (!changed && previous.mode == Mode::kRange) {
    changed =
        mode != Mode::kRange ||
        std::bit_cast<std::uint64_t>(offset) != std::bit_cast<std::uint64_t>(previous.offset) ||
        total != previous.total;
  } else if (!changed && previous.mode == Mode::kPosition) {
    changed = mode == Mode::kRange || total != previous.total;
  }
  if (changed)
    tree::post_event(shared.list.to_u64(),
                     VisibleRange{static_cast<std::uint64_t>(mode), offset, s, e});
}

}  // namespace

void build_row_content(const RowContent& content, NodeId cell) {
  if (!content.builder || !content.builder->build) return;
  zun_reactive::run_under_owner(content.owner, [&] { content.builder->build(cell); });
}

// A row's id is the address of its widget: stable while the widget lives, but open to reuse by
// another widget after that.
std::uint64_t row_handle(const Widget& handle) {
  return reinterpret_cast<std::uintptr_t>(handle.get());
}

ListBinding build_list_binding(NodeId list, std::shared_ptr<const ListDriver> driver,
                               std::shared_ptr<ListRowModel> model) {
  auto shared = std::make_shared<const Shared>(Shared{list, std::move(driver), std::move(model)});
  // The parameters have been moved from by now, so the driver is read through the shared state,
  // which outlives this reference.
  const ListDriver& d = *shared->driver;
  ListBinding b;

  b.row_count = [shared] {
    return shared->model ? display_row_count(*shared->model) : shared->count();
  };
  b.row_key = [shared](std::uint64_t row) { return shared->key(row, shared->plan(row)); };
  b.bind_row = [shared](std::uint64_t row, const Widget& handle) {
    shared->bind(row, handle, false);
  };
  b.bind_row_sized = [shared](std::uint64_t row, const Widget& handle) {
    shared->bind(row, handle, true);
  };
  b.unbind_row = [list](const Widget& handle) {
    return tree::unbind_list_row(list, row_handle(handle));
  };
  b.remove_row = [list](const Widget& handle) {
    // The removal may run later, so the id is taken now and captured by value; a reference to the
    // handle could be dangling by then.
    tree::run_or_defer([list, row = row_handle(handle)] { tree::remove_list_row(list, row); });
  };
  b.set_row_width = [list](const Widget& handle, double width) {
    return tree::set_list_row_width(list, row_handle(handle), width);
  };
  b.row_height = [list](const Widget& handle) {
    // A row for which the tree has no height is reported as 0.0.
    return RowHeight{handle, tree::list_row_height(list, row_handle(handle)).value_or(0.0)};
  };

  // One state serves both reports and the scroll notice, so each sees what the others left. The
  // callables from here on are set only if the driver has the feature, which is tested once, while
  // the binding is built.
  auto state = std::make_shared<VisibleRangeState>();
  if (d.report_visible_range) {
    b.report_position = [shared, state](std::uint64_t row, double offset) {
      report(*shared, *state, VisibleRangeState::Mode::kPosition, row, row, offset);
    };
    // A last row below the first is raised to it, and an offset that is not above zero, NaN
    // included, becomes 0.0.
    b.report_range = [shared, state](const VisibleRows& rows) {
      report(*shared, *state, VisibleRangeState::Mode::kRange, rows.first,
             std::max(rows.first, rows.last), rows.offset > 0.0 ? rows.offset : 0.0);
    };
  }
  if (d.report_scrolling) {
    b.notify_scrolled = [shared, state] {
      state->mode = VisibleRangeState::Mode::kUnset;  // the next report is posted whatever it says
      tree::post_event(shared->list.to_u64(), Scrolled{});
    };
  }

  if (shared->model && d.has_decorations()) {
    b.is_decoration_row = [shared](std::uint64_t row) {
      return display_row_at(*shared->model, row).kind == DisplayRowKind::kDecoration;
    };
  }
  if (shared->model && d.sections) {
    b.is_section_header_row = [shared](std::uint64_t row) {
      return display_row_at(*shared->model, row).kind == DisplayRowKind::kSectionHeader;
    };
  }

  if (d.reorder) {
    // Takes and returns display rows, with -1 for a refusal. With only a header above the items,
    // item 2 is row 3 and the offset is 1: a proposed row 0 is clamped to row 1, the driver is
    // asked for index 0, and an accepted 0 goes back as row 1.
    b.reorder_target = [shared](std::uint64_t from, std::uint64_t proposed) -> std::int64_t {
      const ListDriver::Reorder& reorder = *shared->driver->reorder;
      if (!shared->model) return reorder.target(from, proposed);
      std::optional<SectionRange> range = section_range_of_row(*shared->model, from);
      if (!range) return -1;
      const std::uint64_t clamped = clamp_to_section(*range, proposed);
      const std::int64_t target = reorder.target(from - range->offset, clamped - range->offset);
      if (target < 0) return -1;
      const std::uint64_t row = static_cast<std::uint64_t>(target) + range->offset;
      // The driver may answer with an index other than the proposed one; a row outside the section
      // is refused, not clamped.
      if (row < range->first || row > range->last) return -1;
      return static_cast<std::int64_t>(row);
    };
    b.reorder_commit = [shared](std::uint64_t from, std::uint64_t to) {
      const ListDriver::Reorder& reorder = *shared->driver->reorder;
      if (!shared->model) {
        reorder.commit(from, to);
        return;
      }
      std::optional<SectionRange> range = section_range_of_row(*shared->model, from);
      if (!range) return;
      // Clamped again because the row comes from the caller and need not be the one reorder_target
      // returned.
      const std::uint64_t clamped = clamp_to_section(*range, to);
      reorder.commit(from - range->offset, clamped - range->offset);
      // A move leaves the count unchanged, which a refresh takes as nothing to do. The flag forces
      // the rebuild, so that the section headers follow the new order.
      shared->model->stale = true;
    };
  }

  // A sectioned list gets no delete callables through the binding; the scripted delete_row does
  // not make this distinction.
  if (d.deletion && !d.sections) {
    b.can_delete_row = [shared](std::uint64_t row) {
      std::optional<std::uint64_t> item = shared->item_of(row);
      // The guard is asked here alone; delete_item below goes straight to the driver.
      return item && shared->driver->deletion->guard(*item);
    };
    b.delete_item = [shared](std::uint64_t row) {
      if (std::optional<std::uint64_t> item = shared->item_of(row))
        shared->driver->deletion->delete_item(*item);
    };
  }

  if (d.swipe) {
    b.swipe_offer = [shared](std::uint64_t row, std::uint8_t edge) {
      std::optional<std::uint64_t> item = shared->item_of(row);
      // Section headers and decorations have no item behind them, so they offer no actions.
      if (!item) return std::vector<SwipeAction>{};
      return shared->driver->swipe->offer(*item, edge);
    };
    b.swipe_perform = [shared](std::uint64_t row, std::uint8_t edge, std::uint64_t action) {
      if (std::optional<std::uint64_t> item = shared->item_of(row))
        shared->driver->swipe->perform(*item, edge, action);
    };
  }
  return b;
}

}  // namespace zun_core::list
