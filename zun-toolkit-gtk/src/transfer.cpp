/*
 * Moves drag-and-drop data between GTK and the toolkit's own transfer types, in both directions.
 * For incoming drags, add_drop_target connects the GTK signals to a DropTarget: hovering only asks
 * the target for an answer, while a drop goes through drop_accept to a DropRead, which reads the
 * stream chunk by chunk against a timer and then finishes the drop once. DropSource stands between
 * that logic and GDK. For outgoing drags, the prepare handlers build a content provider when a
 * drag begins, or return null so that no drag starts.
 */
#include <algorithm>
#include <utility>

#include <zun/text.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/transfer.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk::transfer {

namespace tr = zun_spec::transfer;

namespace {

// Holds its own reference to the GdkDrop, so the drop can still be read and finished from
// callbacks that run after the signal handler has returned.
class GdkDropSource final : public DropSource {
 public:
  explicit GdkDropSource(GdkDrop* drop) : drop_(GRef<GdkDrop>::retain(drop)) {}

  std::vector<std::string> mime_types() override {
    std::vector<std::string> out;
    gsize count = 0;
    const char* const* types =
        gdk_content_formats_get_mime_types(gdk_drop_get_formats(drop_.get()), &count);
    for (gsize i = 0; i < count; ++i)
      out.emplace_back(types[i]);
    return out;
  }
  bool offers_copy() override { return (gdk_drop_get_actions(drop_.get()) & GDK_ACTION_COPY) != 0; }
  // GDK gives a drag object only when the drag began in this same application; otherwise the
  // result is null.
  bool is_local() override { return gdk_drop_get_drag(drop_.get()) != nullptr; }

  // No cancellable is passed to GDK, so the answer can still arrive after the caller has given up;
  // DropRead checks for that.
  void read(std::vector<std::string> preferred,
            zun::UniqueFunction<void(DropStreamResult)> done) override {
    std::vector<const char*> types;
    for (const std::string& type : preferred)
      types.push_back(type.c_str());
    // GDK takes a null-terminated array here. The pointers borrow from preferred, which lives to
    // the end of this function.
    types.push_back(nullptr);
    struct Pending {
      zun::UniqueFunction<void(DropStreamResult)> done;
    };
    gdk_drop_read_async(
        drop_.get(), types.data(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          zun_process::ffi_guard([&] {
            // Takes back the Pending allocated for this call, so it is freed on each way out of
            // the callback.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            const char* chosen = nullptr;
            GError* error = nullptr;
            GInputStream* stream = gdk_drop_read_finish(GDK_DROP(object), result, &chosen, &error);
            if (stream == nullptr) {
              std::string message = error != nullptr ? error->message : "no stream";
              g_clear_error(&error);
              pending->done(zun::Err(std::move(message)));
              return;
            }
            // The finish call hands over a reference to the stream, hence adopt, while the chosen
            // type is copied into the DropStream.
            pending->done(zun::Ok(
                DropStream{GRef<GInputStream>::adopt(stream), chosen != nullptr ? chosen : ""}));
          });
        },
        new Pending{std::move(done)});
  }

  void finish(GdkDragAction action) override { gdk_drop_finish(drop_.get(), action); }

 private:
  GRef<GdkDrop> drop_;
};

// One accepted drop being read: the read races the time-out, and whichever ends first ends it.
class DropRead : public std::enable_shared_from_this<DropRead> {
 public:
  DropRead(std::shared_ptr<DropSource> source, tr::DragOffer offer,
           std::shared_ptr<tr::DropTarget> target, std::shared_ptr<LoopClock> clock)
      : source_(std::move(source)),
        offer_(std::move(offer)),
        target_(std::move(target)),
        clock_(std::move(clock)),
        cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())) {}

  void start() {
    // The timer holds the read, so that a source that never answers is still refused.
    timer_ = clock_->start_timer(kDropReadTimeoutMs, [self = shared_from_this()] {
      // This timer has already fired, so its id is cleared first to keep end from cancelling it.
      self->timer_ = 0;
      self->fail();
    });
    source_->read(read_request(*target_), [self = shared_from_this()](DropStreamResult result) {
      // The stream may arrive after the time-out has refused the drop; it then goes away with the
      // result.
      if (self->ended_) return;
      if (!result.ok()) {
        self->fail();
        return;
      }
      self->stream_ = std::move(result.value().stream);
      self->mime_type_ = std::move(result.value().mime_type);
      self->read_chunk();
    });
  }

 private:
  // Grows the buffer by one chunk and reads into the new tail, behind the bytes already held. The
  // next read starts only from chunk_read, so one is in flight at a time.
  void read_chunk() {
    const std::size_t filled = buffer_.size();
    buffer_.resize(filled + kDropChunkBytes);
    g_input_stream_read_async(stream_.get(), buffer_.data() + filled, kDropChunkBytes,
                              G_PRIORITY_DEFAULT, cancellable_.get(), &DropRead::chunk_read,
                              new std::shared_ptr<DropRead>(shared_from_this()));
    filled_ = filled;
  }

  static void chunk_read(GObject* object, GAsyncResult* result, gpointer data) {
    zun_process::ffi_guard([&] {
      std::unique_ptr<std::shared_ptr<DropRead>> holder(
          static_cast<std::shared_ptr<DropRead>*>(data));
      DropRead& self = **holder;
      GError* error = nullptr;
      const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(object), result, &error);
      g_clear_error(&error);
      // A read cancelled by end still completes here, after the drop has been settled, so its
      // result is ignored.
      if (self.ended_) return;
      if (read < 0) {
        self.fail();
        return;
      }
      // Cuts the tail down to what arrived: with 100 bytes held and 30 read, the size becomes 130.
      // A read of 0 is the end of the stream and leaves just the earlier bytes for complete.
      self.buffer_.resize(self.filled_ + static_cast<std::size_t>(read));
      if (read == 0) {
        self.complete();
        return;
      }
      // Tested after the chunk is added, so exactly kMaxDropBytes still passes and the buffer
      // exceeds the limit by at most one chunk.
      if (self.buffer_.size() > kMaxDropBytes) {
        self.fail();
        return;
      }
      self.read_chunk();
    });
  }

  // Data in the payload type is decoded; data in another type becomes one item with one
  // representation under the type that was chosen.
  void complete() {
    std::optional<tr::Payload> payload;
    if (mime_type_ == tr::kPayloadMimeType) {
      payload = tr::decode_payload(buffer_);
    } else {
      auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(buffer_));
      payload = tr::Payload{tr::TransferItem{{tr::Representation{mime_type_, std::move(data)}}}};
    }
    // Only the decoding branch can leave this empty. The read has not ended yet, so fail still
    // refuses the drop in full.
    if (!payload) {
      fail();
      return;
    }
    // Ends the read before the target is called, so a late callback cannot follow drop with leave.
    end();
    const bool taken = target_->drop(std::move(offer_), std::move(*payload));
    // Comes last because the reported action depends on whether the target took the payload; 0
    // tells the source that nothing was transferred.
    source_->finish(taken ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0));
  }

  // Does nothing once the read has ended, so the target and the source hear of one outcome only.
  void fail() {
    if (ended_) return;
    end();
    target_->leave();
    source_->finish(static_cast<GdkDragAction>(0));
  }

  // Stops the loser of the race: the timer, or the read in flight.
  void end() {
    ended_ = true;
    if (const std::uint32_t id = std::exchange(timer_, 0); id != 0) clock_->cancel_timer(id);
    g_cancellable_cancel(cancellable_.get());
    buffer_ = {};
  }

  std::shared_ptr<DropSource> source_;
  tr::DragOffer offer_;
  std::shared_ptr<tr::DropTarget> target_;
  std::shared_ptr<LoopClock> clock_;
  GRef<GCancellable> cancellable_;
  GRef<GInputStream> stream_;
  std::string mime_type_;
  std::vector<std::uint8_t> buffer_;
  // Count of bytes held before the chunk in flight; the rest of buffer_ is room for that chunk.
  std::size_t filled_ = 0;
  std::uint32_t timer_ = 0;
  bool ended_ = false;
};

GdkDragAction action_for(std::uint8_t operation) {
  return operation == tr::kCopy ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0);
}

}  // namespace

std::shared_ptr<DropSource> gdk_drop_source(GdkDrop* drop) {
  return std::make_shared<GdkDropSource>(drop);
}

// A source that does not offer copy yields an empty list of operations.
tr::DragOffer offer_of(DropSource& source, double x, double y) {
  tr::DragOffer offer;
  offer.mime_types = source.mime_types();
  if (source.offers_copy()) offer.operations.push_back(tr::kCopy);
  offer.x = x;
  offer.y = y;
  offer.from_this_application = source.is_local();
  return offer;
}

// The payload type comes first, then the target's types in their own order without repeats: a
// target listing text/plain twice gives the payload type and one text/plain.
std::vector<std::string> read_request(const tr::DropTarget& target) {
  std::vector<std::string> types{std::string(tr::kPayloadMimeType)};
  for (const std::string& type : target.accepted_types)
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  return types;
}

void read_drop(std::shared_ptr<DropSource> source, tr::DragOffer offer,
               std::shared_ptr<tr::DropTarget> target, std::shared_ptr<LoopClock> clock) {
  std::make_shared<DropRead>(std::move(source), std::move(offer), std::move(target),
                             std::move(clock))
      ->start();
}

GdkDragAction drop_hover(tr::DropTarget& target, DropSource& source, double x, double y) {
  return action_for(target.hover(offer_of(source, x, y)));
}

// Asks the target again at the drop position instead of relying on the last hover. Returning true
// commits to finishing the drop, which DropRead does later; on false no read has been started.
bool drop_accept(const std::shared_ptr<tr::DropTarget>& target, std::shared_ptr<DropSource> source,
                 double x, double y, std::shared_ptr<LoopClock> clock) {
  tr::DragOffer offer = offer_of(*source, x, y);
  if (target->hover(offer) == tr::kRefuse) return false;
  read_drop(std::move(source), std::move(offer), target, std::move(clock));
  return true;
}

void add_drop_target(GtkWidget* widget, std::shared_ptr<tr::DropTarget> target) {
  if (widget == nullptr || !target) return;
  std::vector<const char*> types;
  for (const std::string& type : target->accepted_types)
    types.push_back(type.c_str());
  types.push_back(tr::kPayloadMimeType.data());  // a literal: NUL-terminated
  // The drop target takes over formats, and the widget takes over the controller, so neither is
  // released here.
  GdkContentFormats* formats = gdk_content_formats_new(types.data(), types.size());
  GtkDropTargetAsync* drop_target = gtk_drop_target_async_new(formats, GDK_ACTION_COPY);
  connect_signal(drop_target, "drag-enter",
                 [target](GtkDropTargetAsync*, GdkDrop* drop, double x, double y) {
                   return drop_hover(*target, *gdk_drop_source(drop), x, y);
                 });
  connect_signal(drop_target, "drag-motion",
                 [target](GtkDropTargetAsync*, GdkDrop* drop, double x, double y) {
                   return drop_hover(*target, *gdk_drop_source(drop), x, y);
                 });
  connect_signal(drop_target, "drag-leave",
                 [target](GtkDropTargetAsync*, GdkDrop*) { target->leave(); });
  connect_signal(drop_target, "drop",
                 [target](GtkDropTargetAsync*, GdkDrop* drop, double x, double y) -> gboolean {
                   return drop_accept(target, gdk_drop_source(drop), x, y) ? TRUE : FALSE;
                 });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(drop_target));
}

// The drag carries the node's id as a 64-bit integer. The id is looked up when a drag begins, not
// when the row is set up, and a row without an entry gives null, so no drag starts.
void add_row_drag_source(GtkWidget* row) {
  if (row == nullptr) return;
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
  connect_signal(
      source, "prepare", [](GtkDragSource* s, double x, double y) -> GdkContentProvider* {
        GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(s));
        std::optional<NodeId> node =
            w != nullptr ? zun_spec::widget_table_get(backend_widget_state().drag_nodes, w)
                         : std::nullopt;
        if (!node) return nullptr;
        set_drag_icon(s, x, y);
        return gdk_content_provider_new_typed(G_TYPE_UINT64, static_cast<guint64>(node->to_u64()));
      });
  gtk_widget_add_controller(row, GTK_EVENT_CONTROLLER(source));
}

void set_drag_icon(GtkDragSource* source, double x, double y) {
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
  if (widget == nullptr) return;
  GdkPaintable* icon = gtk_widget_paintable_new(widget);
  gtk_drag_source_set_icon(source, icon, hotspot_coordinate(x), hotspot_coordinate(y));
  // The drag source keeps its own reference to the icon, so the one made here is given back.
  g_object_unref(icon);
}

int hotspot_coordinate(double value) noexcept {
  return zun::sat_cast<int>(value);
}

}  // namespace zun_toolkit_gtk::transfer

namespace zun_toolkit_gtk {

namespace tr = zun_spec::transfer;

void enable_drop_target(GtkWidget* widget, std::shared_ptr<tr::DropTarget> target) {
  // Checked before make_targetable, so a call without a target leaves the widget untouched.
  if (widget == nullptr || !target) return;
  input::make_targetable(widget);
  transfer::add_drop_target(widget, std::move(target));
}

void enable_drag_source(GtkWidget* widget,
                        std::shared_ptr<zun_core::tree::PayloadProvider> provider) {
  if (widget == nullptr || !provider) return;
  input::make_targetable(widget);
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  connect_signal(source, "prepare",
                 [provider](GtkDragSource* s, double x, double y) -> GdkContentProvider* {
                   return transfer_drag_prepare(s, *provider, x, y);
                 });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(source));
}

// Offers the encoded payload first and then each representation under its own type, so one item
// with two representations gives three providers. Null, and so no drag, results when the callback
// is unset, returns no payload, or the payload cannot be encoded.
GdkContentProvider* transfer_drag_prepare(GtkDragSource* source,
                                          const zun_core::tree::PayloadProvider& provider, double x,
                                          double y) {
  if (!provider.payload) return nullptr;
  std::optional<tr::Payload> payload = provider.payload(x, y);
  if (!payload) return nullptr;
  std::optional<std::vector<std::uint8_t>> blob = tr::encode_payload(*payload);
  if (!blob) return nullptr;
  std::vector<GdkContentProvider*> providers;
  GBytes* bytes = g_bytes_new(blob->data(), blob->size());
  providers.push_back(gdk_content_provider_new_for_bytes(tr::kPayloadMimeType.data(), bytes));
  g_bytes_unref(bytes);
  for (const tr::TransferItem& item : *payload) {
    for (const tr::Representation& representation : item.representations) {
      // A representation without data is offered as zero bytes, not left out.
      GBytes* copy = representation.data
                         ? g_bytes_new(representation.data->data(), representation.data->size())
                         : g_bytes_new(nullptr, 0);
      providers.push_back(
          gdk_content_provider_new_for_bytes(representation.mime_type.c_str(), copy));
      g_bytes_unref(copy);
    }
  }
  // The icon is set only once the content is certain; without a source just the provider is built.
  if (source != nullptr) transfer::set_drag_icon(source, x, y);
  // The union takes over the references in providers, so they are not released here.
  return gdk_content_provider_new_union(providers.data(), providers.size());
}

}  // namespace zun_toolkit_gtk
