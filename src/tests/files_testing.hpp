#pragma once

// Test support for the document files and the page's requests: a page that records the calls
// and byte streams it gets and answers each as it is told, a way to run a task whose blocking
// jobs finish on pool threads (polled again on every wake, up to a generous deadline), and
// scripted dialogs with the preference store in a scratch directory.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_editor/editor_state.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_reactive/blocking.hpp>
#include <zun_reactive/task.hpp>
#include <zun_spec/host.hpp>

namespace zun_editor::testing {

// A page that records what it is sent. Calls answer `replies[method]` (else `reply`); streams
// answer `stream_reply`.
class FakePage final : public PageCalls {
 public:
  struct Call {
    std::string method;
    nlohmann::json value;
  };
  struct Stream {
    std::string method;
    std::string text;
  };

  PageReply reply = zun::Ok(zun::json::from_nlohmann(true));
  std::map<std::string, PageReply> replies;
  zun::Result<void, std::string> stream_reply = zun::Ok();
  std::vector<Call> calls;
  std::vector<Stream> streams;
  // Runs as each call or stream is sent, before its answer is chosen: what happens meanwhile.
  std::function<void(const std::string& method)> while_sent;

  zun::Task<PageReply> call(std::string method, nlohmann::json value, std::uint32_t) override {
    if (while_sent) while_sent(method);
    auto it = replies.find(method);
    PageReply answer = it == replies.end() ? reply : it->second;
    calls.push_back(Call{std::move(method), std::move(value)});
    return zun::ready_task(PageReply(std::move(answer)));
  }
  zun::Task<zun::Result<void, std::string>> send_text_stream(
      std::string method, std::shared_ptr<const std::vector<std::uint8_t>> text) override {
    if (while_sent) while_sent(method);
    streams.push_back(Stream{std::move(method), std::string(text->begin(), text->end())});
    return stream_answer(stream_reply);
  }

  // The methods called, in order.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
      out.push_back(c.method);
    return out;
  }

 private:
  static zun::Task<zun::Result<void, std::string>> stream_answer(
      zun::Result<void, std::string> answer) {
    co_return answer;
  }
};

// Counts the wakes of every task run by run_task.
struct Wakes {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t count = 0;
};
inline Wakes& wakes() {
  static Wakes w;
  return w;
}
inline void count_wake(std::uint64_t) {
  Wakes& w = wakes();
  {
    std::lock_guard guard(w.lock);
    ++w.count;
  }
  w.changed.notify_all();
}
inline std::uint64_t wake_count() {
  std::lock_guard guard(wakes().lock);
  return wakes().count;
}

// A task polled on the test thread: poll() polls once, finish() polls again on every wake until
// the task is ready (a task that is still pending after 30 s fails the test).
template <class T>
class Driven {
 public:
  using Output = zun::detail::Stored<T>;
  explicit Driven(zun::Task<T> task) : task_(std::move(task)) {}

  bool poll() {
    if (!out_) {
      zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
      out_ = zun::detail::poll_once(task_, cx);
    }
    return out_.has_value();
  }
  Output finish() {
    wait_until([] { return false; });
    return std::move(*out_);
  }
  // Polls on every wake until the task is ready or the condition holds; answers whether the
  // task is ready.
  template <class Condition>
  bool wait_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const std::uint64_t seen = wake_count();
      if (poll()) return true;
      if (condition()) return false;
      std::unique_lock guard(wakes().lock);
      if (!wakes().changed.wait_until(guard, deadline, [&] { return wakes().count != seen; }))
        throw std::runtime_error("the task did not finish");
    }
  }

 private:
  zun::Task<T> task_;
  std::optional<Output> out_;
};

template <class T>
typename Driven<T>::Output run_task(zun::Task<T> task) {
  return Driven<T>(std::move(task)).finish();
}

// Keeps every worker of the process's blocking pool busy until release(), so that a file job
// submitted meanwhile waits in the queue: the test decides what happens before it runs.
class BusyPool {
 public:
  BusyPool() {
    const unsigned workers =
        zun_reactive::BlockingPool::limit_for(zun_reactive::BlockingPool::available_processors());
    for (unsigned i = 0; i < workers; ++i) {
      zun_reactive::blocking_pool::submit([this] {
        std::unique_lock guard(lock_);
        ++busy_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return released_; });
      });
    }
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, std::chrono::seconds(30), [&] { return busy_ == workers; }))
      throw std::runtime_error("the pool's workers did not all start");
  }
  BusyPool(const BusyPool&) = delete;
  BusyPool& operator=(const BusyPool&) = delete;
  ~BusyPool() { release(); }

  void release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  unsigned busy_ = 0;
  bool released_ = false;
};

// A UI thread with scripted dialogs, the framework's temporary directory and the preference
// store in scratch directories.
struct FilesFixture {
  zun::testing::ScratchDir dir;    // the documents
  zun::testing::ScratchDir prefs;  // the preference store
  zun::testing::ScratchDir temp;   // the dialogs' prepared copies
  zun::testing::ScopedEnv env;
  SharedEditorState state = new_editor_state();
  std::shared_ptr<FakePage> page = std::make_shared<FakePage>();

  FilesFixture() {
    env.set("ZUN_PREFS_DIR", prefs.str());
    env.unset("ZUN_LOCALE");
    zun_core::testing::install_queue_posters();
    EXPECT_TRUE(
        zun_core::present::set_dialog_mode(zun_core::present::DialogAnswerMode::kScripted).ok());
    zun_spec::set_temp_dir_override(temp.path());
  }
  ~FilesFixture() { zun_spec::set_temp_dir_override(std::nullopt); }

  // Answers the pending presentation; false when none was pending.
  static bool answer(zun_core::present::Answer a) {
    auto pending = zun_core::present::oldest_pending();
    if (!pending) return false;
    return zun_core::present::respond(pending->first, std::move(a));
  }
  static bool dialog_pending() { return zun_core::present::oldest_pending().has_value(); }
};

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
inline SharedBytes shared_bytes(std::string_view text) {
  return std::make_shared<const Bytes>(bytes_of(text));
}

}  // namespace zun_editor::testing
