#pragma once

// The framework clock: seconds on a monotonic clock since a process-wide start instant, taken the
// first time anyone asks. Gesture events and other framework times are stamped with it.

namespace zun_spec {

// Seconds since the start instant (whole seconds plus nanoseconds / 1e9); the first call in the
// process answers about 0. Safe to call from any thread.
double elapsed_seconds();

}  // namespace zun_spec
