/*
 * Checks the marks kept for nodes: they belong to the thread that set them and disappear when the
 * node is forgotten. The test runs on a fresh thread, so it starts without marks, and its steps
 * build on one another.
 */
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_spec/node_tables.hpp>

namespace zun_spec {
namespace {

using zun::testing::on_fresh_thread;

TEST(NodeMarks, MarksAreAnsweredPerThreadAndForgottenWithTheirNode) {
  on_fresh_thread([] {
    // Nothing marked yet, and forgetting an unknown node does nothing.
    forget_node(1);
    EXPECT_FALSE(has_first_mark(1));
    EXPECT_FALSE(has_both_marks(1));

    set_first_mark(1);
    // Setting both marks includes the first one, which is why node 2 answers true to both
    // questions below.
    set_both_marks(2);
    EXPECT_TRUE(has_first_mark(1));
    EXPECT_FALSE(has_both_marks(1));
    EXPECT_TRUE(has_first_mark(2));
    EXPECT_TRUE(has_both_marks(2));
    EXPECT_FALSE(has_first_mark(3));

    std::thread([] {
      EXPECT_FALSE(has_first_mark(1));
      EXPECT_FALSE(has_both_marks(2));
    }).join();

    // Node 3 was never marked; forgetting it, and then node 2, must leave node 1's mark alone.
    forget_node(3);
    forget_node(2);
    EXPECT_FALSE(has_first_mark(2));
    EXPECT_FALSE(has_both_marks(2));
    EXPECT_TRUE(has_first_mark(1));
    forget_node(1);
    EXPECT_FALSE(has_first_mark(1));
  });
}

}  // namespace
}  // namespace zun_spec
