#pragma once

// Ambient values of windows: size classes follow the window's content size.

#include <cstdint>
#include <optional>
#include <utility>

#include <zun_core/tree.hpp>

namespace zun_core::ambient {

// Width classes break at 600, 840, 1200 and 1600, height classes at 480 and 900: the class is the
// number of breaks the size reaches.
struct SizeClasses {
  std::uint8_t height_class = 0;
  std::uint8_t width_class = 0;
  friend bool operator==(const SizeClasses&, const SizeClasses&) = default;
};

// The size classes of a window root for a content size.
SizeClasses size_classes(tree::NodeId root, double width, double height);

// Records the window's size classes.
void set_size_classes(tree::NodeId root, std::uint8_t height_class, std::uint8_t width_class);

// The recorded size classes of a window root.
std::optional<SizeClasses> current_size_classes(tree::NodeId root);

}  // namespace zun_core::ambient
