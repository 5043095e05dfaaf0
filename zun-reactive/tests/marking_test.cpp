#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_reactive/effect.hpp>

#include "fresh_runtime.hpp"

namespace zun_reactive {
namespace {

using testing::CountingPoster;
using testing::in_fresh_runtime;
using testing::Log;
using testing::LogCase;
using testing::run_log_cases;
using zun::log::Level;

// A node of one source or one subscriber is stepped through without its link; growing to two,
// shrinking back, and losing the only one to a disposal (its node then reused by a new one) must
// each be followed at once.
TEST(Links, OneOrManySourcesAndSubscribersFollowEveryChange) {
  // A memo over memos of `a` and, while `with_b` holds, of `b` (so that it is checked, not
  // dirty, after a write), read by an effect.
  struct Grow {
    Signal<int> a;
    Signal<int> b;
    std::shared_ptr<bool> with_b;
    explicit Grow(Log& log, bool start_with_b)
        : a(create_signal(root_owner(), 1)),
          b(create_signal(root_owner(), 10)),
          with_b(std::make_shared<bool>(start_with_b)) {
      Memo<int> ma = create_memo([a = a] { return a.get(); });
      Memo<int> mb = create_memo([b = b] { return b.get(); });
      Memo<int> m =
          create_memo([ma, mb, with_b = with_b] { return ma.get() + (*with_b ? mb.get() : 0); });
      create_effect([&log, m] { log.push_back(std::to_string(m.get())); });
    }
  };
  const LogCase cases[] = {
      {"a memo's one source becomes two",
       [](Log& log) {
         Grow g(log, false);
         *g.with_b = true;
         g.a.set(2);
         flush_effects();
         g.b.set(20);  // reaches the memo only through its second source
         flush_effects();
       },
       {"1", "12", "22"}},
      {"a memo's two sources become one",
       [](Log& log) {
         Grow g(log, true);
         *g.with_b = false;
         g.a.set(2);
         flush_effects();
         g.b.set(20);
         flush_effects();
         g.a.set(3);
         flush_effects();
       },
       {"11", "2", "3"}},
      {"a signal's one subscriber becomes two, then one again",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 1);
         Memo<int> m1 = create_memo([s] { return s.get() + 1; });
         create_effect([&log, m1] { log.push_back("e1 " + std::to_string(m1.get())); });
         OwnerKey y = new_child_owner();
         run_under_owner(y, [&] {
           Memo<int> m2 = create_memo([s] { return s.get() * 10; });
           create_effect([&log, m2] { log.push_back("e2 " + std::to_string(m2.get())); });
         });
         s.set(2);
         flush_effects();
         dispose_owner(y);
         s.set(3);
         flush_effects();
       },
       {"e1 2", "e2 10", "e1 3", "e2 20", "e1 4"}},
      {"the one source of a memo under check is disposed and its node reused",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         Memo<int> m1 = run_under_owner(x, [&] { return create_memo([s] { return s.get(); }); });
         Memo<int> m2 = create_memo([&log, m1] {
           log.push_back("m2");
           return m1.try_get().value_or(-1);
         });
         create_effect([&log, m2] { log.push_back("effect " + std::to_string(m2.get())); });
         log.clear();
         batch([&] {
           s.set(1);  // m2 and the effect are now to be checked
           dispose_owner(x);
           Memo<int> fresh = create_memo([&log] {
             log.push_back("fresh");
             return 5;
           });
           (void)fresh;
         });
       },
       {}},
      {"a signal's one subscriber is disposed and its node reused",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         run_under_owner(x, [&] { create_effect([s] { s.get(); }); });
         dispose_owner(x);
         create_effect([&log] { log.push_back("fresh"); });
         log.clear();
         s.set(1);
         flush_effects();
       },
       {}},
  };
  run_log_cases(cases);
}

// A node of many subscribers takes the link records of its next ones side by side, kept with it
// until they are used or it goes: every subscriber must still be reached once, in list order, as
// subscribers come and go and as the records of a disposed node are used by others.
TEST(Links, ManySubscribersEachKeepTheirOwnLink) {
  // Effects of `s`, each logging its name and the value it read, under an owner of their own.
  struct Wide {
    static OwnerKey readers(Log& log, Signal<int> s, const std::string& name, int count) {
      OwnerKey scope = new_child_owner();
      run_under_owner(scope, [&] {
        for (int i = 0; i < count; ++i) {
          create_effect([&log, s, tag = name + std::to_string(i)] {
            log.push_back(tag + " " + std::to_string(s.get()));
          });
        }
      });
      return scope;
    }
  };
  const LogCase cases[] = {
      {"subscribers added after some of many went",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         Wide::readers(log, s, "a", 5);
         OwnerKey middle = Wide::readers(log, s, "b", 3);
         dispose_owner(middle);
         Wide::readers(log, s, "c", 3);
         log.clear();
         s.set(1);
         flush_effects();
       },
       {"a0 1", "a1 1", "a2 1", "a3 1", "a4 1", "c0 1", "c1 1", "c2 1"}},
      {"a wide source disposed, and its records used by the next",
       [](Log& log) {
         OwnerKey first = new_child_owner();
         Signal<int> gone = create_signal(first, 0);
         Wide::readers(log, gone, "a", 6);
         dispose_owner(first);
         Signal<int> s = create_signal(root_owner(), 0);
         Signal<int> t = create_signal(root_owner(), 0);
         Wide::readers(log, s, "s", 5);
         Wide::readers(log, t, "t", 5);
         log.clear();
         s.set(1);
         flush_effects();
         t.set(2);
         flush_effects();
       },
       {"s0 1", "s1 1", "s2 1", "s3 1", "s4 1", "t0 2", "t1 2", "t2 2", "t3 2", "t4 2"}},
  };
  run_log_cases(cases);
}

// A write during a run reaches the running effect only through a source that this run has read:
// the links of its last run that it has not read again go when the run ends.
TEST(Marking, ARunInProgressIsReachedOnlyThroughSourcesItReadAgain) {
  const LogCase cases[] = {
      {"a source of the last run, written before this run reads it again",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()));
           if (go.get_untracked() == 1) b.set(1);  // this run has not read b yet
           b.get();
         });
         go.set(1);
         flush_effects();
       },
       {"run 0", "run 1"}},
      {"a source read in this run, written after the read",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()) + " " + std::to_string(b.get()));
           if (go.get_untracked() == 1 && b.get_untracked() == 0) b.set(1);
         });
         go.set(1);
         flush_effects();
       },
       {"run 0 0", "run 1 0", "run 1 1"}},
      {"a source read in this run and then by a run nested in it",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()) + " " + std::to_string(b.get()));
           if (go.get_untracked() != 1 || b.get_untracked() != 0) return;
           Memo<int> inner = create_memo([b] { return b.get() + 1; });
           untrack([&] { inner.get(); });  // the memo's run read b after this one did
           b.set(1);
         });
         go.set(1);
         flush_effects();
       },
       {"run 0 0", "run 1 0", "run 1 1"}},
      {"a source of the last run read only by a run nested in this one",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()));
           if (go.get_untracked() != 1) {
             b.get();
             return;
           }
           Memo<int> inner = create_memo([b] { return b.get() + 1; });
           untrack([&] { inner.get(); });
           b.set(1);  // this run never read b: it is not run again
         });
         go.set(1);
         flush_effects();
       },
       {"run 0", "run 1"}},
      {"two memos of the written source lead to the run, only the second read in this run",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> s = create_signal(root_owner(), 0);
         Memo<int> first = create_memo([s] { return s.get() + 1; });
         Memo<int> second = create_memo([s] { return s.get() + 2; });
         create_effect([&log, go, s, first, second] {
           if (go.get() == 0) {
             log.push_back("run 0 " + std::to_string(first.get()));
             return;
           }
           log.push_back("run 1 " + std::to_string(second.get()));
           // Both memos have this effect as their one subscriber: the first through its last
           // run, which this run has not read again, the second through this run.
           if (s.get_untracked() == 0) s.set(1);
         });
         go.set(1);
         flush_effects();
       },
       {"run 0 1", "run 1 2", "run 1 3"}},
  };
  run_log_cases(cases);
}

// Below a memo of several subscribers, a chain of one-subscriber memos is marked down at once:
// whatever the chain ends in (an effect, a memo of several subscribers, a memo that another chain
// reaches too) must still be marked and its effects run once, in creation order.
TEST(Marking, ChainsBelowAWideMemoAreMarkedToTheirEnds) {
  // A memo of `s` with the subscribers that `below` gives it; effects log their name and value.
  struct Wide {
    Signal<int> s = create_signal(root_owner(), 0);
    Memo<int> hub = create_memo([s = s] { return s.get(); });
    static Memo<int> step(Memo<int> m, int by) {
      return create_memo([m, by] { return m.get() + by; });
    }
    static void show(Log& log, const std::string& name, Memo<int> m) {
      create_effect([&log, name, m] { log.push_back(name + " " + std::to_string(m.get())); });
    }
  };
  const LogCase cases[] = {
      {"chains that end in an effect",
       [](Log& log) {
         Wide w;
         Wide::show(log, "a", Wide::step(Wide::step(w.hub, 1), 1));
         Wide::show(log, "b", Wide::step(w.hub, 10));
         log.clear();
         w.s.set(1);
         flush_effects();
       },
       {"a 3", "b 11"}},
      {"a chain that ends in a memo of two subscribers",
       [](Log& log) {
         Wide w;
         Memo<int> end = Wide::step(Wide::step(w.hub, 1), 1);
         Wide::show(log, "a", end);
         Wide::show(log, "b", Wide::step(end, 100));
         Wide::show(log, "c", Wide::step(w.hub, 10));
         log.clear();
         w.s.set(1);
         flush_effects();
       },
       {"a 3", "b 103", "c 11"}},
      {"two chains that meet in a memo of two sources",
       [](Log& log) {
         Wide w;
         Memo<int> left = Wide::step(Wide::step(w.hub, 1), 1);
         Memo<int> right = Wide::step(w.hub, 10);
         Memo<int> both = create_memo([left, right] { return left.get() + right.get(); });
         Wide::show(log, "a", both);
         Wide::show(log, "b", Wide::step(both, 1));
         log.clear();
         w.s.set(1);
         flush_effects();
         w.s.set(2);
         flush_effects();
       },
       {"a 14", "b 15", "a 16", "b 17"}},
  };
  run_log_cases(cases);
}

}  // namespace
}  // namespace zun_reactive
