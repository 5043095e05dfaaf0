// The reader thread of a connection and the registries it serves: exported objects, signal
// subscriptions, the peer interface and introspection.
//
// The thread is the only reader of the socket. It holds the connection weakly, so dropping the
// last handle (which shuts the socket down) ends it. The state lock is never held while a
// handler runs or while anything is written, so handlers may export, subscribe and send.

#include <algorithm>

#include <fcntl.h>
#include <pthread.h>

#include <fmt/core.h>

#include <zun/text.hpp>
#include <zun_process/ffi_guard.hpp>

#include "connection_shared.hpp"

namespace zun_platform_linux::dbus {

namespace {

constexpr const char* kPeerInterface = "org.freedesktop.DBus.Peer";
constexpr const char* kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
// Linux keeps at most 15 bytes of a thread's name.
constexpr const char* kReaderThreadName = "zun-platform-li";

// Collects the matching handlers under the lock and runs them after it, in the order they
// subscribed. The shared pointers keep a handler alive if another one unsubscribes it meanwhile,
// so it may still run once for this message.
void run_signal_handlers(const Connection& connection, const Message& message) {
  std::vector<std::shared_ptr<const SignalHandler>> handlers;
  {
    auto& shared = connection.shared();
    std::lock_guard lock(shared.state_mutex);
    for (const auto& subscription : shared.state.subscriptions) {
      if (signal_matches(subscription.filter, message)) handlers.push_back(subscription.handler);
    }
  }
  // Each handler has its own guard, so a failure in one does not keep the message from the next.
  for (const auto& handler : handlers)
    zun_process::ffi_guard([&] { (*handler)(connection, message); });
}

// Hands a reply or an error to the caller waiting on its serial.
void complete_pending_call(detail::ConnectionShared& shared, Message message) {
  if (!message.reply_serial) return;
  std::optional<zun::ReplySender<Message>> sender;
  {
    std::lock_guard lock(shared.state_mutex);
    // The entry is taken out, not just looked up, so one call is answered at most once. A second
    // reply with the same serial, or one for a call no longer waiting, finds nothing and is
    // dropped.
    auto node = shared.state.pending_replies.extract(*message.reply_serial);
    if (node) sender.emplace(std::move(node.mapped()));
  }
  if (sender) (void)std::move(*sender).send(std::move(message));
}

// Returns a share of the handler, which stays valid after the lock is released even if the object
// is unexported while it runs. Null means nothing is exported at exactly this path.
std::shared_ptr<const ObjectHandler> exported_handler(detail::ConnectionShared& shared,
                                                      std::string_view path) {
  std::lock_guard lock(shared.state_mutex);
  auto it = shared.state.exported_objects.find(path);
  return it == shared.state.exported_objects.end() ? nullptr : it->second;
}

MethodResult introspection_result(const Connection& connection, std::string_view path) {
  return zun::Ok(std::vector<Value>{String{introspection_xml("", child_nodes(connection, path))}});
}

// Finds a result first and then sends it. The peer interface comes first, then the handler
// exported at the path, then introspection made from the exported paths, and last an UnknownObject
// error.
void answer_method_call(const Connection& connection, const Message& message) {
  const std::string path = message.path.value_or("");
  const std::string member = message.member.value_or("");
  std::optional<MethodResult> result;
  // Answered for any path, even one with no object, and an exported handler does not see these
  // calls.
  if (message.interface == kPeerInterface) {
    result = peer_method_result(member, kMachineIdFiles);
  } else {
    // A call may leave out its interface, so a bare "Introspect" counts as well.
    const bool introspection =
        member == "Introspect" &&
        (!message.interface || *message.interface == kIntrospectableInterface);
    if (auto handler = exported_handler(connection.shared(), path)) {
      const MethodCall call{path,           member,    message.body, message.interface,
                            message.sender, connection};
      result =
          zun_process::ffi_guard([&]() -> std::optional<MethodResult> { return (*handler)(call); });
      // A handler that failed is answered rather than left to time out.
      if (!result) result = zun::Err(MethodError{kFailed, "the method handler failed"});
      // The handler has the first say on Introspect. Only when it answers UnknownMethod, as
      // unknown_method does, is the generated text used instead; any other error goes back to the
      // caller as it is.
      if (!result->ok() && result->error().name == kUnknownMethod && introspection)
        result = introspection_result(connection, path);
    } else if (introspection && !child_nodes(connection, path).empty()) {
      // Lets a client walk down to an object through paths that hold none. With only "/a/b"
      // exported, Introspect on "/a" lists the child "b", while "/c" falls through to
      // UnknownObject.
      result = introspection_result(connection, path);
    } else {
      result =
          zun::Err(MethodError{"org.freedesktop.DBus.Error.UnknownObject", "no object at " + path});
    }
  }
  // Tested only now because the handler must run even when the caller wants no answer.
  if (message.flags & kNoReplyExpected) return;

  Message reply;
  if (result->ok()) {
    reply.type = MessageType::MethodReturn;
    reply.flags = kNoReplyExpected;
    reply.reply_serial = message.serial;
    reply.destination = message.sender;
    reply.body = std::move(*result).value();
  } else {
    const MethodError& error = result->error();
    reply = new_error_reply(message, error.name, error.message);
  }
  // A trial encoding: a handler may return values that cannot be written, such as an array with an
  // item of the wrong type. The caller then gets an error reply instead of waiting for one that
  // was never sent.
  if (auto encoded = encode_message(reply); !encoded)
    reply = new_error_reply(message, kFailed,
                            "reply could not be sent: " + error_text(encoded.error()));
  (void)send_message(connection, std::move(reply));
}

// Owns the read descriptor for the whole life of the thread, so the number given to reader_loop
// stays open while it is in use.
void reader_thread_main(const std::weak_ptr<detail::ConnectionShared>& weak,
                        zun::files::UniqueFd reader_input) {
  zun_process::ffi_guard([&] { reader_loop(weak, reader_input.get()); });
  // After a contained failure too, callers must not wait for replies that will never come.
  zun_process::ffi_guard([&] {
    if (auto shared = weak.lock()) mark_closed(*shared);
  });
}

}  // namespace

DbusResult<Connection> spawn_reader(std::string unique_name, zun::files::UniqueFd writer,
                                    zun::files::UniqueFd reader_input,
                                    zun::files::UniqueFd shutdown) {
  // From here the descriptors belong to the shared state. If the thread cannot be started, they go
  // away with it on return.
  auto shared = std::make_shared<detail::ConnectionShared>(std::move(unique_name),
                                                           std::move(shutdown), std::move(writer));
  // The thread captures only this weak pointer. A strong one would keep the connection alive for
  // as long as the thread runs, and dropping the last handle would no longer end it.
  std::weak_ptr<detail::ConnectionShared> weak = shared;
  try {
    // The thread notes its own id before it reads anything, so that a handler's blocking call
    // fails at once with ReaderThread however early the first message comes.
    std::thread thread([weak, fd = std::move(reader_input)]() mutable {
      if (auto own = weak.lock())
        own->reader_thread.store(std::this_thread::get_id(), std::memory_order_release);
      reader_thread_main(weak, std::move(fd));
    });
    ::pthread_setname_np(thread.native_handle(), kReaderThreadName);
    thread.detach();
  } catch (const std::system_error& e) {
    // std::thread throws system_error when no thread can be started; the caller gets its code as
    // an Os error.
    return zun::Err(DbusError::os(e.code().value()));
  }
  return zun::Ok(Connection(std::move(shared)));
}

void reader_loop(const std::weak_ptr<detail::ConnectionShared>& weak, int reader_fd) {
  while (true) {
    // No strong reference is held during this blocking read, so the last handle can go away
    // meanwhile; its shutdown of the socket then ends the read.
    auto frame = read_message_bytes(reader_fd);
    // Locked before the frame is looked at: if the connection is gone, a failed read is just the
    // expected end and there is nothing left to mark closed.
    std::shared_ptr<detail::ConnectionShared> shared = weak.lock();
    if (!shared) return;
    // After a failed read there is no telling where the next message would begin, so the loop ends
    // instead of trying again.
    if (!frame) {
      mark_closed(*shared);
      return;
    }
    auto decoded = decode_message(frame.value());
    // Only this message is given up. Its bytes have already been read as a whole frame, so the
    // next read starts at the next message.
    if (!decoded) continue;
    Message message = std::move(decoded).value();
    // Takes over the strong reference and drops it at the end of each pass, before the next
    // blocking read. If the handlers let go of the last other handle, the connection is therefore
    // destroyed here, on this thread.
    const Connection connection(std::move(shared));
    switch (message.type) {
      case MessageType::Signal:
        run_signal_handlers(connection, message);
        break;
      case MessageType::MethodReturn:
      case MessageType::Error:
        complete_pending_call(connection.shared(), std::move(message));
        break;
      case MessageType::MethodCall:
        answer_method_call(connection, message);
        break;
    }
  }
}

// May be called more than once: reader_loop calls it on a failed read and reader_thread_main again
// afterwards, when the map is already empty.
void mark_closed(detail::ConnectionShared& shared) {
  std::map<std::uint32_t, zun::ReplySender<Message>> pending;
  {
    std::lock_guard lock(shared.state_mutex);
    // Set under the same lock as the swap, so code that tests closed and adds its sender under one
    // hold of the lock either gets in before the swap or sees the flag.
    shared.state.closed = true;
    // Moves the senders to a local declared outside the locked block, so they are destroyed, and
    // their callers woken, with the lock free.
    pending.swap(shared.state.pending_replies);
  }
  // Dropping the senders wakes their callers, which fail with Closed.
}

// Adds a handler for exactly this path; paths below it are not covered and need handlers of their
// own.
DbusResult<void> export_object(const Connection& connection, std::string path,
                               ObjectHandler handler) {
  if (!is_valid_object_path(path))
    return zun::Err(
        DbusError(DbusError::Protocol{"invalid object path " + zun::debug_quote(path)}));
  auto& shared = connection.shared();
  std::lock_guard lock(shared.state_mutex);
  // A second export is refused and the first handler stays. To replace it, unexport the path
  // first.
  if (shared.state.exported_objects.contains(path))
    return zun::Err(DbusError(DbusError::Protocol{path + " is already exported"}));
  shared.state.exported_objects.emplace(std::move(path),
                                        std::make_shared<const ObjectHandler>(std::move(handler)));
  return zun::Ok();
}

// Does nothing for a path that is not exported. A call already running keeps its own share of the
// handler and finishes.
void unexport_object(const Connection& connection, std::string_view path) {
  auto& shared = connection.shared();
  std::shared_ptr<const ObjectHandler> removed;
  std::lock_guard lock(shared.state_mutex);
  auto it = shared.state.exported_objects.find(path);
  if (it == shared.state.exported_objects.end()) return;
  // Released after the lock: the handler's captures may do anything when they go.
  removed = std::move(it->second);
  shared.state.exported_objects.erase(it);
}

// Adds to the local list only; nothing is sent to the bus here. The id is what unsubscribe_signals
// takes. Ids start at 1 and go up by one, so a removed subscription's id is not given to the next
// one.
std::uint64_t subscribe_signals(const Connection& connection, SignalFilter filter,
                                SignalHandler handler) {
  auto& shared = connection.shared();
  std::lock_guard lock(shared.state_mutex);
  const std::uint64_t id = shared.state.next_subscription_id++;
  shared.state.subscriptions.push_back(detail::Subscription{
      std::move(filter), std::make_shared<const SignalHandler>(std::move(handler)), id});
  return id;
}

void unsubscribe_signals(const Connection& connection, std::uint64_t id) {
  auto& shared = connection.shared();
  // Declared before the lock guard and so destroyed after it: the handlers' captures are released
  // with the lock free.
  std::vector<detail::Subscription> removed;
  std::lock_guard lock(shared.state_mutex);
  auto& list = shared.state.subscriptions;
  // Keeps the others in order, which is the order handlers run in. Removing 2 from ids 1, 2, 3
  // leaves 1, 3 and puts 2 at the end to be moved out; an unknown id removes nothing.
  auto it = std::stable_partition(list.begin(), list.end(),
                                  [&](const detail::Subscription& s) { return s.id != id; });
  std::move(it, list.end(), std::back_inserter(removed));
  list.erase(it, list.end());
}

// An unset filter field accepts anything, so an empty filter matches every signal. A set field
// needs the same text in the message and fails if the message lacks it. Names are not resolved: a
// filter on a well-known sender name does not match a message sent from ":1.42".
bool signal_matches(const SignalFilter& filter, const Message& message) {
  auto matches = [](const std::optional<std::string>& want, const std::optional<std::string>& got) {
    return !want || (got && *want == *got);
  };
  return matches(filter.sender, message.sender) && matches(filter.path, message.path) &&
         matches(filter.interface, message.interface) && matches(filter.member, message.member);
}

// The error for a handler to return when it does not know the member; its name is also what lets
// answer_method_call fall back to generated introspection. A call without an interface shows "*"
// in its place.
MethodError unknown_method(const MethodCall& call) {
  return MethodError{
      kUnknownMethod,
      fmt::format("no method {}.{} on {}", call.interface.value_or("*"), call.member, call.path)};
}

MethodError unknown_property(std::string_view name) {
  return MethodError{"org.freedesktop.DBus.Error.UnknownProperty",
                     fmt::format("no property {}", name)};
}

// Describes a node with the two standard interfaces, then interface_text, then the children.
// interface_text goes in as it stands, so it must already be well-formed interface elements. Names
// from child_nodes hold only letters, digits and "_" and need no escaping.
std::string introspection_xml(std::string_view interface_text,
                              const std::vector<std::string>& children) {
  std::string xml =
      "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
      "<node>\n"
      " <interface name=\"org.freedesktop.DBus.Peer\">\n"
      "  <method name=\"Ping\"/>\n"
      "  <method name=\"GetMachineId\"><arg type=\"s\" name=\"machine_uuid\" "
      "direction=\"out\"/></method>\n"
      " </interface>\n"
      " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
      "  <method name=\"Introspect\"><arg type=\"s\" name=\"xml_data\" "
      "direction=\"out\"/></method>\n"
      " </interface>\n";
  xml += interface_text;
  for (const std::string& child : children)
    xml += fmt::format(" <node name=\"{}\"/>\n", child);
  xml += "</node>\n";
  return xml;
}

// Returns the names one level below path, whether or not an object is exported at that level
// itself.
std::vector<std::string> child_nodes(const Connection& connection, std::string_view path) {
  // The closing slash keeps siblings apart: with "/a/" as prefix, "/ab" is not taken for a child
  // of "/a". The root already ends in one.
  const std::string prefix = path == "/" ? "/" : std::string(path) + "/";
  std::vector<std::string> children;
  {
    auto& shared = connection.shared();
    std::lock_guard lock(shared.state_mutex);
    // The map is sorted, so the paths with this prefix stand together, starting at lower_bound;
    // the first one without it ends the search.
    for (auto it = shared.state.exported_objects.lower_bound(prefix);
         it != shared.state.exported_objects.end() && it->first.starts_with(prefix); ++it) {
      const std::string_view rest = std::string_view(it->first).substr(prefix.size());
      // Only the first element below path counts: under "/a", the object "/a/b/c" gives "b".
      const std::string_view name = rest.substr(0, rest.find('/'));
      // An object exported at "/" matches the root's own prefix with nothing left over, and is not
      // its own child.
      if (!name.empty()) children.emplace_back(name);
    }
  }
  std::sort(children.begin(), children.end());
  // "/a/b" and "/a/b/c" both give "b". unique drops only equal neighbours, which is why the names
  // are sorted first.
  children.erase(std::unique(children.begin(), children.end()), children.end());
  return children;
}

MethodResult peer_method_result(std::string_view member,
                                std::span<const std::filesystem::path> machine_id_files) {
  if (member == "Ping") return zun::Ok(std::vector<Value>{});
  if (member == "GetMachineId") {
    for (const std::filesystem::path& file : machine_id_files) {
      zun::files::UniqueFd fd = zun::files::open_file(file, O_RDONLY);
      std::string text;
      // A file that cannot be opened or read, or is not UTF-8, passes the turn to the next one.
      if (!fd || !zun::files::read_all(fd.get(), text) || !zun::utf8::is_valid(text)) continue;
      const std::string_view id = zun::utf8::trim_white_space(text);
      // A file that was read but holds only white space ends the search, and the caller gets the
      // Failed error below.
      if (id.empty()) break;
      return zun::Ok(std::vector<Value>{String{std::string(id)}});
    }
    return zun::Err(MethodError{kFailed, "no machine id"});
  }
  return zun::Err(
      MethodError{kUnknownMethod, fmt::format("no method {}.{}", kPeerInterface, member)});
}

}  // namespace zun_platform_linux::dbus
