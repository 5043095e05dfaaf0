// Ambient values of windows: size classes, safe-area insets, their records and overrides.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun/text.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_spec/size_class.hpp>

namespace zun_core::ambient {
namespace {

// Searches linearly for the window's 64-bit id and returns a copy of the record. The read borrow
// ends with the function, so a caller may then write signals or borrow the records for writing.
// The copy's signals are the ones other callers get.
std::optional<AmbientRecord> find_record(std::uint64_t window) {
  auto records = tree::thread_block<AmbientBlock>().records.read();
  for (const auto& [id, record] : *records) {
    if (id == window) return record;
  }
  return std::nullopt;
}

// The measured signal is updated even while an override is on, so that clear_size_class_override
// has a current value to return to. The effective signal, which current_size_classes reads, is
// left alone until the override ends.
void store_size_classes(const AmbientRecord& record, SizeClasses classes) {
  if (record.measured.get_untracked() != classes) record.measured.set(classes);
  if (record.overridden.get_untracked()) return;
  const SizeClasses effective = record.effective.get_untracked();
  // An effective value that does not count as measured is written even when it equals the new
  // classes.
  if (effective.measured() && effective == classes) return;
  record.effective.set(classes);
  tree::layout_if_needed();
}

// Equal insets return early, so a repeated notice causes neither a signal write nor a layout.
void store_safe_area(const AmbientRecord& record, SafeAreaInsets insets) {
  if (record.safe_area.get_untracked() == insets) return;
  record.safe_area.set(insets);
  tree::layout_if_needed();
}

}  // namespace

// Both size class signals start at the default value and the override flag at false. Calling this
// has a side effect: initial_safe_area uses up a pending safe-area override.
AmbientRecord create_ambient_signals(zun_reactive::OwnerKey owner) {
  AmbientRecord record{
      zun_reactive::create_signal(owner, SizeClasses{}),
      zun_reactive::create_signal(owner, SizeClasses{}),
      zun_reactive::create_signal(owner, false),
      zun_reactive::create_signal(owner, initial_safe_area()),
  };
  return record;
}

// Finds the window's record or makes it on first use. The signals belong to the root owner, not to
// the scope that happens to ask first, so they outlive a view that was merely the first reader.
AmbientRecord window_record(tree::NodeId window) {
  const std::uint64_t id = window.to_u64();
  if (std::optional<AmbientRecord> found = find_record(id)) return *found;
  // Created outside the records' borrow: making the signals reads the safe-area override.
  AmbientRecord record = zun_reactive::run_under_owner(zun_reactive::root_owner(), [] {
    return create_ambient_signals(zun_reactive::current_owner());
  });
  tree::thread_block<AmbientBlock>().records.write()->emplace_back(id, record);
  return record;
}

// Classifies a size after adding the extra height of the first matching adjustment. With an
// adjustment of 50 for 400 by 300, a window of exactly that size gets the height class of 350 and
// the width class of 400.
SizeClasses size_classes(tree::NodeId window, double width, double height) {
  double extra = 0.0;
  // This borrow ends with the condition, so the root lookup below runs without one and is skipped
  // when there are no adjustments.
  if (!tree::thread_block<AmbientBlock>().size_adjustments.read()->empty()) {
    const std::optional<tree::NodeId> first = tree::first_root_tolerant();
    const bool is_first = first && *first == window;
    auto adjustments = tree::thread_block<AmbientBlock>().size_adjustments.read();
    for (const SizeAdjustment& a : *adjustments) {
      // The sizes are compared exactly, so an adjustment for a height of 300 does not apply at
      // 300.5.
      if (a.width != width || a.height != height) continue;
      // An adjustment without a window applies to the first root alone, and matches nothing when
      // no first root is found.
      if ((a.window && *a.window == window) || (!a.window && is_first)) {
        extra = a.extra_height;
        break;
      }
    }
  }
  return SizeClasses{static_cast<std::uint8_t>(zun_spec::height_class_of(height + extra)),
                     static_cast<std::uint8_t>(zun_spec::width_class_of(width))};
}

void set_size_classes(std::optional<tree::NodeId> window, std::uint8_t height_class,
                      std::uint8_t width_class) {
  set_window_value(window, SizeClasses{height_class, width_class});
}

void set_safe_area(std::optional<tree::NodeId> window, SafeAreaInsets insets) {
  set_window_value(window, insets);
}

// Takes a value from the toolkit, where no window means the first root. The key is checked inside
// a short tree call; the signals are written and the layout runs after that call has ended.
void set_window_value(std::optional<tree::NodeId> window, WindowValue value) {
  tree::ThreadState& ts = tree::thread_state();
  if (ts.tree.borrow_state() != 0) {
    // Inside a tree call (a native notice that arrived during one): try again after it.
    if (!ts.tree_installed) return;
    // The captures are copies because the retry may run after this function has returned.
    tree::run_or_defer([window, value] { set_window_value(window, value); });
    return;
  }
  std::optional<std::optional<tree::NodeId>> live =
      tree::try_with_tree([&](tree::TreeInterface& t) -> std::optional<tree::NodeId> {
        const tree::NodeId key = window ? *window : t.first_root();
        // Keeps a late notice from making a new record for a window that is already gone and
        // forgotten.
        if (!t.is_live(key)) return std::nullopt;
        return key;
      });
  if (!live || !*live) return;
  const AmbientRecord record = window_record(**live);
  if (const SizeClasses* classes = std::get_if<SizeClasses>(&value))
    store_size_classes(record, *classes);
  else
    store_safe_area(record, std::get<SafeAreaInsets>(value));
}

SizeClasses current_size_classes() {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts || !ts->tree_installed) return SizeClasses{};
  const tree::NodeId window = windows::current_window().value_or(tree::first_root());
  // Reads with get, not get_untracked, so a reactive caller depends on the effective classes.
  return window_record(window).effective.get();
}

void override_size_classes(std::uint8_t height_class, std::uint8_t width_class) {
  const AmbientRecord record = window_record(tree::first_root());
  // Set before the effective value changes, so that measurements arriving from here on leave the
  // forced classes in place.
  record.overridden.set(true);
  const SizeClasses forced{height_class, width_class};
  if (record.effective.get_untracked() == forced) return;
  record.effective.set(forced);
  tree::layout_if_needed();
}

void clear_size_class_override() {
  const AmbientRecord record = window_record(tree::first_root());
  record.overridden.set(false);
  const SizeClasses measured = record.measured.get_untracked();
  // With nothing measured yet, the forced classes stay in effect until store_size_classes receives
  // the first measurement.
  if (!measured.measured()) return;
  const SizeClasses effective = record.effective.get_untracked();
  if (effective.measured() && effective == measured) return;
  record.effective.set(measured);
  tree::layout_if_needed();
}

// Waits for the next record to be created; windows that already have one keep their insets.
void set_safe_area_override(SafeAreaInsets insets) {
  tree::thread_block<AmbientBlock>().safe_area_override = insets;
}

SafeAreaInsets initial_safe_area() {
  // The exchange empties the override, so one record receives it and later ones fall back to the
  // environment.
  if (std::optional<SafeAreaInsets> pending =
          std::exchange(tree::thread_block<AmbientBlock>().safe_area_override, std::nullopt))
    return *pending;
  const char* top = std::getenv("ZUN_SAFE_AREA_TOP");
  if (top && zun::utf8::is_valid(top)) {
    std::optional<double> value = zun::parse_decimal(top);
    // A value of 44 gives a top inset of 44 and zero elsewhere. Unparsable or non-finite values
    // give the default insets.
    if (value && std::isfinite(*value)) return SafeAreaInsets{*value, 0, 0, 0};
  }
  return SafeAreaInsets{};
}

void add_size_adjustment(SizeAdjustment adjustment) {
  // Appending matters: size_classes takes the first match, so an earlier adjustment wins over a
  // later one for the same size.
  tree::thread_block<AmbientBlock>().size_adjustments.write()->push_back(std::move(adjustment));
}

// Drops the window's record and the adjustments bound to it. Adjustments without a window stay,
// since they belong to whichever root is first.
void forget_window(tree::NodeId window) {
  AmbientBlock& block = tree::thread_block<AmbientBlock>();
  std::erase_if(*block.records.write(),
                [&](const auto& entry) { return entry.first == window.to_u64(); });
  std::erase_if(*block.size_adjustments.write(),
                [&](const SizeAdjustment& a) { return a.window && *a.window == window; });
}

}  // namespace zun_core::ambient
