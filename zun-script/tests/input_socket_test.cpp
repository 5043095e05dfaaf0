// The input steps over the loopback socket: a real client, the server thread, the dispatcher and
// the executor on a UI thread whose tree runs over the recording fake backend.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_spec/transfer.hpp>

#include "script_testing.hpp"

namespace {

using nlohmann::json;
using zun_core::NativeEvent;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
using zun_script::testing::UiThread;
namespace transfer = zun_spec::transfer;

// What the UI thread saw; read and written on the UI thread only.
struct Seen {
  // Pairs of node id and event in arrival order; the test compares the whole list, so a reordered
  // or extra event fails it.
  std::vector<std::pair<std::uint64_t, NativeEvent>> events;
  std::vector<transfer::Payload> drops;
  // The three ids are set in the first `ui.run` and read in a later one, which is why they live in
  // the shared state rather than in the test body.
  NodeId button;
  NodeId field;
  NodeId zone;
};

json ok() {
  // A successful reply without `fast_animations` and `id_evidence`; the test erases those two
  // before it compares.
  return json{{"ok", true}, {"retryable", false}, {"screenshot_unsupported", false}};
}

TEST(InputOverTheSocket, StepsReachTheElementsAndBadInputPostsNothing) {
  UiThread ui;
  // Shared ownership, because the drop callback and the event observer keep using it after the
  // set-up lambda has returned.
  auto seen = std::make_shared<Seen>();
  ui.run([&ui, seen] {
    zun_core::testing::TreeHarness& h = *ui.harness();
    seen->button = h.add(h.root(), "zun.button", "button");
    seen->field = h.add(h.root(), "zun.text_field", "field");
    seen->zone = h.add(h.root(), "zun.container", "zone");
    // A tap without a point lands at the centre in the node's own coordinates: 80/2 and 20/2 give
    // (40, 10), and the origin (10, 10) plays no part.
    h.node(seen->button).frame = Rect{10, 10, 80, 20};
    zun_core::tree::set_node_accessibility(seen->button, "button");
    zun_core::tree::set_node_accessibility(seen->field, "field");
    zun_core::tree::set_node_accessibility(seen->zone, "zone");
    // Marks the field as taking text input, so the key step below arrives with its text "q" and
    // not as a bare named key.
    zun_spec::set_both_marks(seen->field.to_u64());
    auto target = std::make_shared<transfer::DropTarget>();
    target->accepted_types = {"text/uri-list"};
    target->on_drop = std::make_shared<
        std::function<bool(transfer::Payload, double, double, bool, std::uint8_t)>>(
        [seen](transfer::Payload payload, double, double, bool, std::uint8_t) {
          seen->drops.push_back(std::move(payload));
          return true;
        });
    h.ops.enable_drop_target(seen->zone, target);
    zun_core::tree::set_event_observer(zun_core::tree::EventObserver(
        [seen](std::uint64_t node, const NativeEvent& e) { seen->events.emplace_back(node, e); }));
  });
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  // The order matters, since the expected events are one list across all steps. Focus and drop add
  // nothing to it: focus posts no event here, and the drop is seen through `on_drop`.
  const std::vector<json> good{
      {{"op", "tap"}, {"id", "button"}},
      {{"op", "drag"}, {"id", "button"}, {"from", {0, 0}}, {"to", {8, 0}}, {"steps", 2}},
      {{"op", "key"}, {"id", "field"}, {"key", "q"}},
      {{"op", "input"}, {"id", "field"}, {"text", "typed here"}},
      {{"op", "focus"}, {"id", "field"}},  // the fake never reports focus: the eleventh try
      {{"op", "drop"}, {"id", "zone"}, {"files", {"/srv/notes.txt"}}},
  };
  for (const json& step : good) {
    client.send_step(step);
    // Reading the reply before sending the next step keeps the steps in sequence, and means the
    // last one has finished before the UI thread is asked what it saw.
    json reply = client.read_json();
    reply.erase("fast_animations");
    reply.erase("id_evidence");
    EXPECT_EQ(reply, ok()) << step.dump();
  }
  ui.run([seen] {
    const std::uint64_t button = seen->button.to_u64();
    const std::uint64_t field = seen->field.to_u64();
    using zun_core::kPhaseBegan;
    using zun_core::kPhaseChanged;
    using zun_core::kPhaseEnded;
    // One tap gives a click and then a tap. The drag from x = 0 to 8 in 2 steps moves 4 at a time:
    // began at 0, changed at 4 and 8, ended at 8.
    const std::vector<std::pair<std::uint64_t, NativeEvent>> expected{
        {button, zun_core::Click{}},
        {button, zun_core::Tap{40, 10}},
        {button, zun_core::Drag{0, 0, 0, 0, kPhaseBegan}},
        {button, zun_core::Drag{4, 0, 4, 0, kPhaseChanged}},
        {button, zun_core::Drag{8, 0, 8, 0, kPhaseChanged}},
        {button, zun_core::Drag{8, 0, 8, 0, kPhaseEnded}},
        {field, zun_core::Key{zun_spec::KeyEvent{"q", {zun_spec::Key::kCharacter, 'q'}, {}, {}}}},
        {field, zun_core::TextChanged{"typed here"}},
    };
    EXPECT_EQ(seen->events, expected);
    ASSERT_EQ(seen->drops.size(), 1u);
    const auto& reps = seen->drops[0].at(0).representations;
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(std::string(reps[0].data->begin(), reps[0].data->end()), "file:///srv/notes.txt\r\n");
    // Emptied so that the final check sees nothing but what the bad steps might have posted.
    seen->events.clear();
    seen->drops.clear();
  });

  // The elements named here exist, so the failures come from the values. Phase names must match in
  // case as well: "Began" is not "began".
  const std::vector<std::pair<json, std::string>> bad{
      {{{"op", "touches"}, {"id", "button"}, {"points", {{1, 1}}}, {"phase", "Began"}},
       "unknown touch phase \"Began\" (began, moved, ended or cancelled)"},
      {{{"op", "key"}, {"id", "field"}, {"key", "a"}, {"phase", "UP"}},
       "unknown key phase \"UP\" (down, repeat or up)"},
      {{{"op", "pointer"}, {"kind", "pen"}},
       "unknown pointer kind \"pen\" (touch, mouse or stylus)"},
      {{{"op", "drop"}, {"id", "zone"}, {"text", "x"}, {"phase", "Drop"}},
       "unknown drop phase \"Drop\" (enter, leave or drop)"},
      {{{"op", "drop"}, {"id", "zone"}, {"files", {"notes.txt"}}},
       "\"zone\" drop: file \"notes.txt\" is not an absolute path"},
  };
  for (const auto& [step, error] : bad) {
    client.send_step(step);
    const json reply = client.read_json();
    EXPECT_EQ(reply["ok"], false) << step.dump();
    EXPECT_EQ(reply["error"], error);
    // Sending the same bad value again cannot help, so the reply must not invite a retry.
    EXPECT_EQ(reply["retryable"], false);
  }
  ui.run([seen] {
    EXPECT_TRUE(seen->events.empty());
    EXPECT_TRUE(seen->drops.empty());
    // Removes the observer on the thread that installed it, before the test lets go of the UI
    // thread.
    zun_core::tree::set_event_observer(std::nullopt);
  });
}

}  // namespace
