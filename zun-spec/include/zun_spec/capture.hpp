#pragma once

// Window snapshots and image export sizes. A capture is asynchronous: the backend asks for it, the
// toolkit produces the image after its next paint, and the requester polls. The window's
// CaptureSlot is where request and result meet, keyed by a request id so that a late result of an
// old request is never taken for a new one.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>

namespace zun_spec {

namespace capture {

// What a poll finds: nothing asked for, a capture still on its way, the captured bytes, or a
// painted frame without bytes (a toolkit that leaves the picture to the requester, who takes it
// now).
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};
struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Captured {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Captured&, const Captured&) = default;
};
struct Painted {
  friend bool operator==(const Painted&, const Painted&) = default;
};
using PollResult = std::variant<Empty, Pending, Captured, Painted>;

// One window's capture state. UI thread only; each operation borrows the slot's cell for its own
// duration, so a nested use is a broken rule that panics.
class CaptureSlot {
 public:
  // Starts waiting for the capture `request_id`, dropping any bytes held. Refused (false, nothing
  // changed) while that same id is the one in flight: an id is used for one capture.
  bool begin(std::uint32_t request_id);
  // Keeps the bytes when they answer the capture being waited for, else drops them.
  void fulfill(std::uint32_t request_id, std::vector<std::uint8_t> bytes);
  // Marks the capture being waited for as painted; ignored for any other id, like bytes.
  void fulfill(std::uint32_t request_id, Painted painted);
  // A copy of the captured bytes (the slot keeps them), Painted once painted, Pending while
  // waiting, Empty otherwise.
  PollResult poll() const;

 private:
  enum class State : std::uint8_t { kEmpty, kWaiting, kCaptured, kPainted };
  struct Inner {
    State state = State::kEmpty;
    std::vector<std::uint8_t> bytes;
    bool in_flight = false;
    std::uint32_t request_id = 0;
  };
  zun::GuardedCell<Inner> cell_;
};

}  // namespace capture

// ZUN_CAPTURE_SCALE as a decimal number (one leading "+" allowed) when it is finite and within
// 0.5..4; none when unset or anything else. Read on every call.
std::optional<double> capture_scale_from_env();

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The pixel size of a logical size at a scale: each product rounded up to a whole number and
// clamped to the u32 range; NaN gives 0.
PixelSize scaled_pixel_size(double width, double height, double scale);

}  // namespace zun_spec
