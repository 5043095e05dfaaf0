// The session-bus connection: address, socket, EXTERNAL authentication, Hello, numbered sends,
// blocking calls, the bus daemon's calls, and the stream framing that reads one whole message
// off the socket. Every write goes through zun::files::send_all (MSG_NOSIGNAL): a daemon that
// goes away gives an error, never a SIGPIPE.

#include <cstdlib>
#include <cstring>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/core.h>

#include <zun/text.hpp>

#include "connection_shared.hpp"
#include "wire_codec.hpp"

namespace zun_platform_linux::dbus {

using zun::files::UniqueFd;

namespace detail {

// shutdown(2) acts on the socket itself rather than on one descriptor, so a read blocked on any
// duplicate of it ends too. Closing this descriptor alone would leave such a read waiting.
ConnectionShared::~ConnectionShared() {
  if (shutdown) ::shutdown(shutdown.get(), SHUT_RDWR);
}

// D-Bus forbids serial 0, so when the counter wraps the loop draws again: after 4294967295 comes
// 0, which is skipped, then 1. Relaxed order is enough because callers need distinct numbers only,
// and the atomic add gives each of them its own.
std::uint32_t ConnectionShared::next_serial() noexcept {
  std::uint32_t serial = serial_counter.fetch_add(1, std::memory_order_relaxed);
  while (serial == 0)
    serial = serial_counter.fetch_add(1, std::memory_order_relaxed);
  return serial;
}

}  // namespace detail

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kBusInterface = "org.freedesktop.DBus";

DbusError invalid_input(std::string text) {
  return DbusError::io(DbusError::IoKind::InvalidInput, std::move(text));
}

// The ranges are spelled out so that the answer does not depend on the locale. The address
// format's own separators (':', ';', ',', '=') and '%' are left out, which is what makes
// escape_address_value encode them.
bool is_address_safe(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '\\' || c == '*' || c == '_';
}

// The raw value of the first "key=value" pair of an entry's pairs whose key matches.
std::optional<std::string_view> find_key(std::string_view pairs, std::string_view key) {
  std::size_t start = 0;
  // With `<=` an empty tail, as after a trailing comma, is still looked at; it has no '=' and is
  // passed over.
  while (start <= pairs.size()) {
    const std::size_t comma = pairs.find(',', start);
    const std::string_view pair = pairs.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::size_t eq = pair.find('=');
    // The first '=' splits the pair, so later ones stay in the value. In "path=/run/bus,guid=ab"
    // the key "guid" fails on the first pair, start moves to 14, and "ab" is returned. The result
    // is a view into `pairs`, still percent-encoded.
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::nullopt;
}

// connect(2), waiting for the outcome when a signal interrupts it.
DbusResult<UniqueFd> connect_socket(const sockaddr_un& address, socklen_t length) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return zun::Err(DbusError::os(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
    return zun::Ok(std::move(fd));
  if (errno != EINTR) return zun::Err(DbusError::os(errno));
  pollfd p{fd.get(), POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return zun::Err(DbusError::os(errno));
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) < 0)
    return zun::Err(DbusError::os(errno));
  if (error != 0) return zun::Err(DbusError::os(error));
  return zun::Ok(std::move(fd));
}

DbusResult<UniqueFd> connect_path(const std::string& path) {
  sockaddr_un address{};
  // The `>=` keeps one byte for the terminating NUL: with Linux's 108-byte sun_path, 107 bytes
  // pass and 108 fail.
  if (path.size() >= sizeof address.sun_path)
    return zun::Err(invalid_input("socket path must be shorter than SUN_LEN"));
  // A percent-decoded path can hold a NUL (from "%00"). The kernel would end the path there and
  // connect to a different socket.
  if (path.find('\0') != std::string::npos)
    return zun::Err(invalid_input("socket path holds a NUL byte"));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // The address was zeroed, so the terminator is already behind the copied path; the + 1 counts
  // it. For "/run/bus" the length is 2 + 8 + 1 = 11.
  return connect_socket(address,
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1));
}

// An abstract name is marked by a leading NUL and has no terminator: every byte within the given
// length belongs to it. The length must therefore be exact, since passing the whole structure
// would name another socket. The leading NUL takes one byte of sun_path, so here too 107 bytes is
// the longest name.
DbusResult<UniqueFd> connect_abstract(const std::string& name) {
  sockaddr_un address{};
  if (name.size() >= sizeof address.sun_path)
    return zun::Err(invalid_input("abstract socket name must be shorter than SUN_LEN"));
  address.sun_family = AF_UNIX;
  address.sun_path[0] = '\0';
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return connect_socket(address, static_cast<socklen_t>(sizeof(sa_family_t) + 1 + name.size()));
}

DbusResult<void> send_text(int fd, std::string_view text) {
  if (!zun::files::send_all(fd, text)) return zun::Err(DbusError::os(errno));
  return zun::Ok();
}

// Matches the whole command word: "OK" and "OK 1234" are replies to "OK", "OKAY" is not. The size
// test comes first so that the index after the word is within the line.
bool is_reply(std::string_view line, std::string_view word) {
  return line == word ||
         (line.size() > word.size() && line.starts_with(word) && line[word.size()] == ' ');
}

// Zero seconds turns the limit off. The option belongs to the socket, so it governs reads through
// every duplicate of the descriptor as well.
DbusResult<void> set_receive_timeout(int fd, long seconds) {
  timeval tv{seconds, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0)
    return zun::Err(DbusError::os(errno));
  return zun::Ok();
}

// The EXTERNAL mechanism: the user id (the owner of /proc/self) in hexadecimal ASCII.
DbusResult<void> authenticate(int fd) {
  // The ten seconds limit each single read, not the whole exchange. They stay in force through
  // say_hello, until open_connection lifts them.
  if (auto ok = set_receive_timeout(fd, 10); !ok) return ok;
  std::string auth = "AUTH EXTERNAL";
  struct stat st {};
  // When the stat fails, the command goes out without an identity, and the daemon may then ask for
  // one with DATA, which is handled below.
  if (::stat("/proc/self", &st) == 0) {
    auth.push_back(' ');
    // Each decimal digit is sent as the hex code of its character: user id 1000 becomes
    // "31303030".
    for (char digit : std::to_string(st.st_uid))
      auth += fmt::format("{:02x}", static_cast<unsigned char>(digit));
  }
  auth += "\r\n";
  // The protocol wants one NUL byte before any text. The explicit length is needed because a view
  // made from the literal alone would be empty.
  if (auto ok = send_text(fd, std::string_view("\0", 1)); !ok) return ok;
  if (auto ok = send_text(fd, auth); !ok) return ok;

  auto line = read_auth_line(fd);
  if (!line) return zun::Err(std::move(line).error());
  std::string reply = std::move(line).value();
  if (is_reply(reply, "DATA")) {
    // An empty DATA answer names no identity and leaves the daemon to go by the socket's
    // credentials. Only one such round is made: the next line must be OK.
    if (auto ok = send_text(fd, "DATA\r\n"); !ok) return ok;
    auto again = read_auth_line(fd);
    if (!again) return zun::Err(std::move(again).error());
    reply = std::move(again).value();
    // The CANCEL is a courtesy. Its outcome is ignored because the refusal is the error worth
    // reporting.
    if (!is_reply(reply, "OK")) {
      (void)send_text(fd, "CANCEL\r\n");
      return zun::Err(DbusError(DbusError::Auth{reply}));
    }
  } else if (!is_reply(reply, "OK")) {
    (void)send_text(fd, "CANCEL\r\n");
    return zun::Err(DbusError(DbusError::Auth{reply}));
  }
  // BEGIN ends the text phase: from here on the stream carries binary messages only, so no line
  // may be sent or read after it.
  return send_text(fd, "BEGIN\r\n");
}

// The copy gets its close-on-exec flag in the same step, so a fork in another thread cannot leak
// it into a new program. Both descriptors stand for one socket and share its state.
DbusResult<UniqueFd> duplicate(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return zun::Err(DbusError::os(errno));
  return zun::Ok(std::move(copy));
}

// Goes through call_method, so whatever uses this blocks and is refused on the reader thread:
// request_name, add_match and name_has_owner. release_name and remove_match use call_no_reply
// instead.
DbusResult<std::vector<Value>> call_bus(const Connection& connection, std::string member,
                                        std::vector<Value> arguments) {
  return call_method_default(connection, kBusName, kBusPath, kBusInterface, std::move(member),
                             std::move(arguments));
}

}  // namespace

// Works byte by byte, so "/run/a b" becomes "/run/a%20b" and a two-byte UTF-8 letter becomes two
// escapes. parse_address reverses it after splitting.
std::string escape_address_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (is_address_safe(static_cast<unsigned char>(c))) {
      out.push_back(c);
    } else {
      // Without the cast a byte above 127 could be a negative char and would be formatted with a
      // minus sign.
      out += fmt::format("%{:02x}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

// Tries the entries from left to right and returns the first socket that connects. If none does,
// the caller gets the error of the last attempt, or the initial "no unix transport" when no entry
// could be tried.
DbusResult<UniqueFd> parse_address(std::string_view address) {
  DbusError failure = DbusError::NoSessionBus{"no unix transport in " + zun::debug_quote(address)};
  std::size_t start = 0;
  while (start <= address.size()) {
    const std::size_t semicolon = address.find(';', start);
    const std::string_view entry = address.substr(
        start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start);
    // Moved on before the tests below, so that each `continue` goes to the next entry. After the
    // last entry, size + 1 ends the loop.
    start = semicolon == std::string_view::npos ? address.size() + 1 : semicolon + 1;
    const std::size_t colon = entry.find(':');
    if (entry.empty() || colon == std::string_view::npos || entry.substr(0, colon) != "unix")
      continue;
    const std::string_view pairs = entry.substr(colon + 1);
    DbusResult<UniqueFd> connected = zun::Err(failure);
    // "path" wins when an entry has both keys, and an entry with neither is skipped without
    // touching `failure`. Decoding comes after the splitting, so an escaped comma or semicolon
    // stays part of the value.
    if (auto path = find_key(pairs, "path")) {
      connected = connect_path(zun::percent_decode_bytes(*path));
    } else if (auto name = find_key(pairs, "abstract")) {
      connected = connect_abstract(zun::percent_decode_bytes(*name));
    } else {
      continue;
    }
    if (connected) return connected;
    failure = std::move(connected).error();
  }
  return zun::Err(std::move(failure));
}

DbusResult<std::string> read_auth_line(int fd) {
  std::string line;
  while (true) {
    char c = 0;
    // One byte at a time, because there is no buffer to keep surplus bytes in: anything read
    // beyond the line end would be lost to the next read on this socket.
    const long got = zun::files::read_some(fd, &c, 1);
    if (got < 0) return zun::Err(DbusError::os(errno));
    if (got == 0) return zun::Err(DbusError(DbusError::Closed{}));
    line.push_back(c);
    if (line.ends_with("\r\n")) {
      line.resize(line.size() - 2);
      if (!zun::utf8::is_valid(line))
        return zun::Err(DbusError(DbusError::Auth{"reply is not text"}));
      return zun::Ok(std::move(line));
    }
    // Bounds the memory a peer can make this use when it never ends its line. The line-end test
    // runs first, so 1025 bytes including "\r\n" still pass.
    if (line.size() > 1024) return zun::Err(DbusError(DbusError::Auth{"overlong reply line"}));
  }
}

// --- stream framing

namespace {
// A stream read may return fewer bytes than asked for, hence the loop. An end of stream before
// `size` bytes is an error even between two messages, and a size of 0 succeeds without reading.
DbusResult<void> read_exact(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const long got = zun::files::read_some(fd, out, size);
    if (got < 0) return zun::Err(DbusError::os(errno));
    if (got == 0) return zun::Err(DbusError::io(DbusError::IoKind::UnexpectedEof, "end of stream"));
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return zun::Ok();
}
}  // namespace

// Reads the 16 bytes that every message starts with, works out the full length from them and then
// reads exactly the rest, so the stream is left at the start of the next message. After an error
// the position in the stream is no longer known to be a message start.
DbusResult<std::vector<std::uint8_t>> read_message_bytes(int fd) {
  std::vector<std::uint8_t> bytes(16);
  if (auto ok = read_exact(fd, bytes.data(), 16); !ok) return zun::Err(std::move(ok).error());
  if (bytes[0] != 'l' && bytes[0] != 'B')
    return zun::Err(DbusError::io(DbusError::IoKind::InvalidData, "unknown byte order mark"));
  // The first byte gives the byte order of both lengths. The body length is at offset 4 and the
  // header fields' length at offset 12; `r` reads through `header`, so setting the position there
  // skips the serial between them.
  MessageReader header{bytes, 4, bytes[0] == 'B' ? ByteOrder::Big : ByteOrder::Little};
  wire::Reader r(header);
  const std::uint64_t body_length = r.get<std::uint32_t>().value();
  header.position = 12;
  const std::uint64_t fields_length = r.get<std::uint32_t>().value();
  // The header fields are padded to a multiple of 8 before the body: 109 bytes of fields and a
  // body of 20 give 16 + 112 + 20 = 148. The sum is done in 64 bits, where two 32-bit lengths
  // cannot overflow.
  const std::uint64_t total = 16 + (fields_length + 7) / 8 * 8 + body_length;
  // Checked before the resize, so a bogus length is refused without allocating for it.
  if (body_length > kMaxMessage || fields_length > kMaxMessage || total > kMaxMessage)
    return zun::Err(DbusError::io(DbusError::IoKind::InvalidData, "message too long"));
  bytes.resize(total);
  if (auto ok = read_exact(fd, bytes.data() + 16, total - 16); !ok)
    return zun::Err(std::move(ok).error());
  return zun::Ok(std::move(bytes));
}

// Runs before the reader exists and so reads the answer itself. Hello must be the first message on
// a connection; the daemon answers it with the connection's unique name.
DbusResult<std::string> say_hello(int write_fd, int read_fd) {
  Message hello = new_method_call(kBusName, kBusPath, kBusInterface, "Hello", {});
  // Numbered by hand because the shared serial counter does not exist yet; the loop below looks
  // for this same number.
  hello.serial = 1;
  auto bytes = encode_message(hello);
  if (!bytes) return zun::Err(std::move(bytes).error());
  if (!zun::files::send_all(write_fd, bytes.value().data(), bytes.value().size()))
    return zun::Err(DbusError::os(errno));
  while (true) {
    auto frame = read_message_bytes(read_fd);
    if (!frame) return zun::Err(std::move(frame).error());
    auto message = decode_message(frame.value());
    if (!message) return zun::Err(std::move(message).error());
    const Message& reply = message.value();
    // Anything that is not the answer to serial 1 is dropped, signals included.
    if (reply.reply_serial != 1u) continue;
    if (reply.type == MessageType::Error)
      return zun::Err(DbusError(DbusError::Remote{reply.error_name.value_or(""), ""}));
    if (reply.body.empty() || !reply.body[0].get_if<String>())
      return zun::Err(DbusError(DbusError::Protocol{"Hello returned no name"}));
    return zun::Ok(reply.body[0].get_if<String>()->value);
  }
}

// The order matters: authentication, then Hello, and only then the reader, since two readers on
// one socket would take each other's bytes. On an early return the descriptors opened so far are
// closed by their owners.
DbusResult<Connection> open_connection(std::string_view address) {
  auto socket = parse_address(address);
  if (!socket) return zun::Err(std::move(socket).error());
  UniqueFd fd = std::move(socket).value();
  if (auto ok = authenticate(fd.get()); !ok) return zun::Err(std::move(ok).error());
  auto reader_input = duplicate(fd.get());
  if (!reader_input) return zun::Err(std::move(reader_input).error());
  auto shutdown = duplicate(fd.get());
  if (!shutdown) return zun::Err(std::move(shutdown).error());
  auto name = say_hello(fd.get(), fd.get());
  if (!name) return zun::Err(std::move(name).error());
  // A bus may stay silent for hours. With the handshake's limit still set, the reader's waits
  // would be cut off after ten seconds.
  if (auto ok = set_receive_timeout(fd.get(), 0); !ok) return zun::Err(std::move(ok).error());
  return spawn_reader(std::move(name).value(), std::move(fd), std::move(reader_input).value(),
                      std::move(shutdown).value());
}

// An empty variable counts as unset. When DBUS_SESSION_BUS_ADDRESS is set, its outcome is final: a
// failure there does not fall back to XDG_RUNTIME_DIR.
DbusResult<Connection> connect_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    if (!zun::utf8::is_valid(address))
      return zun::Err(DbusError(DbusError::NoSessionBus{"DBUS_SESSION_BUS_ADDRESS is not UTF-8"}));
    return open_connection(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    std::string path = runtime;
    if (!path.ends_with('/')) path.push_back('/');
    path += "bus";
    if (!zun::utf8::is_valid(path))
      return zun::Err(DbusError(DbusError::NoSessionBus{"XDG_RUNTIME_DIR is not UTF-8"}));
    // Escaped because a comma or semicolon in the directory's name would otherwise split the
    // address. "/run/user/1000" gives "unix:path=/run/user/1000/bus".
    return open_connection("unix:path=" + escape_address_value(path));
  }
  return zun::Err(DbusError(
      DbusError::NoSessionBus{"neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"}));
}

// A snapshot: the connection may close right after the lock is released, so a false answer does
// not promise that the next send succeeds.
bool connection_is_closed(const Connection& connection) {
  auto& shared = connection.shared();
  std::lock_guard lock(shared.state_mutex);
  return shared.state.closed;
}

std::string unique_name(const Connection& connection) {
  return connection.shared().unique_name;
}

// Overwrites the message's serial with a fresh one and returns it. Nothing is registered for a
// reply, and Ok means only that the bytes were written. A close after the first check shows up as
// a send error.
DbusResult<std::uint32_t> send_message(const Connection& connection, Message message) {
  auto& shared = connection.shared();
  {
    std::lock_guard lock(shared.state_mutex);
    if (shared.state.closed) return zun::Err(DbusError(DbusError::Closed{}));
  }
  message.serial = shared.next_serial();
  auto bytes = encode_message(message);
  if (!bytes) return zun::Err(std::move(bytes).error());
  // Held for the whole message, since bytes of two messages mixed on the stream would break the
  // framing. Encoding is done before, to keep the lock short. Serials can therefore reach the
  // socket out of order.
  std::lock_guard lock(shared.writer_mutex);
  if (!zun::files::send_all(shared.writer.get(), bytes.value().data(), bytes.value().size()))
    return zun::Err(DbusError::os(errno));
  return zun::Ok(message.serial);
}

DbusResult<std::vector<Value>> call_method(const Connection& connection, std::string destination,
                                           std::string path, std::string interface,
                                           std::string member, std::vector<Value> arguments,
                                           std::chrono::milliseconds timeout) {
  auto& shared = connection.shared();
  // Replies are handed over by the reader thread, so a call waiting on it would wait for itself
  // until the timeout.
  if (shared.on_reader_thread()) return zun::Err(DbusError(DbusError::ReaderThread{}));
  Message call = new_method_call(std::move(destination), std::move(path), std::move(interface),
                                 std::move(member), std::move(arguments));
  call.serial = shared.next_serial();
  auto bytes = encode_message(call);
  if (!bytes) return zun::Err(std::move(bytes).error());

  auto [sender, receiver] = zun::reply_slot<Message>();
  {
    // The entry is made before the send, or a quick reply could arrive with nobody registered for
    // it. Checking `closed` under the same lock keeps the connection from being marked closed
    // between the check and the insertion.
    std::lock_guard lock(shared.state_mutex);
    if (shared.state.closed) return zun::Err(DbusError(DbusError::Closed{}));
    shared.state.pending_replies.insert_or_assign(call.serial, std::move(sender));
  }
  // Takes back the pending entry when no reply will be waited for; without it every timed-out or
  // unsent call would leave one behind.
  auto forget = [&] {
    std::lock_guard lock(shared.state_mutex);
    shared.state.pending_replies.erase(call.serial);
  };
  bool sent = false;
  int send_error = 0;
  {
    std::lock_guard lock(shared.writer_mutex);
    sent = zun::files::send_all(shared.writer.get(), bytes.value().data(), bytes.value().size());
    // Saved at once, because the unlock and forget() may change errno.
    send_error = errno;
  }
  if (!sent) {
    forget();
    return zun::Err(DbusError::os(send_error));
  }

  // Two layers of failure: an empty optional means the time ran out, an error inside it means the
  // sender was dropped without a reply, reported as Closed. The timeout covers this wait only, not
  // the send before it.
  std::optional<zun::Result<Message, zun::ReplyDropped>> answer = receiver.wait_for(timeout);
  if (!answer) {
    forget();
    return zun::Err(DbusError(DbusError::Timeout{}));
  }
  if (!answer->ok()) return zun::Err(DbusError(DbusError::Closed{}));
  std::optional<Message> reply = std::move(*answer).value();
  if (!reply) return zun::Err(DbusError(DbusError::Closed{}));
  if (reply->type == MessageType::Error) {
    // The error text is the first body value if that is a string; otherwise it stays empty and
    // only the error name tells what happened.
    const std::string* text = reply->body.empty() ? nullptr : value_as_str(reply->body[0]);
    return zun::Err(
        DbusError(DbusError::Remote{reply->error_name.value_or(""), text ? *text : ""}));
  }
  return zun::Ok(std::move(reply->body));
}

DbusResult<std::vector<Value>> call_method_default(const Connection& connection,
                                                   std::string destination, std::string path,
                                                   std::string interface, std::string member,
                                                   std::vector<Value> arguments) {
  return call_method(connection, std::move(destination), std::move(path), std::move(interface),
                     std::move(member), std::move(arguments), kCallTimeout);
}

DbusResult<void> call_no_reply(const Connection& connection, std::string destination,
                               std::string path, std::string interface, std::string member,
                               std::vector<Value> arguments) {
  Message call = new_method_call(std::move(destination), std::move(path), std::move(interface),
                                 std::move(member), std::move(arguments));
  // With this flag the daemon sends no answer, not even an error, so the result covers only
  // encoding and sending. As nothing waits, this may be used on the reader thread.
  call.flags |= kNoReplyExpected;
  auto sent = send_message(connection, std::move(call));
  if (!sent) return zun::Err(std::move(sent).error());
  return zun::Ok();
}

DbusResult<void> emit_signal(const Connection& connection, std::string path, std::string interface,
                             std::string member, std::vector<Value> arguments) {
  auto sent = send_message(connection, new_signal(std::move(path), std::move(interface),
                                                  std::move(member), std::move(arguments)));
  if (!sent) return zun::Err(std::move(sent).error());
  return zun::Ok();
}

// Ok means the daemon answered, not that the name was obtained: the caller must look at the
// returned code, where 1 stands for primary owner.
DbusResult<std::uint32_t> request_name(const Connection& connection, std::string name,
                                       std::uint32_t flags) {
  auto reply = call_bus(connection, "RequestName", {String{std::move(name)}, UInt32{flags}});
  if (!reply) return zun::Err(std::move(reply).error());
  const std::vector<Value>& body = reply.value();
  if (body.empty() || !body[0].get_if<UInt32>())
    return zun::Err(DbusError(DbusError::Protocol{"RequestName returned no code"}));
  return zun::Ok(body[0].get_if<UInt32>()->value);
}

DbusResult<void> release_name(const Connection& connection, std::string name) {
  return call_no_reply(connection, kBusName, kBusPath, kBusInterface, "ReleaseName",
                       {String{std::move(name)}});
}

// Waits for the daemon's answer, so on Ok the rule is already in force and signals sent afterwards
// are not missed.
DbusResult<void> add_match(const Connection& connection, std::string rule) {
  auto reply = call_bus(connection, "AddMatch", {String{std::move(rule)}});
  if (!reply) return zun::Err(std::move(reply).error());
  return zun::Ok();
}

// The text must describe the same rule that was added. A rule the daemon does not know goes
// unnoticed, as no answer is requested.
DbusResult<void> remove_match(const Connection& connection, std::string rule) {
  return call_no_reply(connection, kBusName, kBusPath, kBusInterface, "RemoveMatch",
                       {String{std::move(rule)}});
}

// False also covers a failed call, be it a timeout, a closed connection or use on the reader
// thread; the caller cannot tell these from a name without an owner.
bool name_has_owner(const Connection& connection, std::string name) {
  auto reply = call_bus(connection, "NameHasOwner", {String{std::move(name)}});
  if (!reply || reply.value().size() != 1) return false;
  const auto* owned = reply.value()[0].get_if<Boolean>();
  return owned && owned->value;
}

}  // namespace zun_platform_linux::dbus
