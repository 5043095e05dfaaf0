// Conformance cases, the test host and the recording they read.

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/layout.hpp>
#include <zun_core/routines.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::conformance {
namespace {

// Answers whether the text was kept. An empty optional means recording is off, which differs from
// a list with nothing in it yet.
bool record(zun::GuardedCell<std::optional<std::vector<std::string>>>& log,
            const std::string& text) {
  auto held = log.write();
  if (!*held) return false;
  (*held)->push_back(text);
  return true;
}

// Turning recording on also starts a fresh list, even if it was on already. The old list is held
// in a local, so it is destroyed after the write guard of that statement is gone.
void reset(zun::GuardedCell<std::optional<std::vector<std::string>>>& log, bool recording) {
  std::optional<std::vector<std::string>> previous = std::exchange(
      *log.write(), recording ? std::optional(std::vector<std::string>{}) : std::nullopt);
}

// The guard's recorder: tolerant, since it runs wherever a failure was contained.
void record_contained_panic(const std::string& message) noexcept {
  try {
    // The block belongs to a thread, so failures contained on other threads are not recorded here.
    // The try variants below matter because the failing code may still hold the cell; the message
    // is then left out.
    if (!tree::on_ui_thread()) return;
    ConformanceBlock* block = tree::thread_block_try<ConformanceBlock>();
    if (!block) return;
    auto slot = block->recorded_panic.try_write();
    if (slot) **slot = message;
  } catch (...) {
    // Out of memory while copying the message: the log line still tells it.
  }
}

}  // namespace

// Keeps the part after the last "::" and turns underscores into hyphens: "links::opens_a_page"
// becomes "opens-a-page". A path without "::" is used whole.
std::string test_name(std::string_view path) {
  const std::size_t last = path.rfind("::");
  std::string name(
      zun::utf8::trim_white_space(last == std::string_view::npos ? path : path.substr(last + 2)));
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

void declare_runtime(Declaration declaration) {
  tree::thread_block<ConformanceBlock>().runtime_declarations.write()->push_back(
      std::move(declaration));
}

// Compares with the list as it grows, so a runtime declaration is dropped when its identity is
// already in the caller's list or came earlier among the runtime ones. The first one wins.
void append_runtime_declarations(std::vector<Declaration>& list) {
  auto declared = tree::thread_block<ConformanceBlock>().runtime_declarations.read();
  for (const Declaration& d : *declared) {
    bool present = std::any_of(list.begin(), list.end(),
                               [&](const Declaration& e) { return e.identity == d.identity; });
    if (!present) list.push_back(d);
  }
}

// False means that recording is off and the URL was not kept.
bool record_opened_url(const std::string& url) {
  return record(tree::thread_block<ConformanceBlock>().opened_urls, url);
}

bool record_announcement(const std::string& text) {
  return record(tree::thread_block<ConformanceBlock>().announcements, text);
}

void reset_opened_urls(bool recording) {
  reset(tree::thread_block<ConformanceBlock>().opened_urls, recording);
}

void reset_announcements(bool recording) {
  reset(tree::thread_block<ConformanceBlock>().announcements, recording);
}

void set_recording(bool recording) {
  reset_opened_urls(recording);
  reset_announcements(recording);
}

// Returns a copy. No value means recording is off; an empty list means it is on and nothing was
// opened.
std::optional<std::vector<std::string>> opened_urls() {
  auto log = tree::thread_block<ConformanceBlock>().opened_urls.read();
  if (!*log) return std::nullopt;
  return clone_string_list(**log);
}

std::optional<std::vector<std::string>> announcements() {
  auto log = tree::thread_block<ConformanceBlock>().announcements.read();
  if (!*log) return std::nullopt;
  return clone_string_list(**log);
}

void register_test(TestRecord record) {
  tree::thread_block<ConformanceBlock>().registered_tests.write()->push_back(record);
}

// Looks at the linked tests only, not at those added by register_test. Paths in different scopes
// can clash, since "a::open_link" and "b::open_link" both become "open-link". The first clash ends
// the check.
TestOutcome check_test_names() {
  std::set<std::string, std::less<>> names;
  for (const TestRecord& record : TESTS.records()) {
    std::string name = test_name(record.path);
    if (!names.insert(name).second)
      return zun::Err(
          fmt::format("duplicate conformance test name {}; rename one before running", name));
  }
  return zun::Ok();
}

std::vector<TestCase> test_cases() {
  std::vector<TestRecord> records = TESTS.records();
  {
    // Registered tests go after the linked ones, so the linked record is the one kept when both
    // share a constructor. The borrow ends with this scope, before the cases are built.
    auto registered = tree::thread_block<ConformanceBlock>().registered_tests.read();
    records.insert(records.end(), registered->begin(), registered->end());
  }
  // One case per constructor: a test registered twice, or both linked and registered, runs once.
  std::vector<TestRecord> unique;
  for (const TestRecord& record : records) {
    const bool seen = std::any_of(unique.begin(), unique.end(), [&](const TestRecord& u) {
      return u.construct == record.construct;
    });
    if (!seen) unique.push_back(record);
  }
  std::vector<TestCase> cases = conformance_case_records(unique);
  // The sort is stable, so cases with equal names keep the order of their records.
  std::stable_sort(cases.begin(), cases.end(),
                   [](const TestCase& a, const TestCase& b) { return a.name < b.name; });
  return cases;
}

namespace {

// Runs the test host, outside every borrow of the block; whether there was one.
bool rerender_test_host() {
  // A copy is taken so that the borrow ends with this statement and the function stays alive even
  // if the call replaces the installed host.
  zun::SharedFn<void()> host = *tree::thread_block<ConformanceBlock>().test_host.read();
  if (!host || !*host) return false;
  (*host)();
  return true;
}

}  // namespace

// Answers whether a host was there to show the case. Without one the case stays stored, and
// test_host shows it when it is built.
bool mount_test_case(TestCase test_case) {
  ConformanceBlock& block = tree::thread_block<ConformanceBlock>();
  std::optional<TestCase> previous =
      std::exchange(*block.current_case.write(), std::move(test_case));
  // The old case is destroyed here, after the write guard is gone, and the old panic is cleared
  // before the rerender. A message found afterwards was therefore recorded since this mount.
  previous.reset();
  *block.recorded_panic.write() = std::nullopt;
  return rerender_test_host();
}

// With no current case the rerender only takes the old view down. The recorded panic is left in
// place, so it can still be taken after unmounting.
void unmount_test_case() {
  std::optional<TestCase> previous =
      std::exchange(*tree::thread_block<ConformanceBlock>().current_case.write(), std::nullopt);
  previous.reset();
  rerender_test_host();
}

std::optional<TestCase> current_case() {
  return *tree::thread_block<ConformanceBlock>().current_case.read();
}

// Probes run in order up to the first that reports unsupported; later ones are not called. A probe
// without a function is skipped.
std::optional<std::string> first_unsupported_probe(const TestCase& test_case) {
  for (const FeatureProbe& probe : test_case.feature_probes) {
    if (probe.probe && (*probe.probe)() == zun_spec::kCapUnsupported) return probe.name;
  }
  return std::nullopt;
}

zun::Task<TestOutcome> run_body(const TestCase& test_case, std::shared_ptr<TestDriver> driver) {
  // A case without a body succeeds at once.
  if (!test_case.body || !*test_case.body) return zun::ready_task(TestOutcome(zun::Ok()));
  return (*test_case.body)(std::move(driver));
}

zun::Task<TestOutcome> shot(std::shared_ptr<TestDriver> driver, std::string name) {
  return driver->perform(actions::Shot{std::move(name)});
}

zun::Task<TestOutcome> wait_idle(std::shared_ptr<TestDriver> driver) {
  return driver->perform(actions::WaitIdle{});
}

void record_panic(std::string message) {
  *tree::thread_block<ConformanceBlock>().recorded_panic.write() = std::move(message);
}

// Reads and clears in one step, so a second call gives nothing until another panic is recorded.
std::optional<std::string> take_panic_message() {
  return std::exchange(*tree::thread_block<ConformanceBlock>().recorded_panic.write(),
                       std::nullopt);
}

std::string panic_message(const std::exception_ptr& failure) {
  // Rethrowing a null exception_ptr is undefined, so it has to be handled before the try.
  if (!failure) return "a panic with no message";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? std::string(text) : std::string("a panic with no message");
  } catch (...) {
    return "a panic with no message";
  }
}

void set_test_host(zun::SharedFn<void()> rerender) {
  zun::SharedFn<void()> previous =
      std::exchange(*tree::thread_block<ConformanceBlock>().test_host.write(), std::move(rerender));
}

namespace {

// What the test host shows: the node it mounts views under, and the current view's node and
// owner.
struct HostState {
  tree::NodeId node{};
  zun_reactive::OwnerKey owner{};
  // Empty when the case has no view or when building the view threw.
  std::optional<tree::NodeId> shown;
  std::optional<zun_reactive::OwnerKey> view_owner;
};

// Takes the old view down fully before building the new one, so it serves for mounting, unmounting
// and the first display alike.
void show_current_case(HostState& host) {
  if (host.shown) {
    // The field is emptied before the node is removed, so a nested call does not remove the same
    // node twice. The owner below is handled in the same way.
    const tree::NodeId shown = *std::exchange(host.shown, std::nullopt);
    tree::remove_node(shown);
  }
  if (host.view_owner) zun_reactive::dispose_owner(*std::exchange(host.view_owner, std::nullopt));
  // Working on a copy keeps the view function alive even if the view changes the current case
  // while it runs.
  std::optional<TestCase> test_case = current_case();
  if (test_case && test_case->view && *test_case->view) {
    const zun_reactive::OwnerKey owner = zun_reactive::child_owner_under(host.owner);
    // Stored before the view runs: if the view throws, the owner is still known and the next call
    // disposes of it.
    host.view_owner = owner;
    try {
      host.shown =
          zun_reactive::run_under_owner(owner, [&] { return (*test_case->view)(host.node); });
    } catch (...) {
      // A throwing view becomes the recorded panic instead of leaving the host, and
      // take_panic_message hands it out.
      record_panic(panic_message(std::current_exception()));
    }
  }
  // The window shows something else now: it is laid out again before the case goes on.
  tree::mark_layout_dirty();
}

}  // namespace

// Must run under a reactive owner, whose cleanup ends the host. The cleanup closure holds the
// state strongly and the installed callback only weakly, so a callback that outlives the host does
// nothing.
tree::NodeId test_host(tree::NodeId parent) {
  auto host = std::make_shared<HostState>();
  host->owner = zun_reactive::current_owner();
  host->node = tree::append_layout_node(parent, std::make_shared<layout::StretchBehavior>(), {}, 0);
  const auto rerender =
      std::make_shared<std::function<void()>>([weak = std::weak_ptr<HostState>(host)] {
        if (std::shared_ptr<HostState> state = weak.lock()) show_current_case(*state);
      });
  set_test_host(rerender);
  zun_reactive::on_cleanup(host->owner, [host, rerender] {
    // Only this host's callback is taken away: a later host may have replaced it.
    ConformanceBlock* block = tree::thread_block_try<ConformanceBlock>();
    if (!block) return;
    // Copied out so that the read guard is gone before set_test_host writes to the same cell.
    zun::SharedFn<void()> installed = *block->test_host.read();
    if (installed == rerender) set_test_host(nullptr);
  });
  // Shows a case that was mounted before the host existed.
  show_current_case(*host);
  return host->node;
}

void install_panic_recording() {
  zun_process::install_panic_recorder(&record_contained_panic);
}

}  // namespace zun_core::conformance
