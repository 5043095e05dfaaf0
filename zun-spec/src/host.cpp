#include <cstdlib>
#include <mutex>
#include <vector>

#include <zun/no_destructor.hpp>
#include <zun/thread_slot.hpp>
#include <zun_spec/host.hpp>

namespace zun_spec {

namespace {

std::mutex g_probes_mutex;
std::vector<HostProbe>& host_probes() {
  static zun::NoDestructor<std::vector<HostProbe>> list;  // never freed: probes may run at exit
  return *list;
}

// This thread's temporary directory override; none once the thread's storage is gone.
using OverrideSlot = zun::ThreadSlot<std::optional<std::filesystem::path>, struct TempDirOverride>;

}  // namespace

void register_host_probe(HostProbe probe) {
  if (probe == nullptr) return;
  std::lock_guard lock(g_probes_mutex);
  host_probes().push_back(probe);
}

bool host_frames_settled() {
  std::vector<HostProbe> copy;
  {
    std::lock_guard lock(g_probes_mutex);
    copy = host_probes();
  }
  for (HostProbe probe : copy) {
    if (!probe()) return false;
  }
  return true;
}

std::filesystem::path system_temp_dir() {
  const char* v = std::getenv("TMPDIR");
  return v != nullptr ? std::filesystem::path(v) : std::filesystem::path("/tmp");
}

std::filesystem::path temp_dir() {
  if (auto* slot = OverrideSlot::try_get(); slot != nullptr && slot->has_value()) return **slot;
  return system_temp_dir();
}

void set_temp_dir_override(std::optional<std::filesystem::path> dir) {
  if (auto* slot = OverrideSlot::get()) *slot = std::move(dir);
}

std::pair<std::uint64_t, std::uint64_t> clamp_selection(std::uint64_t start, std::uint64_t end,
                                                        std::string_view text) noexcept {
  // Characters are counted by their lead bytes; a stray continuation byte of malformed text is
  // not a character of its own.
  std::uint64_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  start = start < count ? start : count;
  end = end < count ? end : count;
  return start <= end ? std::pair{start, end} : std::pair{end, start};
}

}  // namespace zun_spec
