#pragma once

// The backend's own widget classes.
//
// ZunCell (a GtkWidget) is the container through which the framework's layout pass places native
// children at the rectangles it computed: each child is allocated at its stored rectangle, at
// least at its minimum size; its height can come from a height-for-width callback, and a width
// callback hears each new width. A cell in fill mode instead fills its slot (a window's content,
// a split's pane, a page): it measures 0 by 0, reports each allocation to its allocate callback
// and hands every child the whole allocation.
//
// ZunLayoutFixed (a GtkFixed) is the fixed layout whose children the layout pass places: a child
// given a placed size (fixed_set_child_size) is allocated exactly that size, even below its own
// minimum, so the framework's rectangle holds without a size request on the child (a request would
// also hide the child's natural size from measurement). A child without one gets its minimum, as
// in any GtkFixed. Its measure spans the children at those sizes.
//
// ZunFixed (a ZunLayoutFixed) is the widget of a container drawn as a surface: it paints its
// background gradient under its children and its border over them, and hit-tests with insets.
// ZunCanvas (a GtkDrawingArea) is the drawing area of canvas elements, with the same hit test.
//
// Each type is registered once per process on first use; a type of the same name registered by
// anyone else first is a panic "Type <name> has already been registered". Instances are plain:
// g_object_new(ZunCell::register_type(), nullptr) or the *_new functions below.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include <zun_geometry/rect.hpp>
#include <zun_spec/paint.hpp>
#include <zun_spec/theme.hpp>

namespace zun_toolkit_gtk {

// --- ZunCell ---

struct ZunCell {
  GtkWidget parent_instance;
  struct Private;
  Private* priv;

  static GType register_type();
};

using CellWidthCallback = std::shared_ptr<std::function<void(GtkWidget* cell, int width)>>;
using CellHeightCallback = std::shared_ptr<std::function<double(GtkWidget* cell)>>;
using CellAllocateCallback = std::shared_ptr<std::function<void(int width, int height)>>;

// A new cell (a floating reference). A fill cell is also given the hidden overflow mode.
GtkWidget* zun_cell_new(bool fill);

// Whether the object is a ZunCell (or derives from it); registers the type first when needed.
bool is_zun_cell(gpointer object);

// Installs both size callbacks (either may be null). When the cell is already at least 1 pixel
// wide it records that width and calls the width callback at once; else the recorded width is
// cleared, so the next allocation calls it.
void cell_set_size_callbacks(GtkWidget* cell, CellWidthCallback width_callback,
                             CellHeightCallback height_callback);

// Installs the allocate callback of a fill cell (null removes it).
void cell_set_allocate_callback(GtkWidget* cell, CellAllocateCallback callback);

// Stores the child's rectangle (in the cell's coordinates, logical pixels) and queues a resize of
// the cell, except while the cell's width callback runs (the allocation under way places the child
// from the table anyway).
void cell_place_child(GtkWidget* cell, GtkWidget* child, const zun_geometry::Rect& rect);

// The child's stored rectangle, if any.
std::optional<zun_geometry::Rect> cell_child_rect(GtkWidget* cell, GtkWidget* child);

// Removes the child's rectangle and unparents the child when the cell is its parent.
void cell_forget_child(GtkWidget* cell, GtkWidget* child);

// Whether the cell's width callback is running.
bool cell_in_width_callback(GtkWidget* cell);

// --- ZunFixed and ZunCanvas ---

// Pointer hit testing of a ZunFixed or ZunCanvas: the point is inside the widget's bounds grown
// by the insets (start and end follow the text direction), and only while the widget is
// targetable. Callers set `targetable` in place of gtk_widget_set_can_target. A canvas also
// keeps the node it draws.
struct HitTestState {
  double top = 0.0;
  double start = 0.0;
  double bottom = 0.0;
  double end = 0.0;
  bool targetable = false;
  bool cursor_set = false;  // a cursor of its own is shown over it
  std::uint64_t node = 0;
};

// Corner radii in the order top-left, top-right, bottom-right, bottom-left; a negative radius is
// a square corner.
using CornerRadii = std::array<double, 4>;

// The border a ZunFixed draws over its children: present only with a colour and a width above 0.
struct FixedBorder {
  zun_spec::theme::Color color;
  double width = 0.0;
  CornerRadii radii{};
};

// The background a ZunFixed paints under its children, clipped to its rounded corners: a conic
// gradient whose centre is given as fractions of the widget's size.
struct FixedGradient {
  zun_spec::paint::ConicGradient gradient;
  CornerRadii radii{};
};

struct ZunLayoutFixed {
  GtkFixed parent_instance;
  struct Private;
  Private* priv;

  static GType register_type();
};

struct ZunFixed {
  ZunLayoutFixed parent_instance;
  struct Private;
  Private* priv;

  static GType register_type();
};

struct ZunCanvas {
  GtkDrawingArea parent_instance;
  struct Private;
  Private* priv;

  static GType register_type();
};

// New instances (floating references).
GtkWidget* zun_layout_fixed_new();
GtkWidget* zun_fixed_new();
GtkWidget* zun_canvas_new();

bool is_zun_layout_fixed(gpointer object);  // also true for a ZunFixed
bool is_zun_fixed(gpointer object);

// The size a child of a ZunLayoutFixed is allocated at (each side at least 0); the fixed is laid
// out again when it changes. False, changing nothing, when the fixed is no ZunLayoutFixed or not
// the child's parent.
bool fixed_set_child_size(GtkWidget* fixed, GtkWidget* child, int width, int height);
bool is_zun_canvas(gpointer object);

// Replaces a ZunFixed's border (none removes it; a border without a width above 0 counts as
// none) and queues a redraw when there was or now is one. Nothing for other widgets.
void fixed_set_border(GtkWidget* widget, std::optional<FixedBorder> border);

// A ZunFixed's background gradient is set with input::set_fixed_decorations (input.hpp); its
// hit-test state is input::hit_test_state.

// --- the mesh-gradient probe ---

// Whether cairo mesh patterns paint correctly on image surfaces: once per process, a 16 by 16
// image is painted with one opaque red mesh patch and two pixels are checked. True also when
// the probe cannot paint at all.
bool probe_mesh_rendering();

}  // namespace zun_toolkit_gtk
