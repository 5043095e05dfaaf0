#pragma once

// Message keys in steps: a step that names a text by its catalog key (an expected text, the
// text to enter, a menu or toolbar label) renders it the same way, in the current locale.

#include <optional>
#include <string>
#include <string_view>

#include <zun_script_protocol/step.hpp>

namespace zun_script {

// The message of the key in the current locale, formatted with the step's arguments: a JSON
// number becomes a number argument, a string a string argument, any other value a string
// argument holding its compact JSON text.
std::string localized_expectation(std::string_view key,
                                  const std::optional<zun_script_protocol::Arguments>& args);

}  // namespace zun_script
