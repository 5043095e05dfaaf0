/*
 * Defines the toolkit's own GTK widget classes: a cell that places children by stored rectangles,
 * a fixed container that honours placed sizes, its decorated subclass, and a canvas with
 * adjustable hit testing. ClassPlumbing registers each type, creates its private data and frees
 * it, while GTK calls the measure, allocate, snapshot and contains functions, which read that
 * data. The setters write the same data and queue a resize or redraw where one is needed. User
 * callbacks are copied out of their guarded cells before they run. A cached probe at the end tests
 * whether cairo paints mesh gradients.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <cairo.h>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/painter.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

namespace zun_toolkit_gtk {

using zun_geometry::Rect;

namespace {

// --- what the classes share ---

// The classes have no properties of their own; GObject only routes a property to the class that
// installed it, so reaching these is a broken program.
void property_not_implemented(GObject*, guint, const GValue*, GParamSpec*) {
  g_error("not implemented");
}
void property_not_implemented_get(GObject*, guint, GValue*, GParamSpec*) {
  g_error("not implemented");
}

// The plumbing of a class whose instance struct holds `Private* priv`: the private data is made
// with the instance and dropped at finalize, the parent class is kept for chaining up, and the
// type is registered once per process under its name. A type of that name that someone else
// registered first is a panic (and stays one on every later call).
template <class Instance>
struct ClassPlumbing {
  // Each instantiation has its own copy, so chaining up from one class reaches that class's
  // parent. It is set in init_class, before an instance can exist.
  static inline GtkWidgetClass* parent = nullptr;
  static inline std::atomic<GType> type{0};

  // The class's own class_init starts with this.
  static void init_class(gpointer klass) {
    parent = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = property_not_implemented;
    object_class->get_property = property_not_implemented_get;
    object_class->finalize = finalize;
  }
  static void init_instance(GTypeInstance* instance, gpointer) {
    // GObject runs the instance initialisers from the base class down, so in a derived class each
    // level allocates its own priv.
    reinterpret_cast<Instance*>(instance)->priv = new typename Instance::Private();
  }
  static void finalize(GObject* object) {
    zun_process::ffi_guard(
        [object] { delete std::exchange(reinterpret_cast<Instance*>(object)->priv, nullptr); });
    // Chaining up lets each parent level free its own data and finally releases the instance, so
    // this must come after the delete.
    G_OBJECT_CLASS(parent)->finalize(object);
  }

  // The atomic gives a lock-free path once the type exists, and the second load under the mutex
  // stops two first callers from both registering. class_size is the parent's class struct size in
  // the calls below, as these classes add no class members.
  static GType register_type(const char* name, GType parent_type, guint16 class_size,
                             GClassInitFunc class_init) {
    if (GType t = type.load(std::memory_order_acquire)) return t;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (GType t = type.load(std::memory_order_relaxed)) return t;
    if (g_type_from_name(name) != 0)
      zun::panic(std::string("Type ") + name + " has already been registered");
    GTypeInfo info{};
    info.class_size = class_size;
    info.class_init = class_init;
    info.instance_size = sizeof(Instance);
    info.instance_init = init_instance;
    GType t = g_type_register_static(parent_type, name, &info, static_cast<GTypeFlags>(0));
    // Stored only after registration has succeeded; the release pairs with the acquire load at the
    // top.
    type.store(t, std::memory_order_release);
    return t;
  }
};

int ceil_to_int(double value) {
  return zun::sat_cast<int>(std::ceil(value));
}

int round_to_int(double value) {
  return zun::sat_cast<int>(std::round(value));  // halves away from zero
}

// Measures the child both ways (for-size -1) and allocates it at least at its minimum.
void allocate_child(GtkWidget* child, int width, int height, double x, double y) {
  int min_width = 0;
  int min_height = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_width, nullptr, nullptr, nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &min_height, nullptr, nullptr, nullptr);
  // A null transform means no offset. gtk_widget_allocate takes over the reference, so nothing is
  // released here.
  GskTransform* transform = nullptr;
  if (x != 0.0 || y != 0.0) {
    const graphene_point_t origin =
        GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    transform = gsk_transform_translate(nullptr, &origin);
  }
  gtk_widget_allocate(child, std::max(min_width, width), std::max(min_height, height), -1,
                      transform);
}

// A rounded rectangle of the widget's bounds; negative radii are square corners.
GskRoundedRect rounded_bounds(double width, double height, const CornerRadii& radii) {
  graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
  graphene_size_t corners[4];
  // The entries follow the order of gsk_rounded_rect_init: top left, top right, bottom right,
  // bottom left.
  for (int i = 0; i < 4; ++i) {
    const float r = static_cast<float>(std::max(radii[i], 0.0));
    corners[i] = GRAPHENE_SIZE_INIT(r, r);
  }
  GskRoundedRect rect;
  gsk_rounded_rect_init(&rect, &bounds, &corners[0], &corners[1], &corners[2], &corners[3]);
  // Shrinks radii that do not fit: in a 100 by 40 box, corners of 30 need 60 along the short side
  // and are scaled by 40/60 to 20.
  gsk_rounded_rect_normalize(&rect);
  return rect;
}

}  // namespace

// --- ZunCell ---

struct ZunCell::Private {
  zun::GuardedCell<CellWidthCallback> width_callback;
  zun::GuardedCell<CellHeightCallback> height_callback;
  // Keyed by plain pointers that hold no reference; cell_forget_child is what takes an entry out.
  zun::GuardedCell<std::unordered_map<GtkWidget*, Rect>> child_rects;
  zun::GuardedCell<CellAllocateCallback> allocate_callback;
  // The width last passed to the width callback, or 0 when the next positive allocation must call
  // it.
  int last_width = 0;
  // True while the width callback runs inside an allocation; cell_place_child then leaves out its
  // resize request.
  bool in_width_callback = false;
  // Chosen at creation. A filling cell gives each child its whole area and ignores child_rects and
  // the size callbacks.
  bool fill = false;
};

namespace {

using CellPlumbing = ClassPlumbing<ZunCell>;

ZunCell::Private& cell_private(GtkWidget* widget) {
  return *reinterpret_cast<ZunCell*>(widget)->priv;
}

void cell_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                  int* minimum_baseline, int* natural_baseline) {
  *minimum = 0;
  *natural = 0;
  *minimum_baseline = -1;
  *natural_baseline = -1;
  zun_process::ffi_guard([&] {
    ZunCell::Private& p = cell_private(widget);
    // The width is reported as 0, so the cell never forces its parent to be wider; a filling cell
    // does the same for its height.
    if (orientation == GTK_ORIENTATION_HORIZONTAL || p.fill) return;
    // Copied out so that no read guard is held while the callback runs, which leaves it free to
    // replace the callbacks.
    CellHeightCallback height_callback = *p.height_callback.read();
    if (height_callback) {
      const double height = (*height_callback)(widget);
      // A result of zero or less means no answer and falls through to the placed rectangles.
      if (height > 0.0) {
        *minimum = *natural = ceil_to_int(height);
        return;
      }
    }
    // The height is the lowest bottom edge, not a sum: a rectangle at y 10.5 with height 20 ends
    // at 30.5 and needs 31 pixels.
    int size = 0;
    for (const auto& [child, rect] : *p.child_rects.read())
      size = std::max(size, ceil_to_int(rect.y + rect.height));
    *minimum = *natural = size;
  });
}

void cell_size_allocate(GtkWidget* widget, int width, int height, int) {
  zun_process::ffi_guard([&] {
    ZunCell::Private& p = cell_private(widget);
    if (p.fill) {
      CellAllocateCallback allocate_callback = *p.allocate_callback.read();
      if (allocate_callback) (*allocate_callback)(width, height);
      for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;) {
        // Fetched first, so the loop can go on if allocating this child takes it out of the cell.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        allocate_child(child, width, height, 0.0, 0.0);
        child = next;
      }
      return;
    }
    // Runs the callback only when the width really changes, so repeated allocations at the same
    // width do no layout work.
    if (width > 0 && width != p.last_width) {
      CellWidthCallback width_callback = *p.width_callback.read();
      if (width_callback) {
        // Recorded before the call, so a nested allocation at the same width does not enter the
        // callback again.
        p.last_width = width;
        p.in_width_callback = true;
        // Resets the flag on each way out, an exception included; if it stayed set,
        // cell_place_child would stop asking for resizes.
        struct Clear {
          bool& flag;
          ~Clear() { flag = false; }
        } clear{p.in_width_callback};
        (*width_callback)(widget, width);
      }
    }
    // Read after the width callback, so rectangles placed by it take effect in this same pass. It
    // is a copy, so no guard is held while children are allocated and may call back into the cell.
    const std::unordered_map<GtkWidget*, Rect> rects = *p.child_rects.read();
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;) {
      GtkWidget* next = gtk_widget_get_next_sibling(child);
      auto it = rects.find(child);
      if (it != rects.end()) {
        const Rect& r = it->second;
        // Sizes are rounded to whole pixels while the position keeps its fraction: a width of 99.6
        // becomes 100 and an x of 10.5 stays.
        allocate_child(child, round_to_int(r.width), round_to_int(r.height), r.x, r.y);
      } else {
        // A child without a rectangle gets its minimum size at the origin, so that it is still
        // allocated.
        allocate_child(child, 0, 0, 0.0, 0.0);
      }
      child = next;
    }
  });
}

// GTK needs children to be unparented before their parent is finalised. Dispose can run more than
// once, and the loop then finds no child.
void cell_dispose(GObject* object) {
  zun_process::ffi_guard([object] {
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget))
      gtk_widget_unparent(child);
  });
  G_OBJECT_CLASS(CellPlumbing::parent)->dispose(object);
}

void cell_class_init(gpointer klass, gpointer) {
  CellPlumbing::init_class(klass);
  G_OBJECT_CLASS(klass)->dispose = cell_dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = cell_measure;
  widget_class->size_allocate = cell_size_allocate;
}

}  // namespace

GType ZunCell::register_type() {
  return CellPlumbing::register_type("ZunCell", GTK_TYPE_WIDGET, sizeof(GtkWidgetClass),
                                     cell_class_init);
}

GtkWidget* zun_cell_new(bool fill) {
  GtkWidget* cell = GTK_WIDGET(g_object_new(ZunCell::register_type(), nullptr));
  if (fill) {
    cell_private(cell).fill = true;
    // Children may be allocated larger than the cell when their minimum exceeds it, so the
    // overflow is clipped.
    gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
  }
  return cell;
}

bool is_zun_cell(gpointer object) {
  return object != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(object, ZunCell::register_type());
}

// A cell that already has a width runs the new width callback at once, since the next allocation
// at that width would skip it. For a cell 300 wide, the callback runs now with 300, not again at
// 300, and next when the width becomes, say, 320.
void cell_set_size_callbacks(GtkWidget* cell, CellWidthCallback width_callback,
                             CellHeightCallback height_callback) {
  if (!is_zun_cell(cell)) return;
  ZunCell::Private& p = cell_private(cell);
  *p.width_callback.write() = width_callback;
  *p.height_callback.write() = std::move(height_callback);
  const int width = gtk_widget_get_width(cell);
  if (width >= 1) {
    p.last_width = width;
    // Runs outside an allocation with in_width_callback unset, so children placed by the callback
    // do queue a resize.
    if (width_callback) (*width_callback)(cell, width);
  } else {
    p.last_width = 0;
  }
}

void cell_set_allocate_callback(GtkWidget* cell, CellAllocateCallback callback) {
  if (!is_zun_cell(cell)) return;
  *cell_private(cell).allocate_callback.write() = std::move(callback);
}

// Records or replaces the rectangle only; it does not make child a child of the cell.
void cell_place_child(GtkWidget* cell, GtkWidget* child, const Rect& rect) {
  if (!is_zun_cell(cell)) return;
  ZunCell::Private& p = cell_private(cell);
  (*p.child_rects.write())[child] = rect;
  // During the width callback the allocation under way reads the new rectangles right afterwards,
  // so another layout pass is not requested.
  if (!p.in_width_callback) gtk_widget_queue_resize(cell);
}

std::optional<Rect> cell_child_rect(GtkWidget* cell, GtkWidget* child) {
  if (!is_zun_cell(cell)) return std::nullopt;
  auto rects = cell_private(cell).child_rects.read();
  auto it = rects->find(child);
  if (it == rects->end()) return std::nullopt;
  return it->second;
}

// The entry goes first, because unparenting may release the last reference to the child and leave
// its pointer meaningless. A child that now has another parent keeps it.
void cell_forget_child(GtkWidget* cell, GtkWidget* child) {
  if (!is_zun_cell(cell)) return;
  cell_private(cell).child_rects.write()->erase(child);
  if (gtk_widget_get_parent(child) == cell) gtk_widget_unparent(child);
}

bool cell_in_width_callback(GtkWidget* cell) {
  return is_zun_cell(cell) && cell_private(cell).in_width_callback;
}

// --- ZunLayoutFixed and its layout ---

struct ZunLayoutFixed::Private {};

namespace {

using LayoutFixedPlumbing = ClassPlumbing<ZunLayoutFixed>;

// The layout manager of a ZunLayoutFixed. Its layout children are GtkFixedLayoutChild objects, so
// that the GtkFixed API (put, move, child transforms) works on it unchanged; a placed size rides
// on the layout child and so leaves with the child.
struct ZunFixedLayout {
  GtkLayoutManager parent_instance;
};
struct ZunFixedLayoutClass {
  GtkLayoutManagerClass parent_class;
};

GQuark placed_size_quark() {
  static const GQuark quark = g_quark_from_static_string("zun-placed-size");
  return quark;
}

using PlacedSize = std::array<int, 2>;

// Null when no size was placed; the layout child keeps ownership of the array.
const PlacedSize* placed_size(GtkLayoutChild* layout_child) {
  return static_cast<const PlacedSize*>(
      g_object_get_qdata(G_OBJECT(layout_child), placed_size_quark()));
}

// The child's size under the layout: its placed size, else its minimum (and natural) size.
void child_sizes(GtkLayoutManager* manager, GtkWidget* child, GtkRequisition* minimum,
                 GtkRequisition* natural) {
  // The child is measured even when a placed size replaces the result, as GTK expects a
  // measurement before an allocation. natural may be null, as it is when called from
  // fixed_layout_allocate.
  gtk_widget_get_preferred_size(child, minimum, natural);
  if (const PlacedSize* placed = placed_size(gtk_layout_manager_get_layout_child(manager, child))) {
    *minimum = GtkRequisition{(*placed)[0], (*placed)[1]};
    if (natural != nullptr) *natural = *minimum;
  }
}

// The transform stays owned by the layout child, so a caller that gives it away must take a
// reference first.
GskTransform* child_transform(GtkLayoutManager* manager, GtkWidget* child) {
  return gtk_fixed_layout_child_get_transform(
      GTK_FIXED_LAYOUT_CHILD(gtk_layout_manager_get_layout_child(manager, child)));
}

// Finds how far the children reach once their transforms are applied: a child moved to x 30 with a
// width of 50 needs 80. Both totals start at 0, so a child lying wholly left of or above the
// origin adds nothing.
void fixed_layout_measure(GtkLayoutManager* manager, GtkWidget* widget, GtkOrientation orientation,
                          int, int* minimum, int* natural, int* minimum_baseline,
                          int* natural_baseline) {
  *minimum = 0;
  *natural = 0;
  *minimum_baseline = -1;
  *natural_baseline = -1;
  zun_process::ffi_guard([&] {
    const bool horizontal = orientation == GTK_ORIENTATION_HORIZONTAL;
    double least = 0.0;
    double wanted = 0.0;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (!gtk_widget_should_layout(child)) continue;
      GtkRequisition min;
      GtkRequisition nat;
      child_sizes(manager, child, &min, &nat);
      GskTransform* transform = child_transform(manager, child);
      graphene_rect_t min_rect;
      graphene_rect_t nat_rect;
      const graphene_rect_t min_size = GRAPHENE_RECT_INIT(0.0f, 0.0f, static_cast<float>(min.width),
                                                          static_cast<float>(min.height));
      const graphene_rect_t nat_size = GRAPHENE_RECT_INIT(0.0f, 0.0f, static_cast<float>(nat.width),
                                                          static_cast<float>(nat.height));
      gsk_transform_transform_bounds(transform, &min_size, &min_rect);
      gsk_transform_transform_bounds(transform, &nat_size, &nat_rect);
      least = std::max<double>(least, horizontal ? min_rect.origin.x + min_rect.size.width
                                                 : min_rect.origin.y + min_rect.size.height);
      wanted = std::max<double>(wanted, horizontal ? nat_rect.origin.x + nat_rect.size.width
                                                   : nat_rect.origin.y + nat_rect.size.height);
    }
    *minimum = std::max(ceil_to_int(least), 0);
    *natural = std::max(ceil_to_int(wanted), *minimum);
  });
}

// Each child gets its placed or minimum size whatever size the container has, so growing the
// container does not stretch its children.
void fixed_layout_allocate(GtkLayoutManager* manager, GtkWidget* widget, int, int, int) {
  zun_process::ffi_guard([&] {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (!gtk_widget_should_layout(child)) continue;
      GtkRequisition size;
      child_sizes(manager, child, &size, nullptr);
      // gtk_widget_allocate takes over a reference to the transform, hence the extra one.
      gtk_widget_allocate(child, size.width, size.height, -1,
                          gsk_transform_ref(child_transform(manager, child)));
    }
  });
}

void fixed_layout_class_init(gpointer klass, gpointer) {
  GtkLayoutManagerClass* manager_class = GTK_LAYOUT_MANAGER_CLASS(klass);
  // Makes GTK create a fixed layout child for each widget, which the casts in child_transform rely
  // on.
  manager_class->layout_child_type = GTK_TYPE_FIXED_LAYOUT_CHILD;
  manager_class->measure = fixed_layout_measure;
  manager_class->allocate = fixed_layout_allocate;
}

GType fixed_layout_type() {
  static const GType type = [] {
    constexpr const char* kName = "ZunFixedLayout";
    if (g_type_from_name(kName) != 0)
      zun::panic(std::string("Type ") + kName + " has already been registered");
    GTypeInfo info{};
    info.class_size = sizeof(ZunFixedLayoutClass);
    info.class_init = fixed_layout_class_init;
    info.instance_size = sizeof(ZunFixedLayout);
    return g_type_register_static(GTK_TYPE_LAYOUT_MANAGER, kName, &info,
                                  static_cast<GTypeFlags>(0));
  }();
  return type;
}

void layout_fixed_class_init(gpointer klass, gpointer) {
  LayoutFixedPlumbing::init_class(klass);
  // Replaces the layout manager inherited from GtkFixed for each instance of this class and its
  // subclasses.
  gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), fixed_layout_type());
}

}  // namespace

GType ZunLayoutFixed::register_type() {
  return LayoutFixedPlumbing::register_type("ZunLayoutFixed", GTK_TYPE_FIXED, sizeof(GtkFixedClass),
                                            layout_fixed_class_init);
}

GtkWidget* zun_layout_fixed_new() {
  return GTK_WIDGET(g_object_new(ZunLayoutFixed::register_type(), nullptr));
}

// Also true for a ZunFixed, whose type derives from this one.
bool is_zun_layout_fixed(gpointer object) {
  return object != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(object, ZunLayoutFixed::register_type());
}

// False means that fixed is not a ZunLayoutFixed or that child is not directly inside it. Negative
// sizes become 0, so -5 by 20 is stored as 0 by 20.
bool fixed_set_child_size(GtkWidget* fixed, GtkWidget* child, int width, int height) {
  if (!is_zun_layout_fixed(fixed) || child == nullptr || gtk_widget_get_parent(child) != fixed)
    return false;
  GtkLayoutManager* manager = gtk_widget_get_layout_manager(fixed);
  GtkLayoutChild* layout_child = gtk_layout_manager_get_layout_child(manager, child);
  const PlacedSize size{std::max(width, 0), std::max(height, 0)};
  // An unchanged size returns early, so setting it again does not start another layout pass.
  if (const PlacedSize* placed = placed_size(layout_child); placed != nullptr && *placed == size)
    return true;
  // Setting the data again runs the old value's destroy function, so the previous array is freed.
  g_object_set_qdata_full(G_OBJECT(layout_child), placed_size_quark(), new PlacedSize(size),
                          [](gpointer data) { delete static_cast<PlacedSize*>(data); });
  gtk_layout_manager_layout_changed(manager);
  return true;
}

// --- ZunFixed and ZunCanvas ---

struct ZunFixed::Private {
  std::optional<FixedBorder> border;
  HitTestState hit_test;
  zun::GuardedCell<std::optional<FixedGradient>> gradient;
};

struct ZunCanvas::Private {
  HitTestState hit_test;
};

namespace {

using FixedPlumbing = ClassPlumbing<ZunFixed>;
using CanvasPlumbing = ClassPlumbing<ZunCanvas>;

ZunFixed::Private& fixed_private(GtkWidget* widget) {
  return *reinterpret_cast<ZunFixed*>(widget)->priv;
}

// The hit test shared by both classes.
gboolean contains_with_insets(GtkWidget* widget, const HitTestState& state, double x, double y) {
  if (!state.targetable) return FALSE;
  const double w = gtk_widget_get_width(widget);
  const double h = gtk_widget_get_height(widget);
  const bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
  const double left = rtl ? state.end : state.start;
  const double right = rtl ? state.start : state.end;
  return y >= -state.top && y <= h + state.bottom && x >= -left && x <= w + right;
}

gboolean fixed_contains(GtkWidget* widget, double x, double y) {
  return zun_process::ffi_guard(
      [&] { return contains_with_insets(widget, fixed_private(widget).hit_test, x, y); });
}

// Paints in three layers: the gradient below, the parent's drawing with the children in the
// middle, and the border on top. The parent is called even when the widget is smaller than a pixel
// and the other two layers are left out.
void fixed_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  const double w = gtk_widget_get_width(widget);
  const double h = gtk_widget_get_height(widget);
  const bool drawn = w >= 1.0 && h >= 1.0;
  zun_process::ffi_guard([&] {
    if (!drawn) return;
    std::optional<FixedGradient> gradient = *fixed_private(widget).gradient.read();
    if (!gradient) return;
    const GskRoundedRect clip = rounded_bounds(w, h, gradient->radii);
    gtk_snapshot_push_rounded_clip(snapshot, &clip);
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    // Finishes the cairo context first and then removes the clip, also if filling throws, so the
    // snapshot's pushes and pops stay matched.
    struct Pop {
      cairo_t* cr;
      GtkSnapshot* snapshot;
      ~Pop() {
        cairo_destroy(cr);
        gtk_snapshot_pop(snapshot);
      }
    } pop{cr, snapshot};
    fill_conic_rect(cr, gradient->gradient, w, h);
  });
  FixedPlumbing::parent->snapshot(widget, snapshot);
  zun_process::ffi_guard([&] {
    const std::optional<FixedBorder>& border = fixed_private(widget).border;
    if (!drawn || !border || !(border->width > 0.0)) return;
    const GskRoundedRect outline = rounded_bounds(w, h, border->radii);
    // The colour is resolved at each snapshot and not stored in resolved form.
    const zun_geometry::Rgba c = zun_spec::theme::resolve_color(border->color);
    const GdkRGBA color{static_cast<float>(c.red), static_cast<float>(c.green),
                        static_cast<float>(c.blue), static_cast<float>(c.alpha)};
    // Opposite sides may not overlap, so the width stops at half the shorter side: 8 in a box 100
    // by 10 becomes 5.
    const float width = static_cast<float>(std::min(border->width, std::min(w, h) / 2.0));
    const float widths[4] = {width, width, width, width};
    const GdkRGBA colors[4] = {color, color, color, color};
    gtk_snapshot_append_border(snapshot, &outline, widths, colors);
  });
}

void fixed_class_init(gpointer klass, gpointer) {
  FixedPlumbing::init_class(klass);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->snapshot = fixed_snapshot;
  widget_class->contains = fixed_contains;
}

gboolean canvas_contains(GtkWidget* widget, double x, double y) {
  return zun_process::ffi_guard([&] {
    return contains_with_insets(widget, reinterpret_cast<ZunCanvas*>(widget)->priv->hit_test, x, y);
  });
}

void canvas_class_init(gpointer klass, gpointer) {
  CanvasPlumbing::init_class(klass);
  GTK_WIDGET_CLASS(klass)->contains = canvas_contains;
}

}  // namespace

GType ZunFixed::register_type() {
  // Evaluating the parent argument registers ZunLayoutFixed first, so the order in which callers
  // use the types does not matter.
  return FixedPlumbing::register_type("ZunFixed", ZunLayoutFixed::register_type(),
                                      sizeof(GtkFixedClass), fixed_class_init);
}

GType ZunCanvas::register_type() {
  return CanvasPlumbing::register_type("ZunCanvas", GTK_TYPE_DRAWING_AREA,
                                       sizeof(GtkDrawingAreaClass), canvas_class_init);
}

GtkWidget* zun_fixed_new() {
  return GTK_WIDGET(g_object_new(ZunFixed::register_type(), nullptr));
}

GtkWidget* zun_canvas_new() {
  return GTK_WIDGET(g_object_new(ZunCanvas::register_type(), nullptr));
}

bool is_zun_fixed(gpointer object) {
  return object != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(object, ZunFixed::register_type());
}

bool is_zun_canvas(gpointer object) {
  return object != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(object, ZunCanvas::register_type());
}

void fixed_set_border(GtkWidget* widget, std::optional<FixedBorder> border) {
  if (!is_zun_fixed(widget)) return;
  // A width of zero or less, or NaN, is stored as no border.
  if (border && !(border->width > 0.0)) border.reset();
  std::optional<FixedBorder>& own = fixed_private(widget).border;
  // Compared before the old value is replaced: going from no border to no border draws nothing
  // anew, while setting or removing one does.
  const bool redraw = own.has_value() || border.has_value();
  own = std::move(border);
  if (redraw) gtk_widget_queue_draw(widget);
}

namespace input {

// The pointer leads into the widget's private data, so it must not be kept beyond the widget's
// life. Other widget types give null.
HitTestState* hit_test_state(GtkWidget* widget) {
  if (is_zun_fixed(widget)) return &fixed_private(widget).hit_test;
  if (is_zun_canvas(widget)) return &reinterpret_cast<ZunCanvas*>(widget)->priv->hit_test;
  return nullptr;
}

// An empty gradient removes the current one. The result tells whether the widget is a ZunFixed,
// not whether something changed.
bool set_fixed_decorations(GtkWidget* widget, std::optional<FixedGradient> gradient) {
  if (!is_zun_fixed(widget)) return false;
  bool redraw = false;
  {
    // The inner block releases the write guard before the redraw is requested.
    auto own = fixed_private(widget).gradient.write();
    redraw = own->has_value() || gradient.has_value();
    *own = std::move(gradient);
  }
  if (redraw) gtk_widget_queue_draw(widget);
  return true;
}

}  // namespace input

// --- the mesh-gradient probe ---

namespace {

// Paints one opaque red patch over a 16 by 16 image and checks two pixels. A cairo error along the
// way gives true, so false is left for a paint that reported success without both pixels being
// opaque, or for pixels that could not be read.
bool run_mesh_probe() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  // Declared before the status check because cairo returns an object even on failure, and that
  // must be destroyed too. The owners unwind in reverse: pattern, context, surface.
  struct Surface {
    cairo_surface_t* s;
    ~Surface() { cairo_surface_destroy(s); }
  } surface_owner{surface};
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return true;
  cairo_t* cr = cairo_create(surface);
  struct Context {
    cairo_t* cr;
    ~Context() { cairo_destroy(cr); }
  } context_owner{cr};
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return true;
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  struct Pattern {
    cairo_pattern_t* p;
    ~Pattern() { cairo_pattern_destroy(p); }
  } pattern_owner{mesh};
  cairo_mesh_pattern_begin_patch(mesh);
  cairo_mesh_pattern_move_to(mesh, 0, 0);
  cairo_mesh_pattern_line_to(mesh, 16, 0);
  cairo_mesh_pattern_line_to(mesh, 16, 16);
  cairo_mesh_pattern_line_to(mesh, 0, 16);
  for (unsigned corner = 0; corner < 4; ++corner)
    cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, 1, 0, 0, 1);
  // Ending the patch closes its fourth side, from (0, 16) back to the start.
  cairo_mesh_pattern_end_patch(mesh);
  if (cairo_pattern_status(mesh) != CAIRO_STATUS_SUCCESS) return true;
  cairo_set_source(cr, mesh);
  cairo_paint(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return true;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int height = cairo_image_surface_get_height(surface);
  auto alpha_at = [&](int column, int row) -> std::optional<unsigned> {
    // The row must be long enough for the whole pixel: column 12 needs 13 times 4, or 52 bytes.
    if (data == nullptr || row >= height || stride < (column + 1) * 4) return std::nullopt;
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, data + row * stride + column * 4, sizeof pixel);
    return pixel >> 24;  // ARGB32 is a native-endian word, alpha in the top byte
  };
  // The two points lie on opposite sides of the diagonal from (0, 0) to (16, 16), so a patch
  // painted in only one half is noticed.
  const std::optional<unsigned> a = alpha_at(12, 3);
  const std::optional<unsigned> b = alpha_at(3, 12);
  return a && b && *a == 255 && *b == 255;
}

}  // namespace

bool probe_mesh_rendering() {
  // Worked out on the first call and kept for the rest of the process; concurrent first callers
  // wait for the one result.
  static const bool result = run_mesh_probe();
  return result;
}

}  // namespace zun_toolkit_gtk
