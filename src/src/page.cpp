// The page's labels and start-up script, built from the packaged page files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <zun/json.hpp>
#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_editor/page.hpp>
#include <zun_localization_ui/lib.hpp>
#include <zun_spec/assets.hpp>
#include <zun_toolkit_gtk/theme.hpp>

namespace zun_editor {

namespace {

// How many leading bytes of the text are valid UTF-8. The page script is a megabyte read on every
// start, so a valid text is answered by the fast check; only a broken one is walked for where it
// breaks.
std::size_t valid_utf8_prefix(std::string_view text) {
  if (zun::utf8::is_valid(text)) return text.size();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    // Stops at the first sequence that does not decode, so two good bytes followed by a broken one
    // give 2.
    if (!zun::utf8::decode(text, at, length)) break;
    at += length;
  }
  return at;
}

}  // namespace

nlohmann::json cursor_config() {
  const zun_toolkit_gtk::CursorBlink blink = zun_toolkit_gtk::take_cursor_blink();
  return nlohmann::json{
      {"blink", blink.blink}, {"time", blink.time_ms}, {"timeout", blink.timeout_s}};
}

nlohmann::json page_labels() {
  // Starts as an object, so that an empty key list would still give {} and not null.
  nlohmann::json labels = nlohmann::json::object();
  // The page finds each label under the same key that names the text in the catalogs.
  for (std::string_view key : kLabelKeys)
    labels[std::string(key)] = zun_localization_ui::lookup_tracked(zun_localization_ui::text(key));
  return labels;
}

// Answers the whole text or an error, never a shortened text: the valid prefix only serves to say
// in the message where the file breaks.
zun::Result<std::string, std::string> read_packaged_text(std::string_view name) {
  std::optional<zun_spec::assets::PackagedFile> file = zun_spec::assets::read_packaged_file(name);
  if (!file) return zun::Err(fmt::format("packaged editor resource {} not found", name));
  const std::size_t valid = valid_utf8_prefix(file->bytes);
  if (valid != file->bytes.size())
    return zun::Err(fmt::format("text resource {} is not valid UTF-8 after {} bytes", name, valid));
  return zun::Ok(std::move(file->bytes));
}

// Stops at the first file that is missing or unreadable and answers its error, so a caller gets
// either the complete set or none of it.
zun::Result<PageFiles, std::string> read_page_files() {
  PageFiles files;
  zun::Result<std::string, std::string> css = read_packaged_text(kPageStyle);
  if (!css.ok()) return zun::Err(css.error());
  files.css = std::move(css.value());

  zun::Result<std::string, std::string> icons_text = read_packaged_text(kPageIcons);
  if (!icons_text.ok()) return zun::Err(icons_text.error());
  // The icons are parsed here, so a malformed file is reported as an icon error before any script
  // is put together.
  zun::Result<zun::json::Value, zun::json::Error> icons = zun::json::parse(icons_text.value());
  if (!icons.ok()) return zun::Err("icon paths: " + icons.error().text());
  files.icons = std::move(icons.value());

  // Keeps the order of kPageExamples, because page_startup_script pairs names and texts by index
  // alone.
  for (const PageExample& example : kPageExamples) {
    zun::Result<std::string, std::string> text = read_packaged_text(example.file);
    if (!text.ok()) return zun::Err(text.error());
    files.examples.push_back(std::move(text.value()));
  }

  zun::Result<std::string, std::string> script = read_packaged_text(kPageScript);
  if (!script.ok()) return zun::Err(script.error());
  files.script = std::move(script.value());
  return zun::Ok(std::move(files));
}

// Makes one JavaScript expression: a function whose body is the page script, called at once with
// the configuration. The script sees its settings as the parameter config and needs no global
// variable for them.
zun::Result<std::string, std::string> page_startup_script(const PageFiles& files) {
  nlohmann::json config = nlohmann::json::object();
  config["labels"] = page_labels();
  config["css"] = files.css;
  config["icons"] = zun::json::to_nlohmann(files.icons);
  nlohmann::json examples = nlohmann::json::array();
  // Bounded by both lists, so a PageFiles with fewer texts than names yields only the pairs that
  // exist.
  for (std::size_t i = 0; i < kPageExamples.size() && i < files.examples.size(); ++i)
    examples.push_back({{"name", kPageExamples[i].name}, {"text", files.examples[i]}});
  config["examples"] = std::move(examples);
  config["dark"] = zun_core::is_dark_appearance();
  config["web"] = true;
  config["cursor"] = cursor_config();

  // Writing the configuration as JSON also escapes quotes and line breaks in the style sheet and
  // the examples, so they cannot end the literal early.
  zun::Result<std::string, zun::json::Error> written = zun::json::write(config);
  if (!written.ok()) return zun::Err(written.error().text());

  std::string out = "((config) => {\n";
  // The 5 covers the pieces added around script and configuration: four characters for the
  // newline, brace and two parentheses, and one for the last parenthesis.
  out.reserve(out.size() + files.script.size() + written.value().size() + 5);
  out += files.script;
  // The newline matters: if the script ended in a line comment, the closing brace would otherwise
  // become part of it.
  out += "\n})(";
  out += written.value();
  out += ")";
  return zun::Ok(std::move(out));
}

}  // namespace zun_editor
