#pragma once

// The toolkit seam: every native effect of the element tree goes through this interface, which
// the toolkit backend implements (one backend object per window's tree, handed in at creation).
// Calls are synchronous and may re-enter the framework, which defers what needs the tree.
//
// Operations that take the tree get the tree on whose behalf they run.

#include <cstdint>
#include <optional>
#include <string_view>

#include <zun_core/native.hpp>
#include <zun_core/tree.hpp>

namespace zun_core {

class Backend {
 public:
  virtual ~Backend() = default;

  // --- native hierarchy ---

  // Puts child into parent at that position among the parent's managed children.
  virtual void attach_child(const Widget& parent, const Widget& child, std::uint64_t position) = 0;
  // Takes child out of its parent container.
  virtual void detach_child(tree::ElementTree& tree, const Widget& parent, const Widget& child) = 0;
  // Closes the popover that contains the widget and releases its content.
  virtual void dismiss_popover(const Widget& widget) = 0;
  // Detaches a removed node's widget, disconnects its handlers and drops its per-widget records;
  // consumes the reference.
  virtual void remove_widget(tree::ElementTree& tree, Widget widget) = 0;
  // Runs the unmount operation of the piece renderer registered for the kind, if any.
  virtual void unmount_piece(tree::ElementTree& tree, std::string_view kind,
                             const Widget& widget) = 0;
  // Applies a change record to the widget of a node of that kind.
  virtual void update_piece(tree::ElementTree& tree, const Widget& widget, std::string_view kind,
                            PieceUpdate update,
                            const std::optional<tree::Transition>& transition) = 0;

  // --- geometry ---

  // Moves and sizes the widget inside its parent widget (rect relative to the parent).
  virtual void place_widget(const Widget& widget, const tree::Rect& rect,
                            const std::optional<tree::Transition>& transition) = 0;
  // Sets the size request of a node's widget (rounded, limited to 32 bits, NaN as 0).
  virtual void set_widget_size_request(const Widget& widget, double width, double height) = 0;
  // Sets the requested minimum size of the widget (same rounding).
  virtual void set_size_request(const Widget& widget, double width, double height) = 0;
  // Scrolls a scrolled window so that the rectangle is visible.
  virtual void scroll_reveal(tree::ElementTree& tree, const Widget& widget, const tree::Rect& rect,
                             bool animated) = 0;
  // Sets the text direction of the widget and its descendants (container kinds are left alone).
  virtual void set_text_direction(const Widget& widget, std::string_view kind,
                                  std::uint8_t direction) = 0;

  // --- measurement ---

  // The size of a label widget for a proposal.
  virtual tree::Size measure_label(const Widget& widget, std::string_view kind,
                                   const tree::SizeProposal& proposal) = 0;
  // The widget's baseline when measured at that size, if it has one.
  virtual std::optional<double> has_baseline_at_width(const Widget& widget, std::string_view kind,
                                                      double width, double height) = 0;
};

}  // namespace zun_core
