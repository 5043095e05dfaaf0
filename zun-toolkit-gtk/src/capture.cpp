// Window snapshots: widgets rendered into PNG bytes, and the wait for a painted frame before one.

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <adwaita.h>

#include <zun/guarded_cell.hpp>
#include <zun/thread_slot.hpp>
#include <zun_spec/capture.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/capture.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/theme.hpp>

namespace zun_toolkit_gtk {

namespace tree = zun_core::tree;

namespace {

tree::BytesOrError failure(const char* text) {
  return zun::Err(std::string(text));
}

// What shows under the transparent areas of a scaled capture.
GdkRGBA window_background() {
  if (is_dark()) return GdkRGBA{34.0f / 255.0f, 34.0f / 255.0f, 38.0f / 255.0f, 1.0f};
  return GdkRGBA{250.0f / 255.0f, 250.0f / 255.0f, 251.0f / 255.0f, 1.0f};
}

using zun_spec::capture::CaptureSlot;

// The capture table: each target widget's slot, the widget held weakly.
struct CaptureEntry {
  // A weak reference, unlike a bare address, cannot mistake a new widget for a finalised one at
  // the same address.
  WeakRef<GtkWidget> widget;
  std::shared_ptr<CaptureSlot> slot;
};
using CaptureTable = zun::GuardedCell<std::vector<CaptureEntry>>;

// The dialog record whose content the widget is, if any.
std::shared_ptr<SheetWindow> dialog_record_of(GtkWidget* widget) {
  return shell::sheet_of_content(widget);
}

}  // namespace

// Finds the widget's slot or creates it, dropping the entries of finalised widgets in the same
// pass. Repeated calls for a living widget return the same slot, which lets a later poll see what
// an earlier request began.
std::shared_ptr<CaptureSlot> capture_slot_of(GtkWidget* widget) {
  CaptureTable* table = zun::ThreadSlot<CaptureTable>::get();
  // This slot is in no table, so the next call would not find it again.
  if (table == nullptr) return std::make_shared<CaptureSlot>();  // the thread is ending
  // Widgets found alive while pruning are released after the borrow ends.
  std::vector<GRef<GtkWidget>> alive;
  std::shared_ptr<CaptureSlot> slot;
  {
    auto entries = table->write();
    std::erase_if(*entries, [&](const CaptureEntry& entry) {
      GRef<GtkWidget> held = entry.widget.upgrade();
      if (!held) return true;
      if (held.get() == widget) slot = entry.slot;
      alive.push_back(std::move(held));
      return false;
    });
    if (!slot) {
      slot = std::make_shared<CaptureSlot>();
      entries->push_back(CaptureEntry{WeakRef<GtkWidget>(widget), slot});
    }
  }
  return slot;
}

// Depth-first search for the first widget whose CSS name is "sheet", starting with the widget
// itself; empty when there is none.
GRef<GtkWidget> find_sheet_widget(GtkWidget* widget) {
  if (widget == nullptr) return {};
  if (std::strcmp(gtk_widget_get_css_name(widget), "sheet") == 0)
    return GRef<GtkWidget>::retain(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GRef<GtkWidget> found = find_sheet_widget(child)) return found;
  }
  return {};
}

// Takes the content widget of a dialog, not the dialog. The picture is of the inner "sheet" widget
// where one exists, and otherwise of the whole dialog. A widget that belongs to no dialog record
// is captured as it is.
tree::BytesOrError snapshot_dialog_png(GtkWidget* widget) {
  std::shared_ptr<SheetWindow> sheet = dialog_record_of(widget);
  if (!sheet) return snapshot_widget_png(widget);
  GRef<GtkWidget> dialog = *sheet->dialog.read();
  if (!sheet->presented || !dialog) return failure("dialog not presented");
  if (GRef<GtkWidget> inner = find_sheet_widget(dialog.get()))
    return snapshot_widget_png(inner.get());
  return snapshot_widget_png(dialog.get());
}

// Meant to be called repeatedly with the same token: a first call asks for a paint and usually
// answers pending, and a later one finds the slot painted. A null widget selects the main content.
tree::CaptureAnswer capture_after_paint(GtkWidget* main_content, GtkWidget* widget,
                                        std::uint32_t token) {
  GRef<GtkWidget> target;
  if (widget != nullptr) {
    // The elapsed time is in microseconds, and pending is answered before any slot is touched, so
    // the caller's next attempt starts afresh.
    if (std::shared_ptr<SheetWindow> sheet = dialog_record_of(widget)) {
      // A dialog is captured once it has settled after its presentation.
      if (!sheet->presented || g_get_monotonic_time() - sheet->presented_at < kDialogSettleMicros)
        return tree::CapturePending{};
      // The dialog itself is the target, with its content widget as the substitute when the record
      // holds no dialog.
      GRef<GtkWidget> dialog = *sheet->dialog.read();
      target = dialog ? std::move(dialog) : GRef<GtkWidget>::retain(widget);
    } else {
      target = GRef<GtkWidget>::retain(widget);
    }
  } else if (main_content != nullptr) {
    target = GRef<GtkWidget>::retain(main_content);
  } else {
    return tree::CaptureError{"no window to capture"};
  }

  // A widget that is not realised has no frame clock. That can change, so the answer is pending
  // and not an error.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(target.get());
  if (clock == nullptr) return tree::CapturePending{};

  std::shared_ptr<CaptureSlot> slot = capture_slot_of(target.get());
  // The handler is connected when the slot accepts the token, so polling again need not add
  // another one. Its id is known only after connecting, hence the shared cell that the closure
  // reads later.
  if (slot->begin(token)) {
    // Runs once, on the first paint after this request.
    auto handler_id = std::make_shared<gulong>(0);
    *handler_id =
        connect_signal(clock, "after-paint", [slot, token, handler_id](GdkFrameClock* painted) {
          // Copied out first: disconnecting may free this closure.
          const gulong id = std::exchange(*handler_id, 0);
          std::shared_ptr<CaptureSlot> held = slot;
          const std::uint32_t painted_token = token;
          if (id != 0) g_signal_handler_disconnect(painted, id);
          held->fulfill(painted_token, zun_spec::capture::Painted{});
        });
    // Marks the target for redrawing and asks for a paint phase; an idle window might otherwise
    // paint no frame, and "after-paint" would not come.
    gtk_widget_queue_draw(target.get());
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  }

  // Turns the slot's state into the answer; states other than captured and painted count as
  // pending.
  return std::visit(
      [](auto&& state) -> tree::CaptureAnswer {
        using State = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<State, zun_spec::capture::Captured>)
          return tree::CaptureBytes{std::move(state.bytes)};
        else if constexpr (std::is_same_v<State, zun_spec::capture::Painted>)
          return tree::CapturePainted{};
        else
          return tree::CapturePending{};
      },
      slot->poll());
}

// Renders in steps: the widget is recorded into a render node, the node is optionally scaled, the
// window's renderer turns it into a texture, and the texture is encoded as PNG. Each step owns its
// result and releases the one before, including on the failure paths.
tree::BytesOrError snapshot_widget_png(GtkWidget* widget) {
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  if (width <= 0 || height <= 0) return failure("zero-size window");

  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  g_object_unref(paintable);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  // A widget that draws nothing yields no node.
  if (node == nullptr) return failure("empty render node");

  std::optional<graphene_rect_t> viewport;
  if (std::optional<double> scale = zun_spec::capture_scale_from_env()) {
    const auto s = static_cast<float>(*scale);
    GtkSnapshot* scaled = gtk_snapshot_new();
    // The scale applies to what is appended afterwards, so the background and the node are both
    // given in unscaled coordinates.
    gtk_snapshot_scale(scaled, s, s);
    const GdkRGBA background = window_background();
    graphene_rect_t area;
    graphene_rect_init(&area, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    gtk_snapshot_append_color(scaled, &background, &area);
    gtk_snapshot_append_node(scaled, node);
    // The snapshot took its own reference when the node was appended, so this one can go.
    gsk_render_node_unref(node);
    node = gtk_snapshot_free_to_node(scaled);
    if (node == nullptr) return failure("empty render node");
    // Fixes the picture at the scaled widget size: 400 by 300 at scale 2 gives 800 by 600. Without
    // a viewport the texture takes the bounds of the node, which drawing outside the widget can
    // enlarge.
    viewport.emplace();
    graphene_rect_init(&*viewport, 0.0f, 0.0f, static_cast<float>(width) * s,
                       static_cast<float>(height) * s);
  }

  // The renderer belongs to the native surface the widget sits in, so a widget outside a window
  // cannot be rendered.
  GtkNative* native = gtk_widget_get_native(widget);
  GskRenderer* renderer = native != nullptr ? gtk_native_get_renderer(native) : nullptr;
  if (renderer == nullptr) {
    gsk_render_node_unref(node);
    return failure(native == nullptr ? "no native" : "no renderer");
  }
  GdkTexture* texture =
      gsk_renderer_render_texture(renderer, node, viewport ? &*viewport : nullptr);
  gsk_render_node_unref(node);
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
  // Copied because the data belongs to the GBytes released next.
  tree::Bytes bytes(data, data + size);
  g_bytes_unref(png);
  return zun::Ok(std::move(bytes));
}

// --- the backend's snapshot operations ---

tree::BytesOrError GtkBackend::snapshot_window_png(tree::ElementTree&) {
  // content_root is set by the first activation; until then there is no window to show.
  if (!content_root) return failure("no window");
  return snapshot_widget_png(content_root.get());
}

tree::BytesOrError GtkBackend::snapshot_root_png(tree::ElementTree&) {
  if (!content_root) return failure("no window");
  // The root is the whole window around the content, so its header bar is in the picture too.
  GtkRoot* root = gtk_widget_get_root(content_root.get());
  if (root == nullptr) return failure("no window root");
  return snapshot_widget_png(GTK_WIDGET(root));
}

tree::BytesOrError GtkBackend::snapshot_dialog_png(tree::ElementTree&,
                                                   const zun_core::Widget& widget) {
  GtkWidget* native = gtk_widget_of(widget);
  if (native == nullptr) return failure("dialog not presented");
  return zun_toolkit_gtk::snapshot_dialog_png(native);
}

tree::CaptureAnswer GtkBackend::capture_after_paint(
    tree::ElementTree&, const std::optional<zun_core::Widget>& window,
    std::shared_ptr<const tree::CaptureArgument> argument) {
  // Without a revision nothing is asked for, so no capture is in flight.
  if (!argument) return tree::CaptureIdle{};
  GtkWidget* widget = window ? gtk_widget_of(*window) : nullptr;
  // A handle that is given but empty is an error. Passed on as null, it would select the main
  // content and capture the wrong window.
  if (window && widget == nullptr) return tree::CaptureError{"no window to capture"};
  return zun_toolkit_gtk::capture_after_paint(content_root.get(), widget, argument->revision);
}

}  // namespace zun_toolkit_gtk
