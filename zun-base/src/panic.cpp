/*
 * Reports a panic by throwing, so it never returns normally.
 */
#include <utility>

#include <zun/panic.hpp>

namespace zun {

void panic(std::string text) {
  throw Panic(std::move(text));
}

}  // namespace zun
