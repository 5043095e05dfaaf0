// A client's own steps are recorded like a person's: the host started as at launch, with
// ZUN_RECORD set, runs the client's tap and input on a UI thread over the recording fake backend,
// and the script holds them before the replies reach the client.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/files.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/server.hpp>

#include "script_testing.hpp"

namespace {

using nlohmann::json;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::kToken;
using zun_script::testing::TestClient;
using zun_script::testing::UiThread;
using Clock = std::chrono::steady_clock;

// A loopback port that was free a moment ago.
std::uint16_t free_port() {
  zun::files::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return 0;
  socklen_t length = sizeof address;
  ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::string read_file(const std::filesystem::path& path) {
  zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY);
  std::string text;
  if (fd) zun::files::read_all(fd.get(), text);
  return text;
}

// Sends the step and checks, once its reply came, that the script is what is expected.
bool step_then_script(TestClient& client, const json& step, const std::filesystem::path& script,
                      const std::string& expected) {
  client.send_step(step);
  const json reply = client.read_json();
  if (reply.value("ok", false) != true) {
    std::fprintf(stderr, "%s -> %s\n", step.dump().c_str(), reply.dump().c_str());
    return false;
  }
  const std::string text = read_file(script);
  if (text != expected) std::fprintf(stderr, "after %s:\n%s\n", step.dump().c_str(), text.c_str());
  return text == expected;
}

// start() runs the real server thread, which cannot be stopped: this runs in a child process.
bool child_AClientsTapAndInputAreInTheScriptBeforeTheirReplies() {
  zun::testing::ScratchDir scratch;
  const std::filesystem::path script = scratch.path() / "recorded.yaml";
  const std::uint16_t port = free_port();
  UiThread ui;
  ui.run([&] {
    zun_core::testing::TreeHarness& h = *ui.harness();
    const NodeId button = h.add(h.root(), "zun.button", "button");
    const NodeId field = h.add(h.root(), "zun.text_field", "field");
    h.node(button).frame = Rect{10, 10, 80, 20};
    h.node(button).accessibility.label = "Save";
    zun_core::tree::set_node_accessibility(button, "save");
    zun_core::tree::set_node_accessibility(field, "name");
    zun::testing::ScopedEnv env;
    env.set("ZUN_RECORD", script.string())
        .set("ZUNSCRIPT_PORT", std::to_string(port))
        .set("ZUNSCRIPT_TOKEN", std::string(kToken));
    zun_script::start();  // on the UI thread, as at launch
  });
  if (read_file(script) != "flow: []\n") return false;

  // The server waits a moment before it binds: connect until it listens.
  const auto until = Clock::now() + zun_script::testing::kDeadline;
  while (Clock::now() < until) {
    TestClient client(port);
    if (!client.connected()) {
      std::this_thread::yield();
      continue;
    }
    const std::string tap =
        "flow:\n"
        "- tap:\n"
        "    id: save # \"Save\"\n"
        "    if_present: false\n"
        "    modifiers: []\n"
        "    repeat: 1\n";
    return step_then_script(client, json{{"op", "tap"}, {"id", "save"}}, script, tap) &&
           step_then_script(client, json{{"op", "input"}, {"id", "name"}, {"text", "Ada"}}, script,
                            tap +
                                "- input:\n"
                                "    id: name\n"
                                "    text: Ada\n");
  }
  return false;
}

TEST(RecordOverTheSocket, AClientsTapAndInputAreInTheScriptBeforeTheirReplies) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(child_AClientsTapAndInputAreInTheScriptBeforeTheirReplies() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
