#pragma once

// Local tasks and presentations of the UI thread.
//
// A local task is a poll-based future kept in the thread's task table and polled when it is
// spawned and whenever its waker is called; there is no executor thread and no run queue beyond
// a small re-poll list. A waker carries only the task id; waking posts a poll of that id to the UI
// thread through the main-thread poster. A table entry without a future is a task being polled
// right now: a poll asked for meanwhile (the task woke itself) is noted in the re-poll list and
// done by the running poll_task before it returns.
//
// Presentations (alerts, prompts, file choosers) are awaited, not called back: present() makes a
// PresentFuture, whose first poll registers the presentation as pending and, unless dialogs are
// scripted, hands it to the installed tree to be shown natively. It is ready once an answer is
// delivered (respond, or the backend's answer event through the event pump). In scripted mode
// nothing is shown: the automation host reads the oldest pending presentation and answers it.
//
// Everything here runs on the UI thread; no table is borrowed while a future is polled or a
// future is destroyed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/result.hpp>
#include <zun_reactive/future.hpp>
#include <zun_reactive/task.hpp>

namespace zun_core::present {

// --- what is presented ---

// One file-type choice of a chooser: its label and file-name patterns ("*.txt").
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// What a button of an alert does besides answering its index.
enum class AlertButtonRole : std::uint8_t {
  Default = 0,      // suggested, and chosen by Enter
  Cancel = 1,       // chosen by Escape and by closing the dialog
  Destructive = 2,  // shown as destructive
};

// A button of an alert.
struct AlertButton {
  std::string label;
  AlertButtonRole role = AlertButtonRole::Default;
  friend bool operator==(const AlertButton&, const AlertButton&) = default;
};

// A message with buttons (none: the toolkit's single dismiss button). Answers the index of the
// chosen button, or dismissed.
struct Alert {
  std::string title;
  std::string message;
  std::vector<AlertButton> buttons;
  friend bool operator==(const Alert&, const Alert&) = default;
};

// A text prompt. Answers the entered text, or dismissed.
struct TextPrompt {
  std::string title;
  std::string message;
  std::string placeholder;
  std::string initial_text;
  std::string cancel_label;
  std::string confirm_label;
  friend bool operator==(const TextPrompt&, const TextPrompt&) = default;
};

// The open-file chooser. Answers a list of paths or "file://" URIs (empty when nothing was
// chosen), or dismissed.
struct OpenFileChooser {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  friend bool operator==(const OpenFileChooser&, const OpenFileChooser&) = default;
};

// The folder chooser. Answers a list of one path, or dismissed.
struct FolderChooser {
  std::string title;
  friend bool operator==(const FolderChooser&, const FolderChooser&) = default;
};

// The save-file chooser, offering the suggested name; prepared_path names the file that already
// holds the contents to save. Answers a list of one path or URI, or dismissed.
struct SaveFileChooser {
  std::string title;
  std::string suggested_name;
  std::string prepared_path;
  std::vector<FileFilter> filters;
  friend bool operator==(const SaveFileChooser&, const SaveFileChooser&) = default;
};

// What to present; every kind carries a title.
struct PresentSpec {
  std::variant<Alert, TextPrompt, OpenFileChooser, FolderChooser, SaveFileChooser> kind;
  const std::string& title() const;
  friend bool operator==(const PresentSpec&, const PresentSpec&) = default;
};

// --- answers ---

// Closed without an answer.
struct Dismissed {
  friend bool operator==(const Dismissed&, const Dismissed&) = default;
};
// The index of the chosen button of an alert.
struct Button {
  std::uint32_t index = 0;
  friend bool operator==(const Button&, const Button&) = default;
};
// The answer of a presentation: dismissed, one text (a prompt's), a list of texts (a chooser's
// paths or URIs), or a chosen button.
using Answer = std::variant<Dismissed, std::string, std::vector<std::string>, Button>;

// Shared between a presentation's future and its pending entry.
struct AnswerSlot {
  zun::GuardedCell<std::optional<Answer>> answer;
  zun::GuardedCell<std::optional<zun_reactive::Waker>> waker;
};

// How a pending presentation is shown: answered by scripts, or handed to the tree as a native
// dialog. The query of a presentation that is not pending answers kNotPending.
enum class Shown : std::uint8_t { kByScript = 0, kNatively = 1, kNotPending = 2 };

struct PendingPresentation {
  PresentSpec spec;
  std::shared_ptr<AnswerSlot> slot;
  Shown shown = Shown::kByScript;
};

// The future of one presentation. Nothing is shown until its first poll, which registers the
// presentation as pending and, in native mode, hands it to the tree (a tree call: it panics
// without an installed tree). Ready once with the answer. Destroyed (or assigned over) before its
// answer, a presentation shown natively is answered dismissed and its dialog withdrawn, so that no
// dialog outlives the wait for it; one answered by script leaves its pending entry until an
// answer arrives for it.
class PresentFuture {
 public:
  PresentFuture(std::uint64_t id, PresentSpec spec);
  PresentFuture(PresentFuture&& other) noexcept;
  PresentFuture& operator=(PresentFuture&& other) noexcept;
  PresentFuture(const PresentFuture&) = delete;
  PresentFuture& operator=(const PresentFuture&) = delete;
  ~PresentFuture();

  std::optional<Answer> poll(zun_reactive::TaskContext& cx);
  std::uint64_t id() const noexcept { return id_; }

 private:
  // Withdraws a native presentation nobody waits for any more.
  void abandon() noexcept;

  std::optional<PresentSpec> spec_;  // taken out on the first poll
  std::shared_ptr<AnswerSlot> slot_;
  std::uint64_t id_ = 0;
  bool started_ = false;
};

// Makes the future of one presentation with the thread's next presentation id.
PresentFuture present(PresentSpec spec);

// --- local tasks ---

// Spawns a local task and polls it at once, so that it runs to its first suspension before the
// call returns. Answers its id (the first is 1); 0, the future destroyed unpolled, when the
// thread's framework context is gone or the executor is shutting down.
std::uint64_t spawn_local(std::unique_ptr<zun_reactive::LocalFuture> future);
// The same for a coroutine.
std::uint64_t spawn_local(zun::Task<void> task);

// Polls the task (again at once while it woke itself during the poll, up to kMaxInlineRepolls
// times; then the next poll is posted, so a task that always wakes itself cannot hold the UI
// thread); nothing for an unknown id, when shutting down or without a framework context. A task
// being polled further up the stack is only noted for a re-poll. A task whose poll fails is
// removed before the failure propagates.
void poll_task(std::uint64_t id);
inline constexpr int kMaxInlineRepolls = 64;

// Removes the task and destroys its future; nothing when it is gone or without a framework
// context. A task cancelled during its own poll is destroyed when that poll returns.
void cancel_task(std::uint64_t id);

// True when the id has no task (finished, cancelled, never spawned) or there is no framework
// context; false while the task is pending or being polled.
bool is_finished(std::uint64_t id);

// The shut-down drain, on the first call only: from then on spawns answer 0 and polls do
// nothing; every task is destroyed (in id order), and a task whose drop hook fails is logged
// ("an async task panicked during shutdown; continuing task cleanup") and the others go on.
void shutdown_tasks();

// The waker of a task: waking posts a poll of the id through the main-thread poster (a panic
// without one: "zun-reactive: no main poster installed (backend not started)").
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

// Inserts a pending entry; answers the entry it replaced.
std::optional<PendingPresentation> register_presentation(std::uint64_t id, PresentSpec spec,
                                                         std::shared_ptr<AnswerSlot> slot,
                                                         Shown shown);

// The pending presentation with the smallest id and a copy of its spec. After the thread's
// framework context is gone, both queries report every presentation as finished.
std::optional<std::pair<std::uint64_t, PresentSpec>> oldest_pending();

// How the pending presentation is shown; kNotPending when the id is not pending.
Shown shown_natively(std::uint64_t id);

// Delivers an answer to a pending presentation: the entry is removed, the answer stored in its
// slot and the awaiting task woken. Answers false (the answer dropped) when the id is not
// pending: late and doubled answers change nothing. The event pump delivers the backend's
// answers this way (the native dialog has closed itself).
bool deliver_answer(std::uint64_t id, Answer answer);

// Answers a presentation: deliver_answer, and when it was shown natively the native dialog is
// withdrawn through the tree (its cancel-request operation, at once or after the running tree
// call). Answers whether the presentation was pending.
bool respond(std::uint64_t id, Answer answer);

// --- dialog mode ---

enum class DialogAnswerMode : std::uint8_t { kNative = 0, kScripted = 1 };
// The mode a thread has stored: the environment is read the first time it is asked.
enum class StoredDialogMode : std::uint8_t { kNative = 0, kScripted = 1, kNotRead = 2 };

// The thread's mode; on first use scripted exactly when ZUN_TEST_DIALOGS is "scripted".
DialogAnswerMode dialog_mode();

inline constexpr std::string_view kModeChangeWhilePending =
    "answer pending dialogs with respond before changing dialog_mode";

// Stores the mode; refuses (kModeChangeWhilePending, nothing changed) when it differs from the
// current one while presentations are pending.
zun::Result<void, std::string> set_dialog_mode(DialogAnswerMode mode);

}  // namespace zun_core::present

namespace zun_core::tree {
// What the tree's present operation shows: the presentation's id and spec. The backend answers
// with a presentation-answer event for the id.
struct PromptRequest {
  std::uint64_t id = 0;
  present::PresentSpec spec;
};
}  // namespace zun_core::tree
