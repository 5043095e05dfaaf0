// libFuzzer target for the automation request reader. Beyond not crashing, hanging or leaking,
// it checks what must hold for every line: a refusal names its position and its reply can be
// sent; a request that reads keeps its step through the step writer, both as a value and as the
// text of a new request line; the server's first pass finds the token of every request that
// reads, and no request line looks like HTTP.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace {

namespace sp = zun_script_protocol;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = sp::read_request(line);
  if (!request) {
    const std::string& fault = request.error();
    check(fault.find(" at line ") != std::string::npos);
    // The host answers with the fault, which is UTF-8 whatever the line held, so that reply
    // always encodes.
    auto reply = sp::encode_response(sp::Response::failure("bad request: " + fault, false));
    check(reply.ok());
    return 0;
  }
  // The first pass agrees with the reading on every request.
  const sp::TokenScan scan = sp::find_request_token(line, line.size());
  check(scan.token == request.value().token);
  check(!sp::looks_like_http_request(line));

  const sp::Step& step = request.value().step;
  nlohmann::json value = sp::step_to_json_value(step);
  check(value.at("op") == std::string(sp::step_op_name(step)));
  auto again = sp::read_step_value(value);
  check(again.ok() && again.value() == step);

  nlohmann::json written_request{{"token", request.value().token}, {"step", value}};
  auto text = zun::json::write(written_request);
  check(text.ok());
  auto reread = sp::read_request(text.value());
  check(reread.ok() && reread.value() == request.value());
  return 0;
}
