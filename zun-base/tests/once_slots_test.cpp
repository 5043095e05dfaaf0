/*
 * Exercises three holders with unusual lifetimes: a slot per thread, a slot that can be filled
 * once, and a wrapper that never destroys its content. Counted::alive is shared by the tests as a
 * tally of living objects, so each test must leave it balanced.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zun/no_destructor.hpp>
#include <zun/set_once.hpp>
#include <zun/testing.hpp>
#include <zun/thread_slot.hpp>

namespace {

struct Counted {
  static inline std::atomic<int> alive{0};
  int value = 7;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

// A thread-local whose destructor runs after the slot's value (it is built first, so it is
// destroyed last): it sees the neutral answer instead of the dead value.
struct LateReader {
  bool* saw_null = nullptr;
  ~LateReader() {
    if (saw_null)
      *saw_null = zun::ThreadSlot<Counted>::get() == nullptr &&
                  zun::ThreadSlot<Counted>::state() == zun::SlotState::kDestroyed;
  }
};

TEST(ThreadSlot, BuildsPerThreadAndAnswersNullAfterTeardown) {
  bool saw_null = false;
  zun::testing::on_fresh_thread([&] {
    // Has to come before the first get() on this thread, since thread-locals are destroyed in
    // reverse order of construction.
    thread_local LateReader late;
    late.saw_null = &saw_null;
    EXPECT_EQ(zun::ThreadSlot<Counted>::state(), zun::SlotState::kNeverBuilt);
    EXPECT_EQ(zun::ThreadSlot<Counted>::try_get(), nullptr);  // never builds
    Counted* mine = zun::ThreadSlot<Counted>::get();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->value, 7);
    EXPECT_EQ(zun::ThreadSlot<Counted>::try_get(), mine);
    Counted* other = nullptr;
    zun::testing::on_fresh_thread([&] { other = zun::ThreadSlot<Counted>::get(); });
    // The other thread has ended, so its pointer is only compared, not followed.
    EXPECT_NE(other, mine);
  });
  EXPECT_TRUE(saw_null);
  EXPECT_EQ(Counted::alive.load(), 0);  // each thread's value died with its thread
}

TEST(ThreadSlot, TagsKeepSlotsOfOneTypeApart) {
  // The tags are never defined; an incomplete type is enough to tell two slots apart.
  struct A;
  struct B;
  zun::ThreadSlot<int, A>::get()[0] = 1;
  zun::ThreadSlot<int, B>::get()[0] = 2;
  using SlotA = zun::ThreadSlot<int, A>;
  using SlotB = zun::ThreadSlot<int, B>;
  EXPECT_EQ(*SlotA::get(), 1);
  EXPECT_EQ(*SlotB::get(), 2);
}

TEST(SetOnce, TheFirstValueWinsAcrossThreads) {
  // constinit makes the build fail if the empty slot ever needs initialising at run time.
  static constinit zun::SetOnce<std::string> slot;
  EXPECT_FALSE(slot.is_set());
  EXPECT_EQ(slot.get(), nullptr);
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is copied because the loop keeps changing it while the threads run.
    threads.emplace_back([&, i] {
      if (slot.set("value " + std::to_string(i))) ++winners;
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(winners.load(), 1);
  ASSERT_TRUE(slot.is_set());
  // Scheduling decides which of "value 0" to "value 7" wins, so the winner is read back, not
  // assumed.
  const std::string first = *slot.get();
  EXPECT_FALSE(slot.set("later"));
  EXPECT_EQ(*slot.get(), first);
}

TEST(NoDestructor, KeepsItsValueAndNeverRunsItsDestructor) {
  const int before = Counted::alive.load();
  {
    zun::NoDestructor<Counted> kept;
    EXPECT_EQ(kept->value, 7);
    kept->value = 9;
    EXPECT_EQ((*kept).value, 9);
  }
  EXPECT_EQ(Counted::alive.load(), before + 1);
  // Without this the thread slot test, which expects exactly 0, would fail if it ran later.
  --Counted::alive;  // the leaked value above, on purpose
}

}  // namespace
