#pragma once

// A node's transform inside its native parent: a translation, a scale and a rotation about an
// anchor given as fractions of the node's width and height.

#include <zun_core/tree_interface.hpp>

namespace zun_core::tree {

struct NodeTransform {
  double translate_x = 0.0;
  double translate_y = 0.0;
  double scale_x = 1.0;
  double scale_y = 1.0;
  double rotation = 0.0;  // degrees, clockwise
  double anchor_x = 0.5;
  double anchor_y = 0.5;

  bool is_identity() const { return *this == NodeTransform{}; }
  friend bool operator==(const NodeTransform&, const NodeTransform&) = default;
};

}  // namespace zun_core::tree
