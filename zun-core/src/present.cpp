// The local task executor of the UI thread and the presentation protocol.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun/panic.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/poster.hpp>

namespace zun_core::present {
namespace {

using zun_reactive::LocalFuture;
using zun_reactive::Poll;

constexpr const char* kTarget = "zun_core::present";

void wake_task(std::uint64_t id) {
  // The poll runs on the UI thread, whichever thread woke the task.
  zun_reactive::post_main([id] { poll_task(id); });
}

// Destroys a future the executor is done with, after its drop hook; the future goes also when
// the hook fails, and the failure propagates.
void drop_future(std::unique_ptr<LocalFuture> future) {
  if (!future) return;
  future->on_drop();
}

tree::TaskBlock& block() {
  return tree::thread_state().tasks;
}

// Removes the entry and the re-poll notes of a task whose poll failed; its future is destroyed
// by the caller's unwinding, without its drop hook.
void forget_failed(std::uint64_t id) noexcept {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return;
  std::unique_ptr<LocalFuture> gone;
  if (auto tasks = ts->tasks.tasks.try_write()) {
    if (auto it = (*tasks)->find(id); it != (*tasks)->end()) {
      gone = std::move(it->second);
      (*tasks)->erase(it);
    }
  }
  if (auto repoll = ts->tasks.repoll.try_write()) std::erase(**repoll, id);
}

}  // namespace

// --- specs ---

const std::string& PresentSpec::title() const {
  return std::visit([](const auto& k) -> const std::string& { return k.title; }, kind);
}

// --- local tasks ---

zun_reactive::Waker task_waker(std::uint64_t id) {
  return zun_reactive::Waker(id, &wake_task);
}

std::uint64_t spawn_local(std::unique_ptr<LocalFuture> future) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return 0;  // thread exit: the future is destroyed unpolled
  if (ts->tasks.shutting_down) {
    drop_future(std::move(future));
    return 0;
  }
  const std::uint64_t id = ts->tasks.next_task_id++;
  {
    std::unique_ptr<LocalFuture> replaced;  // ids are never reused, so there is none
    auto tasks = ts->tasks.tasks.write();
    replaced = std::exchange((*tasks)[id], std::move(future));
    tasks.release();
  }
  poll_task(id);
  return id;
}

std::uint64_t spawn_local(zun::Task<void> task) {
  return spawn_local(zun::into_local_future(std::move(task)));
}

std::unique_ptr<LocalFuture> take_task(std::uint64_t id) {
  auto tasks = block().tasks.write();
  auto it = tasks->find(id);
  if (it == tasks->end()) return nullptr;
  return std::move(it->second);
}

bool task_exists(std::uint64_t id) {
  return block().tasks.read()->contains(id);
}

void finish_task(std::uint64_t id) {
  std::unique_ptr<LocalFuture> gone;
  {
    auto tasks = block().tasks.write();
    if (auto it = tasks->find(id); it != tasks->end()) {
      gone = std::move(it->second);
      tasks->erase(it);
    }
  }
  drop_future(std::move(gone));  // after the table is released
}

void restore_task(std::uint64_t id, std::unique_ptr<LocalFuture> future) {
  std::unique_ptr<LocalFuture> gone;
  {
    auto tasks = block().tasks.write();
    if (auto it = tasks->find(id); it != tasks->end())
      gone = std::exchange(it->second, std::move(future));
    else
      gone = std::move(future);  // cancelled while it was being polled
  }
  drop_future(std::move(gone));
}

bool take_repoll(std::uint64_t id) {
  auto repoll = block().repoll.write();
  return std::erase(*repoll, id) > 0;
}

void poll_task(std::uint64_t id) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts || ts->tasks.shutting_down) return;
  std::unique_ptr<LocalFuture> future = take_task(id);
  if (!future) {
    // An entry without a future is being polled further up the stack: poll it again there.
    if (task_exists(id)) ts->tasks.repoll.write()->push_back(id);
    return;
  }
  zun_reactive::TaskContext cx{task_waker(id)};
  // repolls: how many of the polls so far were re-polls.
  for (int repolls = 0;; ++repolls) {
    Poll answer = Poll::kPending;
    try {
      answer = future->poll(cx);
    } catch (...) {
      forget_failed(id);
      throw;
    }
    if (answer == Poll::kReady) {
      finish_task(id);
      take_repoll(id);
      drop_future(std::move(future));
      return;
    }
    // A task cancelled during the poll is not polled again, even when it woke itself first.
    if (!take_repoll(id) || !task_exists(id)) break;
    if (repolls == kMaxInlineRepolls) {
      // It keeps waking itself: let the main loop run before its next poll.
      restore_task(id, std::move(future));
      if (task_exists(id)) wake_task(id);
      return;
    }
  }
  restore_task(id, std::move(future));
}

void cancel_task(std::uint64_t id) {
  if (!tree::thread_state_try()) return;
  finish_task(id);
}

bool is_finished(std::uint64_t id) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return true;
  return !ts->tasks.tasks.read()->contains(id);
}

void shutdown_tasks() {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts || ts->tasks.shutting_down) return;
  ts->tasks.shutting_down = true;
  std::vector<std::pair<std::uint64_t, std::unique_ptr<LocalFuture>>> taken;
  {
    auto tasks = ts->tasks.tasks.write();
    for (auto& [id, future] : *tasks)
      taken.emplace_back(id, std::move(future));
    tasks->clear();
  }
  ts->tasks.repoll.write()->clear();
  std::sort(taken.begin(), taken.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, future] : taken) {
    try {
      drop_future(std::move(future));
    } catch (...) {
      ZUN_LOG_WARN(kTarget, "an async task panicked during shutdown; continuing task cleanup");
    }
  }
}

// --- presentations ---

PresentFuture::PresentFuture(std::uint64_t id, PresentSpec spec)
    : spec_(std::move(spec)), slot_(std::make_shared<AnswerSlot>()), id_(id) {}

PresentFuture::PresentFuture(PresentFuture&& other) noexcept
    : spec_(std::exchange(other.spec_, std::nullopt)),
      slot_(std::move(other.slot_)),
      id_(other.id_),
      started_(std::exchange(other.started_, false)) {}

PresentFuture::~PresentFuture() {
  abandon();
}

void PresentFuture::abandon() noexcept {
  if (!started_ || !slot_ || shown_natively(id_) != Shown::kNatively) return;
  try {
    respond(id_, Dismissed{});
  } catch (const std::exception& e) {
    ZUN_LOG_WARN(kTarget, "a dropped presentation could not be withdrawn: {}", e.what());
  }
}

PresentFuture& PresentFuture::operator=(PresentFuture&& other) noexcept {
  if (this != &other) {
    abandon();
    spec_ = std::exchange(other.spec_, std::nullopt);
    slot_ = std::move(other.slot_);
    id_ = other.id_;
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

std::optional<Answer> PresentFuture::poll(zun_reactive::TaskContext& cx) {
  // A moved-from future has no slot and no spec: its poll panics below.
  auto take_answer = [this]() -> std::optional<Answer> {
    if (!slot_) return std::nullopt;
    return std::exchange(*slot_->answer.write(), std::nullopt);
  };
  if (std::optional<Answer> answer = take_answer()) return answer;
  if (!started_) {
    started_ = true;
    if (!spec_ || !slot_) zun::panic("present spec");
    PresentSpec spec = std::move(*spec_);
    spec_.reset();
    const bool native = dialog_mode() == DialogAnswerMode::kNative;
    // The waker goes first: a backend may answer during the presentation call itself.
    *slot_->waker.write() = cx.waker;
    std::optional<PendingPresentation> replaced =
        register_presentation(id_, spec, slot_, native ? Shown::kNatively : Shown::kByScript);
    replaced.reset();
    if (native) {
      auto request =
          std::make_shared<const tree::PromptRequest>(tree::PromptRequest{id_, std::move(spec)});
      tree::facade_call([&](tree::TreeInterface& t) { t.prompt_text(request); });
    }
    return take_answer();
  }
  *slot_->waker.write() = cx.waker;
  return std::nullopt;
}

PresentFuture present(PresentSpec spec) {
  const std::uint64_t id = block().next_presentation_id++;
  return PresentFuture(id, std::move(spec));
}

std::optional<PendingPresentation> register_presentation(std::uint64_t id, PresentSpec spec,
                                                         std::shared_ptr<AnswerSlot> slot,
                                                         Shown shown) {
  PendingPresentation entry{std::move(spec), std::move(slot), shown};
  auto presentations = block().presentations.write();
  auto [it, inserted] = presentations->try_emplace(id, std::move(entry));
  if (inserted) return std::nullopt;
  return std::exchange(it->second, std::move(entry));
}

std::optional<std::pair<std::uint64_t, PresentSpec>> oldest_pending() {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return std::nullopt;  // thread exit: nothing is pending any more
  auto presentations = ts->tasks.presentations.read();
  const PendingPresentation* oldest = nullptr;
  std::uint64_t oldest_id = 0;
  for (const auto& [id, entry] : *presentations) {
    if (!oldest || id < oldest_id) {
      oldest = &entry;
      oldest_id = id;
    }
  }
  if (!oldest) return std::nullopt;
  return std::pair<std::uint64_t, PresentSpec>(oldest_id, oldest->spec);
}

Shown shown_natively(std::uint64_t id) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return Shown::kNotPending;  // thread exit: every presentation is finished
  auto presentations = ts->tasks.presentations.read();
  auto it = presentations->find(id);
  return it == presentations->end() ? Shown::kNotPending : it->second.shown;
}

bool deliver_answer(std::uint64_t id, Answer answer) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return false;
  std::optional<PendingPresentation> entry;
  {
    auto presentations = ts->tasks.presentations.write();
    if (auto it = presentations->find(id); it != presentations->end()) {
      entry = std::move(it->second);
      presentations->erase(it);
    }
  }
  if (!entry || !entry->slot) return false;  // late or doubled answers change nothing
  std::optional<Answer> previous = std::exchange(*entry->slot->answer.write(), std::move(answer));
  std::optional<zun_reactive::Waker> waker = std::exchange(*entry->slot->waker.write(), {});
  previous.reset();
  if (waker) waker->wake();
  return true;
}

bool respond(std::uint64_t id, Answer answer) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return false;
  const Shown shown = shown_natively(id);
  if (shown == Shown::kNotPending) return false;
  deliver_answer(id, std::move(answer));
  if (shown == Shown::kNatively) {
    // Withdraw the native dialog; inside a tree call that waits until the call is over.
    tree::run_or_defer([id] {
      if (tree::has_tree())
        tree::facade_call([id](tree::TreeInterface& t) { t.cancel_request(id); });
    });
  }
  return true;
}

// --- dialog mode ---

DialogAnswerMode dialog_mode() {
  tree::TaskBlock& tasks = block();
  if (tasks.dialog_mode == StoredDialogMode::kNotRead) {
    const char* value = std::getenv("ZUN_TEST_DIALOGS");
    const bool scripted = value && std::strcmp(value, "scripted") == 0;
    tasks.dialog_mode = scripted ? StoredDialogMode::kScripted : StoredDialogMode::kNative;
  }
  return tasks.dialog_mode == StoredDialogMode::kScripted ? DialogAnswerMode::kScripted
                                                          : DialogAnswerMode::kNative;
}

zun::Result<void, std::string> set_dialog_mode(DialogAnswerMode mode) {
  tree::TaskBlock& tasks = block();
  if (mode != dialog_mode() && !tasks.presentations.read()->empty())
    return zun::Err(std::string(kModeChangeWhilePending));
  tasks.dialog_mode =
      mode == DialogAnswerMode::kScripted ? StoredDialogMode::kScripted : StoredDialogMode::kNative;
  return zun::Ok();
}

}  // namespace zun_core::present
