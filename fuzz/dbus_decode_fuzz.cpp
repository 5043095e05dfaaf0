// Feeds arbitrary bytes to the session-bus message reader. Besides not crashing or reading out of
// bounds, whatever it accepts and can write again must read back to the same message.

#include <cstddef>
#include <cstdint>
#include <span>

#include <zun_platform_linux/dbus.hpp>

namespace dbus = zun_platform_linux::dbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = dbus::decode_message(std::span(data, size));
  if (!decoded) return 0;
  auto encoded = dbus::encode_message(decoded.value());
  if (!encoded) return 0;
  auto again = dbus::decode_message(encoded.value());
  if (!again) __builtin_trap();
  auto reencoded = dbus::encode_message(again.value());
  if (!reencoded || reencoded.value() != encoded.value()) __builtin_trap();
  return 0;
}
