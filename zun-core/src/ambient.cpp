// Size classes of windows.

#include <cstdint>
#include <optional>

#include <zun_core/ambient.hpp>
#include <zun_core/thread_state.hpp>

namespace zun_core::ambient {
namespace {

template <std::size_t N>
std::uint8_t count_reached(double value, const double (&breaks)[N]) {
  std::uint8_t reached = 0;
  for (double b : breaks) {
    if (value >= b) ++reached;
  }
  return reached;
}

}  // namespace

SizeClasses size_classes(tree::NodeId, double width, double height) {
  static constexpr double kWidthBreaks[] = {600.0, 840.0, 1200.0, 1600.0};
  static constexpr double kHeightBreaks[] = {480.0, 900.0};
  return SizeClasses{count_reached(height, kHeightBreaks), count_reached(width, kWidthBreaks)};
}

void set_size_classes(tree::NodeId root, std::uint8_t height_class, std::uint8_t width_class) {
  auto classes = tree::thread_state().ambient.size_classes.write();
  for (auto& [id, value] : *classes) {
    if (id == root.to_u64()) {
      value = SizeClasses{height_class, width_class};
      return;
    }
  }
  classes->emplace_back(root.to_u64(), SizeClasses{height_class, width_class});
}

std::optional<SizeClasses> current_size_classes(tree::NodeId root) {
  auto classes = tree::thread_state().ambient.size_classes.read();
  for (const auto& [id, value] : *classes) {
    if (id == root.to_u64()) return value;
  }
  return std::nullopt;
}

}  // namespace zun_core::ambient
