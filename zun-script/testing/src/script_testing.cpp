/*
 * Gives tests a script server to talk to and the pieces around it: a logger that keeps records, a
 * loopback client that reads newline-terminated replies under deadlines, a server on a detached
 * thread, and a GLib main loop on a thread of its own that stands for the UI thread. The server's
 * thread hands its bound address back through a shared signal, and the client connects to that
 * port. Tasks posted to the main thread reach the loop through one process-wide route, which
 * exists only while a UiThread is up, so a UiThread has to be created before any work is posted.
 */
#include <cerrno>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <zun_core/testing/tree_harness.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_script/testing/script_testing.hpp>

namespace zun_script::testing {

// --- logger ---

RecordingLogger& RecordingLogger::installed() {
  // Never freed, so a detached server thread that still logs while the process exits finds a live
  // logger.
  static RecordingLogger* logger = [] {
    auto* l = new RecordingLogger();
    zun::log::set_logger(l);
    return l;
  }();
  return *logger;
}

void RecordingLogger::log(const zun::log::Record& record) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back({record.level, std::string(record.target), std::string(record.message)});
  }
  changed_.notify_all();
}

std::vector<std::string> RecordingLogger::messages(zun::log::Level level, std::string_view target,
                                                   std::string_view part) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.level == level && r.target == target && r.message.find(part) != std::string::npos)
      out.push_back(r.message);
  return out;
}

// Counts every matching record since the logger was installed, including those logged before the
// call: with two already there, n = 3 waits for one more. Returns false when kDeadline passes
// first.
bool RecordingLogger::wait_for(std::size_t n, zun::log::Level level, std::string_view target,
                               std::string_view part) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kDeadline, [&] {
    std::size_t count = 0;
    for (const auto& r : records_)
      if (r.level == level && r.target == target && r.message.find(part) != std::string::npos)
        ++count;
    return count >= n;
  });
}

// --- client ---

TestClient::TestClient(std::uint16_t port)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connection leaves the client without a descriptor and does not throw, so tests check
  // connected() before the first send.
  if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    socket_.reset();
}

void TestClient::send(std::string_view bytes) {
  // A fatal assertion only returns from this function; the calling test goes on and meets the
  // failure at its next read.
  ASSERT_TRUE(zun::files::send_all(socket_.get(), bytes)) << "send failed, errno " << errno;
}

void TestClient::send_step(const nlohmann::json& step) {
  send_line(nlohmann::json{{"token", kToken}, {"step", step}}.dump());
}

void TestClient::shutdown_write() {
  ::shutdown(socket_.get(), SHUT_WR);
}

// Appends at most one chunk to buffer_ and returns true only if bytes arrived. The limit is a
// point in time, not a duration, so retries and repeated calls share one budget.
bool TestClient::fill(std::chrono::steady_clock::time_point until) {
  if (eof_) return false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // Has to come before poll, which takes a negative timeout as "wait for ever". With exactly 0
    // ms left, poll still picks up data that is already there.
    if (left.count() < 0) return false;
    pollfd p{socket_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    const long got = ::recv(socket_.get(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero is an orderly close and a negative result a broken connection; both end the stream for
    // good, and later calls return at once.
    if (got <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<std::string> TestClient::read_line(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The buffer is searched before the socket is read, since one chunk may hold several replies:
    // "a\nb\n" yields "a" now and "b" on the next call. An unfinished line stays buffered.
    if (const auto feed = buffer_.find('\n'); feed != std::string::npos) {
      std::string line = buffer_.substr(0, feed);
      buffer_.erase(0, feed + 1);
      return line;
    }
    if (!fill(until)) return std::nullopt;
  }
}

nlohmann::json TestClient::read_json(std::chrono::milliseconds deadline) {
  std::optional<std::string> line = read_line(deadline);
  // A timeout or a closed connection becomes JSON null, while a line that is not JSON makes parse
  // throw.
  if (!line) return nullptr;
  return nlohmann::json::parse(*line);
}

bool TestClient::closed_by_server(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (fill(until)) {
  }
  // Tells the two ways the loop can end apart: true for end of stream, false for a deadline that
  // passed with the connection still open.
  return eof_;
}

bool TestClient::has_data_now() {
  if (!buffer_.empty()) return true;
  pollfd p{socket_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// --- server ---

zun::SharedFn<void(const ListenAddress&)> ListenSignal::callback(
    const std::shared_ptr<ListenSignal>& self) {
  // The callback shares ownership of the signal, so a server that reports only after the waiting
  // constructor gave up still writes to a live object.
  return std::make_shared<std::function<void(const ListenAddress&)>>(
      [self](const ListenAddress& address) {
        {
          std::lock_guard lock(self->mutex_);
          if (!self->address_) self->address_ = address;
        }
        self->changed_.notify_all();
      });
}

std::optional<ListenAddress> ListenSignal::wait_address() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kDeadline, [&] { return address_.has_value(); });
  return address_;
}

std::optional<std::uint16_t> ListenSignal::wait() {
  std::optional<ListenAddress> address = wait_address();
  if (!address) return std::nullopt;
  return address->port;
}

TestServer::TestServer(ServerOptions options, std::string token) {
  RecordingLogger::installed();
  auto listening = std::make_shared<ListenSignal>();
  options.start_delay = 0ms;
  options.on_listening = ListenSignal::callback(listening);
  // The thread owns its options and token because it is detached and outlives the TestServer,
  // which neither stops nor joins it.
  std::thread([options = std::move(options), token = std::move(token)] {
    run_server(0, token, options);
  }).detach();
  const std::optional<ListenAddress> bound = listening->wait_address();
  EXPECT_TRUE(bound.has_value());
  address = bound.value_or(ListenAddress{});
  port = address.port;
}

// --- UI thread ---

namespace {

std::mutex g_route_mutex;
GMainContext* g_route = nullptr;

struct IdleTask {
  zun_reactive::Task task;
};

gboolean run_idle(gpointer data) {
  auto* record = static_cast<IdleTask*>(data);
  // The task is moved out and destroyed on return; the emptied record is freed by drop_idle once
  // the source is removed.
  zun_reactive::Task task = std::move(record->task);
  if (task) task.call_once();
  return G_SOURCE_REMOVE;
}

// GLib calls this whenever the source is destroyed, after a run as well as for a task that never
// ran, so the record is freed in this one place.
void drop_idle(gpointer data) {
  delete static_cast<IdleTask*>(data);
}

}  // namespace

void install_test_poster() {
  static std::once_flag once;
  std::call_once(once, [] {
    zun_reactive::install_main_poster(
        std::make_shared<std::function<void(zun_reactive::Task)>>([](zun_reactive::Task task) {
          // Held until the source is attached: body() clears g_route under the same lock before it
          // releases the context, so the context cannot vanish in between.
          std::lock_guard lock(g_route_mutex);
          if (!g_route) return;  // no UI thread: the task is dropped unrun
          GSource* source = g_idle_source_new();
          g_source_set_callback(source, run_idle, new IdleTask{std::move(task)}, drop_idle);
          g_source_attach(source, g_route);
          g_source_unref(source);
        }));
    // Delays run as timeout sources on the UI thread's context; taking one back destroys its
    // source, which drops the task unrun.
    zun_reactive::install_delayed_poster(
        std::make_shared<
            std::function<zun_reactive::DelayedCancel(std::uint32_t, zun_reactive::Task)>>(
            [](std::uint32_t delay_ms, zun_reactive::Task task) -> zun_reactive::DelayedCancel {
              std::lock_guard lock(g_route_mutex);
              if (!g_route) return {};
              GSource* source = g_timeout_source_new(delay_ms);
              g_source_set_callback(source, run_idle, new IdleTask{std::move(task)}, drop_idle);
              const guint id = g_source_attach(source, g_route);
              g_source_unref(source);
              // The context is kept for the cancel, which may come after the thread's loop ended.
              std::shared_ptr<GMainContext> context(g_main_context_ref(g_route),
                                                    &g_main_context_unref);
              return [context, id] {
                // The lookup by id makes a late cancel harmless: once the timeout has run, its
                // source is gone and nothing is found.
                if (GSource* pending = g_main_context_find_source_by_id(context.get(), id))
                  g_source_destroy(pending);
              };
            }));
  });
}

// Returns only after body() has set harness_, context_ and loop_, so other members can use them
// without the lock.
UiThread::UiThread(bool with_tree) {
  install_test_poster();
  thread_ = std::thread([this, with_tree] { body(with_tree); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_; });
}

void UiThread::body(bool with_tree) {
  // Lives on this thread's stack, so the pointer in harness_ is valid only until body() returns.
  std::optional<zun_core::testing::TreeHarness> tree;
  if (with_tree) {
    tree.emplace();
    tree->install();
    harness_ = &*tree;
  }
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  {
    std::lock_guard route(g_route_mutex);
    g_route = context_;
  }
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  changed_.notify_all();
  g_main_loop_run(loop_);
  {
    std::lock_guard route(g_route_mutex);
    g_route = nullptr;
  }
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  // Sources still attached are destroyed with the context, dropping their tasks unrun.
  g_main_context_unref(context_);
}

UiThread::~UiThread() {
  // Must come first: a task queued by block() would otherwise hold the loop, the quit would not be
  // reached and join() would hang.
  unblock();
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
}

void UiThread::run(std::function<void()> fn) {
  // Shared with the task, which may run after the wait below has timed out and this frame is gone.
  auto done = std::make_shared<std::atomic<bool>>(false);
  zun_reactive::post_main([this, fn = std::move(fn), done] {
    fn();
    {
      // Setting the flag under the mutex keeps the waiter from testing it, missing the
      // notification and then sleeping until the deadline.
      std::lock_guard lock(mutex_);
      done->store(true);
    }
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  ASSERT_TRUE(changed_.wait_for(lock, kDeadline, [&] { return done->load(); }));
}

// Returns at once; the loop stops when it reaches the task. Work posted afterwards queues up until
// unblock(), so run() in that state fails at its deadline.
void UiThread::block() {
  {
    std::lock_guard lock(mutex_);
    blocked_ = true;
  }
  zun_reactive::post_main([this] {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !blocked_; });
  });
}

void UiThread::unblock() {
  {
    std::lock_guard lock(mutex_);
    blocked_ = false;
  }
  changed_.notify_all();
}

}  // namespace zun_script::testing
