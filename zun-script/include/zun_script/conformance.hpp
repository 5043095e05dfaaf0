#pragma once

// The conformance host: runs the application's conformance cases inside it and reports on them.
//
// A client lists the cases with the step `tests` and runs them with `run_tests`. A run is a local
// task on the UI thread; while it runs, `run_tests` answers "tests running" (retryable), so the
// dispatcher or the client asks again, and the attempt after the run has finished gets the
// report. Each case drives the interface only through its driver, which turns every action into
// one automation step (or two: a check of text or value is repeated against the native widget)
// and runs it through execute_step, retrying retryable failures for up to five seconds.
//
// Everything here runs on the UI thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/result.hpp>
#include <zun_core/conformance.hpp>
#include <zun_reactive/task.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script::conformance {

using zun_core::conformance::TestAction;
using zun_core::conformance::TestCase;
using zun_core::conformance::TestOutcome;
using zun_script_protocol::ShotPolicy;

// --- the filter ---

// Whether any pattern selects the name; an empty list selects every name. "*" stands for any
// run of characters (also none); no other character is special.
bool name_matches(const std::vector<std::string>& patterns, std::string_view name);

// --- actions as steps ---

// The step object of an action: "op" and the action's fields under the step's names.
nlohmann::json action_step_object(const TestAction& action);
// The action read back as a step by the protocol's step reader; "{description}: {fault}" when
// the reader refuses it.
zun::Result<zun_script_protocol::Step, std::string> action_to_step(const TestAction& action);
// "tap save.button", "expand outline 2", "wait_idle", ...
std::string describe_action(const TestAction& action);

// A screenshot a case's driver kept.
struct DriverShot {
  std::string name;
  std::vector<std::uint8_t> png;
};

// What a driver collects while its case runs, shared with every action it is performing.
struct DriverLists {
  std::vector<DriverShot> shots;
  std::vector<std::string> unread;  // "{id} {property}" the toolkit did not read natively
};

// The automation host's driver: one per case that runs.
class Driver final : public zun_core::conformance::TestDriver {
 public:
  zun::Task<TestOutcome> perform(TestAction action) override;
  DriverLists& lists() { return *lists_; }

 private:
  std::shared_ptr<DriverLists> lists_ = std::make_shared<DriverLists>();
};

// --- the run ---

enum class Verdict : std::uint8_t { kPass, kFail, kSkip };

struct TestResult {
  std::string name;
  bool headless = false;
  Verdict verdict = Verdict::kPass;
  std::optional<std::string> message;  // why it failed
  std::optional<std::string> reason;   // why it was skipped
  std::uint64_t ms = 0;
  std::vector<std::string> proves;
  std::vector<std::string> shots;  // names of the kept shots, in capture order
  std::vector<std::string> native_unread;
};

struct ReportShot {
  std::string test;
  std::string name;
  std::string png_base64;
};

// Support levels printed as letters: 0 "N", 1 "E", 2 (unsupported) "-".
using CapLetters = std::map<std::string, std::string>;

// One run; at most one per UI thread.
struct TestRun {
  std::vector<TestResult> results;
  std::vector<ReportShot> shots;
  CapLetters caps;
  bool finished = false;
};

// The letter of every capability on the installed toolkit.
CapLetters capability_letters();

// The time limit of a case: none when case_timeout_secs is 0 or less; else its own, else
// case_timeout_secs, else 30 s.
std::optional<double> time_limit_secs(const TestCase& test_case,
                                      std::optional<double> case_timeout_secs);
// The body, ended after the limit with "timed out after {} s"; a failure thrown from the body
// ends it with "panicked: {}". The limit's delay starts when the body first waits.
zun::Task<TestOutcome> with_time_limit(zun::Task<TestOutcome> body,
                                       std::optional<double> limit_secs);
// One case: a gui case is mounted in the test host first, waited on to come to rest and checked
// for a view that failed, and its mount shots taken; then its body runs.
zun::Task<TestOutcome> case_body(TestCase test_case, std::shared_ptr<Driver> driver);
// The run task: every selected case in name order, each judged into a result of the run.
zun::Task<void> run_cases(std::vector<std::string> filter, ShotPolicy shots,
                          std::optional<double> case_timeout_secs, std::shared_ptr<TestRun> run);

// --- the report (objects keep their members in key order) ---

nlohmann::json write_test_result(const TestResult& result);
nlohmann::json write_report_shot(const ReportShot& shot);
zun::Result<nlohmann::json, std::string> write_report(const std::vector<TestResult>& results,
                                                      const std::vector<ReportShot>& shots,
                                                      const CapLetters& caps);

// --- the steps ---

// `tests`: every case, in name order: {kind, name, proves, requires}.
zun_script_protocol::Response tests_step();
// `run_tests`: starts a run, answers "tests running" while it runs, then the report.
zun_script_protocol::Response run_tests_step(const zun_script_protocol::steps::RunTests& step);

}  // namespace zun_script::conformance
