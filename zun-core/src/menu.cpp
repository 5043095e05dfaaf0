#include <zun_core/menu.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core {

std::string TextValue::get() const {
  if (const std::string* fixed = std::get_if<std::string>(&value_)) return *fixed;
  const Live& callback = std::get<Live>(value_);
  return callback && *callback ? (*callback)() : std::string();
}

std::string TextValue::get_untracked() const {
  if (const std::string* fixed = std::get_if<std::string>(&value_)) return *fixed;
  return zun_reactive::untrack([&] { return get(); });
}

}  // namespace zun_core
