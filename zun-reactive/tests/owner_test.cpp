/*
 * Checks the tree of owners that holds effects, cleanups and context values: which keys and depths
 * new scopes get, in what order disposal tears a scope down, and what outlives it. Most bodies run
 * through in_fresh_runtime, so exact keys such as {1, 1} for the root can be asserted; the last
 * test starts a thread of its own because it watches the runtime end with that thread. Internals
 * are read through runtime(), while the order of cleanups is observed by letting them append to a
 * Journal.
 */
#include <string>
#include <vector>

#include <zun/testing.hpp>
#include <zun_reactive/effect.hpp>

#include "fresh_runtime.hpp"

namespace zun_reactive {
namespace {

using testing::in_fresh_runtime;

TEST(Owners, FreshRuntimeHasItsRootCurrent) {
  in_fresh_runtime([] {
    OwnerKey root = root_owner();
    EXPECT_EQ(root, (OwnerKey{1, 1}));
    EXPECT_EQ(current_owner(), root);
    EXPECT_EQ(runtime()->owner_store.at(root).depth, 0u);
    EXPECT_EQ(runtime()->owner_store.at(root).parent, kNullOwner);
    // The packed null key is 0x1FFFFFFFF, not zero, so comparing a packed key with 0 does not
    // detect null.
    EXPECT_EQ(kNullOwner.to_u64(), (std::uint64_t{1} << 32) | 0xFFFFFFFFu);
  });
}

TEST(Owners, DepthsAndScopesUnderDisposedParents) {
  in_fresh_runtime([] {
    OwnerKey a = new_child_owner();
    OwnerKey b = child_owner_under(a);
    EXPECT_EQ(current_owner(), root_owner());  // restored
    EXPECT_EQ(runtime()->owner_store.at(b).depth, 2u);

    dispose_owner(a);
    EXPECT_FALSE(owner_alive(a));
    EXPECT_FALSE(owner_alive(b));
    // a had depth 1, so under a live a this scope would be at depth 2. Under the dead one it gets
    // depth 1, yet its parent field keeps the stale key.
    OwnerKey orphan = child_owner_under(a);
    EXPECT_TRUE(owner_alive(orphan));
    EXPECT_EQ(runtime()->owner_store.at(orphan).depth, 1u);
    EXPECT_EQ(runtime()->owner_store.at(orphan).parent, a);

    OwnerKey detached = new_root_owner();
    EXPECT_EQ(runtime()->owner_store.at(detached).depth, 0u);
    // Neither is linked into a child list, so disposing everything else leaves them.
    OwnerKey other = new_child_owner();
    dispose_owner(other);
    EXPECT_TRUE(owner_alive(orphan));
    EXPECT_TRUE(owner_alive(detached));
    OwnerKey root = root_owner();
    for (OwnerKey k : runtime()->owner_store.at(root).children)
      EXPECT_NE(k, orphan);
  });
}

TEST(Owners, FreedScopeSlotIsReusedWithANewVersion) {
  in_fresh_runtime([] {
    OwnerKey a = new_child_owner();
    dispose_owner(a);
    dispose_owner(a);  // the second call does nothing
    OwnerKey b = new_child_owner();
    EXPECT_EQ(b.index, a.index);
    // Freeing and reusing the slot moves the version by two, for example from 1 to 3, so the stale
    // key a no longer matches although its index does.
    EXPECT_EQ(b.version, a.version + 2);
    EXPECT_FALSE(owner_alive(a));
    EXPECT_TRUE(owner_alive(b));
  });
}

// Records the order in which cleanups run.
struct Journal {
  std::vector<std::string> entries;
  auto note(std::string what) {
    // The closure points at this Journal, which must therefore stay in place until the cleanups
    // have run.
    return [this, what = std::move(what)] { entries.push_back(what); };
  }
};

TEST(Owners, DisposalRunsSubtreesThenNodeCleanupsThenOwnCleanups) {
  in_fresh_runtime([] {
    Journal j;
    OwnerKey s = new_child_owner();
    OwnerKey a = child_owner_under(s);
    OwnerKey b = child_owner_under(s);
    OwnerKey a1 = child_owner_under(a);
    on_cleanup(a1, j.note("a1"));
    on_cleanup(a, j.note("a"));
    on_cleanup(b, j.note("b"));
    run_under_owner(s, [&] {
      create_effect([&] { on_node_cleanup(j.note("s effect 1")); });
      create_effect([&] { on_node_cleanup(j.note("s effect 2")); });
    });
    on_cleanup(s, j.note("s 1"));
    on_cleanup(s, j.note("s 2"));

    // Depth first: a1 goes before its parent a, then b, then the effects s owns in creation order,
    // and last the cleanups of s itself in registration order.
    dispose_owner(s);
    EXPECT_EQ(j.entries,
              (std::vector<std::string>{"a1", "a", "b", "s effect 1", "s effect 2", "s 1", "s 2"}));
    EXPECT_FALSE(owner_alive(a1));
  });
}

TEST(Owners, DisposedChildIsSwapRemovedSoLaterDisposalFollowsTheNewOrder) {
  in_fresh_runtime([] {
    Journal j;
    OwnerKey s = new_child_owner();
    std::vector<OwnerKey> kids;
    for (std::string name : {"a", "b", "c"}) {
      kids.push_back(child_owner_under(s));
      on_cleanup(kids.back(), j.note(name));
    }
    dispose_owner(kids[0]);
    // Removing a from [a, b, c] moves the last entry into its place, which leaves [c, b].
    EXPECT_EQ(runtime()->owner_store.at(s).children, (std::vector<OwnerKey>{kids[2], kids[1]}));
    dispose_owner(s);
    EXPECT_EQ(j.entries, (std::vector<std::string>{"a", "c", "b"}));
  });
}

TEST(Owners, CleanupsMayUseTheRuntime) {
  in_fresh_runtime([] {
    OwnerKey s = new_child_owner();
    OwnerKey other = new_child_owner();
    Signal<int> made;
    on_cleanup(s, [&] {
      // Both calls need the runtime, so disposal cannot be holding it while user cleanups run. The
      // signal goes under the root because s is on its way out.
      dispose_owner(other);
      made = create_signal(root_owner(), 5);
    });
    dispose_owner(s);
    EXPECT_FALSE(owner_alive(other));
    EXPECT_EQ(made.get(), 5);
  });
}

TEST(Owners, CleanupOnADisposedScopeIsDestroyedUnrun) {
  in_fresh_runtime([] {
    OwnerKey s = new_child_owner();
    dispose_owner(s);
    bool ran = false;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The closure is the only owner of the token, so an expired watch proves that the closure
    // itself was destroyed and not kept somewhere.
    on_cleanup(s, [&ran, token = std::move(token)] { ran = true; });
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
  });
}

TEST(Owners, RunUnderOwnerRestoresTheOwnerWhenTheCallableFails) {
  in_fresh_runtime([] {
    OwnerKey s = new_child_owner();
    EXPECT_PANIC(run_under_owner(s, [] { zun::panic("inner"); }), "inner");
    EXPECT_EQ(current_owner(), root_owner());
    EXPECT_EQ(run_under_owner(s, [] { return current_owner(); }), s);
  });
}

// The sections' closing steps run in destructors: they must never fail there, or the process
// ends. A callable that hands the held runtime out of its section is the plain case.
TEST(Owners, ScopedSectionsCloseQuietlyWhileTheRuntimeIsHeld) {
  in_fresh_runtime([] {
    OwnerKey scope = new_child_owner();
    {
      RuntimeAccess held = run_under_owner(scope, [] { return runtime(); });
      // The closing step could not restore the owner while the runtime was held, so scope is still
      // current and the test puts the root back itself.
      EXPECT_EQ(held->current_owner, scope);
    }
    set_current_owner(root_owner());
    {
      RuntimeAccess held = untrack([] { return runtime(); });
      // The entry of untrack stayed on the observer stack for the same reason; it is popped here
      // by hand.
      held->pop_entry();
    }
    EXPECT_TRUE(runtime()->observer_stack.empty());
  });
}

TEST(Owners, ContextValuesAreFoundUpTheScopeChainAndDieWithTheirScope) {
  in_fresh_runtime([] {
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> watch = token;
    OwnerKey outer = new_child_owner();
    OwnerKey inner = child_owner_under(outer);
    run_under_owner(outer, [&] { provide_context(std::move(token)); });
    auto seen = run_under_owner(inner, [] { return use_context<std::shared_ptr<int>>(); });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(**seen, 7);
    // seen shares ownership of the int and would keep watch from expiring after outer is disposed.
    seen.reset();
    EXPECT_FALSE(use_context<std::shared_ptr<int>>().has_value());  // not above the root
    dispose_owner(outer);
    EXPECT_TRUE(watch.expired());
  });
}

TEST(Owners, RuntimeIsDestroyedAtThreadExitWithoutRunningUserCode) {
  std::weak_ptr<int> value;
  bool cleanup_ran = false;
  int effect_runs = 0;
  bool late_access_refused = false;
  std::thread([&] {
    // Constructed before the runtime, so destroyed after it.
    struct Late {
      bool* refused;
      ~Late() { *refused = !try_runtime().has_value(); }
    };
    thread_local Late late{&late_access_refused};
    (void)late;
    auto token = std::make_shared<int>(1);
    value = token;
    Signal<std::shared_ptr<int>> s = create_signal(root_owner(), std::move(token));
    create_effect([&, s] {
      s.with([](const std::shared_ptr<int>&) {});
      ++effect_runs;
    });
    on_cleanup(root_owner(), [&] { cleanup_ran = true; });
    s.set(std::make_shared<int>(2));  // queues the effect; nothing drains it
    // value now watches the second int, whose only lasting owner is the signal.
    value = s.get_untracked();
  }).join();
  // join returns after the thread's thread_local destructors have finished, so the plain variables
  // they write can be read here.
  EXPECT_TRUE(value.expired());
  EXPECT_FALSE(cleanup_ran);
  EXPECT_EQ(effect_runs, 1);
  EXPECT_TRUE(late_access_refused);
}

}  // namespace
}  // namespace zun_reactive
