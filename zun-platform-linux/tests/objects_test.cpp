// The reader thread's object server and signal subscriptions, called by outside peers: the
// gdbus and busctl programs and GLib's GDBus.

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_platform_linux/dbus.hpp>

#include "bus_support.hpp"

namespace {

using namespace zun_platform_linux::dbus;
using namespace std::chrono_literals;
using bus_testing::GioPeer;
using bus_testing::PrivateBus;
using bus_testing::run_command;

// Length of the introspection document up to the point where an object's own interfaces and child
// nodes begin. The introspection test below checks it against an empty document.
constexpr std::size_t kFixedHead = 481;

// The server is addressed by the unique name the bus gave its connection, so no test has to
// request a name. The members depend on each other in declaration order: bus, connection, name.
class ObjectsTest : public ::testing::Test {
 protected:
  // Returns exit status, standard output and standard error as three strings, so a test can
  // compare the whole outcome at once or pick one part by index.
  std::vector<std::string> gdbus_call(const std::string& path, const std::string& method,
                                      std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"gdbus",         "call", "--session", "--dest", name,
                                  "--object-path", path,   "--method",  method};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run_command(argv, bus.address());
    return {std::to_string(result.status), result.out, result.err};
  }

  PrivateBus bus;
  Connection server = bus.connect();
  std::string name = unique_name(server);
};

// The barest handler: it knows no method, so whatever else an exported object answers comes from
// the object server itself.
MethodResult unknown_everywhere(const MethodCall& call) {
  return zun::Err(unknown_method(call));
}

TEST_F(ObjectsTest, PeerInterfaceAnswersOnEveryPath) {
  // Nothing is exported in this test, so these answers cannot come from an object's handler.
  EXPECT_EQ(gdbus_call("/", "org.freedesktop.DBus.Peer.Ping"),
            (std::vector<std::string>{"0", "()\n", ""}));
  EXPECT_EQ(gdbus_call("/nothing/here", "org.freedesktop.DBus.Peer.Ping")[1], "()\n");

  // Reads the expected id from the machine itself, trying the second file when the first gives
  // nothing.
  std::string machine_id = zun::testing::read_text("/etc/machine-id");
  if (machine_id.empty()) machine_id = zun::testing::read_text("/var/lib/dbus/machine-id");
  // The file's trailing newline is not part of the id. The cast matters because std::isspace is
  // undefined for negative char values.
  while (!machine_id.empty() && std::isspace(static_cast<unsigned char>(machine_id.back())))
    machine_id.pop_back();
  // A machine without an id skips this check, since there is nothing to compare with.
  if (!machine_id.empty()) {
    // gdbus prints the reply as a tuple, and a tuple of one has a trailing comma.
    EXPECT_EQ(gdbus_call("/x", "org.freedesktop.DBus.Peer.GetMachineId")[1],
              "('" + machine_id + "',)\n");
  }

  auto other = gdbus_call("/", "org.freedesktop.DBus.Peer.Nope");
  // gdbus puts its own words around the error, so the test searches for the text instead of
  // comparing all of it.
  EXPECT_NE(other[0], "0");
  EXPECT_NE(other[2].find("org.freedesktop.DBus.Error.UnknownMethod: no method "
                          "org.freedesktop.DBus.Peer.Nope"),
            std::string::npos)
      << other[2];
}

TEST(Peer, MachineIdComesFromTheFirstReadableFile) {
  zun::testing::ScratchDir dir;
  const auto id = dir.file("id", "  0123abcd\n");
  const auto blank = dir.file("blank", " \n\t");
  const auto missing = dir / "missing";
  const std::string failed = "org.freedesktop.DBus.Error.Failed";
  // A missing file is passed over, but a readable one ends the search even if it is blank: {blank,
  // id} fails although the second file holds an id. Whitespace is trimmed at both ends.
  struct Case {
    std::vector<std::filesystem::path> files;
    std::string answer;  // the id, or the error
  } cases[] = {
      {{id, blank}, "0123abcd"},
      {{missing, id}, "0123abcd"},
      {{blank, id}, failed + " no machine id"},
      {{missing, missing}, failed + " no machine id"},
      {{}, failed + " no machine id"},
  };
  for (const Case& c : cases) {
    // The files are passed in, so this needs neither a bus nor the machine's real id.
    auto result = peer_method_result("GetMachineId", c.files);
    const std::string answer = result.ok() ? *value_as_str(result.value().at(0))
                                           : result.error().name + " " + result.error().message;
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_TRUE(peer_method_result("Ping", {}).ok());
}

TEST_F(ObjectsTest, IntrospectionListsChildrenOfExportedPaths) {
  ASSERT_TRUE(export_object(server, "/StatusNotifierItem", unknown_everywhere).ok());
  ASSERT_TRUE(export_object(server, "/MenuBar", unknown_everywhere).ok());
  // Neither /a nor /a/b is exported, yet both have to appear as nodes on the way to /a/b/c.
  ASSERT_TRUE(export_object(server, "/a/b/c", unknown_everywhere).ok());

  GioPeer peer(bus.address());
  auto root = peer.call(name, "/", "org.freedesktop.DBus.Introspectable", "Introspect");
  ASSERT_EQ(root.error, "");
  // The root lists the first part of each exported path, sorted by name and not by order of
  // export.
  const std::string expected_root = introspection_xml("", {"MenuBar", "StatusNotifierItem", "a"});
  // A new GVariant starts with a floating reference. Sinking it makes it ours, to be released
  // below. Printing the expected text through GLib gives it the same quoting as the reply.
  GVariant* text = g_variant_ref_sink(g_variant_new_string(expected_root.c_str()));
  EXPECT_EQ(root.value, "(" + bus_testing::gvariant_text(text) + ",)");
  g_variant_unref(text);
  EXPECT_EQ(introspection_xml("", {}).size(), kFixedHead + std::string("</node>\n").size());
  EXPECT_EQ(expected_root.substr(kFixedHead),
            " <node name=\"MenuBar\"/>\n <node name=\"StatusNotifierItem\"/>\n <node name=\"a\"/>\n"
            "</node>\n");

  EXPECT_EQ(child_nodes(server, "/a"), std::vector<std::string>{"b"});
  EXPECT_EQ(child_nodes(server, "/a/b"), std::vector<std::string>{"c"});
  EXPECT_EQ(child_nodes(server, "/a/b/c"), std::vector<std::string>{});
  // /Menu is the beginning of the string /MenuBar but not its parent, so matching has to go by
  // whole path parts.
  EXPECT_EQ(child_nodes(server, "/Menu"), std::vector<std::string>{});

  // A handler answering everything with UnknownMethod still lets introspection through.
  auto own = peer.call(name, "/a/b/c", "", "Introspect");
  EXPECT_EQ(own.error, "");
  EXPECT_NE(own.value.find("org.freedesktop.DBus.Introspectable"), std::string::npos);

  // gdbus parses the document and walks the children.
  auto walked = run_command(
      {"gdbus", "introspect", "--session", "--dest", name, "--object-path", "/", "--recurse"},
      bus.address());
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_NE(walked.out.find("node /a/b/c {"), std::string::npos) << walked.out;
  EXPECT_NE(walked.out.find("node /StatusNotifierItem {"), std::string::npos) << walked.out;

  // /x is neither exported nor on the way to an exported path, so there is nothing to describe.
  auto nothing = gdbus_call("/x", "org.freedesktop.DBus.Introspectable.Introspect");
  EXPECT_NE(nothing[2].find("org.freedesktop.DBus.Error.UnknownObject: no object at /x"),
            std::string::npos)
      << nothing[2];
  // An exported object does not answer for the paths below it.
  auto below = peer.call(name, "/a/b/c/d", "", "Introspect");
  EXPECT_EQ(below.error, "org.freedesktop.DBus.Error.UnknownObject: no object at /a/b/c/d");
}

TEST_F(ObjectsTest, BusctlCallsAndIntrospectsOurObjects) {
  if (!bus_testing::have_program("busctl")) GTEST_SKIP() << "busctl is not installed";
  ASSERT_TRUE(
      export_object(server, "/obj", [](const MethodCall& call) -> MethodResult {
        if (call.member == "Twice") {
          // The body may be empty, so that is tested before the first element is touched. An
          // argument of another type ends up in the same error.
          const auto* n = call.body.empty() ? nullptr : call.body[0].get_if<Int32>();
          if (!n)
            return zun::Err(MethodError{"org.freedesktop.DBus.Error.InvalidArgs", "expected (i)"});
          return zun::Ok(std::vector<Value>{Int32{n->value * 2}, String{"done"}});
        }
        return zun::Err(unknown_method(call));
      }).ok());
  const std::string address = "--address=" + bus.address();
  auto twice =
      run_command({"busctl", address, "call", name, "/obj", "org.example.Obj", "Twice", "i", "21"},
                  bus.address());
  // busctl prints the signature before the values: "is" for an integer and a string, then 21
  // doubled.
  EXPECT_EQ(twice.out, "is 42 \"done\"\n") << twice.err;
  auto bad = run_command({"busctl", address, "call", name, "/obj", "org.example.Obj", "Twice"},
                         bus.address());
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("expected (i)"), std::string::npos) << bad.err;
  auto tree = run_command({"busctl", address, "introspect", name, "/obj"}, bus.address());
  EXPECT_EQ(tree.status, 0) << tree.err;
  // The peer interface is part of the description, although this handler does not know it.
  EXPECT_NE(tree.out.find(".GetMachineId"), std::string::npos) << tree.out;
}

TEST_F(ObjectsTest, ExportRules) {
  EXPECT_TRUE(export_object(server, "/a", unknown_everywhere).ok());
  // The first handler keeps the path; a second export does not replace it.
  auto twice = export_object(server, "/a", unknown_everywhere);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(error_text(twice.error()), "D-Bus protocol error: /a is already exported");
  auto bad = export_object(server, "a/", unknown_everywhere);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(error_text(bad.error()), "D-Bus protocol error: invalid object path \"a/\"");
  // Removing the export frees the path, which the last line proves by exporting it again. Removing
  // a path that was not exported does nothing.
  unexport_object(server, "/a");
  unexport_object(server, "/never");
  EXPECT_TRUE(export_object(server, "/a", unknown_everywhere).ok());
}

TEST_F(ObjectsTest, HandlerAnswersAndFailures) {
  ASSERT_TRUE(export_object(server, "/obj", [](const MethodCall& call) -> MethodResult {
                // Echoes what the server passed on, with "?" and "-" marking an absent sender or
                // interface.
                if (call.member == "Who")
                  return zun::Ok(std::vector<Value>{String{call.sender.value_or("?")},
                                                    String{call.interface.value_or("-")},
                                                    String{call.path}});
                // The exception must not escape into the reader thread. The caller gets a general
                // failure without the exception's text.
                if (call.member == "Throw") throw std::runtime_error("handler broke");
                // The length is given because the literal would otherwise end at its NUL. D-Bus
                // strings cannot contain one, so the handler succeeds but its reply cannot be
                // written. The caller must then get an error instead of waiting for an answer.
                if (call.member == "Unsendable")
                  return zun::Ok(std::vector<Value>{String{std::string("a\0b", 3)}});
                if (call.member == "Refuse")
                  return zun::Err(MethodError{"org.example.Error.No", "not today"});
                return zun::Err(unknown_method(call));
              }).ok());
  GioPeer peer(bus.address());
  EXPECT_EQ(peer.call(name, "/obj", "org.example.Obj", "Who").value,
            "('" + peer.unique_name() + "', 'org.example.Obj', '/obj')");
  EXPECT_EQ(peer.call(name, "/obj", "", "Who").value,
            "('" + peer.unique_name() + "', '-', '/obj')");
  // An empty interface means the call is sent without one, and the error text then shows "*" in
  // its place.
  struct Case {
    std::string path, interface, member, error;
  } cases[] = {
      {"/obj", "org.example.Obj", "Refuse", "org.example.Error.No: not today"},
      {"/obj", "org.example.Obj", "Nothing",
       "org.freedesktop.DBus.Error.UnknownMethod: no method org.example.Obj.Nothing on /obj"},
      {"/obj", "", "Nothing",
       "org.freedesktop.DBus.Error.UnknownMethod: no method *.Nothing on /obj"},
      {"/obj", "org.example.Obj", "Unsendable",
       "org.freedesktop.DBus.Error.Failed: reply could not be sent: D-Bus protocol error: string "
       "contains a NUL byte"},
      {"/obj", "org.example.Obj", "Throw",
       "org.freedesktop.DBus.Error.Failed: the method handler failed"},
      // A Ping without the peer interface goes to the object.
      {"/other", "", "Ping", "org.freedesktop.DBus.Error.UnknownObject: no object at /other"},
      {"/obj", "", "Ping", "org.freedesktop.DBus.Error.UnknownMethod: no method *.Ping on /obj"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(peer.call(name, c.path, c.interface, c.member).error, c.error) << c.member;
  // Neither the throwing handler nor the unsendable reply may cost the server its connection.
  EXPECT_FALSE(connection_is_closed(server));
}

// Sends a call flagged NO_REPLY_EXPECTED.
void call_without_reply(GioPeer& peer, const std::string& dest, const std::string& path) {
  GDBusMessage* m =
      g_dbus_message_new_method_call(dest.c_str(), path.c_str(), "org.example.Obj", "Anything");
  g_dbus_message_set_flags(m, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  ASSERT_TRUE(g_dbus_connection_send_message(peer.connection(), m, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                             nullptr, nullptr));
  // Sending does not take over our reference to the message, so it is released here.
  g_object_unref(m);
}

TEST_F(ObjectsTest, NoReplyExpectedRunsTheHandlerButSendsNothing) {
  // Raised on the reader thread and read on the test thread, hence atomic.
  std::atomic<int> runs{0};
  ASSERT_TRUE(export_object(server, "/obj", [&](const MethodCall& call) -> MethodResult {
                ++runs;
                return zun::Err(unknown_method(call));
              }).ok());
  // The monitor has to be listening before the calls are made, or an unwanted reply could go by
  // unseen.
  bus_testing::BusMonitor monitor(bus.address(), {"type='method_return',sender='" + name + "'",
                                                  "type='error',sender='" + name + "'"});
  GioPeer peer(bus.address());
  call_without_reply(peer, name, "/obj");
  call_without_reply(peer, name, "/none");
  // Calls are answered in order, so the answer to this one comes after any to the two above.
  EXPECT_NE(peer.call(name, "/none", "org.example.Obj", "Anything").error, "");
  // The monitor also hears the bus daemon talking to it; only our replies count.
  auto ours = [&] {
    std::vector<bus_testing::BusMonitor::Seen> out;
    for (const auto& m : monitor.seen()) {
      if (m.sender == name) out.push_back(m);
    }
    return out;
  };
  // The monitor hears messages independently of the peer, so the reply the peer already has may
  // not have been recorded yet.
  ASSERT_TRUE(bus_testing::wait_until([&] { return !ours().empty(); }));
  // Just the call to /obj reaches the handler, as no object exists at /none.
  EXPECT_EQ(runs.load(), 1);
  const auto seen = ours();
  // The one message is the answer to the last call, which did expect a reply.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "error");
}

TEST_F(ObjectsTest, SignalsReachMatchingSubscriptionsInOrder) {
  GioPeer peer(bus.address());
  // Callbacks run on the reader thread while the test reads the list.
  std::mutex mutex;
  std::vector<std::string> seen;
  auto record = [&](std::string tag) {
    // The tag is copied because it is a parameter of record and is gone by the time a signal
    // arrives. The mutex and the list are captured by reference and outlive the calls.
    return [&, tag](const Connection&, const Message& m) {
      std::lock_guard lock(mutex);
      seen.push_back(tag + ":" + m.member.value_or("") + ":" + *value_as_str(m.body.at(0)));
    };
  };
  subscribe_signals(server, SignalFilter{}.set_interface("org.example.Sig"), record("first"));
  const auto second =
      subscribe_signals(server, SignalFilter{}.set_member("Changed"), record("second"));
  // No signal comes from this sender, so "stranger" must not turn up in the list.
  subscribe_signals(server, SignalFilter{}.set_sender(":1.9999"), record("stranger"));
  subscribe_signals(server, SignalFilter{}.set_sender(peer.unique_name()).set_member("Other"),
                    record("other"));
  // Subscriptions sort what the connection receives, but the bus does not deliver broadcast
  // signals until a match rule asks for them. This one rule serves all four subscriptions.
  ASSERT_TRUE(add_match(server, "type='signal',interface='org.example.Sig'").ok());

  auto emit = [&](const char* member, const char* text) {
    // The null destination makes it a broadcast.
    ASSERT_TRUE(g_dbus_connection_emit_signal(peer.connection(), nullptr, "/s", "org.example.Sig",
                                              member, g_variant_new("(s)", text), nullptr));
  };
  emit("Changed", "1");
  emit("Other", "2");
  // Changed goes to "first" and "second", Other to "first" and "other", which makes four. Waiting
  // for them ensures that "second" has had its signal before it is removed.
  ASSERT_TRUE(bus_testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return seen.size() >= 4;
  }));
  unsubscribe_signals(server, second);
  emit("Changed", "3");
  // The third signal adds a single entry, since "second" no longer listens.
  ASSERT_TRUE(bus_testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return seen.size() >= 5;
  }));
  std::lock_guard lock(mutex);
  // For each signal the callbacks run in the order they were subscribed.
  EXPECT_EQ(seen, (std::vector<std::string>{"first:Changed:1", "second:Changed:1", "first:Other:2",
                                            "other:Other:2", "first:Changed:3"}));
}

TEST_F(ObjectsTest, OurSignalsReachAnOutsidePeer) {
  GioPeer peer(bus.address());
  // The peer has to watch before the signal is emitted, because the bus does not keep signals for
  // later listeners.
  peer.watch_signals(name, "org.example.Sig", "");
  ASSERT_TRUE(emit_signal(server, "/s", "org.example.Sig", "Changed",
                          {String{"x"}, dict_sv({{"n", UInt32{1}}})})
                  .ok());
  ASSERT_TRUE(peer.wait_for_signals(1));
  const auto signal = peer.signals()[0];
  EXPECT_EQ(signal.sender, name);
  EXPECT_EQ(signal.path, "/s");
  EXPECT_EQ(signal.member, "Changed");
  // GLib's text form names the type of the number inside the variant, so this also checks that it
  // arrived as a uint32.
  EXPECT_EQ(signal.parameters, "('x', {'n': <uint32 1>})");
}

TEST_F(ObjectsTest, SignalFilterMatching) {
  Message m = new_signal("/p", "org.example.I", "M", {});
  // The bus normally fills in the sender; this message is not sent, so the test sets it.
  m.sender = ":1.1";
  // An empty filter sets no condition and matches. Conditions that are set must all hold.
  EXPECT_TRUE(signal_matches(SignalFilter{}, m));
  EXPECT_TRUE(signal_matches(
      SignalFilter{}.set_sender(":1.1").set_interface("org.example.I").set_member("M"), m));
  EXPECT_FALSE(signal_matches(SignalFilter{}.set_sender(":1.2"), m));
  SignalFilter path;
  path.path = "/q";
  EXPECT_FALSE(signal_matches(path, m));
  // A message without a sender does not satisfy a filter that asks for one.
  m.sender.reset();
  EXPECT_FALSE(signal_matches(SignalFilter{}.set_sender(":1.1"), m));
}

}  // namespace
