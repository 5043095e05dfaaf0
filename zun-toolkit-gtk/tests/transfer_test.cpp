// Drag and drop: drops read over a fake drop source (limits, time-out, format order, refused
// offers), the content of drags that start on a node, and the row drag source.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/tree_interaction.hpp>
#include <zun_spec/transfer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/transfer.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "fake_clock.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace tr = zun_spec::transfer;
using transfer::DropStream;
using transfer::DropStreamResult;

// A drop that offers its types and answers a read with its bytes (in the first requested type it
// offers), with an error, or never.
class FakeDrop final : public transfer::DropSource {
 public:
  // Bytes and Error call the callback inside read(), before it returns. Never keeps the callback,
  // so the read stays open until finish() lets go of it.
  enum class Answer { Bytes, Error, Never };

  std::vector<std::string> types{"text/plain"};
  bool copy = true;
  bool local = false;
  Answer answer = Answer::Bytes;
  std::vector<std::uint8_t> bytes;
  std::vector<std::vector<std::string>> reads;  // the requested types of each read
  std::vector<GdkDragAction> finished;

  std::vector<std::string> mime_types() override { return types; }
  bool offers_copy() override { return copy; }
  bool is_local() override { return local; }
  void read(std::vector<std::string> preferred,
            zun::UniqueFunction<void(DropStreamResult)> done) override {
    reads.push_back(preferred);
    if (answer == Answer::Never) {
      never_ = std::move(done);
      return;
    }
    if (answer == Answer::Error) {
      done(zun::Err(std::string("the source went away")));
      return;
    }
    std::string chosen;
    // The outer loop walks the requested types, so the reader's order wins over the offered one: a
    // request for html, plain against an offer of plain, html picks html. chosen stays empty when
    // nothing matches.
    for (const std::string& type : preferred)
      for (const std::string& offered : types)
        if (chosen.empty() && type == offered) chosen = type;
    // g_bytes_new copies the vector and the stream holds its own reference to that copy, so the
    // local one can go at once. adopt takes over the stream's first reference without adding
    // another.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    done(zun::Ok(DropStream{GRef<GInputStream>::adopt(stream), chosen}));
  }
  void finish(GdkDragAction action) override {
    finished.push_back(action);
    never_ = nullptr;  // it holds the read
  }

 private:
  zun::UniqueFunction<void(DropStreamResult)> never_;
};

// One target whose callbacks record into dropped_, entered_ and left_, one fake source and one
// fake clock. A test adjusts the target and the source before it calls drop().
class Drops : public testing::GtkTest {
 protected:
  void SetUp() override {
    target_->accepted_types = {"text/plain"};
    target_->on_drop =
        std::make_shared<std::function<bool(tr::Payload, double, double, bool, std::uint8_t)>>(
            [this](tr::Payload payload, double, double, bool, std::uint8_t) {
              dropped_.push_back(std::move(payload));
              return true;
            });
    target_->on_enter = std::make_shared<std::function<void(const tr::DragOffer&)>>(
        [this](const tr::DragOffer&) { ++entered_; });
    target_->on_leave = std::make_shared<std::function<void()>>([this] { ++left_; });
  }
  // Drops the fake on the target and waits until GTK is told the outcome.
  void drop() {
    // A failed ASSERT leaves this helper but not the test that called it, so the tests check
    // dropped_.size() themselves before they index into it.
    ASSERT_TRUE(transfer::drop_accept(target_, source_, 5.0, 6.0, clock_));
    // A call of finish() on the fake marks the end of the drop. On a source that has already been
    // through one, this wait would end at once.
    ASSERT_TRUE(wait_until([&] { return !source_->finished.empty(); }));
  }
  // The low byte of i * 7: 0, 7, 14 up to 252 at index 36, then 3 (259 - 256) at index 37. As 7 is
  // odd, all 256 values come up before the pattern repeats, so bytes shifted by less than that
  // show in a comparison.
  static std::vector<std::uint8_t> filled(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i)
      out[i] = static_cast<std::uint8_t>(i * 7);
    return out;
  }

  std::shared_ptr<tr::DropTarget> target_ = std::make_shared<tr::DropTarget>();
  std::shared_ptr<FakeDrop> source_ = std::make_shared<FakeDrop>();
  std::shared_ptr<testing::FakeClock> clock_ = std::make_shared<testing::FakeClock>();
  std::vector<tr::Payload> dropped_;
  int entered_ = 0;
  int left_ = 0;
};

TEST_F(Drops, PlainTextReachesATextTargetUnchanged) {
  // A two-byte UTF-8 character and a CR LF pair: a conversion of the charset or of the line ends
  // on the way would change the bytes.
  const std::string text = "plain text, \xc3\xa9 and\r\nlines";
  source_->bytes.assign(text.begin(), text.end());
  drop();
  ASSERT_EQ(dropped_.size(), 1u);
  ASSERT_EQ(dropped_[0].size(), 1u);
  ASSERT_EQ(dropped_[0][0].representations.size(), 1u);
  const tr::Representation& r = dropped_[0][0].representations[0];
  EXPECT_EQ(r.mime_type, "text/plain");
  EXPECT_EQ(std::string(r.data->begin(), r.data->end()), text);
  EXPECT_EQ(source_->finished, (std::vector<GdkDragAction>{GDK_ACTION_COPY}));
  // drop() never hovers first, so drop_accept itself has to report the entering that the leaving
  // below pairs with.
  EXPECT_EQ(entered_, 1);
  EXPECT_EQ(left_, 1) << "the drop ends the hovering";
}

TEST_F(Drops, TheFrameworkPayloadIsAskedForFirstAndDecoded) {
  target_->accepted_types = {"text/plain", "text/html"};
  // The source lists the framework's type last and text/html not at all; the html can only arrive
  // inside the encoded payload.
  source_->types = {"text/plain", std::string(tr::kPayloadMimeType)};
  tr::Payload payload{tr::TransferItem{{tr::Representation{
      "text/html", std::make_shared<const std::vector<std::uint8_t>>(3, std::uint8_t{'x'})}}}};
  source_->bytes = *tr::encode_payload(payload);
  drop();
  // One read asks for everything: the payload type first, then the accepted types in the target's
  // order, including text/html, which this source does not offer.
  EXPECT_EQ(source_->reads, (std::vector<std::vector<std::string>>{
                                {std::string(tr::kPayloadMimeType), "text/plain", "text/html"}}));
  ASSERT_EQ(dropped_.size(), 1u);
  ASSERT_EQ(dropped_[0].size(), 1u);
  EXPECT_EQ(dropped_[0][0].representations[0].mime_type, "text/html");
  EXPECT_EQ(*dropped_[0][0].representations[0].data, std::vector<std::uint8_t>(3, 'x'));
}

TEST_F(Drops, ExactlySixtyFourMebibytesAreReadAndOneByteMoreIsRefused) {
  // The limit is inclusive: kMaxDropBytes bytes arrive whole, and the refusal starts at
  // kMaxDropBytes + 1.
  source_->bytes = filled(transfer::kMaxDropBytes);
  drop();
  ASSERT_EQ(dropped_.size(), 1u);
  EXPECT_EQ(*dropped_[0][0].representations[0].data, source_->bytes);

  dropped_.clear();
  left_ = 0;
  // The second drop needs a source with an empty finished list; drop() would otherwise take the
  // first outcome for the second.
  auto larger = std::make_shared<FakeDrop>();
  larger->bytes = filled(transfer::kMaxDropBytes + 1);
  source_ = larger;
  drop();
  EXPECT_TRUE(dropped_.empty()) << "the drop callback is not called";
  // Action 0 tells the source that nothing was taken. The enum has no enumerator for it, hence the
  // cast.
  EXPECT_EQ(source_->finished, (std::vector<GdkDragAction>{static_cast<GdkDragAction>(0)}));
  EXPECT_EQ(left_, 1);
}

TEST_F(Drops, FailedReadsAreRefusedDrops) {
  struct Case {
    const char* what;
    FakeDrop::Answer answer;
    std::string type;
    std::vector<std::uint8_t> bytes;
  };
  const std::string payload_type(tr::kPayloadMimeType);
  for (const Case& c : {Case{"a stream error", FakeDrop::Answer::Error, "text/plain", {}},
                        Case{"an undecodable payload",
                             FakeDrop::Answer::Bytes,
                             payload_type,
                             {'Z', 'U', 'N', 'D', 'N', 'D', 0, 1, 9, 9, 9, 9, 9}}}) {
    // The callbacks keep adding to the same counters, so each case starts them again to count its
    // own drop alone.
    dropped_.clear();
    left_ = 0;
    source_ = std::make_shared<FakeDrop>();
    source_->answer = c.answer;
    source_->types = {c.type};
    source_->bytes = c.bytes;
    target_->accepted_types = {c.type == payload_type ? "text/plain" : c.type};
    // The source also offers plain text that the target accepts. The fake answers with the payload
    // type, which is requested first, and the failed decoding refuses the drop instead of falling
    // back to the text.
    if (c.type == payload_type) source_->types.push_back("text/plain");
    drop();
    EXPECT_TRUE(dropped_.empty()) << c.what;
    EXPECT_EQ(source_->finished, (std::vector<GdkDragAction>{static_cast<GdkDragAction>(0)}))
        << c.what;
    EXPECT_EQ(left_, 1) << c.what;
  }
}

TEST_F(Drops, ASourceThatNeverAnswersIsRefusedAfterThirtySeconds) {
  source_->answer = FakeDrop::Answer::Never;
  // drop() is not used here: it would wait for an outcome that comes only when the test moves the
  // fake clock.
  ASSERT_TRUE(transfer::drop_accept(target_, source_, 0.0, 0.0, clock_));
  // 29 999 ms leave the read open and the next one reaches 30 000 ms, which pins the time-out to
  // the millisecond.
  clock_->advance(29'999);
  EXPECT_TRUE(source_->finished.empty());
  clock_->advance(1);
  EXPECT_EQ(source_->finished, (std::vector<GdkDragAction>{static_cast<GdkDragAction>(0)}));
  EXPECT_TRUE(dropped_.empty());
  EXPECT_EQ(left_, 1);
}

TEST_F(Drops, OffersOfOnlyUnacceptedTypesGetNoAction) {
  source_->types = {"image/png", "text/uri-list"};
  EXPECT_EQ(transfer::drop_hover(*target_, *source_, 1.0, 1.0), 0);
  EXPECT_EQ(transfer::drop_hover(*target_, *source_, 2.0, 2.0), 0);
  // The return value false means that no drop was started, so there is no outcome to wait for
  // either.
  EXPECT_FALSE(transfer::drop_accept(target_, source_, 2.0, 2.0, clock_));
  EXPECT_TRUE(source_->reads.empty()) << "nothing is read";
  EXPECT_EQ(entered_, 0);

  source_->types = {"text/plain"};
  EXPECT_EQ(transfer::drop_hover(*target_, *source_, 1.0, 1.0), GDK_ACTION_COPY);
  // The same offer at the same place loses its copy action while it hovers over the target. That
  // counts as leaving, which is why left_ is 1 below without a drop.
  source_->copy = false;
  EXPECT_EQ(transfer::drop_hover(*target_, *source_, 1.0, 1.0), 0)
      << "a drag that does not allow copying is refused";
  EXPECT_EQ(entered_, 1);
  EXPECT_EQ(left_, 1);
}

// --- drag sources ---

class Drags : public testing::GtkTest {
 protected:
  static std::vector<std::string> formats_of(GdkContentProvider* provider) {
    GdkContentFormats* formats = gdk_content_provider_ref_formats(provider);
    gsize n = 0;
    // The array and its strings belong to formats, so they are copied into out before the
    // reference is given back.
    const char* const* types = gdk_content_formats_get_mime_types(formats, &n);
    std::vector<std::string> out(types, types + n);
    gdk_content_formats_unref(formats);
    return out;
  }
  static std::shared_ptr<const std::vector<std::uint8_t>> bytes(const std::string& text) {
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  }
};

TEST_F(Drags, ThePayloadComesFirstThenOneProviderPerItem) {
  zun_core::tree::PayloadProvider provider;
  std::vector<std::pair<double, double>> asked;
  provider.payload = [&](double x, double y) -> std::optional<tr::Payload> {
    asked.emplace_back(x, y);
    return tr::Payload{tr::TransferItem{{tr::Representation{"text/plain", bytes("one")}}},
                       tr::TransferItem{{tr::Representation{"text/html", bytes("<b>2</b>")}}}};
  };
  // The pointer position goes to the provider unchanged, and the provider is asked once for the
  // drag.
  GdkContentProvider* content = transfer_drag_prepare(nullptr, provider, 3.0, 4.0);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{3.0, 4.0}}));
  EXPECT_EQ(formats_of(content), (std::vector<std::string>{std::string(tr::kPayloadMimeType),
                                                           "text/plain", "text/html"}));
  g_object_unref(content);
}

TEST_F(Drags, NoPayloadOrARefusedOneStartsNoDrag) {
  zun_core::tree::PayloadProvider none;
  none.payload = [](double, double) -> std::optional<tr::Payload> { return std::nullopt; };
  EXPECT_EQ(transfer_drag_prepare(nullptr, none, 0, 0), nullptr);
  zun_core::tree::PayloadProvider invalid;
  // A payload is present here but its type has no slash and contains spaces, so it is no valid
  // MIME type and the whole payload is refused.
  invalid.payload = [](double, double) -> std::optional<tr::Payload> {
    return tr::Payload{tr::TransferItem{{tr::Representation{"not a type", bytes("x")}}}};
  };
  EXPECT_EQ(transfer_drag_prepare(nullptr, invalid, 0, 0), nullptr);

  // Through the drag source's "prepare" on a widget.
  GtkWidget* widget = GTK_WIDGET(g_object_ref_sink(gtk_label_new("drag me")));
  enable_drag_source(widget, std::make_shared<zun_core::tree::PayloadProvider>(none));
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  GtkDragSource* source = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    // g_list_model_get_item returns a new reference, which is given back in the loop. source stays
    // valid afterwards because the widget owns its controllers.
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DRAG_SOURCE(c)) source = GTK_DRAG_SOURCE(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(gtk_drag_source_get_actions(source), GDK_ACTION_COPY);
  GdkContentProvider* content = nullptr;
  g_signal_emit_by_name(source, "prepare", 1.0, 1.0, &content);
  EXPECT_EQ(content, nullptr);
  g_object_unref(widget);
}

TEST_F(Drags, TheHotspotSaturatesAndNaNGivesZero) {
  struct Case {
    double value;
    int expected;
  };
  // The fraction is cut towards zero (-3.5 gives -3, not -4) and values beyond int stop at its
  // ends. NaN needs a case of its own, since converting it to int is undefined in C++. The lowest
  // int is written as a difference because 2147483648 does not fit an int.
  for (const Case& c : {Case{12.7, 12}, Case{-3.5, -3}, Case{1e12, 2147483647},
                        Case{-1e12, -2147483647 - 1}, Case{std::nan(""), 0}})
    EXPECT_EQ(transfer::hotspot_coordinate(c.value), c.expected) << c.value;
}

TEST_F(Drags, ARowCarriesItsNodeIdAndMoves) {
  GtkWidget* row = GTK_WIDGET(g_object_ref_sink(gtk_label_new("row")));
  transfer::add_row_drag_source(row);
  GListModel* controllers = gtk_widget_observe_controllers(row);
  // The reference that get_item returns is kept this time and released at the end of the test.
  auto* source = GTK_DRAG_SOURCE(g_list_model_get_item(controllers, 0));
  g_object_unref(controllers);
  EXPECT_EQ(gtk_drag_source_get_actions(source), GDK_ACTION_MOVE);

  GdkContentProvider* content = nullptr;
  g_signal_emit_by_name(source, "prepare", 1.0, 1.0, &content);
  EXPECT_EQ(content, nullptr) << "a row without a node id starts no drag";

  const NodeId node{3, 9};
  // The handler looks the row up when the drag is prepared, so an id entered after
  // add_row_drag_source still counts.
  zun_spec::widget_table_insert(backend_widget_state().drag_nodes, row, node);
  g_signal_emit_by_name(source, "prepare", 1.0, 1.0, &content);
  ASSERT_NE(content, nullptr);
  GValue value = G_VALUE_INIT;
  // The value's type selects what the provider hands out: the node id travels as a 64-bit integer
  // inside the process, not as bytes of a MIME type.
  g_value_init(&value, G_TYPE_UINT64);
  ASSERT_TRUE(gdk_content_provider_get_value(content, &value, nullptr));
  EXPECT_EQ(g_value_get_uint64(&value), node.to_u64());
  g_value_unset(&value);
  g_object_unref(content);
  // The table is part of the backend's shared state, so the entry is taken out while the row still
  // exists and no later test finds it.
  zun_spec::widget_table_take(backend_widget_state().drag_nodes, row);
  g_object_unref(source);
  g_object_unref(row);
}

}  // namespace
}  // namespace zun_toolkit_gtk
