#pragma once

// Local tasks and presentations of the UI thread. A local task is a poll-based future kept in the
// thread's task table and polled when it is spawned and whenever its waker is called; a waker
// carries only the task id and posts a poll of that id to the UI thread. Presentations (dialogs,
// choosers, prompts) wait for their answer in a table of pending entries until an answer is
// delivered to their shared answer slot.
//
// Everything here runs on the UI thread; no table is borrowed while a future is polled.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun_reactive/future.hpp>

namespace zun_core::present {

// The answer of a presentation: none (dismissed), one text, or a list of texts.
using Answer = std::variant<std::monostate, std::string, std::vector<std::string>>;

// What is presented; its members belong to the presentation module.
struct PresentSpec;

// Shared between a presentation's future and its pending entry.
struct AnswerSlot {
  zun::GuardedCell<std::optional<Answer>> answer;
  zun::GuardedCell<std::optional<zun_reactive::Waker>> waker;
};

struct PendingPresentation {
  std::shared_ptr<const PresentSpec> spec;
  std::shared_ptr<AnswerSlot> slot;
  std::uint8_t shown_natively = 0;  // 1: handed to the tree and shown as a native dialog
};

// --- local tasks ---

// Spawns a local task and polls it once at once, so that it runs to its first suspension before
// the call returns. Answers its id; 0 (the future destroyed unpolled) when the thread's framework
// context is gone or shutting down.
std::uint64_t spawn_local(std::unique_ptr<zun_reactive::LocalFuture> future);

// Polls the task once (again while it woke itself during the poll); nothing for an unknown id,
// when shutting down or without a framework context. A task being polled further up the stack is
// only noted for a re-poll.
void poll_task(std::uint64_t id);

// Removes the task and destroys its future; nothing when it is gone or without a framework
// context. A task cancelled during its own poll is destroyed when that poll returns.
void cancel_task(std::uint64_t id);

// True when the id has no task (finished, cancelled, never spawned) or there is no framework
// context; false while the task is pending or being polled.
bool is_finished(std::uint64_t id);

// The waker of a task: waking posts a poll of the id through the main-thread poster.
zun_reactive::Waker task_waker(std::uint64_t id);

// Task table operations the poller combines; each borrows the table for its own duration only.
// The future of an idle task, leaving its entry empty (being polled); none otherwise.
std::unique_ptr<zun_reactive::LocalFuture> take_task(std::uint64_t id);
bool task_exists(std::uint64_t id);
// Removes the entry; a future still in it is destroyed.
void finish_task(std::uint64_t id);
// Puts the future back into its entry (destroying one found there), or destroys it when the
// entry is gone.
void restore_task(std::uint64_t id, std::unique_ptr<zun_reactive::LocalFuture> future);
// Whether the id is in the re-poll list; removes every occurrence.
bool take_repoll(std::uint64_t id);

// --- presentations ---

// 0 or 1: the pending entry's flag; 2 when the id is not pending.
std::uint8_t shown_natively(std::uint64_t id);

// Delivers an answer: the pending entry is removed, the answer stored in its slot and the
// awaiting task woken. Answers false (the answer dropped) when the id is not pending.
bool respond(std::uint64_t id, Answer answer);

}  // namespace zun_core::present
