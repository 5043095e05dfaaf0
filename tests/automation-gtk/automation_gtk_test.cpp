// A client drives a window of real GTK widgets through the automation host: the server thread
// takes its requests from the loopback socket, the dispatcher posts each step to the GTK main
// loop, and the step's events reach the application's handlers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/scratch_dir.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/testing/web_view_window.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/transfer.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

#include "gtk_host_test.hpp"

namespace {

using nlohmann::json;
using zun_automation_gtk::round_trip;
using zun_core::NativeEvent;
using zun_core::testing::append_node;
using zun_core::tree::ElementTreeOps;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
namespace transfer = zun_spec::transfer;

// A window with a button, a text field and a drop zone, built through the GTK backend and
// installed as the main thread's tree; the application's handlers record what reaches them.
class AutomationOnGtk : public zun_automation_gtk::GtkHostTest {
 protected:
  // Builds the tree while it is still owned here, shows it in a window, and only then installs it.
  // The steps find the three nodes by the names given at the end.
  void SetUp() override {
    auto backend = zun_toolkit_gtk::register_renderers({});
    GtkWidget* root = gtk_fixed_new();
    auto ops = std::make_unique<ElementTreeOps>(
        zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(root), 400, 300));
    // The container places its children by position in the list, so the order of the three
    // append_node calls below has to match the three rectangles.
    const NodeId column = append_node(
        *ops, ops->tree.first_root(), "zun.container", zun_spec::ContainerProps{},
        zun_core::testing::places_at(
            {400, 300}, {Rect{10, 10, 120, 30}, Rect{10, 50, 200, 30}, Rect{10, 100, 200, 100}}));
    button_ = append_node(*ops, column, "zun.button", zun_spec::ButtonProps{"Save"},
                          zun_core::testing::fixed_size(120, 30));
    field_ = append_node(*ops, column, "zun.text_field", zun_spec::TextFieldProps{"draft"},
                         zun_core::testing::fixed_size(200, 30));
    zone_ = append_node(*ops, column, "zun.container", zun_spec::ContainerProps{},
                        zun_core::testing::fixed_size(200, 100));
    // Taken now because ops is moved away further down; the tests read the field's real text
    // through this pointer.
    field_widget_ = zun_toolkit_gtk::gtk_widget_of(ops->tree.nodes.at(field_).widget);

    // The target takes only text/uri-list. Its handler keeps the payload for the test and answers
    // true, which reports the drop as taken.
    auto target = std::make_shared<transfer::DropTarget>();
    target->accepted_types = {"text/uri-list"};
    target->on_drop = std::make_shared<
        std::function<bool(transfer::Payload, double, double, bool, std::uint8_t)>>(
        [this](transfer::Payload payload, double, double, bool, std::uint8_t) {
          drops_.push_back(std::move(payload));
          return true;
        });
    ops->enable_drop_target(zone_, target);

    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window_), root);
    gtk_window_present(GTK_WINDOW(window_));
    // The layout runs before the tree is handed over, as ops is empty after the move on the next
    // line.
    ops->layout_if_needed();
    zun_core::tree::install_tree(std::move(ops));

    // These calls take no tree argument and work on the installed one, so they have to come after
    // install_tree.
    zun_core::tree::set_node_accessibility(button_, "save_button");
    zun_core::tree::set_node_accessibility(field_, "name_field");
    zun_core::tree::set_node_accessibility(zone_, "drop_zone");
    // The drop zone gets no handler here; what reaches it is recorded by the drop target in
    // drops_.
    for (NodeId node : {button_, field_}) {
      zun_core::tree::install_node_handler(
          node, std::make_shared<std::function<void(const NativeEvent&)>>(
                    [this, node](const NativeEvent& e) { handled_.emplace_back(node, e); }));
    }
    // A presented window gets its sizes only once the main loop has run. Waiting for a width above
    // zero keeps a test from sending steps to widgets without an allocation.
    ASSERT_TRUE(zun_toolkit_gtk::testing::wait_for(
        [this] { return gtk_widget_get_width(field_widget_) > 0; }));
  }

  // The tree goes first, because its handlers point into this fixture and its nodes hold the
  // window's widgets.
  void TearDown() override {
    zun_core::tree::install_tree(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  // Filters the common record by node and keeps the order of arrival.
  std::vector<NativeEvent> handled_by(NodeId node) const {
    std::vector<NativeEvent> out;
    for (const auto& [n, e] : handled_)
      if (n == node) out.push_back(e);
    return out;
  }

  NodeId button_;
  NodeId field_;
  NodeId zone_;
  GtkWidget* field_widget_ = nullptr;
  GtkWidget* window_ = nullptr;
  // Events of the button and the field together, in the order in which they arrived.
  std::vector<std::pair<NodeId, NativeEvent>> handled_;
  std::vector<transfer::Payload> drops_;
};

// Sends one step of each kind and then checks both ends: the events the handlers saw and the state
// the real widgets ended in.
TEST_F(AutomationOnGtk, AClientTapsDragsTypesFocusesAndDropsOnRealWidgets) {
  // The server comes first because the client needs its port; at the end of the test they go in
  // reverse order, the client before the server.
  TestServer server;  // the real dispatcher and executor
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  const std::vector<json> steps{
      {{"op", "tap"}, {"id", "save_button"}},
      {{"op", "drag"}, {"id", "save_button"}, {"from", {0, 0}}, {"to", {30, 0}}, {"steps", 1}},
      {{"op", "key"}, {"id", "name_field"}, {"key", "x"}},
      {{"op", "input"}, {"id", "name_field"}, {"text", "Ada Lovelace"}},
      // The backend does not report focus yet: the step succeeds after ten waits.
      {{"op", "focus"}, {"id", "name_field"}},
      {{"op", "drop"}, {"id", "drop_zone"}, {"files", {"/srv/notes.txt"}}},
  };
  for (const json& step : steps) {
    const json reply = round_trip(client, step);
    EXPECT_EQ(reply["ok"], true) << step.dump() << " -> " << reply.dump();
  }

  using zun_core::kPhaseBegan;
  using zun_core::kPhaseChanged;
  using zun_core::kPhaseEnded;
  // One tap arrives as a click followed by a tap. The drag asks for a single step, so exactly one
  // change lies between its beginning and its end. Positions count from the button's own corner:
  // the drag starts at 0, 0 although the button lies at 10, 10 in the window.
  EXPECT_EQ(handled_by(button_), (std::vector<NativeEvent>{
                                     zun_core::Click{},
                                     zun_core::Tap{60, 15},  // the centre of its 120 by 30 frame
                                     zun_core::Drag{0, 0, 0, 0, kPhaseBegan},
                                     zun_core::Drag{30, 0, 30, 0, kPhaseChanged},
                                     zun_core::Drag{30, 0, 30, 0, kPhaseEnded},
                                 }));
  const std::vector<NativeEvent> field_events = handled_by(field_);
  // Only the first and the last event are pinned down, so typing may report further changes in
  // between.
  ASSERT_GE(field_events.size(), 2u);
  EXPECT_EQ(field_events[0], (NativeEvent{zun_core::Key{zun_spec::KeyEvent{
                                 "x", {zun_spec::Key::kCharacter, 'x'}, {}, {}}}}))
      << "typed text";
  EXPECT_EQ(field_events.back(), (NativeEvent{zun_core::TextChanged{"Ada Lovelace"}}));
  ASSERT_TRUE(GTK_IS_EDITABLE(field_widget_));
  // The input step replaces the whole text: neither "draft" nor the typed x is left.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field_widget_)), "Ada Lovelace");
  ASSERT_EQ(drops_.size(), 1u);
  ASSERT_EQ(drops_[0].size(), 1u);
  const auto& reps = drops_[0][0].representations;
  ASSERT_EQ(reps.size(), 1u);
  EXPECT_EQ(reps[0].mime_type, "text/uri-list");
  // The plain path of the step arrives as a file URI, ended by CR LF as the text/uri-list format
  // wants it.
  EXPECT_EQ(std::string(reps[0].data->begin(), reps[0].data->end()), "file:///srv/notes.txt\r\n");
}

TEST_F(AutomationOnGtk, AClientChecksRealWidgetsWithTheAssertionSteps) {
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  // Builds the data of a reply whose step passed although the named checks could not be measured.
  const auto unread = [](std::vector<std::string> names) {
    return json{{"unread", std::move(names)}};
  };
  // The window has no header bar's content to measure frames against: that check passes as
  // unread, while the native text is read from the button.
  const std::vector<std::pair<json, std::optional<json>>> steps{
      {{{"op", "wait_for"}, {"id", "save_button"}}, std::nullopt},
      {{{"op", "assert_visible"}, {"id", "name_field"}}, std::nullopt},
      {{{"op", "assert_text"}, {"id", "save_button"}, {"text", "Save"}}, std::nullopt},
      {{{"op", "assert_value"}, {"id", "name_field"}, {"value", "draft"}}, std::nullopt},
      {{{"op", "assert_missing"}, {"id", "nobody"}}, std::nullopt},
      {{{"op", "assert_hidden"}, {"id", "nobody"}}, std::nullopt},
      {{{"op", "assert_frame"}, {"id", "save_button"}, {"width", 120}, {"height", 30}},
       unread({"frame"})},
      {{{"op", "assert_native"}, {"id", "save_button"}, {"text", "Save"}}, std::nullopt},
      {{{"op", "a11y_audit"}}, std::nullopt},
      {{{"op", "id_mounted"}}, json{"drop_zone", "name_field", "save_button"}},
  };
  // A step without expected data must have no data in its reply at all, so a check that quietly
  // went unread fails here. The mounted ids are expected in alphabetical order, not in the order
  // they were built: button, field, zone.
  for (const auto& [step, data] : steps) {
    const json reply = round_trip(client, step);
    EXPECT_EQ(reply["ok"], true) << step.dump() << " -> " << reply.dump();
    if (data) {
      EXPECT_EQ(reply["data"], *data) << step.dump();
    } else {
      EXPECT_FALSE(reply.contains("data")) << step.dump() << " -> " << reply.dump();
    }
  }
  // The colour has five hex digits and so is malformed. Sending the same step again cannot help,
  // hence no retry.
  const json refused = round_trip(
      client, json{{"op", "assert_displayed"}, {"id", "save_button"}, {"background", "#ff800"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["retryable"], false);
}

// Each step names an existing element or needs none, so the one bad word is what gets it refused.
// Phase names are case-sensitive: "Began" fails where "began" is listed as valid.
TEST_F(AutomationOnGtk, BadInputIsRefusedWithoutRetryAndPostsNothing) {
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  const std::vector<std::pair<json, std::string>> bad{
      {{{"op", "touches"}, {"id", "save_button"}, {"points", {{1, 1}}}, {"phase", "Began"}},
       "unknown touch phase \"Began\" (began, moved, ended or cancelled)"},
      {{{"op", "key"}, {"id", "name_field"}, {"key", "a"}, {"phase", "UP"}},
       "unknown key phase \"UP\" (down, repeat or up)"},
      {{{"op", "pointer"}, {"kind", "pen"}},
       "unknown pointer kind \"pen\" (touch, mouse or stylus)"},
      {{{"op", "drop"}, {"id", "drop_zone"}, {"text", "x"}, {"phase", "Drop"}},
       "unknown drop phase \"Drop\" (enter, leave or drop)"},
  };
  for (const auto& [step, error] : bad) {
    const json reply = round_trip(client, step);
    EXPECT_EQ(reply["ok"], false) << step.dump();
    // The whole message is compared, including the list of accepted words that tells the client
    // what to send instead.
    EXPECT_EQ(reply["error"], error);
    EXPECT_EQ(reply["retryable"], false);
  }
  // No event, no drop and an unchanged field show that a step is refused before anything is posted
  // to the widgets.
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(drops_.empty());
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field_widget_)), "draft");
}

// A window showing a web view element whose page counts the key and input events it gets.
class AutomationOnWebView : public zun_piece_webview::testing::WebViewWindowTest {
 protected:
  // The value of a script in the view's page as JSON text, or "err:" and the error.
  std::string evaluate(NodeId view, std::string script) {
    // Stays empty until the callback has run, which tells a pending answer from an empty result.
    std::optional<std::string> answer;
    zun_piece_webview::evaluate_with_callback(view, std::move(script),
                                              [&](zun_core::pieces::CommandResult r) {
                                                answer = r.ok() ? r.value() : "err:" + r.error();
                                              });
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is
    // recorded here and the empty string below is returned.
    EXPECT_TRUE(wait_until([&] { return answer.has_value(); }));
    return answer.value_or("");
  }
};

TEST_F(AutomationOnWebView, KeyAndInputSucceedAtTheHostAndLeaveThePageAlone) {
  // The listeners run in the capture phase, so they count an event before it reaches the field.
  const NodeId view =
      show(html_page("<input id=f><script>window.seen = 0;"
                     "for (const k of ['keydown', 'keyup', 'beforeinput', 'input'])"
                     "  addEventListener(k, () => window.seen++, true);</script>"));
  // Had the steps been typed into the page, they would land in its focused field.
  EXPECT_EQ(evaluate(view, "document.getElementById('f').focus(); window.seen"), "0");

  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  for (const json& step : {json{{"op", "key"}, {"id", "page_view"}, {"key", "x"}},
                           json{{"op", "key"}, {"id", "page_view"}, {"key", "Enter"}},
                           json{{"op", "input"}, {"id", "page_view"}, {"text", "typed"}}}) {
    // Sending and reading are separate here, so that the main loop can run the step between them.
    // Reading at once would block the thread that has to do the work.
    client.send_step(step);
    ASSERT_TRUE(wait_until([&] { return client.has_data_now(); })) << step.dump();
    EXPECT_EQ(client.read_json()["ok"], true) << step.dump();
  }
  // An empty field and a count of 0 join to |0, and the quotes come from the JSON form of a
  // string. A typed x would show up before the bar, and its events after it.
  EXPECT_EQ(evaluate(view, "document.getElementById('f').value + '|' + window.seen"), "\"|0\"");
}

}  // namespace
