/*
 * Exercises zun::SlotMap, whose keys pair a slot index with a version so that a key kept past its
 * value's removal is refused even once the slot is in use again. Vacated slots are taken before
 * new ones are opened, and indices start at 1.
 */
#include <memory>
#include <string>
#include <vector>

#include <zun/slot_map.hpp>
#include <zun/testing.hpp>

namespace {

using Key = zun::SlotKey<struct TestTag>;
using Map = zun::SlotMap<std::string, Key>;

TEST(SlotMap, KeysAreVersionedAndFreedSlotsReused) {
  Map m;
  Key a = m.insert("a");
  EXPECT_EQ(a.index, 1u);
  EXPECT_EQ(a.version, 1u);
  Key b = m.insert("b");
  EXPECT_EQ(b.index, 2u);

  EXPECT_EQ(m.remove(a), "a");
  EXPECT_FALSE(m.contains(a));
  EXPECT_EQ(m.remove(a), std::nullopt);  // removing twice changes nothing
  EXPECT_EQ(m.size(), 1u);

  Key c = m.insert("c");
  EXPECT_EQ(c.index, 1u);
  // Versions are odd while a slot is occupied: slot 1 went from 1 to 2 on removal and to 3 on this
  // insert, so a no longer matches.
  EXPECT_EQ(c.version, 3u);
  EXPECT_FALSE(m.contains(a));
  EXPECT_EQ(m.get(a), nullptr);
  EXPECT_EQ(*m.get(c), "c");
}

TEST(SlotMap, MostRecentlyFreedSlotComesFirst) {
  Map m;
  std::vector<Key> keys;
  for (int i = 0; i < 4; ++i)
    keys.push_back(m.insert(std::to_string(i)));
  m.remove(keys[1]);
  m.remove(keys[3]);
  // Last freed, first reused: slot 4, then slot 2; with both taken, the third insert opens slot 5.
  EXPECT_EQ(m.insert("x").index, keys[3].index);
  EXPECT_EQ(m.insert("y").index, keys[1].index);
  EXPECT_EQ(m.insert("z").index, 5u);
}

TEST(SlotMap, VersionZeroAndSlotZeroNeverNameAValue) {
  Map m;
  m.insert("a");
  // Braces give the version first, then the index: this is version 0 of the occupied slot 1.
  EXPECT_FALSE(m.contains(Key{0, 1}));
  EXPECT_FALSE(m.contains(Key{0, 0}));
  EXPECT_FALSE(m.contains(Key{2, 1}));  // even version: vacant
  EXPECT_FALSE(m.contains(Key{1, 99}));
  EXPECT_PANIC(m.at(Key{0, 1}), "zun: invalid SlotMap key used");
}

TEST(SlotMap, WireFormPutsTheVersionHigh) {
  Key k{3, 7};
  EXPECT_EQ(k.to_u64(), (std::uint64_t{3} << 32) | 7);
  EXPECT_EQ(Key::from_u64(k.to_u64()), k);
  // An index with all 32 bits set must not spill into the version half.
  Key null_owner{1, 0xFFFFFFFFu};
  EXPECT_EQ(Key::from_u64(null_owner.to_u64()), null_owner);
}

TEST(SlotMap, FullStorePanics) {
  zun::SlotMap<int, Key> m(3);  // slot 0 plus two values
  m.insert(1);
  Key k = m.insert(2);
  EXPECT_PANIC(m.insert(3), "zun: SlotMap cannot grow beyond its slot limit");
  m.remove(k);
  EXPECT_EQ(m.insert(4).index, k.index);  // a freed slot is still usable
}

TEST(SlotMap, HoldsMoveOnlyValuesAndIteratesInSlotOrder) {
  zun::SlotMap<std::unique_ptr<int>, Key> m;
  Key a = m.insert(std::make_unique<int>(1));
  m.insert(std::make_unique<int>(2));
  m.insert(std::make_unique<int>(3));
  m.remove(a);
  std::vector<int> seen;
  m.for_each([&](Key, std::unique_ptr<int>& v) { seen.push_back(*v); });
  EXPECT_EQ(seen, (std::vector<int>{2, 3}));
}

}  // namespace
