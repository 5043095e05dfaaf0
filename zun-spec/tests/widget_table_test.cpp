/*
 * Checks the per-thread tables that attach values to widgets, and the hooks that clear a widget's
 * entries when it is discarded. Creating a table registers its hook on the current thread; a
 * discard then visits the hooks in creation order, takes out the widget's entry and passes the
 * value to the table's handler if it has one. Callbacks that are given a reference into a table
 * keep it borrowed, and conflicting calls panic, whereas removal handlers run with no borrow held
 * and may use tables freely. The last test follows the tables past the exit of their thread.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun/thread_slot.hpp>
#include <zun_spec/widget_table.hpp>

namespace zun_spec {
namespace {

// Each test runs on a fresh thread: fresh tables, a fresh hook list.
using zun::testing::on_fresh_thread;

// Fake widget identities: tables never dereference them.
int g_widgets[8];
// Distinct indexes give distinct addresses that stay the same on any thread; i must be in the
// range 0 to 7.
WidgetKey w(int i) {
  return &g_widgets[i];
}

using Log = std::vector<std::string>;

// The log is captured by reference and the name by copy, so the log has to outlive any removal
// that can still reach the handler.
template <class V>
RemovalHandler<V> logging_handler(Log& log, std::string name) {
  return std::make_shared<std::function<void(V)>>(
      [&log, name](V v) { log.push_back(name + ":" + std::to_string(v)); });
}

TEST(WidgetTable, InsertGetContainsAndTake) {
  on_fresh_thread([] {
    WidgetTable<int> plain = widget_table_new<int>();
    EXPECT_FALSE(widget_table_contains(plain, w(0)));
    EXPECT_EQ(widget_table_get(plain, w(0)), std::nullopt);
    EXPECT_EQ(widget_table_insert(plain, w(0), 1), std::nullopt);
    EXPECT_EQ(widget_table_insert(plain, w(0), 2), 1) << "the replaced value comes back";
    EXPECT_EQ(widget_table_get(plain, w(0)), 2);
    EXPECT_TRUE(widget_table_contains(plain, w(0)));
    EXPECT_EQ(widget_table_take(plain, w(0)), 2);
    EXPECT_EQ(widget_table_take(plain, w(0)), std::nullopt);

    Log log;
    WidgetTable<int> handled = widget_table_new<int>(logging_handler<int>(log, "h"));
    widget_table_insert(handled, w(1), 5);
    EXPECT_EQ(widget_table_take(handled, w(1)), std::nullopt) << "the handler owns the value";
    EXPECT_EQ(widget_table_take(handled, w(1)), std::nullopt);
    // A single entry after two takes: the second one finds no value, so the handler does not run
    // again.
    EXPECT_EQ(log, Log{"h:5"});
  });
}

TEST(WidgetTable, GetCopiesSharedValuesAndDroppedValuesAreReleased) {
  on_fresh_thread([] {
    WidgetTable<std::shared_ptr<int>> table = widget_table_new<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(3);
    widget_table_insert(table, w(0), value);
    std::optional<std::shared_ptr<int>> copy = widget_table_get(table, w(0));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->get(), value.get());
    // The three owners are value, the table's entry and copy. Resetting copy leaves two, and the
    // removal hook brings the count to one.
    EXPECT_EQ(value.use_count(), 3);
    copy.reset();
    run_widget_removed_hooks(w(0));
    EXPECT_EQ(value.use_count(), 1) << "the hook dropped the table's share";
  });
}

TEST(WidgetTable, UpdateWorksOnTheValueOutsideTheTable) {
  on_fresh_thread([] {
    WidgetTable<int> table = widget_table_new<int>();
    // The starting values differ from what is expected later, so the checks fail if the callback
    // never runs.
    int seen = -1;
    bool contained = true;
    std::optional<int> got = 0;
    // The value is out of the table while the callback works on it and is put back afterwards.
    // That is why the callback may call the same table without a borrow conflict, and why it finds
    // no entry there.
    int result = widget_table_update(table, w(0), [&](int& v) {
      seen = v;
      contained = widget_table_contains(table, w(0));
      got = widget_table_get(table, w(0));
      v = 7;
      return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen, 0) << "an absent widget starts from the default";
    EXPECT_FALSE(contained);
    EXPECT_EQ(got, std::nullopt);
    EXPECT_EQ(widget_table_get(table, w(0)), 7) << "the entry is left behind";

    // v starts at 7 and becomes 8; putting it back overwrites the 100 that the callback inserted
    // in the meantime.
    widget_table_update(table, w(0), [&](int& v) {
      widget_table_insert(table, w(0), 100);  // appears meanwhile: replaced
      v += 1;
    });
    EXPECT_EQ(widget_table_get(table, w(0)), 8);
  });
}

TEST(WidgetTable, WithMutFindsTheEntryOrAnswersNone) {
  on_fresh_thread([] {
    WidgetTable<std::string> table = widget_table_new<std::string>();
    widget_table_insert(table, w(0), std::string("a"));
    bool called = false;
    // A callback with a result gets it wrapped in an optional, so an absent widget differs from
    // any size returned. The callback further down returns nothing, and there the call itself
    // answers whether the entry was found.
    EXPECT_EQ(widget_table_with_mut(table, w(1),
                                    [&](std::string& s) {
                                      called = true;
                                      return s.size();
                                    }),
              std::nullopt);
    EXPECT_FALSE(called);
    EXPECT_TRUE(widget_table_with_mut(table, w(0), [](std::string& s) { s += "b"; }));
    EXPECT_EQ(widget_table_get(table, w(0)), "ab");
    std::size_t entries = widget_table_with(table, [&](const WidgetMap<std::string>& map) {
      // Shared operations of the same table are allowed inside.
      EXPECT_TRUE(widget_table_contains(table, w(0)));
      EXPECT_EQ(widget_table_get(table, w(0)), "ab");
      return map.size();
    });
    EXPECT_EQ(entries, 1u);
  });
}

TEST(WidgetTable, ConflictingBorrowsPanicWithThePositionAndChangeNothing) {
  on_fresh_thread([] {
    WidgetTable<int> table = widget_table_new<int>();
    WidgetTable<int> other = widget_table_new<int>();
    widget_table_insert(table, w(0), 1);
    // The panic text names the place of the conflicting call, which is in this file and not in the
    // table's header.
    const std::string file = __FILE__;

    // Reading inside with_mut meets an exclusive borrow, hence "mutably" in the text. The next
    // check is the reverse: an insert needs exclusive access while a shared borrow is held.
    std::string text = zun::testing::panic_text(
        [&] { widget_table_with_mut(table, w(0), [&](int&) { widget_table_get(table, w(0)); }); });
    EXPECT_TRUE(text.starts_with("already mutably borrowed: widget table at " + file + ":"))
        << text;

    text = zun::testing::panic_text([&] {
      widget_table_with(table, [&](const WidgetMap<int>&) { widget_table_insert(table, w(1), 2); });
    });
    EXPECT_TRUE(text.starts_with("already borrowed: widget table at " + file + ":")) << text;

    // Discarding any widget, even one without an entry in the held table, hits its hook.
    for (bool exclusive : {true, false}) {
      int line = 0;
      text = zun::testing::panic_text([&] {
        auto discard = [&] {
          // The discarding call must stay on the very next line, because the expected text ends
          // with its line number. Putting anything between the two makes the test fail.
          line = __LINE__ + 1;
          run_widget_removed_hooks(w(5));
        };
        if (exclusive) {
          widget_table_with_mut(table, w(0), [&](int&) { discard(); });
        } else {
          widget_table_with(table, [&](const WidgetMap<int>&) { discard(); });
        }
      });
      // The text is the same whether the outer borrow is exclusive or shared.
      EXPECT_EQ(text, "already borrowed: widget table at " + file + ":" + std::to_string(line));
    }

    // The borrows were released on the way out: everything is usable and unchanged.
    EXPECT_EQ(widget_table_get(table, w(0)), 1);
    EXPECT_FALSE(widget_table_contains(table, w(1)));
    // One discard then has to clear both tables, which shows that the hook list still works after
    // the panics.
    widget_table_insert(other, w(0), 3);
    run_widget_removed_hooks(w(0));
    EXPECT_FALSE(widget_table_contains(table, w(0)));
    EXPECT_FALSE(widget_table_contains(other, w(0)));
  });
}

TEST(WidgetRemovedHooks, RunInTableCreationOrder) {
  on_fresh_thread([] {
    Log log;
    WidgetTable<int> a = widget_table_new<int>(logging_handler<int>(log, "a"));
    WidgetTable<int> b =
        widget_table_new<int>(std::make_shared<std::function<void(int)>>([&](int v) {
          // A's entry is gone, and its handler ran, before B's hook.
          log.push_back("b:" + std::to_string(v) +
                        (widget_table_contains(a, w(0)) ? " a-present" : " a-gone"));
        }));
    WidgetTable<int> c = widget_table_new<int>();
    // Filled in a different order from creation, b before a, so the expected log can only come
    // from the order in which the tables were made.
    widget_table_insert(b, w(0), 2);
    widget_table_insert(a, w(0), 1);
    widget_table_insert(c, w(0), 3);
    widget_table_insert(c, w(1), 4);

    run_widget_removed_hooks(w(2));  // no entries: nothing happens
    EXPECT_TRUE(log.empty());
    run_widget_removed_hooks(w(0));
    EXPECT_EQ(log, (Log{"a:1", "b:2 a-gone"}));
    EXPECT_FALSE(widget_table_contains(c, w(0)));
    EXPECT_EQ(widget_table_get(c, w(1)), 4) << "other widgets keep their entries";
    run_widget_removed_hooks(w(0));  // a second discard finds nothing
    EXPECT_EQ(log.size(), 2u);
  });
}

TEST(WidgetRemovedHooks, HandlersMayUseEveryTableAndDiscardFurtherWidgets) {
  on_fresh_thread([] {
    Log log;
    std::optional<WidgetTable<int>> late;
    // Allocated before the real table exists, because the handler is part of that table and needs
    // a way to reach it once it is assigned.
    std::shared_ptr<WidgetTable<int>> self = std::make_shared<WidgetTable<int>>();
    *self = widget_table_new<int>(std::make_shared<std::function<void(int)>>([&, self](int v) {
      log.push_back("self:" + std::to_string(v));
      // Only the value 1 enters this branch. The nested discard hands in 2, which is logged and
      // goes no further, so the recursion ends there.
      if (v == 1) {
        // Possible because the removed value has already left the table and no borrow is held
        // while the handler runs; otherwise this insert would panic.
        widget_table_insert(*self, w(3), 30);  // its own table
        run_widget_removed_hooks(w(1));        // a nested discard
        if (!late) {
          // A table first used here is registered but not called for this removal.
          late = widget_table_new<int>(logging_handler<int>(log, "late"));
          widget_table_insert(*late, w(0), 9);
          widget_table_insert(*late, w(4), 8);
        }
      }
    }));
    widget_table_insert(*self, w(0), 1);
    widget_table_insert(*self, w(1), 2);
    run_widget_removed_hooks(w(0));
    EXPECT_EQ(log, (Log{"self:1", "self:2"}));
    EXPECT_EQ(widget_table_get(*self, w(3)), 30);
    // The entry for w(0) survives although w(0) was the widget being discarded, since the table
    // joined the hook list during that run.
    EXPECT_EQ(widget_table_get(*late, w(0)), 9);
    run_widget_removed_hooks(w(4));
    EXPECT_EQ(log.back(), "late:8") << "called for later removals";
  });
}

TEST(WidgetRemovedHooks, FinalisationSkipsHandlersThatAskForIt) {
  on_fresh_thread([] {
    run_widget_finalized_hooks(w(0));  // no table on this thread yet: nothing
    Log log;
    WidgetTable<int> runs = widget_table_new<int>(logging_handler<int>(log, "runs"));
    // The option matters only for finalisation: the ordinary removal of w(1) below still hands 4
    // to this handler.
    WidgetTable<int> skips =
        widget_table_new<int>(logging_handler<int>(log, "skips"), OnFinalize::kDropValue);
    widget_table_insert(runs, w(0), 1);
    widget_table_insert(skips, w(0), 2);
    widget_table_insert(runs, w(1), 3);
    widget_table_insert(skips, w(1), 4);
    run_widget_finalized_hooks(w(0));
    EXPECT_EQ(log, (Log{"runs:1"}));
    EXPECT_FALSE(widget_table_contains(skips, w(0))) << "the value is dropped all the same";
    run_widget_removed_hooks(w(1));
    EXPECT_EQ(log, (Log{"runs:1", "runs:3", "skips:4"}));
  });
}

// Records the widgets the tracker sees on this thread.
thread_local std::vector<WidgetKey> t_tracked;
void record_tracked(WidgetKey widget) {
  t_tracked.push_back(widget);
}

TEST(WidgetTracker, SeesAWidgetWhenItGainsAnEntry) {
  // Installed from the test's own thread yet effective on the fresh one, so the tracker is not per
  // thread. The record it writes to is, and it starts out empty there.
  install_widget_tracker(record_tracked);
  on_fresh_thread([] {
    WidgetTable<int> a = widget_table_new<int>();
    WidgetTable<int> b = widget_table_new<int>();
    widget_table_insert(a, w(0), 1);
    widget_table_insert(a, w(0), 2);  // a replacement: not new
    widget_table_update(b, w(1), [](int& v) { v = 1; });
    widget_table_update(b, w(1), [](int& v) { v = 2; });
    EXPECT_EQ(t_tracked, (std::vector<WidgetKey>{w(0), w(1), w(1)}))
        << "the update of an existing entry re-inserts it";
  });
}

// Per-thread records of tables, and what late callers find at thread exit.
struct TwoTables {
  // Members are initialised in declaration order, so swapping these two lines would swap the order
  // of their hooks.
  WidgetTable<int> first = widget_table_new<int>(handler("first"));
  WidgetTable<int> second = widget_table_new<int>(handler("second"));
  // Read when a handler runs and not when the record is built, so it must be set on the same
  // thread before the first removal.
  static inline thread_local Log* log = nullptr;
  static RemovalHandler<int> handler(std::string name) {
    return std::make_shared<std::function<void(int)>>([name](int) { log->push_back(name); });
  }
};

// Filled in while the thread is shutting down and checked after the join, which keeps the
// expectations in the test body.
struct AfterTeardown {
  bool torn_down = false;
  bool record_gone = false;
  std::string removed_panic;
};

// Built before any table of its thread, so destroyed after them.
struct LateCaller {
  AfterTeardown* out = nullptr;
  ~LateCaller() {
    run_widget_finalized_hooks(w(0));  // does nothing
    out->torn_down = widget_tables_torn_down();
    out->record_gone = zun::ThreadSlot<TwoTables>::try_get() == nullptr;
    // Unlike the finalisation call above, a removal at this point panics; the text is caught here
    // so that no exception leaves the destructor.
    out->removed_panic = zun::testing::panic_text([] { run_widget_removed_hooks(w(0)); });
  }
};

TEST(PerThreadTables, RecordsAreBuiltInMemberOrderAndGoneAfterThreadExit) {
  AfterTeardown after;
  Log log;
  std::thread([&] {
    // Moving this below the first use of a table would have it destroyed before the tables, and
    // its checks would then find them still alive.
    thread_local LateCaller late;
    late.out = &after;
    TwoTables::log = &log;
    EXPECT_FALSE(widget_tables_torn_down());
    TwoTables& tables = *zun::ThreadSlot<TwoTables>::get();
    EXPECT_EQ(&tables, zun::ThreadSlot<TwoTables>::get());
    // Filled in reverse, second before first, while the log must still follow the order of the
    // members.
    widget_table_insert(tables.second, w(0), 1);
    widget_table_insert(tables.first, w(0), 1);
    run_widget_removed_hooks(w(0));
    // The log ends with just the two earlier entries, so thread exit does not pass this value to
    // the handler.
    widget_table_insert(tables.first, w(1), 1);  // left in place at thread exit
  }).join();
  EXPECT_EQ(log, (Log{"first", "second"}));
  EXPECT_TRUE(after.torn_down);
  EXPECT_TRUE(after.record_gone);
  EXPECT_EQ(after.removed_panic,
            "zun: per-widget tables used after this thread's storage was torn down");
}

}  // namespace
}  // namespace zun_spec
