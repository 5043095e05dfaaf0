// Capture slots, the capture scale and export pixel sizes.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <zun/text.hpp>
#include <zun_spec/capture.hpp>

namespace zun_spec {

namespace capture {

bool CaptureSlot::begin(std::uint32_t request_id) {
  auto slot = cell_.write();
  // Repeating the current id changes nothing, even after its result has arrived, because fulfill
  // leaves in_flight set. A different id discards the old result and starts waiting.
  if (slot->in_flight && slot->request_id == request_id) return false;
  slot->bytes = {};
  slot->state = State::kWaiting;
  slot->in_flight = true;
  slot->request_id = request_id;
  return true;
}

void CaptureSlot::fulfill(std::uint32_t request_id, std::vector<std::uint8_t> bytes) {
  auto slot = cell_.write();
  // Just the first result for the current id is taken, since storing it ends the waiting state.
  if (!slot->in_flight || slot->state != State::kWaiting || slot->request_id != request_id)
    return;  // a late or foreign result: dropped with this frame
  slot->bytes = std::move(bytes);
  slot->state = State::kCaptured;
}

void CaptureSlot::fulfill(std::uint32_t request_id, Painted) {
  auto slot = cell_.write();
  if (!slot->in_flight || slot->state != State::kWaiting || slot->request_id != request_id) return;
  // This form records that painting happened and leaves bytes empty, as begin set it.
  slot->state = State::kPainted;
}

// Polling does not consume the result: the same answer comes back until the slot is written again.
PollResult CaptureSlot::poll() const {
  auto slot = cell_.read();
  switch (slot->state) {
    case State::kCaptured:
      return Captured{slot->bytes};
    case State::kWaiting:
      return Pending{};
    case State::kPainted:
      return Painted{};
    case State::kEmpty:
      break;
  }
  return Empty{};
}

}  // namespace capture

// A value outside 0.5 to 4 is rejected, not clamped, so "5" gives none.
std::optional<double> capture_scale_from_env() {
  const char* env = std::getenv("ZUN_CAPTURE_SCALE");
  if (env == nullptr) return std::nullopt;
  const std::optional<double> scale = zun::parse_decimal(env);
  // NaN fails both comparisons.
  if (!scale || !(*scale >= 0.5 && *scale <= 4.0)) return std::nullopt;
  return scale;
}

PixelSize scaled_pixel_size(double width, double height, double scale) {
  // Rounds up so that a partly covered pixel is kept: 10.25 at scale 2 is 20.5, hence 21.
  return PixelSize{zun::sat_cast<std::uint32_t>(std::ceil(width * scale)),
                   zun::sat_cast<std::uint32_t>(std::ceil(height * scale))};
}

}  // namespace zun_spec
