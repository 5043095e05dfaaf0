#pragma once

// The entry of the automation host. At launch start() reads the automation settings from the
// environment once and, when both ZUNSCRIPT_PORT and ZUNSCRIPT_TOKEN are set, starts the server
// thread. The server listens on 127.0.0.1 only and serves one connection at a time: each request
// line carries the token and one step; every line gets one reply line, in order. Replies and the
// memory watch's sample lines share the connection and are each written whole under its lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <zun/unique_function.hpp>
#include <zun_script/connection.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script {

// Tokens shorter than this start no server: a short token is too easy to guess for a port that
// any local process can reach.
inline constexpr std::size_t kMinTokenBytes = 16;

struct ServerSettings {
  std::uint16_t port = 0;
  std::string token;
};

// The automation settings of the environment.
struct StartConfig {
  // ZUN_RECORD, present and not empty: where the action recorder writes its script.
  std::optional<std::string> record_path;
  // ZUN_LOG_ACTIONS exactly "1".
  bool log_actions = false;
  // ZUNSCRIPT_PORT and ZUNSCRIPT_TOKEN, both present and UTF-8, the port a decimal number up to
  // 65535 with an optional leading "+", the token at least kMinTokenBytes long.
  std::optional<ServerSettings> server;
  // Port and token were given, but the token is too short (no server; start() warns).
  bool token_too_short = false;
};

StartConfig read_start_config();

// The port of ZUNSCRIPT_PORT: an optional "+", then only the digits of a number up to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Compares a request's token with the configured one without an early exit, so the time taken
// does not tell how much of a guess was right.
bool tokens_equal(std::string_view given, std::string_view configured);

// Called once, on the main thread, first in the editor's start-up, before the native application
// runs: applies the recorder settings and starts the server thread when configured. Panics with
// "failed to spawn thread" when the thread cannot be started.
void start();

// Where a listener is bound: the IPv4 address in dotted form and the port.
struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// What the server thread's timing and step handling are made of; tests shorten the waits and
// stand in for the dispatcher.
struct ServerOptions {
  std::chrono::milliseconds start_delay{300};
  std::chrono::milliseconds bind_deadline{15'000};
  std::chrono::milliseconds retry_delay{250};
  std::size_t line_limit = kRequestLineLimit;
  // Runs every step but memory_watch; dispatch_step when unset.
  zun::SharedFn<zun_script_protocol::Response(const zun_script_protocol::Step&)> dispatch;
  // Told the address of every listener opened (port 0 listens on one the system chose).
  zun::SharedFn<void(const ListenAddress&)> on_listening;
};

// The body of the server thread; returns only when the server gives up (binding failed for the
// whole deadline, or accepting failed twice without a connection served in between).
void run_server(std::uint16_t port, std::string token);
void run_server(std::uint16_t port, std::string token, const ServerOptions& options);

}  // namespace zun_script
