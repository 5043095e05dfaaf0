#pragma once

// Posters for tests: the process-wide main and delayed posters queue each task on the thread
// that posted it, and a test runs its thread's queue when it wants the "next main-loop turn".

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zun_core::testing {

// Installs the queueing posters (the slots are set once per process; repeated calls are fine).
void install_queue_posters();

// Runs the main-poster tasks of this thread in posting order, including tasks posted while they
// run; answers how many ran.
std::size_t run_posted();

// Tasks waiting on this thread's main queue.
std::size_t posted_count();

// The delays of this thread's pending delayed tasks, in posting order.
std::vector<std::uint32_t> delayed_pending();

// Runs this thread's delayed tasks (all of them, as if their time had come); answers how many.
std::size_t run_delayed();

// Runs the delayed tasks whose delay is at most max_delay_ms (as if that much time had passed),
// leaving the longer ones waiting; answers how many ran.
std::size_t run_delayed_up_to(std::uint32_t max_delay_ms);

}  // namespace zun_core::testing
