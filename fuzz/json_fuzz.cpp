// libFuzzer target for the strict JSON reader and the web view's records. Beyond not crashing,
// hanging or leaking, it checks what must hold for every input: a refusal has a message and a
// position; a value that reads is written again and reads back as the same value; a record that
// reads and has a writer is written and reads back as the same record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun_piece_webview/records.hpp>

namespace {

namespace json = zun::json;
namespace wv = zun_piece_webview;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void value_round_trip(std::string_view text) {
  auto value = json::parse(text);
  if (!value.ok()) {
    check(!value.error().message.empty() && value.error().position.known());
    return;
  }
  nlohmann::json held = json::to_nlohmann(value.value());
  auto written = json::write(held);
  check(written.ok());  // the reader only lets UTF-8 through
  auto again = json::parse(written.value());
  check(again.ok());
  check(json::to_nlohmann(again.value()) == held);
  check(json::to_nlohmann(json::from_nlohmann(held)) == held);
}

template <class Read, class Write>
void record_round_trip(std::string_view text, Read read, Write write) {
  auto record = read(text);
  if (!record.ok()) return;
  auto written = write(record.value());
  check(written.ok());
  auto again = read(written.value());
  check(again.ok() && again.value() == record.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  value_round_trip(text);

  record_round_trip(text, wv::read_prompt_report, wv::write_prompt_report);
  record_round_trip(text, wv::read_answer, wv::write_answer);
  record_round_trip(text, wv::read_message_report, wv::write_message_report);
  record_round_trip(text, wv::read_new_tab_request, wv::write_new_tab_request);
  record_round_trip(text, wv::read_web_menu_action, wv::write_web_menu_action);
  record_round_trip(text, wv::read_content_rules_error, wv::write_content_rules_error);
  (void)wv::read_notice(text);
  (void)wv::read_media_report(text);
  (void)wv::read_blocked_load(text);
  (void)wv::read_blocked_loads(text);
  return 0;
}
