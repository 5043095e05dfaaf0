// Ambient values: size classes, their overrides, safe-area insets and window records.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::ambient {
namespace {

using testing::FakeBackend;
using testing::on_fresh_thread;
using tree::NodeId;

// A tree that counts its layout passes.
struct CountingTree : tree::ElementTreeOps {
  using ElementTreeOps::ElementTreeOps;
  // Counts each request before forwarding it, whether or not the base class then finds work to do.
  void layout_if_needed() override {
    ++*passes;
    ElementTreeOps::layout_if_needed();
  }
  // Shared, so that the count can still be read through a copy of the pointer once the tree has
  // been handed over.
  std::shared_ptr<int> passes = std::make_shared<int>(0);
};

// Installs a counting tree of 800 by 600 on the current thread and keeps what tests need to reach
// it.
struct Installed {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<int> passes;
  NodeId root{};
  tree::ElementTree* tree = nullptr;

  Installed() {
    auto t = std::make_unique<CountingTree>(
        tree::new_tree(backend, backend->make_widget("root"), 800, 600));
    // The counter, tree pointer and root are taken before install_tree, because the move leaves t
    // empty. The tree pointer stays valid only while the installed tree lives.
    passes = t->passes;
    tree = &t->tree;
    root = t->tree.first_root();
    tree::install_tree(std::move(t));
  }
};

// Counts the records stored for this thread. Since window_record makes a missing record, checks
// for an empty store must come before any call to it.
std::size_t record_count() {
  return tree::thread_block<ambient::AmbientBlock>().records.read()->size();
}

TEST(Ambient, SizeClassBreaks) {
  // Ambient state lives in a per-thread block, so a fresh thread starts each test without records
  // left by another.
  on_fresh_thread([] {
    struct Case {
      double width;
      std::uint8_t width_class;
    };
    // Each break belongs to the class above it: 599.99 is class 0 and 600 is class 1, with further
    // breaks at 840, 1200 and 1600. NaN must fall into class 0.
    for (Case c : {Case{599.99, 0}, Case{600, 1}, Case{839, 1}, Case{840, 2}, Case{1199, 2},
                   Case{1200, 3}, Case{1599, 3}, Case{1600, 4}, Case{std::nan(""), 0}}) {
      EXPECT_EQ(size_classes(NodeId{1, 1}, c.width, 500).width_class, c.width_class) << c.width;
    }
    struct HeightCase {
      double height;
      std::uint8_t height_class;
    };
    // Heights have two breaks, 480 and 900, giving three classes. The width stays at 700
    // throughout, so only the height varies.
    for (HeightCase c : {HeightCase{479, 0}, HeightCase{480, 1}, HeightCase{899, 1},
                         HeightCase{900, 2}, HeightCase{std::nan(""), 0}}) {
      EXPECT_EQ(size_classes(NodeId{1, 1}, 700, c.height).height_class, c.height_class) << c.height;
    }
    EXPECT_EQ(record_count(), 0u);  // computing stores nothing
  });
}

TEST(Ambient, SizeAdjustmentsAddExtraHeightForTheirExactSize) {
  on_fresh_thread([] {
    Installed app;
    const NodeId other{3, 7};
    // The extra height counts only for classification: 470 + 20 = 490 passes the break at 480 and
    // gives class 1. A height of 471 gets no extra and stays in class 0.
    add_size_adjustment(SizeAdjustment{std::nullopt, 700, 470, 20});  // the first root's
    add_size_adjustment(SizeAdjustment{other, 700, 880, 30});
    EXPECT_EQ(size_classes(app.root, 700, 470).height_class, 1);
    EXPECT_EQ(size_classes(app.root, 700, 471).height_class, 0);  // not the exact size
    EXPECT_EQ(size_classes(other, 700, 470).height_class, 0);     // window-less: first root only
    // 880 + 30 = 910 passes the break at 900. The same size in the first root has no matching
    // entry, so it stays in class 1.
    EXPECT_EQ(size_classes(other, 700, 880).height_class, 2);
    EXPECT_EQ(size_classes(app.root, 700, 880).height_class, 1);

    forget_window(other);
    EXPECT_EQ(size_classes(other, 700, 880).height_class, 1);
    EXPECT_EQ(size_classes(app.root, 700, 470).height_class, 1);  // window-less entries stay
  });
}

TEST(Ambient, StoringTheSameClassesTwiceWritesOnceAndLaysOutOnce) {
  on_fresh_thread([] {
    Installed app;
    const AmbientRecord record = window_record(app.root);
    int effective_runs = 0;
    int measured_runs = 0;
    zun_reactive::create_effect([&] {
      record.effective.get();
      ++effective_runs;
    });
    zun_reactive::create_effect([&] {
      record.measured.get();
      ++measured_runs;
    });
    // The baseline is taken after setup, so only passes caused by the stores below are counted.
    const int passes_before = *app.passes;

    set_size_classes(app.root, 1, 3);
    // nullopt resolves to the first root, which makes this the same store as the line above.
    set_size_classes(std::nullopt, 1, 3);  // the first root, again
    zun_reactive::flush_effects();
    // Each effect runs once when created and once for the first store. A count of 3 could mean
    // that the repeated store also notified its readers.
    EXPECT_EQ(effective_runs, 2);
    EXPECT_EQ(measured_runs, 2);
    EXPECT_EQ(*app.passes - passes_before, 1);
    EXPECT_EQ(record.effective.get_untracked(), (SizeClasses{1, 3}));
    EXPECT_EQ(current_size_classes(), (SizeClasses{1, 3}));
  });
}

TEST(Ambient, OverridesForceTheEffectiveClassesUntilReleased) {
  on_fresh_thread([] {
    Installed app;
    // Released before anything was measured: the forced classes stay.
    override_size_classes(2, 4);
    clear_size_class_override();
    const AmbientRecord record = window_record(app.root);
    EXPECT_EQ(record.effective.get_untracked(), (SizeClasses{2, 4}));
    EXPECT_FALSE(record.overridden.get_untracked());

    override_size_classes(0, 0);
    EXPECT_TRUE(record.overridden.get_untracked());
    // A measurement taken during an override is still recorded, but the effective classes stay at
    // the forced values until release.
    set_size_classes(app.root, 1, 2);  // measured while forced
    EXPECT_EQ(record.measured.get_untracked(), (SizeClasses{1, 2}));
    EXPECT_EQ(record.effective.get_untracked(), (SizeClasses{0, 0}));
    const int passes_before = *app.passes;
    clear_size_class_override();
    EXPECT_EQ(record.effective.get_untracked(), (SizeClasses{1, 2}));
    // Releasing moves the effective classes from {0, 0} to the stored {1, 2}, and that change
    // costs exactly one layout pass.
    EXPECT_EQ(*app.passes - passes_before, 1);
  });
}

TEST(Ambient, ValuesForStaleOrMissingWindowsAreDropped) {
  on_fresh_thread([] {
    set_size_classes(std::nullopt, 1, 1);  // no tree: dropped, nothing made
    EXPECT_EQ(current_size_classes(), SizeClasses{});
    EXPECT_FALSE(current_size_classes().measured());
    EXPECT_EQ(record_count(), 0u);

    Installed app;
    // Inserting and then removing a node gives an id that was once valid but no longer names
    // anything in the tree.
    NodeId gone = tree::insert_node(*app.tree, tree::Node("zun.container", nullptr));
    app.tree->nodes.remove(gone);
    set_size_classes(gone, 1, 1);
    set_safe_area(gone, SafeAreaInsets{5, 0, 0, 0});
    EXPECT_EQ(record_count(), 0u);
  });
}

TEST(Ambient, StoresDuringATreeCallWaitForItsEnd) {
  on_fresh_thread([] {
    Installed app;
    bool stored_inside = false;
    app.backend->on_call = [&](std::string_view op) {
      // The hook may see other backend operations, and close_window more than once, so the flag
      // limits the store to a single run. It is set before the store so that a nested call returns
      // early.
      if (op != "close_window" || stored_inside) return;
      stored_inside = true;
      set_size_classes(app.root, 2, 2);  // from inside the tree call
      // Still zero, because the store is queued while the tree call is in progress.
      EXPECT_EQ(record_count(), 0u);
    };
    tree::close_window(app.root);  // the flush after it runs the store
    EXPECT_TRUE(stored_inside);
    EXPECT_EQ(window_record(app.root).effective.get_untracked(), (SizeClasses{2, 2}));
  });
}

TEST(Ambient, CurrentClassesFollowTheCurrentWindowWithTracking) {
  on_fresh_thread([] {
    Installed app;
    // The window is registered before the effect is created, so the effect's first run already
    // reads this window's classes and subscribes to them.
    windows::register_window(app.root, std::nullopt, windows::Open{}, zun_reactive::root_owner(),
                             false);
    std::vector<SizeClasses> seen;
    zun_reactive::create_effect([&] { seen.push_back(current_size_classes()); });
    set_size_classes(app.root, 0, 1);
    zun_reactive::flush_effects();
    // The first entry is the unmeasured value from creation, the second comes from the store.
    // ASSERT stops here on a wrong count, before seen is indexed.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].measured());
    EXPECT_EQ(seen[1], (SizeClasses{0, 1}));
  });
}

TEST(Ambient, TheInitialSafeAreaComesFromAPendingOverrideOrTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    SafeAreaInsets expected;
  };
  // The whole string must be a number: "12.5px" is rejected rather than read as 12.5. Signs are
  // accepted, while NaN, empty and unset values give zero insets. Only the top inset comes from
  // the variable.
  for (const Case& c : {Case{"12.5", {12.5, 0, 0, 0}}, Case{"-3", {-3, 0, 0, 0}},
                        Case{"+4", {4, 0, 0, 0}}, Case{"abc", {}}, Case{"12.5px", {}},
                        Case{"nan", {}}, Case{"", {}}, Case{std::nullopt, {}}}) {
    zun::testing::ScopedEnv env;
    env.set("ZUN_SAFE_AREA_TOP", c.value);
    // A new thread for each case keeps one value from carrying over into the next.
    on_fresh_thread(
        [&] { EXPECT_EQ(initial_safe_area(), c.expected) << c.value.value_or("(unset)"); });
  }

  zun::testing::ScopedEnv env;
  env.set("ZUN_SAFE_AREA_TOP", "12.5");
  on_fresh_thread([] {
    Installed app;
    NodeId second = tree::insert_node(*app.tree, tree::Node("zun.container", nullptr));
    // Set before any record exists, so the override waits for the first window's record. The
    // second window does not receive it and starts from the environment's 12.5.
    set_safe_area_override(SafeAreaInsets{47, 0, 0, 0});
    EXPECT_EQ(window_record(app.root).safe_area.get_untracked(), (SafeAreaInsets{47, 0, 0, 0}));
    EXPECT_EQ(window_record(second).safe_area.get_untracked(), (SafeAreaInsets{12.5, 0, 0, 0}));

    // Unchanged insets are not written and cost no layout pass.
    const int passes_before = *app.passes;
    set_safe_area(app.root, SafeAreaInsets{47, 0, 0, 0});
    EXPECT_EQ(*app.passes, passes_before);
    set_safe_area(app.root, SafeAreaInsets{30, 0, 0, 0});
    EXPECT_EQ(*app.passes, passes_before + 1);
    EXPECT_EQ(window_record(app.root).safe_area.get_untracked(), (SafeAreaInsets{30, 0, 0, 0}));
  });
}

TEST(Ambient, ForgettingAWindowDropsOnlyItsRecord) {
  on_fresh_thread([] {
    Installed app;
    NodeId second = tree::insert_node(*app.tree, tree::Node("zun.container", nullptr));
    // These calls create both records. The copies keep their signals for comparison after one
    // record is dropped.
    const AmbientRecord first = window_record(app.root);
    const AmbientRecord kept = window_record(second);
    forget_window(app.root);
    EXPECT_EQ(record_count(), 1u);
    // Equality here compares which signal it is, not the value held, so it shows that the second
    // window's record was not remade.
    EXPECT_EQ(window_record(second).effective, kept.effective);
    // The signals stay readable; a new record is made on the next use.
    EXPECT_FALSE(first.effective.get_untracked().measured());
    EXPECT_FALSE(window_record(app.root).effective == first.effective);
  });
}

}  // namespace
}  // namespace zun_core::ambient
