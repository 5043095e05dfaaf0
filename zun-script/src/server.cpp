// Start-up and the connection server.

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <zun/files.hpp>
#include <zun/log.hpp>
#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_script/dispatch.hpp>
#include <zun_script/memory_watch.hpp>
#include <zun_script/record.hpp>
#include <zun_script/server.hpp>

namespace zun_script {

namespace steps = zun_script_protocol::steps;
using zun::files::UniqueFd;
using zun_script_protocol::Response;

namespace {

constexpr const char* kTarget = "zun_script";
constexpr int kBacklog = 128;
constexpr int kSendTimeoutSecs = 15;
// What the values of a line without a token may take while its fault is found.
constexpr std::size_t kTokenlessValueBudget = 64 * 1024;

std::string error_text(int error) {
  return std::system_category().message(error);
}

// A listener on 127.0.0.1 and the port, or the errno of what failed.
zun::Result<UniqueFd, int> open_listener(std::uint16_t port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return zun::Err(errno);
  const int on = 1;
  if (::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return zun::Err(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return zun::Err(errno);
  if (::listen(listener.get(), kBacklog) != 0) return zun::Err(errno);
  return zun::Ok(std::move(listener));
}

ListenAddress bound_address(int listener) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return ListenAddress{host, ntohs(address.sin_port)};
}

// One binding phase: tries every retry_delay until the deadline. Logs one warning at the first
// failure and an error when the deadline has passed (then none).
std::optional<UniqueFd> bind_listener(std::uint16_t port, const ServerOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.bind_deadline;
  bool warned = false;
  for (;;) {
    auto listener = open_listener(port);
    if (listener) {
      if (options.on_listening) (*options.on_listening)(bound_address(listener.value().get()));
      return std::move(listener).value();
    }
    const std::string error = error_text(listener.error());
    if (std::chrono::steady_clock::now() >= deadline) {
      ZUN_LOG_ERROR(kTarget,
                    "zun-script: bind 127.0.0.1:{} failed after 15s: {} — this app has NO "
                    "zunscript engine; anything driving this port is reaching a DIFFERENT process",
                    port, error);
      return std::nullopt;
    }
    if (!warned) {
      ZUN_LOG_WARN(kTarget, "zun-script: 127.0.0.1:{} still busy ({}) — waiting for it", port,
                   error);
      warned = true;
    }
    std::this_thread::sleep_for(options.retry_delay);
  }
}

class Connection {
 public:
  // The reading end is a duplicate of the socket's descriptor, so that reads and the writer's
  // locked writes never share one.
  Connection(UniqueFd socket, UniqueFd reading, const std::string& token,
             const ServerOptions& options)
      : token_(token), options_(options) {
    // Each reply leaves at once, and a client that stops reading cannot block a write for
    // longer than the send time-out. Either may fail; the connection works without them.
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval send_timeout{kSendTimeoutSecs, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    reader_.emplace(std::move(reading), options.line_limit);
    writer_ = std::make_shared<ConnectionWriter>(std::move(socket));
  }

  // Serves request lines until the client closes, a read or write fails, a line is not UTF-8,
  // is too long or looks like HTTP (a web page posting to the port); then stops the memory watch.
  void serve() {
    while (reader_->read_line() == LineRead::kLine && zun::utf8::is_valid(reader_->line()) &&
           !zun_script_protocol::looks_like_http_request(reader_->line())) {
      const std::string reply = zun_script_protocol::frame_reply(reply_to(reader_->line()));
      if (!writer_->write_line(reply)) break;
    }
    watch_.reset();
    writer_.reset();
    reader_.reset();
  }

 private:
  Response reply_to(std::string_view line) {
    // The token is looked for and compared before any of the step is built, so that a client
    // without it costs no more than its line. A string of n bytes is at most 6n + 2 bytes of JSON.
    const zun_script_protocol::TokenScan scan =
        zun_script_protocol::find_request_token(line, 6 * token_.size() + 2);
    if (scan.too_long || (scan.token && !tokens_equal(*scan.token, token_)))
      return Response::failure("bad token", false);
    // Without a token the line cannot be a request: the reading only finds what is wrong.
    auto request = scan.token ? zun_script_protocol::read_request(line)
                              : zun_script_protocol::read_request(line, kTokenlessValueBudget);
    if (!request) return Response::failure("bad request: " + request.error(), false);
    if (!tokens_equal(request.value().token, token_)) return Response::failure("bad token", false);
    if (const auto* watch = std::get_if<steps::MemoryWatch>(&request.value().step))
      return memory_watch(watch->interval_ms);
    if (options_.dispatch) return (*options_.dispatch)(request.value().step);
    return dispatch_step(request.value().step);
  }

  Response memory_watch(std::uint64_t interval_ms) {
    if (interval_ms != 0 && (interval_ms < 100 || interval_ms > 60'000))
      return Response::failure("memory_watch interval must be 0 or 100..60000 ms", false);
    watch_.reset();  // the old watch writes its last sample and ends first
    if (interval_ms != 0) watch_.emplace(memory_watch::start(writer_, interval_ms));
    return Response::success();
  }

  const std::string& token_;
  const ServerOptions& options_;
  std::optional<LineReader> reader_;
  std::shared_ptr<ConnectionWriter> writer_;
  std::optional<memory_watch::MemoryWatch> watch_;
};

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes no sign and no blanks for an unsigned number; it must use the whole text.
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

bool tokens_equal(std::string_view given, std::string_view configured) {
  // Every byte of the configured token is looked at, whatever the guess holds.
  unsigned difference = given.size() == configured.size() ? 0 : 1;
  for (std::size_t i = 0; i < configured.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(configured[i]);
  }
  return difference == 0;
}

StartConfig read_start_config() {
  StartConfig config;
  // The recorder's path is a raw platform string: any bytes will do.
  if (const char* record = std::getenv("ZUN_RECORD"); record && *record != '\0')
    config.record_path = record;
  config.log_actions = zun::env_text("ZUN_LOG_ACTIONS") == "1";
  const std::optional<std::string> port_text = zun::env_text("ZUNSCRIPT_PORT");
  std::optional<std::string> token = zun::env_text("ZUNSCRIPT_TOKEN");
  if (!port_text || !token) return config;
  const std::optional<std::uint16_t> port = parse_port(*port_text);
  if (!port) return config;
  if (token->size() < kMinTokenBytes) {
    config.token_too_short = true;
    return config;
  }
  config.server = ServerSettings{*port, std::move(*token)};
  return config;
}

void start() {
  StartConfig config = read_start_config();
  // The token opens the editor to whoever holds it: it stays in this process alone, out of
  // reach of the web view's processes and of every program the editor starts.
  ::unsetenv("ZUNSCRIPT_TOKEN");
  ::unsetenv("ZUNSCRIPT_PORT");
  if (config.record_path) record::start(*config.record_path);
  if (config.log_actions) record::start_action_logging();
  if (config.token_too_short)
    ZUN_LOG_WARN(kTarget,
                 "zun-script: ZUNSCRIPT_TOKEN is shorter than {} bytes; the script server is not "
                 "started",
                 kMinTokenBytes);
  if (!config.server) return;
  try {
    std::thread([server = std::move(*config.server)]() mutable {
      zun_process::ffi_guard([&] { run_server(server.port, std::move(server.token)); });
    }).detach();
  } catch (const std::system_error&) {
    zun::panic("failed to spawn thread");
  }
}

void run_server(std::uint16_t port, std::string token) {
  run_server(port, std::move(token), ServerOptions{});
}

void run_server(std::uint16_t port, std::string token, const ServerOptions& options) {
  std::this_thread::sleep_for(options.start_delay);
  std::optional<UniqueFd> listener = bind_listener(port, options);
  if (!listener) return;
  // Set when the listener was reopened after a failed accept; cleared by a served connection.
  bool replacement = false;
  for (;;) {
    UniqueFd socket(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (socket) {
      UniqueFd reading(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0));
      if (!reading) {
        // Out of descriptors, most likely: this client is turned away, the next may be served.
        ZUN_LOG_WARN(kTarget, "zun-script: could not take the connection ({}); closing it",
                     error_text(errno));
        continue;
      }
      Connection(std::move(socket), std::move(reading), token, options).serve();
      replacement = false;
      continue;
    }
    if (errno == EINTR) continue;
    const std::string error = error_text(errno);
    if (replacement) {
      ZUN_LOG_ERROR(kTarget,
                    "zun-script: replacement listener also failed ({}); stopping the script server",
                    error);
      return;
    }
    ZUN_LOG_WARN(kTarget, "zun-script: accept failed ({}); reopening the listener", error);
    listener.reset();
    std::this_thread::sleep_for(options.retry_delay);
    replacement = true;
    listener = bind_listener(port, options);
    if (!listener) return;
  }
}

}  // namespace zun_script
