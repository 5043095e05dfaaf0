#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/files.hpp>
#include <zun/log.hpp>
#include <zun/peak_memory.hpp>
#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun_script/executor.hpp>
#include <zun_script/record.hpp>
#include <zun_script/server.hpp>
#include <zun_script_protocol/messages.hpp>

#include "script_testing.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zun::log::Level;
using zun_script::ServerOptions;
using zun_script::testing::kToken;
using zun_script::testing::RecordingLogger;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
using zun_script::testing::UiThread;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kBadRequestEmpty =
    R"({"ok":false,"error":"bad request: EOF while parsing a value at line 1 column 0",)"
    R"("retryable":false,"screenshot_unsupported":false})";
constexpr std::string_view kBadToken =
    R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})";
constexpr std::string_view kOk = R"({"ok":true,"retryable":false,"screenshot_unsupported":false})";
constexpr std::string_view kBadInterval =
    R"({"ok":false,"error":"memory_watch interval must be 0 or 100..60000 ms","retryable":false,)"
    R"("screenshot_unsupported":false})";

// Stands in for the dispatcher: answers every step with its op word as data and notes it.
struct FakeDispatch {
  std::mutex mutex;
  std::vector<std::string> ops;

  static ServerOptions options(const std::shared_ptr<FakeDispatch>& self) {
    ServerOptions o;
    o.dispatch = std::make_shared<std::function<Response(const Step&)>>([self](const Step& step) {
      std::lock_guard lock(self->mutex);
      self->ops.emplace_back(zun_script_protocol::step_op_name(step));
      Response r = Response::success();
      r.data = std::string(zun_script_protocol::step_op_name(step));
      return r;
    });
    return o;
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return ops;
  }
};

std::string reply_for(std::string_view op) {
  return std::string(R"({"ok":true,"retryable":false,"screenshot_unsupported":false,"data":")") +
         std::string(op) + "\"}";
}

// A listener held on a port of 127.0.0.1, so that the server finds it busy.
struct HeldPort {
  zun::files::UniqueFd socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;
  HeldPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket.get(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
};

json tap(std::string_view id) {
  return json{{"op", "tap"}, {"id", id}};
}

// --- start-up configuration ---

TEST(StartConfig, ReadsPortTokenAndTheRecorderSwitches) {
  const std::string token(kToken);
  struct Case {
    const char* name;
    std::optional<std::string> port;
    std::optional<std::string> token;
    std::optional<std::uint16_t> server_port;  // none: no server
    bool too_short = false;
  };
  const std::vector<Case> cases{
      {"port only", "4000", std::nullopt, std::nullopt},
      {"token only", std::nullopt, token, std::nullopt},
      {"plain", "4000", token, 4000},
      {"plus sign", "+4000", token, 4000},
      {"zero", "0", token, 0},
      {"largest", "65535", token, 65535},
      {"minus", "-1", token, std::nullopt},
      {"leading blank", " 1", token, std::nullopt},
      {"trailing blank", "1 ", token, std::nullopt},
      {"too large", "65536", token, std::nullopt},
      {"empty", "", token, std::nullopt},
      {"two signs", "++1", token, std::nullopt},
      {"sign alone", "+", token, std::nullopt},
      {"hex", "0x10", token, std::nullopt},
      {"token not UTF-8", "4000", "0123456789abcdef\xff", std::nullopt},
      {"port not UTF-8", "40\xff", token, std::nullopt},
      {"short token", "4000", "fifteen-bytes..", std::nullopt, true},
      {"empty token", "4000", "", std::nullopt, true},
      {"sixteen bytes", "4000", "sixteen-bytes...", 4000},
      {"short token, bad port", "x", "short", std::nullopt, false},
  };
  for (const Case& c : cases) {
    zun::testing::ScopedEnv env;
    env.set("ZUNSCRIPT_PORT", c.port).set("ZUNSCRIPT_TOKEN", c.token);
    const zun_script::StartConfig config = zun_script::read_start_config();
    EXPECT_EQ(config.server ? std::optional(config.server->port) : std::nullopt, c.server_port)
        << c.name;
    if (config.server) {
      EXPECT_EQ(config.server->token, *c.token) << c.name;
    }
    EXPECT_EQ(config.token_too_short, c.too_short) << c.name;
  }

  struct Switches {
    std::optional<std::string> record;
    std::optional<std::string> log_actions;
    std::optional<std::string> record_path;
    bool logging;
  };
  const std::vector<Switches> switches{
      {std::nullopt, std::nullopt, std::nullopt, false},
      {"", "1", std::nullopt, true},
      {"out/script.yaml", "true", "out/script.yaml", false},
      {"/tmp/rec\xff.yaml", "11", "/tmp/rec\xff.yaml", false},
      {std::nullopt, "1 ", std::nullopt, false},
  };
  for (const Switches& s : switches) {
    zun::testing::ScopedEnv env;
    env.set("ZUN_RECORD", s.record).set("ZUN_LOG_ACTIONS", s.log_actions);
    const zun_script::StartConfig config = zun_script::read_start_config();
    EXPECT_EQ(config.record_path, s.record_path) << s.record.value_or("<unset>");
    EXPECT_EQ(config.log_actions, s.logging) << s.log_actions.value_or("<unset>");
  }
}

TEST(StartConfig, TokensCompareByteForByteAndLengthForLength) {
  EXPECT_TRUE(zun_script::tokens_equal(kToken, kToken));
  EXPECT_FALSE(zun_script::tokens_equal("", kToken));
  EXPECT_FALSE(zun_script::tokens_equal(std::string(kToken) + "x", kToken));
  EXPECT_FALSE(zun_script::tokens_equal(kToken.substr(0, kToken.size() - 1), kToken));
  std::string last = std::string(kToken);
  last.back() ^= 1;
  EXPECT_FALSE(zun_script::tokens_equal(last, kToken));
  // A NUL where the configured token ends is still a different length.
  EXPECT_FALSE(zun_script::tokens_equal(std::string(kToken) + std::string(1, '\0'), kToken));
}

TEST(Start, AShortTokenStartsNoServerAndWarnsWithoutShowingIt) {
  zun::testing::on_fresh_thread([] {
    zun::testing::ScopedEnv env;
    env.set("ZUNSCRIPT_PORT", "1").set("ZUNSCRIPT_TOKEN", "secret-short");
    env.set("ZUN_RECORD", "rec.yaml").set("ZUN_LOG_ACTIONS", "1");
    zun::log::Capture logs;
    zun_script::start();
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, Level::Warn);
    EXPECT_EQ(logs.records()[0].target, "zun_script");
    EXPECT_EQ(logs.records()[0].message,
              "zun-script: ZUNSCRIPT_TOKEN is shorter than 16 bytes; the script server is not "
              "started");
    // The recorder's switches are set on the launching thread whatever the server does.
    ASSERT_NE(zun_script::record::state(), nullptr);
    EXPECT_TRUE(zun_script::record::state()->recording);
    EXPECT_EQ(zun_script::record::state()->path, std::filesystem::path("rec.yaml"));
    EXPECT_TRUE(zun_script::record::state()->logging);
  });
}

TEST(Start, WithoutAValidPortOrTokenNothingIsLogged) {
  for (const char* port : {"-1", " 1", "65536", ""}) {
    zun::testing::ScopedEnv env;
    env.set("ZUNSCRIPT_PORT", port).set("ZUNSCRIPT_TOKEN", "short");
    zun::log::Capture logs;
    zun_script::start();
    EXPECT_TRUE(logs.records().empty()) << port;
  }
  zun::testing::ScopedEnv env;
  env.set("ZUNSCRIPT_PORT", "4000").unset("ZUNSCRIPT_TOKEN");
  zun::log::Capture logs;
  zun_script::start();
  EXPECT_TRUE(logs.records().empty());
}

// start() runs the real server thread, which cannot be stopped: it runs in a child process.
bool child_StartListensOnAPortWrittenWithAPlus() {
  std::uint16_t port = 0;
  {
    HeldPort probe;  // a port that is free once the probe lets it go
    port = probe.port;
  }
  zun::testing::ScopedEnv env;
  env.set("ZUNSCRIPT_PORT", "+" + std::to_string(port)).set("ZUNSCRIPT_TOKEN", std::string(kToken));
  zun_script::start();
  // The server waits 300 ms before it binds: connect until it listens.
  const auto until = Clock::now() + zun_script::testing::kDeadline;
  while (Clock::now() < until) {
    TestClient client(port);
    if (!client.connected()) {
      std::this_thread::yield();
      continue;
    }
    client.send_line(R"(["wrong-token-0123456789", {"op": "tap", "id": "x"}])");
    return client.read_line() == kBadToken;
  }
  return false;
}

TEST(Start, APortWrittenWithAPlusIsListenedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(child_StartListensOnAPortWrittenWithAPlus() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

// The token and port leave the environment once read: the web view's processes and every
// program the editor starts inherit the environment, and the token would let them drive it.
bool child_StartTakesTheTokenAndPortOutOfTheEnvironment() {
  std::uint16_t port = 0;
  {
    HeldPort probe;
    port = probe.port;
  }
  ::setenv("ZUNSCRIPT_PORT", std::to_string(port).c_str(), 1);
  ::setenv("ZUNSCRIPT_TOKEN", std::string(kToken).c_str(), 1);
  zun_script::start();
  if (std::getenv("ZUNSCRIPT_TOKEN") != nullptr || std::getenv("ZUNSCRIPT_PORT") != nullptr)
    return false;
  // A program started afterwards sees neither.
  std::FILE* child = ::popen("env", "r");
  if (child == nullptr) return false;
  std::string seen;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
    seen.append(buffer, n);
  if (::pclose(child) != 0 || seen.empty() || seen.find("ZUNSCRIPT_") != std::string::npos)
    return false;
  // The server still took the token it read.
  const auto until = Clock::now() + zun_script::testing::kDeadline;
  while (Clock::now() < until) {
    TestClient client(port);
    if (!client.connected()) {
      std::this_thread::yield();
      continue;
    }
    client.send_step(json{{"op", "memory_watch"}, {"interval_ms", 0}});
    return client.read_line() == kOk;
  }
  return false;
}

TEST(Start, TheTokenAndPortLeaveTheEnvironmentAndTheServerStillKnowsTheToken) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(child_StartTakesTheTokenAndPortOutOfTheEnvironment() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(Binding, TheListenerIsOnTheLoopbackAddressAloneAndRefusesAnyOther) {
  TestServer server;
  EXPECT_EQ(server.address, (zun_script::ListenAddress{"127.0.0.1", server.port}));
  const auto refused = [&](const char* host) {
    zun::files::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    const int result =
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return result != 0 && errno == ECONNREFUSED;
  };
  EXPECT_TRUE(refused("127.0.0.2"));
  EXPECT_FALSE(refused("127.0.0.1"));
}

// --- request lines ---

TEST(Server, AnswersBadLinesAndWrongTokensAndKeepsTheConnection) {
  auto fake = std::make_shared<FakeDispatch>();
  TestServer server(FakeDispatch::options(fake));
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  client.send_line("");
  EXPECT_EQ(client.read_line(), kBadRequestEmpty);
  client.send_line(json{{"token", "not-the-token-at-all"}, {"step", tap("x")}}.dump());
  EXPECT_EQ(client.read_line(), kBadToken);
  const std::string without_step = json{{"token", kToken}}.dump();
  client.send_line(without_step);
  EXPECT_EQ(client.read_line(),
            R"({"ok":false,"error":"bad request: missing field `step` at line 1 column )" +
                std::to_string(without_step.size()) +
                R"(","retryable":false,"screenshot_unsupported":false})");
  EXPECT_TRUE(fake->seen().empty());  // nothing was dispatched

  // Still open; a CR LF line end is fine, and pipelined requests are answered in order.
  client.send(json{{"token", kToken}, {"step", tap("a")}}.dump() + "\r\n" +
              json::array({kToken, json::array({"pause", 1.5})}).dump() + "\n");
  EXPECT_EQ(client.read_line(), reply_for("tap"));
  EXPECT_EQ(client.read_line(), reply_for("pause"));
  EXPECT_EQ(fake->seen(), (std::vector<std::string>{"tap", "pause"}));
}

TEST(Server, TheTokenIsComparedBeforeTheStepIsRead) {
  auto fake = std::make_shared<FakeDispatch>();
  TestServer server(FakeDispatch::options(fake));
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());
  // A wrong token is answered as such, whatever follows it, in either form.
  const std::vector<std::string> lines = {
      R"(["wrong-token-0123456789", {"op": "no-such-step"}])",
      R"({"step": {"op": "tap", "id": [[[["x"]]]]}, "token": "wrong-token-0123456789"})",
      R"({"token": "wrong-token-0123456789", "step": {"op": "tap", "id": )",
      // The first token is the one compared.
      R"({"token": "wrong-token-0123456789", "token": ")" + std::string(kToken) + R"("})",
      // A token text far longer than the configured one is not even read.
      R"({"token": ")" + std::string(1000, 'x') + R"("})",
  };
  for (const std::string& line : lines) {
    client.send_line(line);
    EXPECT_EQ(client.read_line(), kBadToken) << line;
  }
  // Without a string token the reading says what is wrong, as before.
  client.send_line(R"({"token": 5, "step": {"op": "undo"}})");
  EXPECT_EQ(client.read_line(),
            R"({"ok":false,"error":"bad request: invalid type: integer `5`, expected a string )"
            R"(at line 1 column 11","retryable":false,"screenshot_unsupported":false})");
  client.send_line(R"({"step": {"op": "undo"}})");
  EXPECT_EQ(client.read_line(),
            R"({"ok":false,"error":"bad request: missing field `token` at line 1 column 24",)"
            R"("retryable":false,"screenshot_unsupported":false})");
  EXPECT_TRUE(fake->seen().empty());
}

TEST(Server, AnHttpRequestEndsTheConnectionWithoutAReply) {
  auto fake = std::make_shared<FakeDispatch>();
  TestServer server(FakeDispatch::options(fake));
  for (std::string_view request : {
           "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n",
           "Host: 127.0.0.1\r\n",
           "Origin: http://example.com\r\n",
       }) {
    TestClient client(server.port);
    ASSERT_TRUE(client.connected());
    // A JSON request after it on the same connection is never read.
    client.send(std::string(request) + json{{"token", kToken}, {"step", tap("x")}}.dump() + "\n");
    EXPECT_TRUE(client.closed_without_reply()) << request;
  }
  EXPECT_TRUE(fake->seen().empty());
  // The server goes on with the next connection.
  TestClient next(server.port);
  next.send_line(json{{"token", kToken}, {"step", tap("x")}}.dump());
  EXPECT_EQ(next.read_line(), reply_for("tap"));
}

TEST(Server, ALongLineWithoutTheTokenCostsLessThanTwiceItsSize) {
  // Lines of 64 MiB before the line feed, each as cheap to send as it would be dear to read
  // into values: a long text, and a long list of small numbers.
  constexpr std::size_t kLine = std::size_t{64} << 20;
  auto padded = [&](std::string head, char fill, std::string_view tail) {
    head.resize(kLine - tail.size(), fill);
    head += tail;
    return head;
  };
  std::string numbers = R"({"step":[)";
  numbers.reserve(kLine);
  while (numbers.size() + 4 < kLine)
    numbers += "0,";
  numbers += "0]}";
  numbers.resize(kLine, ' ');
  struct Case {
    const char* name;
    std::string line;
    std::string_view reply_start;
  } cases[] = {
      {"a long text, no token", padded(R"({"step":{"op":"tap","id":")", 'a', R"("}})"),
       R"({"ok":false,"error":"bad request: value budget of 65536 bytes exceeded)"},
      {"many numbers, no token", std::move(numbers),
       R"({"ok":false,"error":"bad request: value budget of 65536 bytes exceeded)"},
      {"many numbers, a wrong token",
       padded(R"({"token":"wrong-token-0123456789","step":[0)", ' ', "]}"), kBadToken},
  };
  auto fake = std::make_shared<FakeDispatch>();
  TestServer server(FakeDispatch::options(fake));
  for (Case& c : cases) {
    ASSERT_EQ(c.line.size(), kLine);
    c.line += '\n';
    {
      // The server serves one connection at a time: an answer on a new one tells that the line
      // before, and its memory, are gone.
      TestClient between(server.port);
      between.send_line("");
      ASSERT_EQ(between.read_line(), kBadRequestEmpty);
    }
    TestClient client(server.port);
    ASSERT_TRUE(client.connected());
    zun::testing::PeakMemory meter;
    if (!meter.available()) GTEST_SKIP() << "the peak memory cannot be measured here";
    client.send(c.line);
    const std::string reply = client.read_line(60s).value_or("");
    const std::size_t growth = meter.growth();
    std::cout << c.name << ": the peak rose by " << growth / (1 << 20) << " MiB for a line of "
              << kLine / (1 << 20) << " MiB\n";
    EXPECT_TRUE(reply.starts_with(c.reply_start)) << c.name << ": " << reply;
    EXPECT_LT(growth, 2 * kLine) << c.name;
  }
  EXPECT_TRUE(fake->seen().empty());
}

TEST(Server, ALastLineWithoutALineFeedIsStillAnswered) {
  auto fake = std::make_shared<FakeDispatch>();
  TestServer server(FakeDispatch::options(fake));
  TestClient client(server.port);
  client.send(json{{"token", kToken}, {"step", tap("x")}}.dump());
  client.shutdown_write();
  EXPECT_EQ(client.read_line(), reply_for("tap"));
  EXPECT_TRUE(client.closed_by_server());
}

TEST(Server, ALineThatIsNotUtf8ClosesTheConnectionWithoutAReply) {
  auto fake = std::make_shared<FakeDispatch>();
  TestServer server(FakeDispatch::options(fake));
  TestClient client(server.port);
  client.send("{\"token\": \"\xc3\x28\"}\n");
  EXPECT_TRUE(client.closed_without_reply());
  // The server goes on with the next connection.
  TestClient next(server.port);
  next.send_line("");
  EXPECT_EQ(next.read_line(), kBadRequestEmpty);
}

TEST(Server, ALineOverTheLimitClosesTheConnectionWithoutAReply) {
  {
    ServerOptions options;
    options.line_limit = 10;
    TestServer server(std::move(options));
    TestClient at_limit(server.port);
    at_limit.send("0123456789\n");  // ten bytes before the line feed: read, and a bad request
    EXPECT_EQ(at_limit.read_line().value_or("").substr(0, 27), R"({"ok":false,"error":"bad re)");
    at_limit.send("0123456789a\n");
    EXPECT_TRUE(at_limit.closed_without_reply());
  }
  // The real limit: 64 MiB before the line feed is read (and is a bad request), one byte more
  // ends the connection.
  TestServer server;
  TestClient client(server.port);
  const std::string mebibyte(std::size_t{1} << 20, 'a');
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(client.try_send(mebibyte));
  client.send("\n");
  EXPECT_EQ(client.read_line(),
            R"({"ok":false,"error":"bad request: expected value at line 1 column 1",)"
            R"("retryable":false,"screenshot_unsupported":false})");
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(client.try_send(mebibyte));
  client.try_send("a\n");  // the server may already have closed its side
  EXPECT_TRUE(client.closed_without_reply());
}

TEST(Server, ASecondClientIsServedOnlyAfterTheFirstDisconnects) {
  auto fake = std::make_shared<FakeDispatch>();
  TestServer server(FakeDispatch::options(fake));
  TestClient first(server.port);
  first.send_step(tap("first-1"));
  EXPECT_EQ(first.read_line(), reply_for("tap"));

  TestClient second(server.port);  // waits in the backlog
  second.send_step(tap("second-1"));
  second.send_step(json{{"op", "pause"}, {"secs", 0}});
  // The first connection is still the one being served...
  first.send_step(json{{"op", "undo"}});
  EXPECT_EQ(first.read_line(), reply_for("undo"));
  EXPECT_FALSE(second.has_data_now());
  // ...until it ends; then the queued requests are answered in order.
  first.close();
  EXPECT_EQ(second.read_line(), reply_for("tap"));
  EXPECT_EQ(second.read_line(), reply_for("pause"));
  EXPECT_EQ(fake->seen(), (std::vector<std::string>{"tap", "undo", "tap", "pause"}));
}

TEST(Server, StepsRunOnTheUiThreadThroughTheDispatcher) {
  UiThread ui;
  TestServer server;  // the real dispatcher and executor
  TestClient client(server.port);
  client.send_step(json{{"op", "pause"}, {"secs", 30}});
  const json reply = client.read_json();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_TRUE(reply.contains("fast_animations"));
  client.send_step(json{{"op", "size_class"}, {"width", "Compact"}});
  EXPECT_EQ(
      client.read_json()["error"],
      "size_class: unknown width \"Compact\" (auto|compact|medium|expanded|large|extra-large)");
}

TEST(Server, ASuccessOnADeclaredElementIsRepliedWithItsEvidence) {
  ASSERT_TRUE(zun_script::testing::test_ids_declared());
  UiThread ui;
  // The input steps of this test's UI thread succeed at once, while the element is there.
  ui.run([] {
    zun_script::set_family_handler(zun_script::StepFamily::kInput,
                                   std::make_shared<std::function<Response(Step, std::uint32_t&)>>(
                                       [](Step, std::uint32_t&) { return Response::success(); }));
  });
  TestServer server;
  TestClient client(server.port);
  client.send_step(tap("document_tab:notes.md"));
  const json reply = client.read_json();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["id_evidence"],
            json::parse(R"([{"family":"document_tab","class":"interaction"}])"));
  EXPECT_TRUE(reply["fast_animations"].is_boolean());
  client.send_step(json{{"op", "assert_visible"}, {"id", "stepper"}});
  EXPECT_FALSE(client.read_json().contains("id_evidence")) << "a failure proves nothing";
}

// --- memory watch ---

bool is_sample(const json& line) {
  return line.is_object() && line.value("ok", false) && line.contains("memory_sample") &&
         line["memory_sample"]["metric"] == "resident_set" &&
         line["memory_sample"]["bytes"].is_number_unsigned() && line["retryable"] == false &&
         line["screenshot_unsupported"] == false;
}

// The next line that is not a memory sample (samples of a running watch may come first).
std::string next_reply(TestClient& client) {
  for (;;) {
    std::optional<std::string> line = client.read_line();
    if (!line) return "<no line>";
    if (!is_sample(json::parse(*line))) return *line;
  }
}

json watch(std::uint64_t interval_ms) {
  return json{{"op", "memory_watch"}, {"interval_ms", interval_ms}};
}

TEST(MemoryWatchServer, SamplesComeFirstThenTheReplyThenAtTheInterval) {
  TestServer server;
  TestClient client(server.port);
  client.send_step(watch(200));
  EXPECT_TRUE(is_sample(client.read_json()));
  EXPECT_EQ(client.read_line(), kOk);
  std::vector<Clock::time_point> arrivals;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(is_sample(client.read_json()));
    arrivals.push_back(Clock::now());
  }
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    EXPECT_GE(arrivals[i] - arrivals[i - 1], 150ms);

  // Out of range: refused, and the running watch goes on.
  for (std::uint64_t bad : {50u, 99u, 60001u}) {
    client.send_step(watch(bad));
    EXPECT_EQ(next_reply(client), kBadInterval) << bad;
  }
  EXPECT_TRUE(is_sample(client.read_json()));

  // 0 stops it: one last sample, then the reply, then nothing more from the watch.
  client.send_step(watch(0));
  EXPECT_EQ(next_reply(client), kOk);
  client.send_line("");
  EXPECT_EQ(client.read_line(), kBadRequestEmpty);
  EXPECT_FALSE(client.has_data_now());
}

TEST(MemoryWatchServer, StoppingWritesTheLastSampleBeforeTheReply) {
  TestServer server;
  TestClient client(server.port);
  // 0 with no watch running changes nothing.
  client.send_step(watch(0));
  EXPECT_EQ(client.read_line(), kOk);
  // The longest interval, so the watch writes nothing of its own accord during the test.
  client.send_step(watch(60000));
  EXPECT_TRUE(is_sample(client.read_json()));
  EXPECT_EQ(client.read_line(), kOk);
  // A new watch replaces it: the old one's last sample, the new one's first, then the reply.
  client.send_step(watch(100));
  EXPECT_TRUE(is_sample(client.read_json()));
  EXPECT_TRUE(is_sample(client.read_json()));
  EXPECT_EQ(client.read_line(), kOk);
}

TEST(MemoryWatchServer, TheWatchEndsWithItsConnection) {
  TestServer server;
  TestClient client(server.port);
  client.send_step(watch(100));
  EXPECT_TRUE(is_sample(client.read_json()));
  EXPECT_EQ(client.read_line(), kOk);
  client.shutdown_write();
  // The socket closes only once the watch thread has let go of its share of the writer; what
  // came before the end are samples, the last one written when the watch was stopped.
  EXPECT_TRUE(client.closed_by_server());
  std::size_t samples = 0;
  while (std::optional<std::string> line = client.read_line()) {
    EXPECT_TRUE(is_sample(json::parse(*line))) << *line;
    ++samples;
  }
  EXPECT_GE(samples, 1u);
  TestClient next(server.port);
  next.send_line("");
  EXPECT_EQ(next.read_line(), kBadRequestEmpty);
}

// --- binding ---

TEST(Binding, ABusyPortIsWaitedForThenGivenUp) {
  RecordingLogger& logger = RecordingLogger::installed();
  HeldPort held;
  ServerOptions options;
  options.start_delay = 0ms;
  options.bind_deadline = 500ms;
  options.retry_delay = 20ms;
  const Clock::time_point start = Clock::now();
  std::thread server([&] { zun_script::run_server(held.port, std::string(kToken), options); });
  server.join();  // the server gives up and its thread ends
  EXPECT_GE(Clock::now() - start, 500ms);
  const std::string address = "127.0.0.1:" + std::to_string(held.port);
  EXPECT_EQ(logger.messages(Level::Warn, "zun_script", address),
            std::vector<std::string>{"zun-script: " + address +
                                     " still busy (Address already in use) — waiting for it"});
  EXPECT_EQ(logger.messages(Level::Error, "zun_script", address),
            std::vector<std::string>{"zun-script: bind " + address +
                                     " failed after 15s: Address already in use — this app has NO "
                                     "zunscript engine; anything driving this port is reaching a "
                                     "DIFFERENT process"});
  // A client of the port still reaches the process that holds it.
  TestClient client(held.port);
  EXPECT_TRUE(client.connected());
}

TEST(Binding, APortThatBecomesFreeIsListenedOn) {
  RecordingLogger& logger = RecordingLogger::installed();
  auto held = std::make_unique<HeldPort>();
  const std::uint16_t port = held->port;
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto listening = std::make_shared<zun_script::testing::ListenSignal>();
  ServerOptions options;
  options.start_delay = 0ms;
  options.retry_delay = 20ms;
  options.on_listening = zun_script::testing::ListenSignal::callback(listening);
  std::thread([port, options] {
    zun_script::run_server(port, std::string(kToken), options);
  }).detach();
  ASSERT_TRUE(logger.wait_for(1, Level::Warn, "zun_script", address));
  held.reset();
  ASSERT_EQ(listening->wait(), port);
  TestClient client(port);
  client.send_line("");
  EXPECT_EQ(client.read_line(), kBadRequestEmpty);
  EXPECT_EQ(logger.messages(Level::Warn, "zun_script", address).size(), 1u);
  EXPECT_TRUE(logger.messages(Level::Error, "zun_script", address).empty());
}

}  // namespace
