#pragma once

// Events from widgets and from the layout, tagged by kind, queued for the framework's event pump
// and delivered to the handlers of their target node.

#include <variant>

namespace zun_core {

// A node's size as the layout or the toolkit gave it.
struct SizeChanged {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const SizeChanged&, const SizeChanged&) = default;
};

using NativeEvent = std::variant<SizeChanged>;

}  // namespace zun_core
