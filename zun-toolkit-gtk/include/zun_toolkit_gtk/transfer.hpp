#pragma once

// Drag and drop on GTK: drop targets that offer GTK's drags to a node's DropTarget and read the
// dropped data asynchronously (at most kMaxDropBytes, within kDropReadTimeoutMs), drag sources
// whose content is a node's payload, and the drag source of list rows, which carries the row's
// node id.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun/result.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_spec/transfer.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_toolkit_gtk::transfer {

// The read of a drop: chunks of 64 KiB, 64 MiB in all, 30 s for the whole read.
inline constexpr std::size_t kDropChunkBytes = 65536;
inline constexpr std::size_t kMaxDropBytes = 64 * 1024 * 1024;
inline constexpr std::uint32_t kDropReadTimeoutMs = 30000;

// What a drop's data arrives as: a stream and the MIME type GTK chose for it.
struct DropStream {
  GRef<GInputStream> stream;
  std::string mime_type;
};
using DropStreamResult = zun::Result<DropStream, std::string>;

// A drop as the drop target reads it: GDK's drop, or a test's stand-in.
class DropSource {
 public:
  virtual ~DropSource() = default;
  // The offered MIME types, in GTK's order.
  virtual std::vector<std::string> mime_types() = 0;
  virtual bool offers_copy() = 0;
  // The drag started in this process.
  virtual bool is_local() = 0;
  // Asks for the data in the first of the types (in order of preference) the drop can give.
  virtual void read(std::vector<std::string> preferred,
                    zun::UniqueFunction<void(DropStreamResult)> done) = 0;
  // Tells GTK the drop is over, with the action taken (0 for none).
  virtual void finish(GdkDragAction action) = 0;
};

// A GdkDrop as a drop source.
std::shared_ptr<DropSource> gdk_drop_source(GdkDrop* drop);

// The offer of a drop at the pointer position in the target widget.
zun_spec::transfer::DragOffer offer_of(DropSource& source, double x, double y);

// The types a drop is read as, in order of preference: the framework's payload type first, then
// the target's accepted types in their own order.
std::vector<std::string> read_request(const zun_spec::transfer::DropTarget& target);

// Reads an accepted drop and hands it to the target. The first of the read and the time-out to
// finish wins. A framework payload is decoded; any other type is one item of that type holding
// the bytes as read. A stream error, the time-out, more than kMaxDropBytes or an undecodable
// payload refuse the drop: the drop callback is not called, the target's hovering ends and GTK
// is told no action. The read holds the source, the offer and the target until it ends.
void read_drop(std::shared_ptr<DropSource> source, zun_spec::transfer::DragOffer offer,
               std::shared_ptr<zun_spec::transfer::DropTarget> target,
               std::shared_ptr<LoopClock> clock = main_loop_clock());

// What the drop target's four handlers do, over a drop source: enter and motion answer the
// action for the offer, leave ends the hovering, drop answers whether the read started.
GdkDragAction drop_hover(zun_spec::transfer::DropTarget& target, DropSource& source, double x,
                         double y);
bool drop_accept(const std::shared_ptr<zun_spec::transfer::DropTarget>& target,
                 std::shared_ptr<DropSource> source, double x, double y,
                 std::shared_ptr<LoopClock> clock = main_loop_clock());

// Adds a GtkDropTargetAsync for the framework's payload type and the target's accepted types,
// with the action copy, to the widget.
void add_drop_target(GtkWidget* widget, std::shared_ptr<zun_spec::transfer::DropTarget> target);

// Gives a list row the drag source that carries the row's node id (from the drag-node table) as
// a uint64 value, with the action move, which is what the list's drop target takes. A row
// without a node id starts no drag.
void add_row_drag_source(GtkWidget* row);

// The drag icon: a GtkWidgetPaintable of the widget the source belongs to, with the hotspot at
// the point (see hotspot_coordinate). Nothing for a source on no widget.
void set_drag_icon(GtkDragSource* source, double x, double y);

// A drag icon's hotspot coordinate: saturated to the int range, NaN giving 0.
int hotspot_coordinate(double value) noexcept;

}  // namespace zun_toolkit_gtk::transfer

namespace zun_toolkit_gtk {

// Makes the widget targetable and adds the drop target (transfer::add_drop_target).
void enable_drop_target(GtkWidget* widget, std::shared_ptr<zun_spec::transfer::DropTarget> target);

// Makes the widget targetable and adds a drag source with the action copy whose content, at the
// drag's start, comes from transfer_drag_prepare with the provider.
void enable_drag_source(GtkWidget* widget,
                        std::shared_ptr<zun_core::tree::PayloadProvider> provider);

// The content of a drag starting at (x, y): none when the provider gives no payload or the
// payload cannot be encoded; else the payload's byte form as the framework's type, then each
// item's representations under their own types. The drag icon is the source's widget, held at
// the start point. A new reference, or null.
GdkContentProvider* transfer_drag_prepare(GtkDragSource* source,
                                          const zun_core::tree::PayloadProvider& provider, double x,
                                          double y);

}  // namespace zun_toolkit_gtk
