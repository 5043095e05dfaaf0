/*
 * Checks the per-thread registry of hooks through which forget_node() tells each table that a node
 * is gone. The hooks here only append to a log, so the log shows which of them ran and in what
 * order. Each test uses a fresh thread because registrations stay with their thread.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_spec/node_tables.hpp>

namespace zun_spec {
namespace {

using zun::testing::on_fresh_thread;

// The hook copies the name but refers to the log, so the log must outlive any forget_node() call
// on that thread.
NodeTableHook recorder(std::vector<std::string>& log, std::string name) {
  return std::make_shared<std::function<void(std::uint64_t)>>(
      [&log, name](std::uint64_t id) { log.push_back(name + ":" + std::to_string(id)); });
}

TEST(NodeTables, ForgetNodeReachesEveryTableOfTheThreadInOrder) {
  on_fresh_thread([] {
    std::vector<std::string> log;
    forget_node(7);  // no tables yet: nothing happens
    register_node_table(recorder(log, "a"));
    register_node_table(nullptr);  // ignored
    register_node_table(recorder(log, "b"));
    // An id with both 32-bit halves filled must arrive whole: 3 * 4294967296 + 5 = 12884901893.
    forget_node(0x0000000300000005);
    EXPECT_EQ(log, (std::vector<std::string>{"a:12884901893", "b:12884901893"}));

    // Tables of another thread are that thread's own.
    std::vector<std::string> other;
    std::thread([&] {
      register_node_table(recorder(other, "c"));
      forget_node(1);
    }).join();
    forget_node(2);
    EXPECT_EQ(other, (std::vector<std::string>{"c:1"}));
    // Two entries from the first call and two from forgetting node 2; the other thread's call
    // added none.
    EXPECT_EQ(log.size(), 4u);
  });
}

TEST(NodeTables, HooksRunWithTheRegistryReleased) {
  on_fresh_thread([] {
    std::vector<std::string> log;
    // A hook that registers a table while forgetting would hit a held registry otherwise.
    register_node_table(
        std::make_shared<std::function<void(std::uint64_t)>>([&log](std::uint64_t id) {
          log.push_back("outer:" + std::to_string(id));
          // The table added during the call for node 1 is not told about node 1; it first hears of
          // node 2, after the hooks registered before it.
          if (id == 1) register_node_table(recorder(log, "late"));
        }));
    forget_node(1);
    forget_node(2);
    EXPECT_EQ(log, (std::vector<std::string>{"outer:1", "outer:2", "late:2"}));
  });
}

}  // namespace
}  // namespace zun_spec
