#pragma once

// A loop clock on a test's own time: timers fire, in due order, when the test advances the time,
// and idle work runs when the test asks for it.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace zun_toolkit_gtk::testing {

class FakeClock final : public LoopClock {
 public:
  std::uint32_t start_timer(std::uint32_t delay_ms, zun::UniqueFunction<void()> fire) override {
    const std::uint32_t id = ++last_id_;
    timers_.emplace(id, Timer{now_ms_ + delay_ms, std::move(fire)});
    return id;
  }
  void cancel_timer(std::uint32_t id) override { timers_.erase(id); }
  void post_idle(zun::UniqueFunction<void()> run) override { idle_.push_back(std::move(run)); }

  // Moves the time on by the delay, firing every timer that falls due meanwhile.
  void advance(std::uint64_t delay_ms) {
    const std::uint64_t end = now_ms_ + delay_ms;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due_ms <= end &&
            (due == timers_.end() || it->second.due_ms < due->second.due_ms))
          due = it;
      if (due == timers_.end()) break;
      now_ms_ = due->second.due_ms;
      zun::UniqueFunction<void()> fire = std::move(due->second.fire);
      timers_.erase(due);
      fire();
    }
    now_ms_ = end;
  }
  void run_idle() {
    std::vector<zun::UniqueFunction<void()>> idle = std::exchange(idle_, {});
    for (auto& run : idle)
      run();
  }
  std::uint64_t now_ms() const { return now_ms_; }
  std::size_t pending_timers() const { return timers_.size(); }

 private:
  struct Timer {
    std::uint64_t due_ms;
    zun::UniqueFunction<void()> fire;
  };
  std::uint64_t now_ms_ = 0;
  std::uint32_t last_id_ = 0;
  std::map<std::uint32_t, Timer> timers_;
  std::vector<zun::UniqueFunction<void()>> idle_;
};

}  // namespace zun_toolkit_gtk::testing
