// Element-ID checks.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <zun/text.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_script_protocol/ids.hpp>

namespace zun_script_protocol::ids {

namespace {

// The bytes that a canonical key holds as themselves.
bool is_literal(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Gives -1 for lowercase a to f as well, so that "%c3" is refused and an escape has a single
// spelling.
int upper_hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fault of a key that is not canonical percent-encoded UTF-8, or none.
std::optional<std::string_view> key_fault(std::string_view key) {
  std::string decoded;
  decoded.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    auto c = static_cast<unsigned char>(key[i]);
    if (is_literal(c)) {
      decoded.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Any other byte, or an escape with fewer than two bytes after its "%".
    if (c != '%' || key.size() - i < 3)
      return "noncanonical element key; use percent-encoded UTF-8";
    // The size check above guarantees two more bytes after the "%", so both reads stay in range.
    int high = upper_hex_digit(static_cast<unsigned char>(key[i + 1]));
    int low = upper_hex_digit(static_cast<unsigned char>(key[i + 2]));
    if (high < 0 || low < 0) return "element key escapes require uppercase hexadecimal";
    auto value = static_cast<unsigned char>(high * 16 + low);
    // "%41" gives 4 * 16 + 1 = 65, the letter A, which must be written as itself; "%20" gives 32,
    // a blank, and is kept. Two different keys therefore never decode to the same bytes.
    if (is_literal(value)) return "unnecessary element key escape";
    decoded.push_back(static_cast<char>(value));
    i += 3;
  }
  // Checked on the whole decoded key, because one character may span several escapes: "%C3%A9" is
  // valid, while "%C3" alone is not.
  if (!zun::utf8::is_valid(decoded)) return "element key is not UTF-8";
  return std::nullopt;
}

}  // namespace

// Looks up the family, then checks the ID's shape, then its key, and reports the first fault. The
// result refers to an element of `catalogue`, so the caller must keep that storage alive.
zun::Result<std::reference_wrapper<const IdDeclaration>, std::string> validate_element_id(
    std::span<const IdDeclaration> catalogue, std::string_view id) {
  std::string_view family = zun_core::tree::element_id_base(id);
  // The family is shorter than the ID exactly when something follows it, which marks the ID as
  // keyed.
  bool keyed = family.size() < id.size();
  const IdDeclaration* declaration = nullptr;
  for (const IdDeclaration& d : catalogue) {
    if (d.family == family) {
      declaration = &d;
      break;
    }
  }
  if (!declaration) return zun::Err(fmt::format("undeclared element ID {}", family));
  if (declaration->keyed != keyed)
    return zun::Err(fmt::format("element ID {} has wrong static/keyed shape", id));
  // The +1 skips the single byte between family and key. A keyed ID is longer than its family, so
  // this substr start is never past the end.
  if (keyed) {
    if (auto fault = key_fault(id.substr(family.size() + 1))) return zun::Err(std::string(*fault));
  }
  return zun::Ok(std::cref(*declaration));
}

// Works on the step's JSON form, so one list of field names serves every kind of step. Absent or
// non-string fields are passed over, and an ID named twice is returned twice.
std::vector<std::string> step_element_ids(const Step& step) {
  nlohmann::json value = step_to_json_value(step);
  std::vector<std::string> found;
  for (const char* key : {"id", "relative_to", "item_id"}) {
    auto it = value.find(key);
    if (it != value.end() && it->is_string()) found.push_back(it->get<std::string>());
  }
  if (const auto* toolbar = std::get_if<steps::Toolbar>(&step)) found.push_back(toolbar->item);
  return found;
}

}  // namespace zun_script_protocol::ids
