// Screenshots and pixel samples over the loopback socket: a real client, the server thread, the
// dispatcher and the executor on a UI thread whose tree runs over the fake backend with a
// picture written by libpng and a scripted render checkpoint.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_spec/base64.hpp>

#include "script_testing.hpp"

namespace {

using nlohmann::json;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
using zun_script::testing::UiThread;
namespace tree = zun_core::tree;
using Clock = std::chrono::steady_clock;

// What the UI thread's backend saw of the captures; read on the UI thread only.
struct Captures {
  // Polls of each revision, and when they came.
  std::map<std::uint32_t, std::vector<Clock::time_point>> polls;
  // Polls that answer pending before a revision is painted.
  int pending_polls = 0;
};

TEST(CaptureOverTheSocket, ScreenshotsAndSamplesOfAScriptedPicture) {
  Captures captures;  // outlives the UI thread's backend, which writes it
  UiThread ui;
  const std::vector<std::uint8_t> png = zun_script::testing::coordinates(100, 60);
  ui.run([&] {
    zun_core::testing::TreeHarness& h = *ui.harness();
    h.backend->capability_level = 0;
    h.backend->window_picture = zun::Ok(png);
    h.backend->capture = [&captures](const std::optional<zun_core::Widget>&,
                                     std::uint32_t revision) -> tree::CaptureAnswer {
      std::vector<Clock::time_point>& polls = captures.polls[revision];
      polls.push_back(Clock::now());
      if (static_cast<int>(polls.size()) <= captures.pending_polls) return tree::CapturePending{};
      return tree::CapturePainted{};
    };
    h.node(h.root()).frame = Rect{0, 0, 100, 60};
    const NodeId swatch = h.add(h.root(), "zun.container", "swatch");
    h.node(swatch).frame = Rect{30, 20, 20, 10};
    zun_core::tree::set_node_accessibility(swatch, "swatch");
  });
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  // The picture comes back whole, under the revision the checkpoint was asked with.
  client.send_step(json{{"op", "screenshot"}, {"name", "first"}, {"in_process", true}});
  const json shot = client.read_json();
  ASSERT_EQ(shot["ok"], true) << shot.dump();
  std::optional<std::vector<std::uint8_t>> decoded =
      zun_spec::base64_decode(shot["png_base64"].get<std::string>());
  EXPECT_EQ(decoded, png);
  std::vector<std::uint32_t> revisions;
  ui.run([&] {
    for (const auto& [revision, polls] : captures.polls)
      revisions.push_back(revision);
  });
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(shot["capture_revision"], revisions[0]);

  // A pending checkpoint is polled again soon, under the same revision, until it is reached.
  ui.run([&] { captures.pending_polls = 5; });
  client.send_step(json{{"op", "screenshot"}, {"name", "second"}, {"in_process", false}});
  const json confirmed = client.read_json();
  ASSERT_EQ(confirmed["ok"], true) << confirmed.dump();
  EXPECT_FALSE(confirmed.contains("png_base64"));
  std::vector<Clock::time_point> polls;
  ui.run([&] {
    polls = captures.polls[confirmed["capture_revision"].get<std::uint32_t>()];
    captures.pending_polls = 0;
  });
  ASSERT_EQ(polls.size(), 6u) << "five pending answers, then reached";
  Clock::duration shortest = Clock::duration::max();
  for (std::size_t i = 1; i < polls.size(); ++i)
    shortest = std::min(shortest, polls[i] - polls[i - 1]);
  // The ordinary retry waits 100 ms; a step awaiting a frame is polled every 16 ms.
  EXPECT_LT(shortest, std::chrono::milliseconds(95));

  // The pixel under the swatch's centre, (40, 25): red 40, green 25.
  client.send_step(json{{"op", "sample_pixel"},
                        {"id", "swatch"},
                        {"x", 0.5},
                        {"y", 0.5},
                        {"color", "#281900"},
                        {"tolerance", 0}});
  const json sampled = client.read_json();
  EXPECT_EQ(sampled["ok"], true) << sampled.dump();
  EXPECT_FALSE(sampled.contains("data"));

  // Bad input is refused at once, and nothing is captured for a bad colour.
  std::size_t polled_before = 0;
  ui.run([&] { polled_before = captures.polls.size(); });
  client.send_step(
      json{{"op", "sample_pixel"}, {"id", "swatch"}, {"x", 0.5}, {"y", 0.5}, {"color", "281900x"}});
  const json bad_colour = client.read_json();
  EXPECT_EQ(bad_colour["ok"], false);
  EXPECT_EQ(bad_colour["error"], "sample_pixel: \"281900x\" is not #rrggbb");
  EXPECT_EQ(bad_colour["retryable"], false);
  std::size_t polled_after = 0;
  ui.run([&] { polled_after = captures.polls.size(); });
  EXPECT_EQ(polled_after, polled_before);

  client.send_step(
      json{{"op", "sample_pixel"}, {"id", "swatch"}, {"x", 4}, {"y", 0.5}, {"color", "#000000"}});
  const json outside = client.read_json();
  EXPECT_EQ(outside["ok"], false);
  EXPECT_EQ(outside["error"], "\"swatch\": (110, 25) is outside the capture");
  EXPECT_EQ(outside["retryable"], false);

  ui.run([&] { ui.harness()->backend->window_picture = zun::Ok(std::vector<std::uint8_t>{1, 2}); });
  client.send_step(
      json{{"op", "sample_pixel"}, {"id", "swatch"}, {"x", 0.5}, {"y", 0.5}, {"color", "#000000"}});
  const json unreadable = client.read_json();
  EXPECT_EQ(unreadable["ok"], true);
  EXPECT_EQ(unreadable["data"], (json{{"unread", {"pixel"}}}));
}

}  // namespace
