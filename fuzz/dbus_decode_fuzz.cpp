// Feeds arbitrary bytes to the session-bus message reader. Besides not crashing or reading out of
// bounds, every message it accepts must be written again by the writer and read back as the same
// message: the reader lets through nothing the writer would refuse.

#include <cstddef>
#include <cstdint>
#include <span>

#include <zun_platform_linux/dbus.hpp>

namespace dbus = zun_platform_linux::dbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = dbus::decode_message(std::span(data, size));
  if (!decoded) return 0;
  auto encoded = dbus::encode_message(decoded.value());
  if (!encoded) __builtin_trap();
  auto again = dbus::decode_message(encoded.value());
  if (!again) __builtin_trap();
  // Compared by their bytes, which also tells apart doubles that == does not (NaN, -0.0).
  auto reencoded = dbus::encode_message(again.value());
  if (!reencoded || reencoded.value() != encoded.value()) __builtin_trap();
  return 0;
}
