#pragma once

// Per-thread layout registries, filled by the backend's widget creation and by piece renderers
// and consulted by the element tree when it places a node's widget:
// - size hooks: a node's widget wants a change record for every new size it is placed at;
// - resize watch: a node wants a size-changed event whenever it is placed at a new size.
// Both are single-thread tables; using them after the thread's storage is gone is a broken rule.

#include <optional>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_core/native.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::layout {

using SizeHook = zun::SharedFn<std::optional<PieceUpdate>(double width, double height)>;

inline constexpr const char* kRegistriesGone =
    "zun_core::layout: layout registries used after the thread's storage was destroyed";

// The hook registered for the node, or null.
SizeHook size_hook(tree::NodeId node);
// Registers (null: removes) the node's size hook.
void set_size_hook(tree::NodeId node, SizeHook hook);

bool watches_resize(tree::NodeId node);
void set_watches_resize(tree::NodeId node, bool watch);

// The layout of a node without a widget that takes all the space its parent offers (its first
// child's size along a dimension the offer leaves open) and gives it to that child.
class StretchBehavior final : public tree::LayoutBehavior {
 public:
  tree::Size measure(tree::LayoutContext& cx, const std::vector<tree::NodeId>& children,
                     const tree::SizeProposal& proposal) const override;
  void arrange(tree::LayoutContext& cx, const std::vector<tree::NodeId>& children,
               const tree::Rect& bounds) const override;
  bool passes_label_metrics() const override { return false; }
  std::optional<double> baseline(tree::LayoutContext&, const std::vector<tree::NodeId>&, double,
                                 double) const override {
    return std::nullopt;
  }
};

}  // namespace zun_core::layout
