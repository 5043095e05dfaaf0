// The assertion steps over the loopback socket: a real client, the server thread, the dispatcher
// and the executor on a UI thread whose tree runs over the recording fake backend.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>

#include "script_testing.hpp"

namespace {

using nlohmann::json;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
using zun_script::testing::UiThread;

// The parts of a reply a step decides.
json decided(json reply) {
  // These members are dropped so that the comparison of whole objects does not rest on them;
  // erasing a key that is absent does nothing.
  reply.erase("fast_animations");
  reply.erase("id_evidence");
  reply.erase("screenshot_unsupported");
  return reply;
}

// Without an argument the expected reply has no data member, and since json equality compares the
// full set of keys, an unexpected "unread" list fails the step.
json passed(std::optional<json> data = std::nullopt) {
  json reply{{"ok", true}, {"retryable", false}};
  if (data) reply["data"] = *data;
  return reply;
}

TEST(AssertionsOverTheSocket, ElementsAreCheckedAndBadInputIsRefusedAtOnce) {
  UiThread ui;
  ui.run([&ui] {
    // Static storage keeps the array alive after this lambda returns, when the assert_text step
    // with a key still needs the catalog.
    static const zun_localization::Catalog kCatalogs[] = {
        {"en", "files_saved = Saved { $count } files\n"},
    };
    zun_localization::set_app_catalogs("en", kCatalogs);
    zun_localization::locale_signal().set("en");
    zun_core::testing::TreeHarness& h = *ui.harness();
    const NodeId scale = h.add(h.root(), "zun.scale", "scale");
    const NodeId label = h.add(h.root(), "zun.label", "label");
    const NodeId folded = h.add(h.root(), "zun.label", "folded");
    h.node(scale).frame = Rect{10, 10, 100, 20};
    h.node(scale).value = 2.6;
    h.node(label).frame = Rect{10, 40, 100, 20};
    // U+2068 and U+2069 surround the 2 here, while the plain text step below has "Saved 2 files",
    // so it passes only if the marks are ignored.
    h.node(label).text = "Saved \u20682\u2069 files";
    // Zero height makes this element pass assert_hidden although it stays in the tree and is still
    // listed by id_mounted.
    h.node(folded).frame = Rect{10, 70, 100, 0};
    zun_core::tree::set_node_accessibility(scale, "scale");
    zun_core::tree::set_node_accessibility(label, "label");
    zun_core::tree::set_node_accessibility(folded, "folded");
  });
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  // The value 3 passes against 2.6 because they are 0.4 apart. The frame and native number steps
  // pass too, but name what could not be read from the toolkit, as the backend has no native state
  // set.
  const std::vector<std::pair<json, json>> steps{
      {{{"op", "wait_for"}, {"id", "label"}}, passed()},
      {{{"op", "assert_visible"}, {"id", "scale"}}, passed()},
      {{{"op", "assert_text"}, {"id", "label"}, {"text", "Saved 2 files"}}, passed()},
      {{{"op", "assert_text"}, {"id", "label"}, {"key", "files_saved"}, {"args", {{"count", 2}}}},
       passed()},
      {{{"op", "assert_value"}, {"id", "scale"}, {"value", 3}}, passed()},
      {{{"op", "assert_hidden"}, {"id", "folded"}}, passed()},
      {{{"op", "assert_missing"}, {"id", "nobody"}}, passed()},
      {{{"op", "assert_frame"}, {"id", "scale"}, {"width", 100}},
       passed(json{{"unread", {"frame"}}})},
      {{{"op", "assert_native"}, {"id", "scale"}, {"number", 2.6}},
       passed(json{{"unread", {"number"}}})},
      {{{"op", "a11y_audit"}}, passed()},
      {{{"op", "id_mounted"}}, passed(json{"folded", "label", "scale"})},
  };
  // One connection carries the steps in turn, and each reply is read before the next step is sent,
  // so a reply belongs to the step just sent.
  for (const auto& [step, expected] : steps) {
    client.send_step(step);
    EXPECT_EQ(decided(client.read_json()), expected) << step.dump();
  }

  // Refused before the element is looked up, and not tried again.
  for (const char* colour : {"#ff800", "ff8000"}) {
    // No element is called "nobody", so an error about the colour shows that the colour is checked
    // first. The first value is one digit short, the second lacks the #.
    client.send_step(json{{"op", "assert_displayed"}, {"id", "nobody"}, {"background", colour}});
    const json reply = client.read_json();
    EXPECT_EQ(reply["ok"], false) << colour;
    EXPECT_EQ(reply["error"], "assert_displayed: \"" + std::string(colour) + "\" is not #rrggbb");
    EXPECT_EQ(reply["retryable"], false);
  }
  // A mismatch names what differs; a retryable one is answered once its budget is used up.
  client.send_step(json{
      {"op", "assert_text"}, {"id", "label"}, {"text", "Saved 3 files"}, {"timeout_secs", 0.2}});
  const json mismatch = client.read_json();
  EXPECT_EQ(mismatch["ok"], false);
  // The found text is quoted without the marks that the label holds.
  EXPECT_EQ(mismatch["error"], "\"label\": expected \"Saved 3 files\", found \"Saved 2 files\"");
  EXPECT_EQ(mismatch["retryable"], true);
}

}  // namespace
