#pragma once

// Ambient values of windows: facts views adapt to without asking for them, kept per window in
// reactive signals so that readers follow their changes. A window's size classes (coarse width
// and height categories of its content size) and its safe-area insets (space a title bar drawn
// over the content takes). The writing direction is a per-thread flag (appearance.hpp).
//
// A window is known by the NodeId of its root node; an absent window key stands for the tree's
// first root.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun_core/tree.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core::ambient {

// A height class of 255 means nothing was measured yet.
inline constexpr std::uint8_t kUnmeasured = 255;

// Width classes: 0 below 600, 1 from 600, 2 from 840, 3 from 1200, 4 from 1600. Height classes:
// 0 below 480, 1 from 480, 2 from 900.
struct SizeClasses {
  std::uint8_t height_class = kUnmeasured;
  std::uint8_t width_class = 0;
  bool measured() const { return height_class != kUnmeasured; }
  friend bool operator==(const SizeClasses&, const SizeClasses&) = default;
};

// Insets the window reserves over its content: the top one first, then leading, bottom and
// trailing. Only the top inset is ever set in this system.
struct SafeAreaInsets {
  double top = 0.0;
  double leading = 0.0;
  double bottom = 0.0;
  double trailing = 0.0;
  friend bool operator==(const SafeAreaInsets&, const SafeAreaInsets&) = default;
};

// One window's ambient signals. Views read the effective size classes and the safe area; the
// measured classes hold what the window's size gives, also while an override forces the
// effective ones.
struct AmbientRecord {
  zun_reactive::Signal<SizeClasses> effective;
  zun_reactive::Signal<SizeClasses> measured;
  zun_reactive::Signal<bool> overridden;
  zun_reactive::Signal<SafeAreaInsets> safe_area;
};

// Extra height added to a window's content height before its height class is computed, for an
// exact (width, height) pair; a window-less entry applies to the first root.
struct SizeAdjustment {
  std::optional<tree::NodeId> window;
  double width = 0.0;
  double height = 0.0;
  double extra_height = 0.0;
};

// What set_window_value stores.
using WindowValue = std::variant<SizeClasses, SafeAreaInsets>;

// The window's record, made on first use under the reactive root scope (its signals outlive
// every view).
AmbientRecord window_record(tree::NodeId window);

// The four signals of a record, created in record order under the given owner: unmeasured,
// unmeasured, false, initial_safe_area().
AmbientRecord create_ambient_signals(zun_reactive::OwnerKey owner);

// The size classes of a content size (with the window's size adjustment, if any); stores
// nothing. NaN gives class 0.
SizeClasses size_classes(tree::NodeId window, double width, double height);

// Stores the measured size classes; the effective ones follow unless an override is in force.
void set_size_classes(std::optional<tree::NodeId> window, std::uint8_t height_class,
                      std::uint8_t width_class);

// Stores the window's safe-area insets.
void set_safe_area(std::optional<tree::NodeId> window, SafeAreaInsets insets);

// The procedure behind the two stores: deferred while a tree call is in progress, dropped
// without a tree or for a window whose key is not live; unchanged values are not written; a
// written effective value or inset runs a layout pass.
void set_window_value(std::optional<tree::NodeId> window, WindowValue value);

// The effective size classes of the current window (else the first root), read with dependency
// tracking; unmeasured when no tree is installed.
SizeClasses current_size_classes();

// Forces, respectively releases, the effective size classes of the first root. Releasing copies
// the measured classes when there are any.
void override_size_classes(std::uint8_t height_class, std::uint8_t width_class);
void clear_size_class_override();

// Insets the next record made takes as its initial safe area (one record only).
void set_safe_area_override(SafeAreaInsets insets);

// The pending override (taken), else a top inset from ZUN_SAFE_AREA_TOP when it holds a finite
// number, else zeros.
SafeAreaInsets initial_safe_area();

// Adds an entry to the size adjustments.
void add_size_adjustment(SizeAdjustment adjustment);

// Forgets a closed window's records and its size adjustments (window-less ones stay). The
// signals stay in the root scope.
void forget_window(tree::NodeId window);

// The ambient values of the windows: their records, size adjustments, and a safe-area override
// set for the next read.
struct AmbientBlock {
  // Per window (root node wire id), searched linearly.
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, AmbientRecord>>> records;
  zun::GuardedCell<std::vector<SizeAdjustment>> size_adjustments;
  std::optional<SafeAreaInsets> safe_area_override;
};

}  // namespace zun_core::ambient
