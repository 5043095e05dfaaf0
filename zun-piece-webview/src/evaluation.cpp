// Script evaluation: the wrapper, the reply framing, the per-thread tables of pending
// evaluations and their futures.

#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun/byte_scan.hpp>
#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_spec/widget_table.hpp>

namespace zun_piece_webview {

namespace detail {

// One evaluation's result, shared by its future and the tables; never entered twice at once.
struct EvalSlot {
  // The waker is set only while a task is waiting. A reply that comes earlier is stored here and
  // found by the poll.
  struct State {
    std::optional<EvalResult> result;
    std::optional<zun_reactive::Waker> waker;
  };
  zun::GuardedCell<State> state;
};

}  // namespace detail

namespace {

using detail::EvalSlot;

// Divides the fields of a framed reply. It must stay the character that kJsSeparator yields in the
// page, since the wrapper writes with one and decode_eval_reply splits at the other.
constexpr char kSeparator = '\x1F';
constexpr std::string_view kRefusedName = "ZunEvalRefused";

// The thread's pending evaluations, by id.
struct EvalTables {
  // Raised before use, so the first id is 1 and 0 is left for a ScriptEvaluation that has been
  // moved from.
  std::uint64_t last_id = 0;
  // An entry stays through a retry and goes with the final reply, when the future is dropped or
  // when the view ends.
  zun::GuardedCell<std::unordered_map<std::uint64_t, NodeId>> views;
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::shared_ptr<EvalSlot>>> slots;
  zun::GuardedCell<std::unordered_map<std::uint64_t, zun_core::pieces::CommandReply>> callbacks;
  // Unwrapped scripts, kept for a retry. View operations have no entry here.
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::string>> raw_scripts;
};

EvalTables& tables() {
  return zun_core::tree::thread_block<EvalTables>();
}

std::uint64_t next_id() {
  return ++tables().last_id;
}

// Removes the entry and returns its value with the table's guard already released, so the caller
// may run a callback or wake a task that uses the same table.
template <class V>
std::optional<V> take(zun::GuardedCell<std::unordered_map<std::uint64_t, V>>& table,
                      std::uint64_t id) {
  auto map = table.write();
  auto it = map->find(id);
  if (it == map->end()) return std::nullopt;
  std::optional<V> value(std::move(it->second));
  map->erase(it);
  return value;
}

// Stores the result and wakes the waiting task (outside the slot's guard).
void fill(EvalSlot& slot, EvalResult result) {
  std::optional<zun_reactive::Waker> waker;
  {
    auto state = slot.state.write();
    state->result.emplace(std::move(result));
    waker = std::exchange(state->waker, std::nullopt);
  }
  if (waker) waker->wake();
}

// Moves the result out, so it can be had once; a future must not be polled again after it has
// returned one.
std::optional<EvalResult> result_of(EvalSlot& slot) {
  auto state = slot.state.write();
  if (!state->result) return std::nullopt;
  return std::move(*state->result);
}

zun_core::pieces::CommandResult as_command_result(EvalResult result) {
  if (result.ok()) return zun::Ok(std::move(result).value());
  return zun::Err(result.error().display());
}

// The JavaScript escape of U+001F inside the wrapper's literals.
constexpr std::string_view kJsSeparator = "\\u001f";

}  // namespace

std::string ScriptError::display() const {
  switch (kind) {
    case Kind::Unsupported:
      return std::string(kEvaluationUnsupported);
    case Kind::Script:
      return fmt::format("{}: {}", name, message);
    case Kind::Gone:
      return "the web view is gone";
    case Kind::Undecodable:
      return fmt::format("undecodable reply: {}", message);
  }
  return {};
}

// --- the texts ---

namespace {

// True for the bytes js_string_literal cannot copy as they stand: the quote, the backslash,
// controls and the lead byte of U+2028 and U+2029.
constexpr bool literal_special(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == 0xE2;
}
// The word-at-a-time form of literal_special. find_stop is given both, so they must accept the
// same bytes: change them together.
constexpr std::uint64_t literal_special_lanes(std::uint64_t word) {
  return zun::bytes::below_lanes(word, 0x20) | zun::bytes::equal_lanes(word, '"') |
         zun::bytes::equal_lanes(word, '\\') | zun::bytes::equal_lanes(word, 0xE2);
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out;
  // Room for the two quotes and for one byte in eight to grow by an escape; more escapes only cost
  // a reallocation.
  out.reserve(text.size() + text.size() / 8 + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Long texts (packets of chunk data) are mostly plain: copy each run of them at once.
    const std::size_t run = zun::bytes::find_stop(text, i, literal_special_lanes, literal_special);
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    const char c = text[i];
    switch (c) {
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      default:
        break;
    }
    // U+2028 and U+2029 end a line inside a literal in older engines.
    if (text.substr(i).starts_with("\xE2\x80\xA8") || text.substr(i).starts_with("\xE2\x80\xA9")) {
      // The prefix test has matched three bytes, so the third can be read, and it alone tells the
      // two characters apart.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 3;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
      ++i;
    } else {
      // Another character that starts with 0xE2, such as the euro sign (E2 82 AC): the lead byte
      // is copied here and the next run copies the other two.
      out += c;
      ++i;
    }
  }
  out += '"';
  return out;
}

// The script is passed to eval as a string literal, so a syntax error in it is caught and reported
// like a thrown one. The eval of "0" comes first to tell a page that forbids eval from a script
// that fails. A value of 42 returns as 1, separator, 42; undefined becomes null; a thrown error
// returns as 0, separator, name, separator, message. Variables the script declares with var stay
// inside the wrapper function.
std::string wrap_eval_script(std::string_view script) {
  const std::string_view sep = kJsSeparator;
  return fmt::format(
      "(function(){{let v;"
      "try{{eval(\"0\");}}catch(e){{return \"0{0}{1}{0}\"+((e&&e.message)||String(e));}}"
      "try{{v=eval({2});}}catch(e){{return \"0{0}\"+((e&&e.name)||\"Error\")+\"{0}\"+"
      "((e&&e.message)||String(e));}}"
      "try{{const s=JSON.stringify(v);return \"1{0}\"+(s===undefined?\"null\":s);}}"
      "catch(e){{return "
      "\"0{0}\"+((e&&e.name)||\"TypeError\")+\"{0}\"+((e&&e.message)||String(e));}}"
      "}})()",
      sep, kRefusedName, js_string_literal(script));
}

EvalResult decode_eval_reply(std::string_view reply) {
  // The first separator must be at index 1. This also turns away an empty reply and ensures at
  // least two bytes for the substr below.
  if (reply.find(kSeparator) != 1) return zun::Err(ScriptError::undecodable(std::string(reply)));
  const std::string_view rest = reply.substr(2);
  if (reply[0] == '1') return zun::Ok(std::string(rest));
  if (reply[0] != '0') return zun::Err(ScriptError::undecodable(std::string(reply)));
  // Only the first separator splits, so a message may itself contain one.
  const std::size_t split = rest.find(kSeparator);
  if (split == std::string_view::npos)
    return zun::Err(ScriptError::script("Error", std::string(rest)));
  return zun::Err(
      ScriptError::script(std::string(rest.substr(0, split)), std::string(rest.substr(split + 1))));
}

// --- the future ---

ScriptEvaluation evaluate(const WebSignals& signals, std::string script) {
  // View operations are not page scripts: they are posted unwrapped and without a raw text, so
  // they are never retried.
  if (script.starts_with(kViewOperationPrefix))
    return evaluate_prepared(signals, std::move(script), std::nullopt);
  std::string wrapped = wrap_eval_script(script);
  return evaluate_prepared(signals, std::move(wrapped), std::move(script));
}

// Nothing is sent or entered in the tables here; the first poll does both. The id comes from this
// thread's counter and means something only in this thread's tables, so the future must be polled
// and destroyed on the same thread.
ScriptEvaluation evaluate_prepared(const WebSignals& signals, std::string posted,
                                   std::optional<std::string> raw) {
  ScriptEvaluation evaluation;
  evaluation.posted_ = std::move(posted);
  evaluation.raw_ = std::move(raw);
  evaluation.status_ = signals.status;
  evaluation.view_key_ = signals.view_key;
  evaluation.id_ = next_id();
  evaluation.slot_ = std::make_shared<EvalSlot>();
  return evaluation;
}

// The tables know the evaluation by id and slot, not by address, so moving it while it is pending
// is fine. Clearing started_ in the source keeps its destructor from removing the entries that now
// belong to the new object.
ScriptEvaluation::ScriptEvaluation(ScriptEvaluation&& other) noexcept
    : posted_(std::move(other.posted_)),
      raw_(std::move(other.raw_)),
      status_(std::move(other.status_)),
      view_key_(std::move(other.view_key_)),
      id_(std::exchange(other.id_, 0)),
      started_(std::exchange(other.started_, false)),
      slot_(std::move(other.slot_)) {}

ScriptEvaluation& ScriptEvaluation::operator=(ScriptEvaluation&& other) noexcept {
  if (this != &other) {
    // Must come before the assignments, because it removes the entries of the old id_.
    forget();
    posted_ = std::move(other.posted_);
    raw_ = std::move(other.raw_);
    status_ = std::move(other.status_);
    view_key_ = std::move(other.view_key_);
    id_ = std::exchange(other.id_, 0);
    started_ = std::exchange(other.started_, false);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

ScriptEvaluation::~ScriptEvaluation() {
  forget();
}

void ScriptEvaluation::forget() {
  if (!started_ || !slot_) return;
  started_ = false;
  // A thread whose tables are gone has nothing left to forget.
  EvalTables* t = zun_core::tree::thread_block_try<EvalTables>();
  if (t == nullptr) return;
  std::optional<std::shared_ptr<EvalSlot>> slot = take(t->slots, id_);
  take(t->views, id_);
  take(t->raw_scripts, id_);
}

std::optional<EvalResult> ScriptEvaluation::poll(zun_reactive::TaskContext& cx) {
  return poll_eval_result(*this, cx.waker);
}

std::optional<EvalResult> poll_eval_result(ScriptEvaluation& evaluation,
                                           const zun_reactive::Waker& waker) {
  EvalSlot& slot = *evaluation.slot_;
  // Checked before the status, so a result that has arrived is delivered even if the view has
  // since gone.
  if (std::optional<EvalResult> done = result_of(slot)) return done;
  const ViewStatus status = evaluation.status_->try_get_untracked().value_or(ViewStatus::NoView);
  if (status == ViewStatus::Refused) return EvalResult(zun::Err(ScriptError::unsupported()));
  if (status == ViewStatus::NoView) return EvalResult(zun::Err(ScriptError::gone()));
  if (!evaluation.started_) {
    evaluation.started_ = true;
    std::optional<NodeId> view = evaluation.view_key_->try_get_untracked().value_or(std::nullopt);
    if (!view) {
      // Nothing was registered, so the destructor must have nothing to forget.
      evaluation.started_ = false;
      return EvalResult(zun::Err(ScriptError::gone()));
    }
    EvalTables& t = tables();
    const std::uint64_t id = evaluation.id_;
    // All entries are made before the command is posted, because the reply may arrive during the
    // post itself.
    t.views.write()->insert_or_assign(id, *view);
    if (evaluation.raw_) t.raw_scripts.write()->insert_or_assign(id, std::move(*evaluation.raw_));
    t.slots.write()->insert_or_assign(id, evaluation.slot_);
    post_view_command(*view, view_command::Evaluate{id, std::move(evaluation.posted_)});
    // Such an early reply found no waker to call. Without this check the task would store its
    // waker afterwards and wait for a wake that has already passed.
    if (std::optional<EvalResult> done = result_of(slot)) return done;
  }
  // Replaced on each pending poll, so the wake goes to the task that polled last.
  slot.state.write()->waker = waker;
  return std::nullopt;
}

// --- the callback form and the replies ---

void evaluate_with_callback(NodeId view, std::string script, zun_core::pieces::CommandReply done) {
  if (refuses_evaluation(view)) {
    done(zun::Err(ScriptError::unsupported().display()));
    return;
  }
  EvalTables& t = tables();
  const std::uint64_t id = next_id();
  const bool native = script.starts_with(kViewOperationPrefix);
  // The native form copies the script and the wrapper only reads it, so it can still be moved into
  // the raw table below.
  std::string posted = native ? script : wrap_eval_script(script);
  t.views.write()->insert_or_assign(id, view);
  if (!native) t.raw_scripts.write()->insert_or_assign(id, std::move(script));
  // A callback already under the id is released without being called (outside the guard).
  std::optional<zun_core::pieces::CommandReply> replaced = take(t.callbacks, id);
  t.callbacks.write()->emplace(id, std::move(done));
  replaced.reset();
  post_view_command(view, view_command::Evaluate{id, std::move(posted)});
}

// Handles the reply to either form. A refused reply with its raw script at hand causes a second
// post and leaves the waiting side untouched; any other reply ends the evaluation. An id that is
// in no table, as after forget, has no effect.
void complete_evaluation(std::uint64_t id, std::string_view reply) {
  EvalTables& t = tables();
  // Taken out on the first reply, so a second refusal under the same id finds no raw script and
  // the retry cannot repeat.
  std::optional<std::string> raw = take(t.raw_scripts, id);
  std::string text(reply);
  EvalResult decoded = decode_eval_reply(text);
  const bool refused = !decoded.ok() && decoded.error().kind == ScriptError::Kind::Script &&
                       decoded.error().name == kRefusedName;
  if (refused) {
    std::optional<NodeId> view;
    if (raw) {
      // The guard ends with this block, so the post below runs with the table free.
      auto views = t.views.read();
      if (auto it = views->find(id); it != views->end()) view = it->second;
    }
    if (view) {
      // The page forbids eval: the raw script once more under the same id, framed by the host.
      post_view_command(*view, view_command::Evaluate{id, std::move(*raw), true});
      return;
    }
    // No retry is possible, so the internal name is replaced by the one a script would see for a
    // forbidden eval.
    text.replace(text.find(kRefusedName), kRefusedName.size(), "EvalError");
  }
  take(t.views, id);
  if (std::optional<zun_core::pieces::CommandReply> callback = take(t.callbacks, id)) {
    (*callback)(as_command_result(decode_eval_reply(text)));
    return;
  }
  if (std::optional<std::shared_ptr<EvalSlot>> slot = take(t.slots, id))
    fill(**slot, decode_eval_reply(text));
}

// Ends whatever still waits on the view with a Gone error, including evaluations in the middle of
// a retry.
void finish_view_evaluations(NodeId view) {
  EvalTables* t = zun_core::tree::thread_block_try<EvalTables>();
  if (t == nullptr) return;
  // The ids are collected first and completed after the guard is released, since a callback or a
  // woken task may start or drop evaluations and so change the table being walked.
  std::vector<std::uint64_t> ids;
  {
    auto views = t->views.write();
    for (auto it = views->begin(); it != views->end();) {
      if (it->second == view) {
        ids.push_back(it->first);
        it = views->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::uint64_t id : ids) {
    take(t->raw_scripts, id);
    if (std::optional<zun_core::pieces::CommandReply> callback = take(t->callbacks, id)) {
      (*callback)(zun::Err(ScriptError::gone().display()));
    } else if (std::optional<std::shared_ptr<EvalSlot>> slot = take(t->slots, id)) {
      fill(**slot, zun::Err(ScriptError::gone()));
    }
  }
}

}  // namespace zun_piece_webview
