/*
 * Checks that zun::UniqueFunction owns its callable: move-only captures are accepted, moving
 * transfers them, and they are destroyed exactly once, also when the call panics.
 */
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <zun/testing.hpp>
#include <zun/unique_function.hpp>

namespace {

struct Counted {
  // Counts every living instance, moved-from ones included, so a count of 1 after several moves
  // shows that the emptied sources were destroyed too.
  static inline int alive = 0;
  Counted() { ++alive; }
  Counted(const Counted&) { ++alive; }
  Counted(Counted&&) noexcept { ++alive; }
  ~Counted() { --alive; }
};

TEST(UniqueFunction, OwnsMoveOnlyCapturesInlineAndOnTheHeap) {
  // The unique_ptr capture makes the lambda uncopyable, which std::function would reject.
  auto small = std::make_unique<int>(4);
  zun::UniqueFunction<int(int)> f = [p = std::move(small)](int x) { return *p + x; };
  EXPECT_EQ(f(1), 5);

  std::array<long, 16> big{};
  big[15] = 9;
  zun::UniqueFunction<long()> g = [big, p = std::make_unique<int>(1)] { return big[15] + *p; };
  zun::UniqueFunction<long()> moved = std::move(g);
  EXPECT_FALSE(static_cast<bool>(g));
  EXPECT_EQ(moved(), 10);
}

TEST(UniqueFunction, DestroysCapturesExactlyOnce) {
  Counted::alive = 0;
  {
    zun::UniqueFunction<void()> f = [c = Counted()] { (void)c; };
    zun::UniqueFunction<void()> g = std::move(f);
    zun::UniqueFunction<void()> h;
    h = std::move(g);
    EXPECT_EQ(Counted::alive, 1);
    // call_once destroys the capture and empties h at once, before the scope ends.
    h.call_once();
    EXPECT_FALSE(static_cast<bool>(h));
    EXPECT_EQ(Counted::alive, 0);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(UniqueFunction, CallOnceDestroysEvenWhenTheCallPanics) {
  Counted::alive = 0;
  zun::UniqueFunction<void()> f = [c = Counted()] { zun::panic("task failed"); };
  EXPECT_PANIC(f.call_once(), "task failed");
  EXPECT_EQ(Counted::alive, 0);
  // The panicking call_once has already emptied f, so calling it again reports an empty function.
  EXPECT_PANIC(f(), "zun: call of an empty UniqueFunction");
}

TEST(UniqueFunction, PassesReferencesThrough) {
  zun::UniqueFunction<void(std::vector<int>&)> push = [](std::vector<int>& v) { v.push_back(1); };
  std::vector<int> v;
  push(v);
  push(v);
  EXPECT_EQ(v.size(), 2u);
}

}  // namespace
