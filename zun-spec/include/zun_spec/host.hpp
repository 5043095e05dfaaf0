#pragma once

// Small services of the backend contract that other subsystems call: whether every host has
// finished its pending frames (the automation host waits for it before it goes on), the
// framework's temporary directory, and the clamping of a text selection before a backend hands
// it to a native text widget.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace zun_spec {

// A host's settle check: true when its frames are settled.
using HostProbe = bool (*)();

// Adds a probe to the process-wide list (never removed). Safe from any thread.
void register_host_probe(HostProbe probe);

// True when every registered probe answers true, or none is registered. The probes run in
// registration order, without the list's lock held, and the first false ends the check.
bool host_frames_settled();

// The system temporary directory: TMPDIR as it stands (even when empty), else "/tmp".
std::filesystem::path system_temp_dir();

// The framework's temporary directory: this thread's override when one is set, else the system
// temporary directory. Nothing is created or tested on disk.
std::filesystem::path temp_dir();

// Sets or clears this thread's override of temp_dir.
void set_temp_dir_override(std::optional<std::filesystem::path> dir);

// Both offsets (characters, in either order) clamped to the number of characters of the text,
// smaller first.
std::pair<std::uint64_t, std::uint64_t> clamp_selection(std::uint64_t start, std::uint64_t end,
                                                        std::string_view text) noexcept;

}  // namespace zun_spec
