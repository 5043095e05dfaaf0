// The action recorder's per-thread switches.

#include <utility>

#include <zun/thread_slot.hpp>
#include <zun_script/record.hpp>

namespace zun_script::record {

RecorderState* state() {
  return zun::ThreadSlot<RecorderState>::get();
}

void start(std::filesystem::path path) {
  if (RecorderState* s = state()) {
    s->recording = true;
    s->path = std::move(path);
  }
}

void start_action_logging() {
  if (RecorderState* s = state()) s->logging = true;
}

}  // namespace zun_script::record
