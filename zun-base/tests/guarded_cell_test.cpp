/*
 * Checks a cell that hands out read and write guards and counts them at run time: the state is the
 * number of readers, -1 for a writer and 0 when free. A conflicting request panics, or answers an
 * empty optional through the try form. Guards give their borrow back at the end of their scope, so
 * the inner blocks decide when the cell is free again.
 */
#include <string>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/testing.hpp>

namespace {

TEST(GuardedCell, ReadersShareWritersExclude) {
  zun::GuardedCell<std::vector<int>> cell;
  {
    auto r1 = cell.read();
    auto r2 = cell.read();
    EXPECT_EQ(cell.borrow_state(), 2);
    EXPECT_FALSE(cell.try_write().has_value());
    // A refused request must not disturb the count; after the block the state has to come back to
    // 0.
    EXPECT_PANIC(cell.write(), "already borrowed");
  }
  {
    auto w = cell.write();
    w->push_back(1);
    EXPECT_EQ(cell.borrow_state(), -1);
    EXPECT_FALSE(cell.try_read().has_value());
    EXPECT_PANIC(cell.read(), "already mutably borrowed");
    EXPECT_PANIC(cell.write(), "already borrowed");
  }
  EXPECT_EQ(cell.borrow_state(), 0);
  EXPECT_EQ(cell.read()->size(), 1u);
}

TEST(GuardedCell, GuardsReleaseWhileAPanicUnwinds) {
  zun::GuardedCell<int> cell(3);
  EXPECT_PANIC(
      {
        auto w = cell.write();
        zun::panic("boom");
      },
      "boom");
  EXPECT_EQ(cell.borrow_state(), 0);
  auto w = cell.write();
  w.release();
  // An early release frees the cell while the guard object still lives, so its destructor later
  // must not release a second time.
  EXPECT_EQ(cell.borrow_state(), 0);
  w.release();  // releasing twice is harmless
  EXPECT_EQ(cell.borrow_state(), 0);
}

TEST(GuardedCell, CustomConflictTexts) {
  zun::GuardedCell<int> cell;
  cell.set_conflict_texts("tree read while written", "tree call inside a tree call");
  auto w = cell.write();
  EXPECT_PANIC(cell.read(), "tree read while written");
  EXPECT_PANIC(cell.write(), "tree call inside a tree call");
}

}  // namespace
