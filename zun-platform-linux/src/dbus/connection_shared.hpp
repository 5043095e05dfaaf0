#pragma once

// What one session-bus connection holds, shared by its handles and (weakly) by its reader thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zun/files.hpp>
#include <zun_platform_linux/dbus.hpp>
#include <zun_reactive/reply_slot.hpp>

namespace zun_platform_linux::dbus {

namespace detail {

struct Subscription {
  SignalFilter filter;
  std::shared_ptr<const SignalHandler> handler;
  std::uint64_t id = 0;
};

}  // namespace detail

// The mutable part of a connection, behind its state lock.
struct ConnectionState {
  std::vector<detail::Subscription> subscriptions;
  // The reply slot of each call waiting for its reply: the reader thread sends the reply, a closed
  // connection drops the sender, and the caller blocks on the receiver.
  std::map<std::uint32_t, zun::ReplySender<Message>> pending_replies;
  std::map<std::string, std::shared_ptr<const ObjectHandler>, std::less<>> exported_objects;
  std::uint64_t next_subscription_id = 1;
  bool closed = false;
};

namespace detail {

struct ConnectionShared {
  ConnectionShared(std::string unique_name, zun::files::UniqueFd shutdown,
                   zun::files::UniqueFd writer)
      : unique_name(std::move(unique_name)),
        shutdown(std::move(shutdown)),
        writer(std::move(writer)) {}
  // Shuts the socket down in both directions, which ends the reader thread's blocking read. The
  // reader thread is never joined: the last handle may go away on that very thread.
  ~ConnectionShared();
  ConnectionShared(const ConnectionShared&) = delete;
  ConnectionShared& operator=(const ConnectionShared&) = delete;

  // Takes the next serial, never 0.
  std::uint32_t next_serial() noexcept;
  bool on_reader_thread() const noexcept {
    return reader_thread.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

  const std::string unique_name;
  zun::files::UniqueFd shutdown;
  std::mutex writer_mutex;
  zun::files::UniqueFd writer;
  std::mutex state_mutex;
  ConnectionState state;
  std::atomic<std::thread::id> reader_thread{};
  std::atomic<std::uint32_t> serial_counter{2};
};

}  // namespace detail

// Starts the reader thread over a connection that has finished Hello.
DbusResult<Connection> spawn_reader(std::string unique_name, zun::files::UniqueFd writer,
                                    zun::files::UniqueFd reader_input,
                                    zun::files::UniqueFd shutdown);
// The reader thread's loop; returns when the connection is gone or its socket fails.
void reader_loop(const std::weak_ptr<detail::ConnectionShared>& weak, int reader_fd);
// Marks the connection closed and wakes every caller waiting on a reply.
void mark_closed(detail::ConnectionShared& shared);

}  // namespace zun_platform_linux::dbus
