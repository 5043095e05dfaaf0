#pragma once

// What the record readers share: a text is read as JSON first, then as the record.

#include <string_view>
#include <utility>

#include <zun/json.hpp>

namespace zun_piece_webview {

template <class F>
auto read_text(std::string_view text, F&& read_value)
    -> decltype(read_value(std::declval<const zun::json::Value&>())) {
  auto value = zun::json::parse(text);
  if (!value) return zun::Err(std::move(value).error());
  return read_value(value.value());
}

}  // namespace zun_piece_webview
