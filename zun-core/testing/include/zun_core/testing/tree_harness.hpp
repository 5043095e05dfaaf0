#pragma once

// Test helpers for element trees: a tree over the recording fake backend with a few builders,
// behaviours made of callables, and a runner that gives each test fresh per-thread state.

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <zun/testing.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/testing/fake_backend.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::tree {
// Readable keys in test failure messages.
inline void PrintTo(NodeId key, std::ostream* os) {
  *os << to_string(key);
}
}  // namespace zun_core::tree

namespace zun_core::testing {

using zun::testing::on_fresh_thread;

// A behaviour made of callables. Unset: measures (0, 0), arranges nothing, no baseline.
class FnBehavior : public tree::LayoutBehavior {
 public:
  using MeasureFn = std::function<tree::Size(tree::LayoutContext&, const std::vector<tree::NodeId>&,
                                             const tree::SizeProposal&)>;
  using ArrangeFn = std::function<void(tree::LayoutContext&, const std::vector<tree::NodeId>&,
                                       const tree::Rect&)>;
  using BaselineFn = std::function<std::optional<double>(
      tree::LayoutContext&, const std::vector<tree::NodeId>&, double, double)>;

  MeasureFn measure_fn;
  ArrangeFn arrange_fn;
  BaselineFn baseline_fn;
  bool passes = false;

  tree::Size measure(tree::LayoutContext& cx, const std::vector<tree::NodeId>& children,
                     const tree::SizeProposal& proposal) const override {
    return measure_fn ? measure_fn(cx, children, proposal) : tree::Size{};
  }
  void arrange(tree::LayoutContext& cx, const std::vector<tree::NodeId>& children,
               const tree::Rect& bounds) const override {
    if (arrange_fn) arrange_fn(cx, children, bounds);
  }
  bool passes_label_metrics() const override { return passes; }
  std::optional<double> baseline(tree::LayoutContext& cx, const std::vector<tree::NodeId>& children,
                                 double width, double height) const override {
    return baseline_fn ? baseline_fn(cx, children, width, height) : std::nullopt;
  }
};

// Measures a fixed size whatever is proposed; arranges nothing.
std::shared_ptr<FnBehavior> fixed_size(double width, double height);

// Measures a fixed size; places its children at the given rectangles, in order, through
// place_child (mirrored in a right-to-left context).
std::shared_ptr<FnBehavior> places_at(tree::Size size, std::vector<tree::Rect> rects);

// A node of the kind and props created through the tree's operations under the root owner, as
// the element layer creates one, and attached at the end of the parent's children.
tree::NodeId append_node(tree::ElementTreeOps& ops, tree::NodeId parent, std::string_view kind,
                         std::any props, std::shared_ptr<const tree::LayoutBehavior> behavior);

// A window's tree over a fake backend; the root view is the fake widget "root". The tree lives
// in its Tree interface object, which install() moves into the thread's framework context (the
// harness keeps using it there, so tests can look inside between tree calls).
struct TreeHarness {
  std::shared_ptr<FakeBackend> backend;
  std::unique_ptr<tree::ElementTreeOps> owned;
  tree::ElementTreeOps& ops;
  tree::ElementTree& tree;

  explicit TreeHarness(double width = 800.0, double height = 600.0);
  TreeHarness(const TreeHarness&) = delete;
  TreeHarness& operator=(const TreeHarness&) = delete;

  // Installs the tree in the thread's framework context (once).
  void install();

  tree::NodeId root() const { return tree.first_root(); }
  tree::Node& node(tree::NodeId key) { return tree.nodes.at(key); }

  // A detached node; with a widget name it owns a new fake widget of that name. Without a
  // behaviour it measures (0, 0) and arranges nothing.
  tree::NodeId make(std::string kind, std::optional<std::string> widget = std::nullopt,
                    std::shared_ptr<const tree::LayoutBehavior> behavior = nullptr);
  // make, then attached at the end of the parent's children.
  tree::NodeId add(tree::NodeId parent, std::string kind,
                   std::optional<std::string> widget = std::nullopt,
                   std::shared_ptr<const tree::LayoutBehavior> behavior = nullptr);
};

}  // namespace zun_core::testing
