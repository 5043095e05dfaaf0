#pragma once

// What the GTK backend can do (the capability table), a node's accessibility record and text
// direction carried to its widget, announcements to assistive technologies, and the live state
// and presented frame of a widget read back for the automation host's inspections. Main thread
// only; nothing here fails visibly: missing symbols, roots, windows or AT contexts make an
// operation do nothing or answer none.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_core/node_transform.hpp>
#include <zun_geometry/color.hpp>
#include <zun_geometry/rect.hpp>
#include <zun_spec/accessibility.hpp>
#include <zun_spec/capabilities.hpp>

namespace zun_toolkit_gtk {

// --- capabilities ---

// Support levels.
inline constexpr std::uint8_t kCapNative = 0;
inline constexpr std::uint8_t kCapEmulated = 1;

// Whether a StatusNotifierWatcher is on the session bus (false when the bus cannot be reached).
// The session bus lives in a library above this one, which registers the answer here.
using StatusItemHook = std::function<bool()>;

// Registers the StatusItem capability's answer (from any thread); an empty hook takes it away.
// Without one the capability is unsupported. The hook is called on the UI thread.
void register_status_item_hook(StatusItemHook hook);

// The support level of a capability by its number: the table's, with three answers found at run
// time (Announce: the toolkit can speak announcements; TransparentWindow: the default display is
// composited and has an alpha channel; StatusItem: the registered hook finds a watcher). Numbers
// past the table are unsupported.
std::uint8_t capability_support(std::uint8_t capability);

// --- accessibility ---

// The GTK role of a framework role (None has none; an unknown value becomes a switch).
std::optional<GtkAccessibleRole> gtk_role_of(zun_spec::AccessibilityRole role);

// Carries the record to the widget: its identifier as the widget name; label, description, value
// text and a heading's level (0 read as 1) as properties; the role only while the widget is not
// in a window yet (GTK fixes it then); expanded, selected and hidden as states. The hidden flag
// only ever sets HIDDEN.
void apply_accessibility(GtkWidget* widget, const zun_spec::Accessibility& record);

// Speaks the text through the container at the framework's priority (0 medium, 1 high). Nothing
// happens without a container, without the toolkit's call, without an active AT-SPI bridge, or
// for a text holding a NUL byte.
void announce(GtkWidget* container, std::string_view text, std::uint8_t priority);

// --- text direction ---

// Whether nodes of the kind lay their children out themselves, so a direction is not pushed
// into them.
bool keeps_own_direction(std::string_view kind);

// Sets the direction (1 right-to-left, else left-to-right) on the widget and its descendants,
// the walk stopping at fixed layouts (their children are nodes with calls of their own); a fixed
// layout itself changes alone. Nodes that keep their own direction are left alone.
void set_text_direction(GtkWidget* widget, std::string_view kind, std::uint8_t direction);

// --- inspection ---

// Whether a widget shows: hidden (it or an ancestor is hidden, or its mapped window does not draw
// it), shown, or visible up to a top without a parent, so in no mapped window.
enum class Showing : std::uint8_t { Hidden = 0, Shown = 1, Unrooted = 2 };

// A two-state widget's state, or not a two-state widget.
enum class ActiveState : std::uint8_t { Inactive = 0, Active = 1, NotTwoState = 2 };

struct WidgetState {
  bool sensitive = false;
  Showing showing = Showing::Hidden;
  ActiveState active = ActiveState::NotTwoState;
  std::optional<double> value;  // a scale's value, a progress bar's fraction
  std::optional<std::string> text;
  // Relative to the content below the window's header bar, while mapped.
  std::optional<zun_geometry::Rect> frame;
  // A native control's recorded value (its selected text, none when nothing is selected); when
  // the widget is such a control nothing else is read.
  bool is_control = false;
  std::optional<std::string> control_value;
  friend bool operator==(const WidgetState&, const WidgetState&) = default;
};

// The widget's live state.
WidgetState native_state(GtkWidget* widget);

// A running frame animation: where it started, where it goes, and the frame shown last.
struct FrameAnimationState {
  zun_geometry::Rect from;
  zun_geometry::Rect to;
  std::optional<zun_geometry::Rect> shown;
  friend bool operator==(const FrameAnimationState&, const FrameAnimationState&) = default;
};

// What a widget presents now.
struct PresentationFrame {
  double opacity = 1.0;
  // Relative to the content below the window's header bar, while mapped; in a fixed layout its
  // recorded position there, with the size a running frame animation shows.
  std::optional<zun_geometry::Rect> frame;
  std::optional<FrameAnimationState> frame_animation;
  std::optional<zun_geometry::Rgba> background;  // a plain background colour, resolved
  std::optional<zun_core::tree::NodeTransform> transform;
  friend bool operator==(const PresentationFrame&, const PresentationFrame&) = default;
};

PresentationFrame presentation_frame(GtkWidget* widget);

}  // namespace zun_toolkit_gtk
