// The connection: bus addresses, authentication against a scripted server, Hello, serials,
// blocking calls and their time-outs, and a bus daemon that goes away.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_platform_linux/dbus.hpp>

#include "bus_support.hpp"

namespace {

using namespace zun_platform_linux::dbus;
using namespace std::chrono_literals;
using bus_testing::GioPeer;
using bus_testing::PrivateBus;
using zun::files::UniqueFd;
using zun::testing::ScopedEnv;
using zun::testing::ScratchDir;

template <class T>
std::string error_of(const DbusResult<T>& result) {
  return result ? "<ok>" : error_text(result.error());
}

// --- addresses

TEST(Address, EscapesValues) {
  EXPECT_EQ(escape_address_value("/run/user/1000/bus"), "/run/user/1000/bus");
  EXPECT_EQ(escape_address_value("/tmp/a b;c,d=%"), "/tmp/a%20b%3bc%2cd%3d%25");
  EXPECT_EQ(escape_address_value("-._/\\*Az09"), "-._/\\*Az09");
  EXPECT_EQ(escape_address_value("\xc3\xa9"), "%c3%a9");
}

TEST(Address, UnusableAddressesSayWhy) {
  const std::string long_path = "/tmp/" + std::string(103, 'x');  // 108 bytes
  struct Case {
    std::string address;
    std::string error;
  } cases[] = {
      {"tcp:host=127.0.0.1,port=1",
       "no session bus: no unix transport in \"tcp:host=127.0.0.1,port=1\""},
      {"", "no session bus: no unix transport in \"\""},
      {";;unix:tmpdir=/tmp;nonsense",
       "no session bus: no unix transport in \";;unix:tmpdir=/tmp;nonsense\""},
      {"unix:path=/nonexistent/zun/bus;tcp:host=x",
       "D-Bus socket error: No such file or directory (os error 2)"},
      {"unix:path=" + long_path, "D-Bus socket error: socket path must be shorter than SUN_LEN"},
      {"unix:path=/tmp/a%00b", "D-Bus socket error: socket path holds a NUL byte"},
      {"unix:abstract=" + std::string(108, 'x'),
       "D-Bus socket error: abstract socket name must be shorter than SUN_LEN"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(parse_address(c.address)), c.error) << c.address;
}

TEST(Address, ConnectsThroughTheFirstUsableUnixEntry) {
  ScratchDir dir;
  const std::string socket = (dir / "bus").string();
  PrivateBus bus("unix:path=" + escape_address_value(socket));
  std::string slashes_escaped;
  for (char c : socket)
    slashes_escaped += c == '/' ? std::string("%2f") : std::string(1, c);
  for (const std::string& address : {
           "tcp:host=127.0.0.1,port=1;unix:path=" + socket,
           "unix:path=" + slashes_escaped,
           "unix:abstract=zun-no-such-bus-" + std::to_string(::getpid()) + ",path=" + socket,
           "unix:guid=x,path=" + socket + ",path=/nonexistent",
       }) {
    auto connection = open_connection(address);
    ASSERT_TRUE(connection.ok()) << address << ": " << error_text(connection.error());
    EXPECT_TRUE(unique_name(connection.value()).starts_with(":"));
  }
}

TEST(Address, ConnectsToAnAbstractSocket) {
  const std::string name = fmt::format("zun-test-bus-{}-{}", ::getpid(), std::rand());
  PrivateBus bus("unix:abstract=" + name);
  auto connection = open_connection("unix:abstract=" + name);
  ASSERT_TRUE(connection.ok()) << error_text(connection.error());
}

TEST(Address, SessionBusComesFromTheEnvironment) {
  ScratchDir dir;
  const std::filesystem::path runtime = dir.dir("run time");
  PrivateBus bus("unix:path=" + escape_address_value((runtime / "bus").string()));
  {
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "").set("XDG_RUNTIME_DIR", runtime.string());
    auto connection = connect_session_bus();
    EXPECT_TRUE(connection.ok()) << error_text(connection.error());
  }
  {
    ScopedEnv env;
    env.unset("DBUS_SESSION_BUS_ADDRESS").set("XDG_RUNTIME_DIR", runtime.string() + "/");
    EXPECT_TRUE(connect_session_bus().ok());
  }
  {
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address()).set("XDG_RUNTIME_DIR", "/nonexistent");
    EXPECT_TRUE(connect_session_bus().ok());
  }
  struct Case {
    std::optional<std::string> address, runtime;
    std::string error;
  } cases[] = {
      {std::nullopt, std::nullopt,
       "no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
      {"", "", "no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
      {"unix:path=/tmp/\xff", std::nullopt,
       "no session bus: DBUS_SESSION_BUS_ADDRESS is not UTF-8"},
      {std::nullopt, "/tmp/\xff", "no session bus: XDG_RUNTIME_DIR is not UTF-8"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", c.address).set("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(error_of(connect_session_bus()), c.error);
  }
}

// --- authentication against a scripted server

// A Unix socket that accepts one client and runs a script on it.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(int fd)> script) {
    path_ = (dir_ / "server").string();
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.get(), 1), 0);
    thread_ = std::thread([this, script = std::move(script)] {
      UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client) script(client.get());
    });
  }
  ~ScriptedServer() { thread_.join(); }
  std::string address() const { return "unix:path=" + path_; }

 private:
  ScratchDir dir_;
  std::string path_;
  UniqueFd listener_;
  std::thread thread_;
};

// Reads up to and including CR LF (or to the end of the stream).
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (!line.ends_with("\r\n") && ::read(fd, &c, 1) == 1)
    line.push_back(c);
  return line;
}

void send_text(int fd, std::string_view text) {
  ASSERT_TRUE(zun::files::send_all(fd, text));
}

std::string expected_auth_line() {
  std::string hex;
  for (char digit : std::to_string(::getuid()))
    hex += fmt::format("{:02x}", digit);
  return "AUTH EXTERNAL " + hex + "\r\n";
}

// Answers Hello after an unrelated signal; keeps the connection until the client goes.
void answer_hello(int fd, Message reply) {
  auto hello = read_message_bytes(fd);
  ASSERT_TRUE(hello.ok());
  auto call = decode_message(hello.value());
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call.value().member, "Hello");
  EXPECT_EQ(call.value().serial, 1u);
  Message noise =
      new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameAcquired", {String{":1.7"}});
  noise.serial = 1;
  reply.reply_serial = 1;
  reply.serial = 2;
  for (const Message& m : {noise, reply}) {
    auto bytes = encode_message(m);
    ASSERT_TRUE(bytes.ok());
    ASSERT_TRUE(zun::files::send_all(fd, bytes.value().data(), bytes.value().size()));
  }
  char c;
  while (::read(fd, &c, 1) > 0) {
  }
}

Message hello_reply(std::vector<Value> body) {
  Message m;
  m.type = MessageType::MethodReturn;
  m.body = std::move(body);
  return m;
}

TEST(Auth, ScriptedServers) {
  Message denied;
  denied.type = MessageType::Error;
  denied.error_name = "org.example.Error.Denied";
  struct Case {
    const char* name;
    std::function<void(int fd, std::vector<std::string>& lines)> script;
    std::string error;                // empty: connects
    std::vector<std::string> client;  // the client's lines after AUTH
  } cases[] = {
      {"rejected",
       [](int fd, auto& lines) {
         send_text(fd, "REJECTED EXTERNAL\r\n");
         lines.push_back(read_line(fd));
       },
       "D-Bus authentication failed: REJECTED EXTERNAL",
       {"CANCEL\r\n"}},
      {"OK split over writes",
       [](int fd, auto& lines) {
         send_text(fd, "OK 0123456789abcdef");
         // The client takes the first part before the line's end is sent.
         EXPECT_TRUE(bus_testing::wait_until([&] {
           int unread = -1;
           return ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
         }));
         send_text(fd, "\r");
         send_text(fd, "\n");
         lines.push_back(read_line(fd));
         answer_hello(fd, hello_reply({String{":1.7"}}));
       },
       "",
       {"BEGIN\r\n"}},
      {"DATA then OK",
       [](int fd, auto& lines) {
         send_text(fd, "DATA\r\n");
         lines.push_back(read_line(fd));
         send_text(fd, "OK 1\r\n");
         lines.push_back(read_line(fd));
         answer_hello(fd, hello_reply({String{":1.7"}}));
       },
       "",
       {"DATA\r\n", "BEGIN\r\n"}},
      {"DATA twice",
       [](int fd, auto& lines) {
         send_text(fd, "DATA\r\n");
         lines.push_back(read_line(fd));
         send_text(fd, "DATA abc\r\n");
         lines.push_back(read_line(fd));
       },
       "D-Bus authentication failed: DATA abc",
       {"DATA\r\n", "CANCEL\r\n"}},
      {"OKAY is no OK",
       [](int fd, auto& lines) {
         send_text(fd, "OKAY\r\n");
         lines.push_back(read_line(fd));
       },
       "D-Bus authentication failed: OKAY",
       {"CANCEL\r\n"}},
      {"overlong line",
       [](int fd, auto&) { send_text(fd, std::string(1025, 'x')); },
       "D-Bus authentication failed: overlong reply line",
       {}},
      {"longest line",
       [](int fd, auto& lines) {
         send_text(fd, "REJECTED " + std::string(1014, 'x') + "\r\n");
         lines.push_back(read_line(fd));
       },
       "D-Bus authentication failed: REJECTED " + std::string(1014, 'x'),
       {"CANCEL\r\n"}},
      {"not text",
       [](int fd, auto&) { send_text(fd, "OK \xff\r\n"); },
       "D-Bus authentication failed: reply is not text",
       {}},
      {"closed", [](int, auto&) {}, "D-Bus connection closed", {}},
      {"Hello refused",
       [&](int fd, auto& lines) {
         send_text(fd, "OK 1\r\n");
         lines.push_back(read_line(fd));
         answer_hello(fd, denied);
       },
       "org.example.Error.Denied",
       {"BEGIN\r\n"}},
      {"Hello without a name",
       [](int fd, auto& lines) {
         send_text(fd, "OK 1\r\n");
         lines.push_back(read_line(fd));
         answer_hello(fd, hello_reply({UInt32{7}}));
       },
       "D-Bus protocol error: Hello returned no name",
       {"BEGIN\r\n"}},
  };
  for (const Case& c : cases) {
    std::string first;
    std::vector<std::string> lines;
    std::optional<DbusResult<Connection>> outcome;
    {
      ScriptedServer server([&](int fd) {
        char zero = 1;
        ASSERT_EQ(::read(fd, &zero, 1), 1);
        EXPECT_EQ(zero, 0);
        first = read_line(fd);
        c.script(fd, lines);
      });
      outcome.emplace(open_connection(server.address()));
      if (outcome->ok()) {
        EXPECT_EQ(unique_name(outcome->value()), ":1.7") << c.name;
        outcome.reset();  // drops the connection, which ends the script
      }
    }
    EXPECT_EQ(first, expected_auth_line()) << c.name;
    if (c.error.empty()) {
      EXPECT_FALSE(outcome) << c.name;
    } else {
      ASSERT_TRUE(outcome) << c.name;
      EXPECT_EQ(error_of(*outcome), c.error) << c.name;
    }
    EXPECT_EQ(lines, c.client) << c.name;
  }
}

// --- a real daemon

TEST(Connection, FirstMessageAfterHelloCarriesSerialTwo) {
  PrivateBus bus;
  Connection sender = bus.connect();
  Connection receiver = bus.connect();
  EXPECT_TRUE(unique_name(sender).starts_with(":"));
  EXPECT_NE(unique_name(sender), unique_name(receiver));

  std::mutex mutex;
  std::vector<Message> seen;
  subscribe_signals(receiver, SignalFilter{}.set_member("Ping"),
                    [&](const Connection&, const Message& m) {
                      std::lock_guard lock(mutex);
                      seen.push_back(m);
                    });
  ASSERT_TRUE(add_match(receiver, "type='signal',member='Ping'").ok());
  ASSERT_TRUE(emit_signal(sender, "/a", "org.example.Test", "Ping", {String{"x"}}).ok());
  ASSERT_TRUE(bus_testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return !seen.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen[0].serial, 2u);
  EXPECT_EQ(seen[0].sender, unique_name(sender));
  EXPECT_EQ(seen[0].body, std::vector<Value>{String{"x"}});
}

// `levels` arrays and as many structs, alternating, around a Byte.
Value alternating_nest(int levels) {
  Value v = Byte{1};
  for (int i = 0; i < levels; ++i) {
    v = Struct{{std::move(v)}};
    std::string element = value_signature(v);
    v = array_value(std::move(element), {std::move(v)});
  }
  return v;
}

TEST(Connection, TheDaemonPassesTheDeepestValueWeWriteAndWeRefuseOneMore) {
  PrivateBus bus;
  Connection sender = bus.connect();
  Connection receiver = bus.connect();
  std::mutex mutex;
  std::vector<Message> seen;
  subscribe_signals(receiver, SignalFilter{}.set_member("Deep"),
                    [&](const Connection&, const Message& m) {
                      std::lock_guard lock(mutex);
                      seen.push_back(m);
                    });
  ASSERT_TRUE(add_match(receiver, "type='signal',member='Deep'").ok());
  // 33 of each would make the daemon drop the sender's connection: it is never sent.
  EXPECT_EQ(error_of(emit_signal(sender, "/a", "org.example.Test", "Deep", {alternating_nest(33)})),
            "D-Bus protocol error: signature nests too deeply");
  ASSERT_TRUE(emit_signal(sender, "/a", "org.example.Test", "Deep", {alternating_nest(32)}).ok());
  ASSERT_TRUE(emit_signal(sender, "/a", "org.example.Test", "Deep", {String{"after"}}).ok());
  ASSERT_TRUE(bus_testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen[0].body, std::vector<Value>{alternating_nest(32)});
  EXPECT_EQ(seen[1].body, std::vector<Value>{String{"after"}});
  EXPECT_FALSE(connection_is_closed(sender));
  EXPECT_TRUE(name_has_owner(sender, unique_name(receiver)));
}

TEST(Connection, BusDaemonCalls) {
  PrivateBus bus;
  Connection c = bus.connect();
  EXPECT_EQ(request_name(c, "org.example.Named", 4).value_or(0), 1u);
  EXPECT_EQ(request_name(c, "org.example.Named", 4).value_or(0), 4u);
  EXPECT_TRUE(name_has_owner(c, "org.example.Named"));
  EXPECT_FALSE(name_has_owner(c, "org.example.Nobody"));
  EXPECT_FALSE(name_has_owner(c, "not a name"));
  EXPECT_EQ(error_of(request_name(c, "x", 4)),
            "org.freedesktop.DBus.Error.InvalidArgs: Requested bus name \"x\" is not valid");
  EXPECT_TRUE(release_name(c, "org.example.Named").ok());
  EXPECT_TRUE(bus_testing::wait_until([&] { return !name_has_owner(c, "org.example.Named"); }));
  EXPECT_TRUE(error_of(add_match(c, "type='nonsense'"))
                  .starts_with("org.freedesktop.DBus.Error.MatchRuleInvalid: "));
  EXPECT_TRUE(remove_match(c, "type='signal'").ok());

  auto id = call_method_default(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", {});
  ASSERT_TRUE(id.ok());
  ASSERT_EQ(id.value().size(), 1u);
  EXPECT_EQ(value_as_str(id.value()[0])->size(), 32u);
  EXPECT_EQ(error_of(call_method_default(c, "org.3x", "/", "org.example.I", "M", {})),
            "D-Bus protocol error: invalid bus name \"org.3x\"");
}

// A peer whose one method never answers and whose other echoes its argument.
const char* kSlowXml = R"(<node><interface name="org.example.Slow">
  <method name="Wait"/>
  <method name="Echo"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
</interface></node>)";

std::string slow_answer(const bus_testing::SeenCall& call) {
  return call.member == "Wait" ? "-" : call.parameters;
}

TEST(Connection, CallsTimeOutAndLateRepliesAreDropped) {
  PrivateBus bus;
  Connection client = bus.connect();
  Connection server = bus.connect();
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  ASSERT_TRUE(export_object(server, "/slow", [&](const MethodCall& call) -> MethodResult {
                if (call.member == "Late") {
                  std::unique_lock lock(mutex);
                  released.wait(lock, [&] { return release; });
                  return zun::Ok(std::vector<Value>{String{"late"}});
                }
                return zun::Ok(std::vector<Value>{String{"prompt"}});
              }).ok());
  const auto start = std::chrono::steady_clock::now();
  auto late =
      call_method(client, unique_name(server), "/slow", "org.example.Slow", "Late", {}, 300ms);
  EXPECT_EQ(error_of(late), "D-Bus call timed out");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  auto prompt =
      call_method_default(client, unique_name(server), "/slow", "org.example.Slow", "Prompt", {});
  ASSERT_TRUE(prompt.ok()) << error_text(prompt.error());
  EXPECT_EQ(prompt.value(), std::vector<Value>{String{"prompt"}});
  EXPECT_FALSE(connection_is_closed(client));
}

TEST(Connection, DefaultTimeOutIsTwoSeconds) {
  PrivateBus bus;
  Connection client = bus.connect();
  GioPeer peer(bus.address());
  peer.export_object("/slow", kSlowXml, slow_answer);
  const auto start = std::chrono::steady_clock::now();
  auto waited =
      call_method_default(client, peer.unique_name(), "/slow", "org.example.Slow", "Wait", {});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error_of(waited), "D-Bus call timed out");
  EXPECT_GE(elapsed, 2s);
  EXPECT_LT(elapsed, 10s);
  auto echo = call_method_default(client, peer.unique_name(), "/slow", "org.example.Slow", "Echo",
                                  {String{"hi"}});
  ASSERT_TRUE(echo.ok()) << error_text(echo.error());
  EXPECT_EQ(echo.value(), std::vector<Value>{String{"hi"}});
  auto failed = call_method_default(client, peer.unique_name(), "/none", "org.example.Slow", "Echo",
                                    {String{"hi"}});
  EXPECT_TRUE(error_of(failed).starts_with("org.freedesktop.DBus.Error.UnknownMethod: "));
}

TEST(Connection, DaemonGoingAwayClosesTheConnectionAtOnce) {
  PrivateBus bus;
  Connection client = bus.connect();
  GioPeer peer(bus.address());
  peer.export_object("/slow", kSlowXml, slow_answer);
  std::optional<DbusResult<std::vector<Value>>> outcome;
  std::chrono::steady_clock::duration waited{};
  std::thread caller([&] {
    const auto start = std::chrono::steady_clock::now();
    outcome.emplace(
        call_method(client, peer.unique_name(), "/slow", "org.example.Slow", "Wait", {}, 60s));
    waited = std::chrono::steady_clock::now() - start;
  });
  ASSERT_TRUE(peer.wait_for_calls(1));
  bus.kill();
  caller.join();
  EXPECT_EQ(error_of(*outcome), "D-Bus connection closed");
  EXPECT_LT(waited, 30s);
  EXPECT_TRUE(connection_is_closed(client));
  EXPECT_EQ(error_of(emit_signal(client, "/a", "org.example.I", "M", {})),
            "D-Bus connection closed");
  EXPECT_EQ(error_of(call_method_default(client, "org.example.X", "/a", "org.example.I", "M", {})),
            "D-Bus connection closed");
}

TEST(Connection, BlockingCallFromAHandlerFailsAtOnceButSignalsWork) {
  PrivateBus bus;
  Connection server = bus.connect();
  Connection client = bus.connect();
  ASSERT_TRUE(
      export_object(server, "/h", [](const MethodCall& call) -> MethodResult {
        auto blocked =
            call_method_default(call.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", {});
        auto signalled = emit_signal(call.connection, "/h", "org.example.H", "Done", {});
        return zun::Ok(std::vector<Value>{String{error_of(blocked)}, Boolean{signalled.ok()}});
      }).ok());
  const auto start = std::chrono::steady_clock::now();
  auto reply = call_method_default(client, unique_name(server), "/h", "org.example.H", "Go", {});
  ASSERT_TRUE(reply.ok()) << error_text(reply.error());
  // At once: not after the call's own time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCallTimeout);
  EXPECT_EQ(
      reply.value(),
      (std::vector<Value>{String{"blocking D-Bus call made from the connection's reader thread"},
                          Boolean{true}}));
}

int reader_threads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = zun::testing::read_text(task.path() / "comm");
    if (name == "zun-platform-li\n") ++count;
  }
  return count;
}

TEST(Connection, ReaderThreadIsNamedAndEndsWithTheLastHandle) {
  PrivateBus bus;
  ASSERT_TRUE(bus_testing::wait_until([] { return reader_threads() == 0; }));
  std::optional<Connection> c = bus.connect();
  EXPECT_EQ(reader_threads(), 1);
  Connection copy = *c;
  c.reset();
  EXPECT_EQ(reader_threads(), 1);
  EXPECT_FALSE(connection_is_closed(copy));
  { Connection gone = std::move(copy); }
  EXPECT_TRUE(bus_testing::wait_until([] { return reader_threads() == 0; }));
}

TEST(Connection, ErrorTexts) {
  struct Case {
    DbusError error;
    std::string text;
  } cases[] = {
      {DbusError::Unsupported{}, "D-Bus is not available on this platform"},
      {DbusError::NoSessionBus{"x"}, "no session bus: x"},
      {DbusError::os(ECONNREFUSED), "D-Bus socket error: Connection refused (os error 111)"},
      {DbusError::Auth{"x"}, "D-Bus authentication failed: x"},
      {DbusError::Protocol{"x"}, "D-Bus protocol error: x"},
      {DbusError::Closed{}, "D-Bus connection closed"},
      {DbusError::Timeout{}, "D-Bus call timed out"},
      {DbusError::ReaderThread{}, "blocking D-Bus call made from the connection's reader thread"},
      {DbusError::Remote{"org.example.E", "went wrong"}, "org.example.E: went wrong"},
      {DbusError::Remote{"org.example.E", ""}, "org.example.E"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_text(c.error), c.text);
}

}  // namespace
