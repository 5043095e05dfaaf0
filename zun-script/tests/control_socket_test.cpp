// The control, menu, toolbar, dialog and web-evaluation steps over the loopback socket: a real
// client, the server thread, the dispatcher and the executor on a UI thread whose tree runs over
// the recording fake backend. The fake page answers an evaluation on a later turn of the UI
// thread's main loop, once the test lets it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/unique_function.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_script/evaluations.hpp>
#include <zun_spec/toolbar.hpp>

#include "script_testing.hpp"

namespace {

using nlohmann::json;
using zun_core::NativeEvent;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
using zun_script::testing::UiThread;
namespace present = zun_core::present;

// What the UI thread saw; read and written on the UI thread only.
struct Seen {
  std::vector<std::pair<std::uint64_t, NativeEvent>> events;
  std::vector<std::string> actions;
  std::vector<std::string> scripts;
  std::shared_ptr<present::AnswerSlot> dialog = std::make_shared<present::AnswerSlot>();
  std::vector<zun_core::toolbar::ItemEvent> toolbar_events;
  std::vector<std::shared_ptr<zun_core::pieces::CommandReply>> page_replies;
  NodeId slider, toggle, picker, scroller;
};

json decided(json reply) {
  reply.erase("fast_animations");
  reply.erase("id_evidence");
  reply.erase("screenshot_unsupported");
  return reply;
}

json passed() {
  return json{{"ok", true}, {"retryable", false}};
}

json refused(std::string error, bool retryable = false) {
  return json{{"ok", false}, {"error", std::move(error)}, {"retryable", retryable}};
}

// A window of controls, a menu with "Save" in File and Edit, a toolbar with a segmented item of
// three segments, a web view whose page title is "Notes", and a dialog waiting in scripted mode.
void build_window(UiThread& ui, const std::shared_ptr<Seen>& seen) {
  ui.run([&ui, seen] {
    zun_core::testing::TreeHarness& h = *ui.harness();
    seen->slider = h.add(h.root(), "zun.slider", "slider");
    seen->toggle = h.add(h.root(), "zun.toggle", "switch");
    seen->picker = h.add(h.root(), "zun.picker", "picker");
    seen->scroller = h.add(h.root(), "zun.scroll", "scroller");
    const NodeId web = h.add(h.root(), "zun.piece.webview", "editor");
    h.node(seen->toggle).checked = true;
    h.node(seen->picker).options = {"one", "two", "three"};
    h.node(seen->scroller).frame = Rect{0, 0, 300, 200};
    h.node(seen->scroller).content_size = zun_core::tree::Size{300, 500};
    zun_core::tree::set_node_accessibility(seen->slider, "slider");
    zun_core::tree::set_node_accessibility(seen->toggle, "switch");
    zun_core::tree::set_node_accessibility(seen->picker, "picker");
    zun_core::tree::set_node_accessibility(seen->scroller, "scroller");
    zun_core::tree::set_node_accessibility(web, "editor");
    zun_core::tree::set_event_observer(zun_core::tree::EventObserver(
        [seen](std::uint64_t node, const NativeEvent& e) { seen->events.emplace_back(node, e); }));

    const auto action = [seen](std::string name) {
      return zun_core::menu::register_action(
          zun::make_shared_fn([seen, name] { seen->actions.push_back(name); }));
    };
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
    view.command = 300;
    zun_spec::ToolbarItem::Segmented segmented;
    segmented.segments = {{"Edit", {}}, {"Split", {}}, {"Preview", {}}};
    view.control = segmented;
    zun_core::toolbar::set_handler(
        300,
        std::make_shared<std::function<void(const zun_core::toolbar::ItemEvent&)>>(
            [seen](const zun_core::toolbar::ItemEvent& e) { seen->toolbar_events.push_back(e); }));
    zun_core::toolbar::declare_toolbar(
        zun_core::toolbar::ToolbarOwner{zun_core::toolbar::ToolbarPlacement::kWindow, h.root()},
        {view});

    // The page keeps each evaluation until the test lets it answer.
    zun_core::pieces::register_piece_command(
        "zun.piece.webview", zun_script::kEvalOperation,
        std::make_shared<std::function<void(NodeId, std::string, zun_core::pieces::CommandReply)>>(
            [seen](NodeId, std::string script, zun_core::pieces::CommandReply reply) {
              seen->scripts.push_back(std::move(script));
              seen->page_replies.push_back(
                  std::make_shared<zun_core::pieces::CommandReply>(std::move(reply)));
            }));

    ASSERT_TRUE(present::set_dialog_mode(present::DialogAnswerMode::kScripted).ok());
    present::register_presentation(1,
                                   present::PresentSpec{present::Alert{"Discard changes?", "", {}}},
                                   seen->dialog, present::Shown::kByScript);
  });
}

TEST(ControlStepsOverTheSocket, StepsReachTheApplicationAndBadInputChangesNothing) {
  UiThread ui;
  auto seen = std::make_shared<Seen>();
  build_window(ui, seen);
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  const auto round_trip = [&client](const json& step) {
    client.send_step(step);
    return decided(client.read_json());
  };

  // Bad input first: each is refused at once and changes nothing.
  const std::vector<std::pair<json, json>> bad{
      {{{"op", "scroll_to"}, {"id", "scroller"}, {"edge", "Top"}},
       refused("scroll_to: unknown edge \"Top\" (top|bottom|leading|trailing)")},
      {{{"op", "select"}, {"id", "picker"}, {"index", 3}},
       refused("select \"picker\": index 3 is out of range for 3 options")},
      {{{"op", "menu"}, {"path", {"File"}}}, refused("menu: needs `id:`, `item:` or `key:`")},
      {{{"op", "toolbar"}, {"item", "view_mode"}, {"index", 3}},
       refused("toolbar: \"view_mode\" has 3 segments, asked for 3")},
      {{{"op", "dialog_mode"}, {"mode", "native"}},
       refused("answer pending dialogs with respond before changing dialog_mode")},
      {{{"op", "web_eval"}, {"id", "slider"}, {"script", "1"}},
       refused("web_eval \"slider\": not a web view (or no webview piece registered an "
               "evaluator)")},
  };
  for (const auto& [step, reply] : bad)
    EXPECT_EQ(round_trip(step), reply) << step.dump();
  ui.run([seen] {
    EXPECT_TRUE(seen->events.empty());
    EXPECT_TRUE(seen->actions.empty());
    EXPECT_TRUE(seen->toolbar_events.empty());
    EXPECT_FALSE(seen->dialog->answer.read()->has_value());
    seen->scripts.clear();
  });

  const std::vector<json> good{
      {{"op", "set_value"}, {"id", "slider"}, {"value", 0.5}},
      {{"op", "toggle"}, {"id", "switch"}},
      {{"op", "select"}, {"id", "picker"}, {"index", 2}},
      {{"op", "scroll_to"}, {"id", "scroller"}, {"edge", "bottom"}},
      {{"op", "menu"}, {"item", "Save"}, {"path", {"Edit"}}},
      {{"op", "toolbar"}, {"item", "view_mode"}, {"index", 1}},
      {{"op", "assert_presented"}, {"title", "Discard changes?"}},
      {{"op", "respond"}, {"button", 1}},
      {{"op", "assert_not_presented"}},
      {{"op", "dialog_mode"}, {"mode", "native"}},
  };
  for (const json& step : good)
    EXPECT_EQ(round_trip(step), passed()) << step.dump();

  // An attempt whose budget ends before the page answers reports the wait; the next step with
  // the same script takes the page's value.
  EXPECT_EQ(round_trip({{"op", "web_eval"},
                        {"id", "editor"},
                        {"script", "document.title"},
                        {"timeout_secs", 0.001}}),
            refused("web_eval \"editor\": awaiting the engine", true));
  // The page's title arrives on a later idle of the main loop.
  ui.run([seen] {
    ASSERT_EQ(seen->page_replies.size(), 1u);
    zun_reactive::post_main(
        [reply = seen->page_replies.front()] { (*reply)(zun::Ok(std::string("\"Notes\""))); });
  });
  EXPECT_EQ(
      round_trip(
          {{"op", "web_eval"}, {"id", "editor"}, {"script", "document.title"}, {"text", "Notes"}}),
      passed());

  ui.run([&ui, seen] {
    EXPECT_EQ(ui.harness()->backend->texts("scroll_reveal"),
              std::vector<std::string>{"scroll_reveal(scroller, (0, 499, 1, 1), instant)"});
    using Events = std::vector<std::pair<std::uint64_t, NativeEvent>>;
    EXPECT_EQ(seen->events, (Events{{seen->slider.to_u64(), zun_core::ValueChanged{0.5}},
                                    {seen->slider.to_u64(), zun_core::ValueCommitted{0.5}},
                                    {seen->toggle.to_u64(), zun_core::Toggled{false}},
                                    {seen->picker.to_u64(), zun_core::Selected{2}}}));
    EXPECT_EQ(seen->actions, std::vector<std::string>{"edit save"});
    EXPECT_EQ(seen->toolbar_events,
              std::vector<zun_core::toolbar::ItemEvent>{zun_core::toolbar::SegmentChosen{1}});
    EXPECT_EQ(*seen->dialog->answer.read(), (present::Answer{present::Button{1}}));
    EXPECT_EQ(seen->scripts, std::vector<std::string>{"document.title"});
    EXPECT_EQ(present::dialog_mode(), present::DialogAnswerMode::kNative);
    zun_core::tree::set_event_observer(std::nullopt);
  });
}

}  // namespace
