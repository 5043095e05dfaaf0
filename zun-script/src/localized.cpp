// Rendering the message keys of steps.

#include <string>
#include <utility>

#include <zun_localization_ui/lib.hpp>
#include <zun_script/localized.hpp>

namespace zun_script {

std::string localized_expectation(std::string_view key,
                                  const std::optional<zun_script_protocol::Arguments>& args) {
  zun_localization_ui::LocalizedText message = zun_localization_ui::text(key);
  if (args) {
    for (const auto& [name, value] : *args) {
      zun_localization::MessageArg::Value argument;
      if (value.is_number()) {
        // Integers become doubles as well, so a whole number beyond 2^53 can lose its last digits.
        argument = value.get<double>();
      } else if (value.is_string()) {
        // Taken out as plain text, because dump() would keep the JSON quotes around it.
        argument = value.get<std::string>();
      } else {
        // A boolean, null, array or object goes in as its JSON text, so true becomes "true".
        argument = value.dump();
      }
      message.arguments.push_back({name, std::move(argument)});
    }
  }
  return zun_localization_ui::lookup_tracked(message);
}

}  // namespace zun_script
