#pragma once

// The session-bus client and object server of the desktop integration, written for this program
// (no D-Bus library is linked):
//
// - the wire format: values and their type signatures, marshalling (written little-endian, read in
//   both byte orders), the message header and the framing of messages on a byte stream;
// - the connection: the bus address, the Unix socket, EXTERNAL authentication, Hello, numbered
//   sends, blocking calls with a time-out, calls without reply, signals and the bus daemon's calls;
// - the reader thread of each connection, which completes pending calls, runs signal handlers,
//   answers the peer and introspection interfaces and serves the exported objects.
//
// Every operation fails with a DbusError, whose display text (error_text) is what callers show.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun/files.hpp>
#include <zun/result.hpp>

namespace zun_platform_linux::dbus {

// ---------------------------------------------------------------------------------------------
// Errors

// The error of every bus operation.
class DbusError {
 public:
  struct Unsupported {
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct NoSessionBus {
    std::string text;
    friend bool operator==(const NoSessionBus&, const NoSessionBus&) = default;
  };
  // What an I/O error is about: an operating-system error (errno in os_error), or one of the two
  // kinds made from a text.
  enum class IoKind : std::uint8_t { Os, InvalidData, InvalidInput, UnexpectedEof };
  struct Io {
    IoKind kind = IoKind::Os;
    int os_error = 0;
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Auth {
    std::string text;
    friend bool operator==(const Auth&, const Auth&) = default;
  };
  struct Protocol {
    std::string text;
    friend bool operator==(const Protocol&, const Protocol&) = default;
  };
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  struct Timeout {
    friend bool operator==(const Timeout&, const Timeout&) = default;
  };
  struct ReaderThread {
    friend bool operator==(const ReaderThread&, const ReaderThread&) = default;
  };
  struct Remote {
    std::string name;
    std::string message;
    friend bool operator==(const Remote&, const Remote&) = default;
  };
  using Kind = std::variant<Unsupported, NoSessionBus, Io, Auth, Protocol, Closed, Timeout,
                            ReaderThread, Remote>;

  template <class T>
  requires std::is_constructible_v<Kind, T> DbusError(T kind) : kind_(std::move(kind)) {}

  const Kind& kind() const noexcept { return kind_; }
  template <class T>
  bool is() const noexcept {
    return std::holds_alternative<T>(kind_);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&kind_);
  }

  // An I/O error from errno.
  static DbusError os(int error);
  // An I/O error of a kind made from a text.
  static DbusError io(IoKind kind, std::string text);

  friend bool operator==(const DbusError&, const DbusError&) = default;

 private:
  Kind kind_;
};

// The display text: "D-Bus protocol error: {}", "D-Bus connection closed", and so on.
std::string error_text(const DbusError& error);

template <class T>
using DbusResult = zun::Result<T, DbusError>;

// ---------------------------------------------------------------------------------------------
// Values

// An owned, copyable pointer to one value, compared by what it points to.
template <class T>
class Box {
 public:
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Box>) && std::is_constructible_v<T, U&&> Box(
                                                                U&& value)
      : ptr_(std::make_unique<T>(std::forward<U>(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  // A moved-from Box is only assigned to or destroyed.
  T& operator*() const noexcept { return *ptr_; }
  T* operator->() const noexcept { return ptr_.get(); }
  friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

struct Value;

struct Byte {
  std::uint8_t value = 0;
  friend bool operator==(const Byte&, const Byte&) = default;
};
struct Boolean {
  bool value = false;
  friend bool operator==(const Boolean&, const Boolean&) = default;
};
struct Int16 {
  std::int16_t value = 0;
  friend bool operator==(const Int16&, const Int16&) = default;
};
struct UInt16 {
  std::uint16_t value = 0;
  friend bool operator==(const UInt16&, const UInt16&) = default;
};
struct Int32 {
  std::int32_t value = 0;
  friend bool operator==(const Int32&, const Int32&) = default;
};
struct UInt32 {
  std::uint32_t value = 0;
  friend bool operator==(const UInt32&, const UInt32&) = default;
};
struct Int64 {
  std::int64_t value = 0;
  friend bool operator==(const Int64&, const Int64&) = default;
};
struct UInt64 {
  std::uint64_t value = 0;
  friend bool operator==(const UInt64&, const UInt64&) = default;
};
struct Double {
  double value = 0;
  friend bool operator==(const Double&, const Double&) = default;
};
struct String {
  std::string value;
  friend bool operator==(const String&, const String&) = default;
};
struct ObjectPath {
  std::string value;
  friend bool operator==(const ObjectPath&, const ObjectPath&) = default;
};
struct Signature {
  std::string value;
  friend bool operator==(const Signature&, const Signature&) = default;
};
// An array keeps its element type (one complete type) even when it has no items. Items are
// tested against it only when the array is marshalled.
struct Array {
  std::string element_signature;
  std::vector<Value> items;
  friend bool operator==(const Array&, const Array&);
};
struct Struct {
  std::vector<Value> fields;
  friend bool operator==(const Struct&, const Struct&);
};
// Written only as an array item, with a basic key.
struct DictEntry {
  Box<Value> key;
  Box<Value> value;
  friend bool operator==(const DictEntry&, const DictEntry&) = default;
};
struct Variant {
  Box<Value> value;
  friend bool operator==(const Variant&, const Variant&) = default;
};
// An array of bytes ("ay") kept as its bytes: what the reader makes of every "ay", and what
// byte_array builds. It equals an Array "y" of the same Byte items.
struct ByteArray {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const ByteArray&, const ByteArray&) = default;
};

// One D-Bus value. The alternatives keep the order of the type table: the first twelve (Byte to
// Signature) are the basic types; ByteArray, last, is the compact form of an Array "y".
struct Value {
  using Storage =
      std::variant<Byte, Boolean, Int16, UInt16, Int32, UInt32, Int64, UInt64, Double, String,
                   ObjectPath, Signature, Array, Struct, DictEntry, Variant, ByteArray>;
  Storage storage;

  template <class T>
  static constexpr bool is_alternative = []<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<T, std::variant_alternative_t<I, Storage>> || ...);
  }
  (std::make_index_sequence<17>{});

  template <class T>
  requires is_alternative<std::remove_cvref_t<T>> Value(T&& alternative)
      : storage(std::forward<T>(alternative)) {}

  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&storage);
  }
  // A ByteArray equals an Array "y" with the same bytes.
  friend bool operator==(const Value&, const Value&);
};
static_assert(std::variant_size_v<Value::Storage> == 17);
static_assert(std::is_same_v<std::variant_alternative_t<11, Value::Storage>, Signature>);
static_assert(std::is_same_v<std::variant_alternative_t<15, Value::Storage>, Variant>);

// Whether the value is one of the twelve basic types.
inline bool is_basic(const Value& value) noexcept {
  return value.storage.index() < 12;
}

// Limits of the wire format, in bytes and levels. Within one signature at most 32 arrays and 32
// structs enclose a type.
inline constexpr std::size_t kMaxSignature = 255;
inline constexpr unsigned kMaxDepth = 64;
inline constexpr unsigned kMaxArrayNesting = 32;
inline constexpr unsigned kMaxStructNesting = 32;
inline constexpr std::size_t kMaxArray = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxMessage = 128u * 1024 * 1024;
// What the values of a decoded message may take in memory (each value its size, texts and byte
// arrays their bytes): this many times the message's bytes, plus the allowance. Beyond it the
// message is refused, so that a peer cannot make the reader allocate far more than it sent.
inline constexpr std::size_t kValueCostPerByte = 4;
inline constexpr std::size_t kValueCostAllowance = 1024 * 1024;

// The byte length of the single complete type at the head of `text`; `depth` is 0 for a
// top-level type.
DbusResult<std::size_t> parse_complete_type(std::string_view text, unsigned depth);
// Whether the text is at most 255 bytes of zero or more complete types.
DbusResult<void> validate_signature(std::string_view text);
// (first complete type, rest).
DbusResult<std::pair<std::string_view, std::string_view>> split_first_type(
    std::string_view signature);
std::string value_signature(const Value& value);
// Whether the value has exactly this single complete type.
bool value_matches_signature(const Value& value, std::string_view type);

enum class ByteOrder : std::uint8_t { Little, Big };

// The output of marshalling: alignment counts from the buffer's first byte.
struct MarshalBuffer {
  std::vector<std::uint8_t> bytes;
  ByteOrder order = ByteOrder::Little;
};

// The input of unmarshalling: the whole message's bytes, a position counted from its first byte
// and the message's byte order.
struct MessageReader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;
  ByteOrder order = ByteOrder::Little;
};

// Appends one value; `depth` is 0 for a top-level value.
DbusResult<void> marshal_value(MarshalBuffer& buffer, const Value& value, unsigned depth);
// Reads one value of a single complete type.
DbusResult<Value> unmarshal_value(MessageReader& reader, std::string_view type, unsigned depth);

// Builders and inspectors.
Value array_value(std::string element_signature, std::vector<Value> items);
// An a{sv} of (String key, Variant value) entries in the order given.
Value dict_sv(std::vector<std::pair<std::string, Value>> entries);
// A ByteArray.
Value byte_array(std::span<const std::uint8_t> bytes);
Value variant(Value value);
// The text of a String, ObjectPath or Signature, the items of an Array, the fields of a Struct;
// each looks through enclosing Variants and gives null for anything else.
const std::string* value_as_str(const Value& value) noexcept;
const std::vector<Value>* value_as_array(const Value& value) noexcept;
const std::vector<Value>* value_as_struct(const Value& value) noexcept;

// Names.
bool is_valid_object_path(std::string_view text) noexcept;
// Interface and error names.
bool is_valid_interface_name(std::string_view text) noexcept;
bool is_valid_member_name(std::string_view text) noexcept;
bool is_valid_bus_name(std::string_view text) noexcept;

// ---------------------------------------------------------------------------------------------
// Messages

enum class MessageType : std::uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };
// "MethodCall", "MethodReturn", "Error", "Signal".
std::string_view message_type_name(MessageType type) noexcept;

// The only flag this program sets itself; others are carried through unchanged.
inline constexpr std::uint8_t kNoReplyExpected = 0x1;

struct Message {
  std::vector<Value> body;
  std::optional<std::string> path;
  std::optional<std::string> interface;
  std::optional<std::string> member;
  std::optional<std::string> error_name;
  std::optional<std::string> destination;
  std::optional<std::string> sender;
  std::optional<std::uint32_t> reply_serial;
  // 0 until the connection numbers the message when it sends it.
  std::uint32_t serial = 0;
  MessageType type = MessageType::MethodCall;
  std::uint8_t flags = 0;
  friend bool operator==(const Message&, const Message&) = default;
};

Message new_method_call(std::string destination, std::string path, std::string interface,
                        std::string member, std::vector<Value> body);
Message new_signal(std::string path, std::string interface, std::string member,
                   std::vector<Value> body);
// An error reply to `call`: its serial as the reply serial, its sender as the destination, and
// the text as the one String of the body.
Message new_error_reply(const Message& call, std::string error_name, std::string text);

DbusResult<std::vector<std::uint8_t>> encode_message(const Message& message);
// Decodes exactly one whole message.
DbusResult<Message> decode_message(std::span<const std::uint8_t> bytes);

// Reads one whole message off a byte stream (16 bytes of fixed header, then the rest that they
// announce). A read failure, the end of the stream, an unknown byte-order mark or a message over
// 128 MiB is an I/O error.
DbusResult<std::vector<std::uint8_t>> read_message_bytes(int fd);

// ---------------------------------------------------------------------------------------------
// Connections

namespace detail {
struct ConnectionShared;
}

// A shared handle: copies share one connection. When the last handle goes, the socket is shut
// down, which ends the connection's reader thread.
class Connection {
 public:
  explicit Connection(std::shared_ptr<detail::ConnectionShared> shared) noexcept
      : shared_(std::move(shared)) {}
  detail::ConnectionShared& shared() const noexcept { return *shared_; }
  friend bool operator==(const Connection&, const Connection&) = default;

 private:
  std::shared_ptr<detail::ConnectionShared> shared_;
};

// The session bus from DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
DbusResult<Connection> connect_session_bus();
// Connects to the first usable unix entry of a bus address, authenticates and says Hello.
DbusResult<Connection> open_connection(std::string_view address);

// The address-value escaping of a bus address: letters, digits and - . / \ * _ stay, every
// other byte is %xx in lowercase hexadecimal.
std::string escape_address_value(std::string_view value);
// Connects a stream socket to the first unix entry of the address that accepts.
DbusResult<zun::files::UniqueFd> parse_address(std::string_view address);
// One line of the authentication exchange, without its CR LF.
DbusResult<std::string> read_auth_line(int fd);
// Sends Hello (serial 1) and answers the unique name from its reply.
DbusResult<std::string> say_hello(int write_fd, int read_fd);

bool connection_is_closed(const Connection& connection);
std::string unique_name(const Connection& connection);

// Numbers the message (serials are never 0), encodes and writes it; answers the serial.
DbusResult<std::uint32_t> send_message(const Connection& connection, Message message);

// A blocking method call; answers the reply's body. Fails at once with ReaderThread when made on
// the connection's reader thread.
DbusResult<std::vector<Value>> call_method(const Connection& connection, std::string destination,
                                           std::string path, std::string interface,
                                           std::string member, std::vector<Value> arguments,
                                           std::chrono::milliseconds timeout);
inline constexpr std::chrono::milliseconds kCallTimeout{2000};
DbusResult<std::vector<Value>> call_method_default(const Connection& connection,
                                                   std::string destination, std::string path,
                                                   std::string interface, std::string member,
                                                   std::vector<Value> arguments);
// A method call flagged NO_REPLY_EXPECTED; returns once it is written.
DbusResult<void> call_no_reply(const Connection& connection, std::string destination,
                               std::string path, std::string interface, std::string member,
                               std::vector<Value> arguments);
DbusResult<void> emit_signal(const Connection& connection, std::string path, std::string interface,
                             std::string member, std::vector<Value> arguments);

// The bus daemon's calls. request_name answers the reply code unjudged; release_name and
// remove_match expect no reply; name_has_owner answers false on every failure.
DbusResult<std::uint32_t> request_name(const Connection& connection, std::string name,
                                       std::uint32_t flags);
DbusResult<void> release_name(const Connection& connection, std::string name);
DbusResult<void> add_match(const Connection& connection, std::string rule);
DbusResult<void> remove_match(const Connection& connection, std::string rule);
bool name_has_owner(const Connection& connection, std::string name);

// ---------------------------------------------------------------------------------------------
// Exported objects and signal subscriptions

// What an object handler receives.
struct MethodCall {
  std::string path;
  std::string member;
  std::vector<Value> body;
  std::optional<std::string> interface;
  std::optional<std::string> sender;
  Connection connection;
};

// An error answer of a handler: the error name and the one String of the reply's body.
struct MethodError {
  std::string name;
  std::string message;
  friend bool operator==(const MethodError&, const MethodError&) = default;
};

using MethodResult = zun::Result<std::vector<Value>, MethodError>;

// Runs on the connection's reader thread: it must not make blocking calls on that connection.
using ObjectHandler = std::function<MethodResult(const MethodCall&)>;
using SignalHandler = std::function<void(const Connection&, const Message&)>;

// Which signals a subscription receives: every field that is set must be present in the message
// and equal to it.
struct SignalFilter {
  std::optional<std::string> sender;
  std::optional<std::string> path;
  std::optional<std::string> interface;
  std::optional<std::string> member;

  SignalFilter& set_sender(std::string value) {
    sender = std::move(value);
    return *this;
  }
  SignalFilter& set_interface(std::string value) {
    interface = std::move(value);
    return *this;
  }
  SignalFilter& set_member(std::string value) {
    member = std::move(value);
    return *this;
  }
};

// One handler per path.
DbusResult<void> export_object(const Connection& connection, std::string path,
                               ObjectHandler handler);
void unexport_object(const Connection& connection, std::string_view path);
// Subscribing does not talk to the bus: add a match rule (add_match) for the bus to deliver.
std::uint64_t subscribe_signals(const Connection& connection, SignalFilter filter,
                                SignalHandler handler);
void unsubscribe_signals(const Connection& connection, std::uint64_t id);
bool signal_matches(const SignalFilter& filter, const Message& message);

// Standard error answers of handlers.
MethodError unknown_method(const MethodCall& call);
MethodError unknown_property(std::string_view name);

// The introspection document: the peer and introspectable interfaces, the caller's interface
// text unchanged, then one <node name="..."/> per child.
std::string introspection_xml(std::string_view interface_text,
                              const std::vector<std::string>& children);
// The child node names of a path among the exported paths, sorted, without duplicates.
std::vector<std::string> child_nodes(const Connection& connection, std::string_view path);

// The files GetMachineId reads, in order.
inline const std::filesystem::path kMachineIdFiles[] = {"/etc/machine-id",
                                                        "/var/lib/dbus/machine-id"};
// The answer to a call on org.freedesktop.DBus.Peer (Ping, GetMachineId), the machine id read
// from the first readable of `machine_id_files`.
MethodResult peer_method_result(std::string_view member,
                                std::span<const std::filesystem::path> machine_id_files);

}  // namespace zun_platform_linux::dbus
