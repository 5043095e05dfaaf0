// A client works real GTK controls, menus, dialogs and a real web view through the automation
// host: the control steps reach the application's handlers, scroll_to moves a real scrolled
// window, the dialog steps see and answer a real alert, and web_eval waits for a real page.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/scratch_dir.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/testing/web_view_window.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/task.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/toolbar.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/gtk_suite.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

#include "gtk_host_test.hpp"

namespace {

using nlohmann::json;
using zun_core::NativeEvent;
using zun_core::testing::append_node;
using zun_core::tree::ElementTreeOps;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
namespace present = zun_core::present;

// The reply without the members the frame adds.
json round_trip(TestClient& client, const json& step) {
  json reply = zun_automation_gtk::round_trip(client, step);
  // Erasing a key that is absent does nothing, so this suits every reply. The tests compare whole
  // replies, so any other extra member, such as "data", makes a comparison fail.
  reply.erase("fast_animations");
  reply.erase("id_evidence");
  reply.erase("screenshot_unsupported");
  return reply;
}

// The complete reply to a step that succeeds and returns no data.
json passed() {
  return json{{"ok", true}, {"retryable", false}};
}

// The complete reply to a step that is turned down. Most refusals here are final; retryable is
// true where the same step may succeed later, as with web_eval while the engine is busy.
json refused(std::string error, bool retryable = false) {
  return json{{"ok", false}, {"error", std::move(error)}, {"retryable", retryable}};
}

// Both parameters are taken by value and so live in the coroutine's frame. The shared pointer
// keeps the slot alive while the dialog waits, and the slot stays empty until there is an answer,
// which is what the tests poll for.
zun::Task<void> awaits_answer(present::PresentSpec spec,
                              std::shared_ptr<std::optional<present::Answer>> out) {
  present::Answer answer = co_await present::present(std::move(spec));
  *out = std::move(answer);
}

// The shown alerts among the toplevels.
std::vector<AdwMessageDialog*> shown_alerts() {
  std::vector<AdwMessageDialog*> alerts;
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // The list model returns a new reference for each item, which is given back at the end of each
    // pass. The pointers collected here are therefore borrowed and good only as long as the dialog
    // itself exists.
    auto* w = static_cast<GtkWidget*>(g_list_model_get_item(list, i));
    // A dialog that still exists but is hidden does not count as shown.
    if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w))
      alerts.push_back(ADW_MESSAGE_DIALOG(w));
    g_object_unref(w);
  }
  return alerts;
}

// A window of a slider, a switch that is on, a picker of three options and a scrolled window
// whose content is 2000 pixels tall, built through the GTK backend and installed as the main
// thread's tree; the application's handlers, menu actions and toolbar record what reaches them.
class ControlsOnGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fatal failure while GTK starts ends the set-up here, so Adwaita is not initialised after
    // it.
    ASSERT_NO_FATAL_FAILURE(zun_toolkit_gtk::testing::start_gtk_suite());
    adw_init();
  }

  void SetUp() override {
    auto backend = zun_toolkit_gtk::register_renderers({});
    GtkWidget* root = gtk_fixed_new();
    auto ops = std::make_unique<ElementTreeOps>(
        zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(root), 400, 400));
    // One rectangle for each child, in the order in which they are appended below: slider, switch,
    // picker, scrolled window. A control added between them needs its rectangle in the same place.
    column_ = append_node(
        *ops, ops->tree.first_root(), "zun.container", zun_spec::ContainerProps{},
        zun_core::testing::places_at({400, 400}, {Rect{10, 10, 200, 30}, Rect{10, 50, 60, 30},
                                                  Rect{10, 90, 200, 30}, Rect{10, 130, 200, 100}}));
    slider_ = append_node(*ops, column_, "zun.slider", zun_spec::SliderProps{0.5, 0, 1, 0, true},
                          zun_core::testing::fixed_size(200, 30));
    // The switch starts on, so a single toggle step must report Toggled{false}.
    switch_ = append_node(*ops, column_, "zun.toggle", zun_spec::ToggleProps{true, true, false},
                          zun_core::testing::fixed_size(60, 30));
    zun_spec::PickerProps picker;
    // Three options make 0 to 2 the valid indexes. The test selects 2, the last one, and has 3
    // refused.
    picker.options = {"Plain", "Markdown", "Code"};
    picker_ =
        append_node(*ops, column_, "zun.picker", picker, zun_core::testing::fixed_size(200, 30));
    auto scrolling = zun_core::testing::fixed_size(200, 100);
    // Replaces the arrangement that came with fixed_size: the node keeps its 200 by 100 box while
    // its child is placed 2000 tall inside it.
    scrolling->arrange_fn = [](zun_core::tree::LayoutContext& cx,
                               const std::vector<NodeId>& children, const Rect&) {
      for (NodeId child : children)
        cx.place_child(child, Rect{0, 0, 200, 2000});
      // Tells the scrolled window how far its content reaches. With 2000 of content in a height of
      // 100 there are 1900 pixels to scroll.
      cx.set_content_size(200, 2000);
    };
    scroll_ = append_node(*ops, column_, "zun.scroll", zun_spec::ScrollProps{}, scrolling);
    append_node(*ops, scroll_, "zun.container", zun_spec::ContainerProps{},
                zun_core::testing::fixed_size(200, 2000));
    // Taken now because the tree moves out of ops further down. The pointer is borrowed, and the
    // tests use it to read the real scroll position.
    scroll_widget_ = zun_toolkit_gtk::gtk_widget_of(ops->tree.nodes.at(scroll_).widget);

    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 400);
    gtk_window_set_child(GTK_WINDOW(window_), root);
    gtk_window_present(GTK_WINDOW(window_));
    // Has to come before the move into install_tree, after which ops is null.
    ops->layout_if_needed();
    zun_core::tree::install_tree(std::move(ops));

    // The ids by which the steps in the test address the controls.
    const std::pair<NodeId, const char*> ids[] = {{slider_, "zoom_slider"},
                                                  {switch_, "wrap_switch"},
                                                  {picker_, "syntax_picker"},
                                                  {scroll_, "outline_scroll"}};
    for (const auto& [node, id] : ids) {
      zun_core::tree::set_node_accessibility(node, id);
      // All four controls write to one list, each entry tagged with its node, so the order of
      // events is kept across controls. The handler holds a bare pointer to the fixture, which is
      // why the tree must not outlive it; TearDown drops the tree.
      zun_core::tree::install_node_handler(
          node, std::make_shared<std::function<void(const NativeEvent&)>>(
                    [this, node](const NativeEvent& e) { handled_.emplace_back(node, e); }));
    }

    // Registers a function that notes its name in actions_, and returns the id by which a menu
    // item or a toolbar item refers to it.
    const auto action = [this](std::string name) {
      return zun_core::menu::register_action(
          zun::make_shared_fn([this, name] { actions_.push_back(name); }));
    };
    // Two items share the title "Save" under different menus. A step has to give the path to pick
    // one, and the separate names "file save" and "edit save" show which one ran.
    zun_core::menu::MenuEntry::Item file_save;
    file_save.title = "Save";
    file_save.action_id = action("file save");
    zun_core::menu::MenuEntry::Item edit_save;
    edit_save.title = "Save";
    edit_save.action_id = action("edit save");
    zun_core::menu::replace_menu_entries({
        zun_core::menu::MenuEntry::submenu("File", {zun_core::menu::MenuEntry::item(file_save)}),
        zun_core::menu::MenuEntry::submenu("Edit", {zun_core::menu::MenuEntry::item(edit_save)}),
    });

    zun_spec::ToolbarItem view;
    view.id = "view_mode";
    view.command = action("view mode");
    zun_spec::ToolbarItem::Segmented segments;
    // Three segments, so a toolbar step may ask for 0 to 2; the test has 3 refused.
    segments.segments = {{"Edit", {}}, {"Split", {}}, {"Preview", {}}};
    view.control = segments;
    zun_core::toolbar::declare_toolbar(
        zun_core::toolbar::ToolbarOwner{zun_core::toolbar::ToolbarPlacement::kPlaced, column_},
        {view});

    // The adjustment gets its range only once GTK has laid the window out. When that is done the
    // upper end is 2000 and the page 100, and 2000 > 100 + 100 holds; before that, scrolling to
    // the bottom could have nowhere to go.
    ASSERT_TRUE(zun_toolkit_gtk::testing::wait_for([this] {
      GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll_widget_));
      return gtk_adjustment_get_upper(v) > gtk_adjustment_get_page_size(v) + 100;
    })) << "the scrolled window has room to scroll";
  }

  void TearDown() override {
    // A test that stops early can leave its alert open, and the next test would count it. The loop
    // walks a copied list, so destroying a window does not disturb it.
    for (AdwMessageDialog* alert : shown_alerts())
      gtk_window_destroy(GTK_WINDOW(alert));
    // Drops the tree, and with it the handlers that point at this fixture, before the window goes.
    zun_core::tree::install_tree(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  // Keeps the order of arrival, so a test can compare a whole sequence of events for one control.
  std::vector<NativeEvent> handled_by(NodeId node) const {
    std::vector<NativeEvent> out;
    for (const auto& [n, e] : handled_)
      if (n == node) out.push_back(e);
    return out;
  }

  NodeId column_, slider_, switch_, picker_, scroll_;
  GtkWidget* scroll_widget_ = nullptr;
  GtkWidget* window_ = nullptr;
  // What the handlers were given, in order of arrival.
  std::vector<std::pair<NodeId, NativeEvent>> handled_;
  std::vector<std::string> actions_;
};

TEST_F(ControlsOnGtk, StepsReachTheHandlersAndScrollTheRealWindow) {
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  // Bad input first: refused at once, nothing reaches the application.
  const std::vector<std::pair<json, json>> bad{
      {{{"op", "scroll_to"}, {"id", "outline_scroll"}, {"edge", "Top"}},
       refused("scroll_to: unknown edge \"Top\" (top|bottom|leading|trailing)")},
      {{{"op", "select"}, {"id", "syntax_picker"}, {"index", 3}},
       refused("select \"syntax_picker\": index 3 is out of range for 3 options")},
      {{{"op", "menu"}, {"path", {"Edit"}}}, refused("menu: needs `id:`, `item:` or `key:`")},
      {{{"op", "toolbar"}, {"item", "view_mode"}, {"index", 3}},
       refused("toolbar: \"view_mode\" has 3 segments, asked for 3")},
  };
  for (const auto& [step, reply] : bad)
    EXPECT_EQ(round_trip(client, step), reply) << step.dump();
  // Checked before the valid steps, while both lists must still be empty, so an event from a
  // refused step cannot be hidden among the later ones.
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(actions_.empty());
  // Borrowed from the scrolled window and read again after the scroll_to step, when it shows the
  // new position.
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll_widget_));
  EXPECT_EQ(gtk_adjustment_get_value(v), 0.0);

  const std::vector<json> good{
      {{"op", "set_value"}, {"id", "zoom_slider"}, {"value", 0.8}},
      {{"op", "toggle"}, {"id", "wrap_switch"}},
      {{"op", "select"}, {"id", "syntax_picker"}, {"index", 2}},
      {{"op", "scroll_to"}, {"id", "outline_scroll"}, {"edge", "bottom"}},
      {{"op", "menu"}, {"item", "Save"}, {"path", {"Edit"}}},
  };
  for (const json& step : good)
    EXPECT_EQ(round_trip(client, step), passed()) << step.dump();

  // One set_value step gives two events in this order, the change and then its commit, both with
  // the value that was sent.
  EXPECT_EQ(handled_by(slider_),
            (std::vector<NativeEvent>{zun_core::ValueChanged{0.8}, zun_core::ValueCommitted{0.8}}));
  EXPECT_EQ(handled_by(switch_), (std::vector<NativeEvent>{zun_core::Toggled{false}}));
  EXPECT_EQ(handled_by(picker_), (std::vector<NativeEvent>{zun_core::Selected{2}}));
  // Only the item under Edit ran, although the one under File has the same title.
  EXPECT_EQ(actions_, std::vector<std::string>{"edit save"});
  // The last offset is the upper end less one page: 2000 - 100 = 1900.
  EXPECT_EQ(gtk_adjustment_get_value(v),
            gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v))
      << "at its last offset";
  // If the content fitted the window, the last offset would be 0 and the comparison above would
  // hold without any scrolling.
  EXPECT_GT(gtk_adjustment_get_value(v), 0.0);
}

TEST_F(ControlsOnGtk, AlertsAreAnsweredNativelyOrByScript) {
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  // The buttons are counted from 0, so Keep is 0 and Discard is 1.
  const auto alert = [](std::string title) {
    return present::PresentSpec{
        present::Alert{std::move(title),
                       "",
                       {{"Keep", present::AlertButtonRole::Default},
                        {"Discard", present::AlertButtonRole::Destructive}}}};
  };

  // Scripted: nothing is shown; the mode stays while the dialog waits.
  EXPECT_EQ(round_trip(client, {{"op", "dialog_mode"}, {"mode", "scripted"}}), passed());
  // Shared between the test and the waiting coroutine, which writes the answer into it.
  auto scripted = std::make_shared<std::optional<present::Answer>>();
  present::spawn_local(awaits_answer(alert("Reload from disk?"), scripted));
  EXPECT_TRUE(shown_alerts().empty());
  // The dialog above is still unanswered, so the mode may not change yet. The same step passes
  // further down, once it has been answered.
  EXPECT_EQ(round_trip(client, {{"op", "dialog_mode"}, {"mode", "native"}}),
            refused("answer pending dialogs with respond before changing dialog_mode"));
  EXPECT_EQ(round_trip(client, {{"op", "assert_presented"}, {"title", "Reload from disk?"}}),
            passed());
  EXPECT_EQ(round_trip(client, {{"op", "respond"}, {"text", "ignored by an alert"}}), passed());
  // The reply to respond does not prove that the coroutine has resumed, so the main loop runs
  // until the slot is filled.
  EXPECT_TRUE(zun_toolkit_gtk::testing::wait_for([&] { return scripted->has_value(); }));
  // In scripted mode the text is handed on as the answer, even though an alert has only buttons to
  // offer.
  EXPECT_EQ(*scripted, (present::Answer{std::string("ignored by an alert")}));

  // Native: a real alert is shown, asserted and answered; the answer withdraws it.
  EXPECT_EQ(round_trip(client, {{"op", "dialog_mode"}, {"mode", "native"}}), passed());
  auto native = std::make_shared<std::optional<present::Answer>>();
  present::spawn_local(awaits_answer(alert("Discard changes?"), native));
  // An ASSERT, because front() on an empty list below would be undefined. The dialog needs the
  // main loop to run before it shows up among the toplevels.
  ASSERT_TRUE(zun_toolkit_gtk::testing::wait_for([] { return shown_alerts().size() == 1; }));
  EXPECT_STREQ(adw_message_dialog_get_heading(shown_alerts().front()), "Discard changes?");
  EXPECT_EQ(round_trip(client, {{"op", "assert_presented"}, {"title", "Discard changes?"}}),
            passed());
  EXPECT_EQ(round_trip(client, {{"op", "respond"}, {"button", 1}}), passed());
  EXPECT_TRUE(zun_toolkit_gtk::testing::wait_for([&] { return native->has_value(); }));
  // Index 1 comes back as it was sent: the Discard button.
  EXPECT_EQ(*native, (present::Answer{present::Button{1}}));
  // The dialog may go a little after the answer arrives, so its absence is waited for as well.
  EXPECT_TRUE(zun_toolkit_gtk::testing::wait_for([] { return shown_alerts().empty(); }))
      << "the answered alert is withdrawn";
  EXPECT_EQ(round_trip(client, {{"op", "assert_not_presented"}}), passed());
}

using WebEvalOnWebView = zun_piece_webview::testing::WebViewWindowTest;

TEST_F(WebEvalOnWebView, AwaitsTheEngineThenAnswersThePagesValue) {
  // The page holds the two values that the scripts read: its title "Notes" and a paragraph with
  // the text "draft".
  show(html_page("<title>Notes</title><p id=p>draft</p>"));

  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  // The page keeps the engine busy longer than the step's own deadline: the step answers the
  // wait, and its evaluation stays for the next step with the same script.
  const std::string slow_title =
      "(() => { const t = Date.now(); while (Date.now() - t < 400) {} return document.title; })()";
  // The deadline is 0.05 seconds, or 50 ms, while the script loops for 400 ms, so the step gives
  // up first. The refusal is retryable because the result is still on its way.
  EXPECT_EQ(round_trip(client, {{"op", "web_eval"},
                                {"id", "page_view"},
                                {"script", slow_title},
                                {"timeout_secs", 0.05}}),
            refused("web_eval \"page_view\": awaiting the engine", true));
  // Has the very same script, character for character, which is how it meets the evaluation
  // already begun. No short deadline is given this time, so the title has time to arrive.
  EXPECT_EQ(
      round_trip(
          client,
          {{"op", "web_eval"}, {"id", "page_view"}, {"script", slow_title}, {"text", "Notes"}}),
      passed());
  // A different script gets an evaluation of its own. It yields the number 5, the length of
  // "draft", and the step compares it as the text "5".
  EXPECT_EQ(round_trip(client, {{"op", "web_eval"},
                                {"id", "page_view"},
                                {"script", "document.getElementById('p').textContent.length"},
                                {"text", "5"}}),
            passed());
}

}  // namespace
