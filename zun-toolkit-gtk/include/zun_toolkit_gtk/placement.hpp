#pragma once

// Child attachment, detachment and placement: how a node's widget joins its native parent (an
// expander, a split or an inspector, a fixed layout or a cell), leaves it again, is placed and
// sized by the framework's layout pass, and how a dead widget takes all the backend's state
// along. Shown covers are laid out over the main window's content here too.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/node_transform.hpp>
#include <zun_core/tree.hpp>
#include <zun_geometry/rect.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

class GtkBackend;

// Puts the child under the parent. The position is the number of native widgets before the child
// under the same native parent (0 for the first); a split or an inspector takes it as the place
// of a child without a recorded one (1 the end place, else the start). A parent of no handled
// kind leaves the child unattached.
void attach_child(GtkWidget* parent, GtkWidget* child, std::uint64_t position);

// Takes the child out of the parent; a child the parent does not hold is left alone.
void detach_child(GtkWidget* parent, GtkWidget* child);

// Drops every piece of backend state of a dead widget (after its piece, if any, was unmounted):
// the windows it hosts are destroyed, every per-widget table forgets it, and it leaves its
// fixed-layout or cell parent.
void remove_widget(GtkBackend& backend, GtkWidget* widget);

// Gives the widget its layout rectangle (logical pixels, in its parent's coordinates). A page
// root is sized by its container instead; a child of a cell is stored in the cell; a child of a
// fixed layout is moved and sized (place_fixed_child); any other widget only gets the size as its
// size request.
void place_widget(GtkWidget* widget, const zun_geometry::Rect& rect,
                  const std::optional<zun_core::tree::Transition>& transition);

// Moves and sizes a child of a fixed layout (negative sizes count as 0), keeping its transform
// about its new origin. In a ZunLayoutFixed the child is allocated exactly that size; in any other
// fixed layout the size becomes the child's size request.
void place_fixed_child(GtkFixed* fixed, GtkWidget* child, const zun_geometry::Rect& rect);
// Sizes a child of a fixed layout: its placed size in a ZunLayoutFixed, else its size request.
void size_fixed_child(GtkWidget* child, int width, int height);
// place_fixed_child, animated when a transition asks for it and the child is shown (the first
// placement and moves of a quarter pixel or less never are; animation.hpp).
void place_fixed_child_animated(GtkFixed* fixed, GtkWidget* child, const zun_geometry::Rect& rect,
                                const std::optional<zun_core::tree::Transition>& transition);

// Applies the transform to a child of a fixed layout about its anchor, relative to that width
// and height (0 or less: the child's current size) and around the child's origin.
void set_fixed_child_transform(GtkFixed* fixed, GtkWidget* child,
                               const zun_core::tree::NodeTransform& transform, double width,
                               double height);
// The element tree's transform of a node's widget when its parent is a fixed layout: animated
// from the last transform under a transition, else kept as the widget's transform and applied
// at once. Any other widget is left alone.
void set_widget_transform(GtkWidget* widget, const zun_core::tree::NodeTransform& transform,
                          const std::optional<zun_core::tree::Transition>& transition,
                          double width = 0.0, double height = 0.0);

// The size request of a node's own widget, each side rounded up to a whole pixel.
void set_widget_size_request(GtkWidget* widget, double width, double height);
// The size request of a scrolled window's content (rounded); nothing for other widgets.
void set_size_request(GtkWidget* widget, double width, double height);

// The widget that holds a widget's children: a scrolled window's child (or that viewport's
// child), else the widget itself.
GtkWidget* content_widget(GtkWidget* widget);

// After a child joined a fixed layout: when the child may draw outside its bounds, so may each
// of its marked ancestors up to the first already marked so.
void propagate_visible_overflow(GtkWidget* child);

// --- covers ---
//
// The shown-cover list is the backend state's (backend_state.hpp).

// Lays the shown covers out over a window content of that size: a half-height cover takes the
// lower half (the larger one for an odd height), any other the whole height; each cover's node
// is told its size.
void layout_covers(double width, double height);

}  // namespace zun_toolkit_gtk
