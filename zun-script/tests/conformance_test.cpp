// The conformance host: the filter, actions as steps, the driver's retries and collections, the
// run's verdicts and the report, headless on a UI thread over the fake backend and over the
// loopback socket.

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/panic.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/sleep.hpp>
#include <zun_script/conformance.hpp>
#include <zun_script/executor.hpp>
#include <zun_spec/base64.hpp>
#include <zun_spec/capabilities.hpp>

#include "script_testing.hpp"

namespace zun_script::conformance {
namespace {

namespace actions = zun_core::conformance::actions;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::TestClient;
using testing::TestServer;
using testing::UiThread;
using zun_core::conformance::TestDriver;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

TEST(NameFilter, StarStandsForAnyRunAndNothingElseIsSpecial) {
  struct Case {
    std::vector<std::string> patterns;
    std::string name;
    bool selected;
  };
  const std::vector<Case> cases{
      {{}, "anything", true},   {{"abc"}, "abc", true},      {{"ab"}, "abc", false},
      {{"ab*"}, "abc", true},   {{"ab*"}, "xabc", false},    {{"*bc"}, "abc", true},
      {{"*bc"}, "abcd", false}, {{"a*a"}, "a", false},       {{"a*a"}, "aba", true},
      {{"a**c"}, "ac", true},   {{"a*b*c"}, "axbyc", true},  {{"a*b*c"}, "axcyb", false},
      {{"?bc"}, "abc", false},  {{"x", "ab*"}, "abc", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(name_matches(c.patterns, c.name), c.selected)
        << c.name << " against " << json(c.patterns).dump();
}

// Every action of the list, each with its fields at their defaults and an ID.
template <std::size_t... I>
std::vector<TestAction> every_action(std::index_sequence<I...>) {
  return {TestAction(std::in_place_index<I>)...};
}

TEST(ActionSteps, EveryActionReadsBackAsAStep) {
  for (TestAction action :
       every_action(std::make_index_sequence<std::variant_size_v<TestAction>>{})) {
    std::visit(
        [](auto& a) {
          if constexpr (requires { a.id = std::string(); }) a.id = "node";
        },
        action);
    const zun::Result<Step, std::string> step = action_to_step(action);
    EXPECT_TRUE(step.ok()) << action_step_object(action).dump() << ": "
                           << (step.ok() ? "" : step.error());
  }
}

TEST(ActionSteps, FieldsAreWrittenAsTheStepsTakeThem) {
  struct Case {
    TestAction action;
    json object;
    std::string description;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {actions::AssertDisplayed{"card", {}, {}, {}, {}, {}, {}, actions::Colour{1.0, 0.5, 0}},
       {{"op", "assert_displayed"},
        {"id", "card"},
        {"opacity", nullptr},
        {"tx", nullptr},
        {"ty", nullptr},
        {"width", nullptr},
        {"height", nullptr},
        {"background", "#ff8000"},
        {"tolerance", nullptr}},
       "assert_displayed card"},
      {actions::AssertDisplayed{"card", 0.5, {}, {}, {}, {}, {}, actions::Colour{1.7, -0.2, nan}},
       {{"op", "assert_displayed"},
        {"id", "card"},
        {"opacity", 0.5},
        {"tx", nullptr},
        {"ty", nullptr},
        {"width", nullptr},
        {"height", nullptr},
        {"background", "#ff0000"},
        {"tolerance", nullptr}},
       "assert_displayed card"},
      {actions::ScrollTo{"list", {}}, {{"op", "scroll_to"}, {"id", "list"}}, "scroll_to list"},
      {actions::ScrollTo{"list", "bottom"},
       {{"op", "scroll_to"}, {"id", "list"}, {"edge", "bottom"}},
       "scroll_to list"},
      {actions::SetValue{"volume", nan},
       {{"op", "set_value"}, {"id", "volume"}, {"value", nullptr}},
       "set_value volume"},
      {actions::Shot{"start"},
       {{"op", "screenshot"}, {"name", "start"}, {"in_process", true}},
       "shot start"},
      {actions::Press{"knob", false},
       {{"op", "press"}, {"id", "knob"}, {"release", true}},
       "press knob"},
      {actions::SwipeRow{"inbox", 2, 1, true},
       {{"op", "swipe_row"}, {"id", "inbox"}, {"row", 2}, {"action", 1}, {"edge", "leading"}},
       "swipe_row inbox"},
      {actions::Expand{"outline", "2", false},
       {{"op", "expand"}, {"id", "outline"}, {"row", "2"}, {"expanded", false}},
       "expand outline 2"},
      {actions::Respond{}, {{"op", "respond"}, {"dismiss", true}}, "respond"},
      {actions::Respond{1}, {{"op", "respond"}, {"button", 1}}, "respond"},
      {actions::DialogMode{true}, {{"op", "dialog_mode"}, {"mode", "scripted"}}, "dialog_mode"},
      {actions::Key{"Enter", {}}, {{"op", "key"}, {"key", "Enter"}, {"id", nullptr}}, "key Enter"},
      {actions::Fling{"list", {0, 0}, {0, -100}, {0, -900}},
       {{"op", "drag"},
        {"id", "list"},
        {"from", {0.0, 0.0}},
        {"to", {0.0, -100.0}},
        {"velocity", {0.0, -900.0}}},
       "drag list"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(action_step_object(c.action), c.object) << c.description;
    EXPECT_EQ(describe_action(c.action), c.description);
  }
}

TEST(ActionSteps, AFieldTheReaderRefusesFailsWithTheDescription) {
  // A value that is not finite goes out as null, which a number field does not take.
  const zun::Result<Step, std::string> step =
      action_to_step(actions::SetValue{"volume", std::numeric_limits<double>::infinity()});
  ASSERT_FALSE(step.ok());
  EXPECT_TRUE(step.error().starts_with("set_value volume: ")) << step.error();
}

// --- on a UI thread ---

template <class T>
zun::Task<void> store_result(zun::Task<T> task, std::shared_ptr<std::optional<T>> out,
                             std::shared_ptr<std::atomic<bool>> done) {
  T value = co_await std::move(task);
  *out = std::move(value);
  done->store(true);
}

// Runs a task on the UI thread's executor and waits for it to finish (with a deadline).
template <class T>
std::optional<T> run_on(UiThread& ui, std::function<zun::Task<T>()> make) {
  auto result = std::make_shared<std::optional<T>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  ui.run([&] { zun_core::present::spawn_local(store_result<T>(make(), result, done)); });
  const auto until = std::chrono::steady_clock::now() + testing::kDeadline;
  while (!done->load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(2ms);  // the UI thread runs the task meanwhile
  }
  std::optional<T> out;
  ui.run([&] { out = *result; });
  return out;
}

// A stand-in for a family of steps: answers from a script of replies, noting every step.
struct ScriptedFamily {
  std::vector<Step> steps;
  std::function<Response(const Step&, std::size_t attempt)> answer;
};

void install_family(StepFamily family, std::shared_ptr<ScriptedFamily> scripted) {
  set_family_handler(family, std::make_shared<std::function<Response(Step, std::uint32_t&)>>(
                                 [scripted](Step step, std::uint32_t&) {
                                   scripted->steps.push_back(step);
                                   return scripted->answer(step, scripted->steps.size());
                                 }));
}

Response success_with(json data) {
  Response reply = Response::success();
  reply.data = std::move(data);
  return reply;
}

TEST(Driver, ATextCheckIsFollowedByTheNativeCheckWhoseUnreadPropertiesAreKept) {
  UiThread ui;
  auto assertions = std::make_shared<ScriptedFamily>();
  assertions->answer = [](const Step& step, std::size_t) {
    if (std::holds_alternative<zun_script_protocol::steps::AssertNative>(step))
      return success_with({{"unread", {"text", 7, "enabled"}}});
    return Response::success();
  };
  auto driver = std::make_shared<Driver>();
  ui.run([&] { install_family(StepFamily::kAssertion, assertions); });
  const std::optional<TestOutcome> outcome = run_on<TestOutcome>(ui, [driver] {
    return driver->perform(actions::AssertText{"greeting", "Hello"});
  });
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ok());
  ui.run([&] {
    ASSERT_EQ(assertions->steps.size(), 2u);
    EXPECT_EQ(zun_script_protocol::step_to_json_value(assertions->steps[1]),
              json({{"op", "assert_native"},
                    {"id", "greeting"},
                    {"text", "Hello"},
                    {"number", nullptr},
                    {"checked", nullptr},
                    {"enabled", nullptr},
                    {"visible", nullptr}}));
    EXPECT_EQ(driver->lists().unread,
              (std::vector<std::string>{"greeting text", "greeting enabled"}))
        << "only the strings of the reply's unread list";
    set_family_handler(StepFamily::kAssertion, nullptr);
  });
}

TEST(Driver, RetryableFailuresAreTriedAgainAndOthersEndTheActionAtOnce) {
  UiThread ui;
  auto input = std::make_shared<ScriptedFamily>();
  input->answer = [](const Step& step, std::size_t attempt) {
    const auto& tap = std::get<zun_script_protocol::steps::Tap>(step);
    if (tap.id == "late" && attempt < 3) {
      Response reply = Response::failure("not there yet", true);
      reply.awaiting_frame = attempt == 1;
      return reply;
    }
    if (tap.id == "broken") return Response::failure("no element broken", false);
    return Response::success();
  };
  ui.run([&] { install_family(StepFamily::kInput, input); });
  auto driver = std::make_shared<Driver>();
  const std::optional<TestOutcome> late =
      run_on<TestOutcome>(ui, [driver] { return driver->perform(actions::Tap{"late"}); });
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->ok()) << "the third attempt succeeds";
  ui.run([&] { EXPECT_EQ(input->steps.size(), 3u); });

  const std::optional<TestOutcome> broken =
      run_on<TestOutcome>(ui, [driver] { return driver->perform(actions::Tap{"broken"}); });
  ASSERT_TRUE(broken);
  ASSERT_FALSE(broken->ok());
  EXPECT_EQ(broken->error(), "tap broken: no element broken");
  ui.run([&] {
    EXPECT_EQ(input->steps.size(), 4u) << "one attempt only";
    set_family_handler(StepFamily::kInput, nullptr);
  });
}

TEST(Driver, APauseWaitsWithoutAStepAndShotsKeepTheirDecodedImages) {
  UiThread ui;
  auto capture = std::make_shared<ScriptedFamily>();
  capture->answer = [](const Step& step, std::size_t) {
    Response reply = Response::success();
    const auto& shot = std::get<zun_script_protocol::steps::Screenshot>(step);
    if (shot.name == "good") reply.png_base64 = zun_spec::base64_encode(std::string_view("PNG"));
    if (shot.name == "garbled") reply.png_base64 = "%%%";
    return reply;
  };
  ui.run([&] { install_family(StepFamily::kCapture, capture); });
  auto driver = std::make_shared<Driver>();
  const auto started = std::chrono::steady_clock::now();
  const std::optional<TestOutcome> paused =
      run_on<TestOutcome>(ui, [driver] { return driver->perform(actions::Pause{0.25}); });
  ASSERT_TRUE(paused);
  EXPECT_TRUE(paused->ok());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  for (const char* name : {"good", "garbled", "none"})
    ASSERT_TRUE(
        run_on<TestOutcome>(ui, [driver, name] { return driver->perform(actions::Shot{name}); }));
  ui.run([&] {
    ASSERT_EQ(driver->lists().shots.size(), 2u) << "a reply without an image keeps nothing";
    EXPECT_EQ(driver->lists().shots[0].png, (std::vector<std::uint8_t>{'P', 'N', 'G'}));
    EXPECT_TRUE(driver->lists().shots[1].png.empty()) << "an image that does not decode";
    EXPECT_EQ(capture->steps.size(), 3u) << "the pause ran no step";
    set_family_handler(StepFamily::kCapture, nullptr);
  });
}

TEST(TimeLimits, TheCaseLimitTheRunLimitOrThirtySeconds) {
  TestCase own;
  own.timeout_secs = 2.5;
  const TestCase plain;
  EXPECT_EQ(time_limit_secs(own, std::nullopt), 2.5);
  EXPECT_EQ(time_limit_secs(own, 9.0), 2.5);
  EXPECT_EQ(time_limit_secs(plain, 9.0), 9.0);
  EXPECT_EQ(time_limit_secs(plain, std::nullopt), 30.0);
  EXPECT_EQ(time_limit_secs(own, 0.0), std::nullopt) << "0 lifts every limit";
  EXPECT_EQ(time_limit_secs(own, -1.0), std::nullopt);
  EXPECT_EQ(time_limit_secs(plain, std::numeric_limits<double>::quiet_NaN()).has_value(), true);
}

// --- whole runs ---

// Case constructors for the runs below; each test registers the ones it runs.
zun::Task<TestOutcome> fails_with(std::string message) {
  co_return zun::Err(std::move(message));
}
zun::Task<TestOutcome> waits_long() {
  zun_reactive::SleepFuture forever(60'000);
  co_await std::move(forever);
  co_return zun::Ok();
}
zun::Task<TestOutcome> panics() {
  zun::panic("boom");
  co_return zun::Ok();
}
zun::Task<TestOutcome> checks_greeting(std::shared_ptr<TestDriver> driver) {
  zun::Task<TestOutcome> visible = driver->perform(actions::AssertVisible{"greeting"});
  TestOutcome shown = co_await std::move(visible);
  if (!shown.ok()) co_return shown;
  zun::Task<TestOutcome> text = driver->perform(actions::AssertText{"greeting", "Hello"});
  TestOutcome read = co_await std::move(text);
  co_return read;
}

TestCase headless(std::function<zun::Task<TestOutcome>()> body) {
  TestCase test_case;
  test_case.headless = true;
  test_case.proves = {"run"};
  test_case.body =
      std::make_shared<std::function<zun::Task<TestOutcome>(std::shared_ptr<TestDriver>)>>(
          [body = std::move(body)](std::shared_ptr<TestDriver>) { return body(); });
  return test_case;
}

TestCase passing() {
  TestCase test_case = headless(nullptr);
  test_case.body = nullptr;  // a case without a body passes
  return test_case;
}
TestCase failing() {
  return headless([] { return fails_with("the sum was 3"); });
}
TestCase failing_twin() {
  return headless([] { return fails_with("never runs"); });
}
TestCase panicking() {
  return headless(&panics);
}
TestCase slow() {
  TestCase test_case = headless(&waits_long);
  test_case.timeout_secs = 0.2;
  return test_case;
}
TestCase needs_snapshot() {
  TestCase test_case = passing();
  test_case.required_caps = {zun_spec::Cap::Snapshot};
  return test_case;
}
// The harness of the UI thread the gui case runs on, for its view.
zun_core::testing::TreeHarness* g_view_harness = nullptr;

TestCase on_screen() {
  TestCase test_case;
  test_case.proves = {"greeting"};
  test_case.view = std::make_shared<std::function<zun_core::tree::NodeId(zun_core::tree::NodeId)>>(
      [](zun_core::tree::NodeId parent) {
        zun_core::testing::TreeHarness& h = *g_view_harness;
        const zun_core::tree::NodeId label = h.add(parent, "zun.label", "label");
        h.node(label).frame = zun_core::tree::Rect{0, 0, 120, 20};
        h.node(label).text = "Hello";
        zun_core::tree::set_node_accessibility(label, "greeting");
        return label;
      });
  test_case.body =
      std::make_shared<std::function<zun::Task<TestOutcome>(std::shared_ptr<TestDriver>)>>(
          &checks_greeting);
  return test_case;
}

// The replies of one run_tests request as the dispatcher would see them: attempts until the
// report (or another answer) comes.
Response run_until_report(UiThread& ui, zun_script_protocol::steps::RunTests step) {
  Response reply;
  const auto until = std::chrono::steady_clock::now() + testing::kDeadline;
  do {
    ui.run([&] { reply = run_tests_step(step); });
    if (!(reply.retryable && reply.error == "tests running")) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return reply;
}

json tests_of(const Response& reply) {
  return reply.data ? reply.data->at("tests") : json();
}

TEST(Runs, EachCaseGetsItsVerdictAndTheReportItsLayout) {
  UiThread ui;
  auto capture = std::make_shared<ScriptedFamily>();
  capture->answer = [](const Step&, std::size_t) {
    Response reply = Response::success();
    reply.png_base64 = zun_spec::base64_encode(std::string_view("PNG"));
    return reply;
  };
  ui.run([&] {
    using zun_core::conformance::register_test;
    register_test({"cases::pass", &passing});
    register_test({"cases::fail", &failing});
    register_test({"more::fail", &failing_twin});
    register_test({"cases::panic", &panicking});
    register_test({"cases::slow", &slow});
    register_test({"cases::snapshot", &needs_snapshot});
    register_test({"cases::on_screen", &on_screen});
    install_family(StepFamily::kCapture, capture);
  });

  zun_script_protocol::steps::RunTests step;
  Response first;
  ui.run([&] { first = run_tests_step(step); });
  EXPECT_EQ(first, Response::failure("tests running", true));
  Response during;
  zun_script_protocol::steps::RunTests other;
  other.filter = {"pass"};
  ui.run([&] { during = run_tests_step(other); });
  EXPECT_EQ(during, Response::failure("tests running", true)) << "no second run";

  const Response reply = run_until_report(ui, step);
  ASSERT_TRUE(reply.ok) << reply.error.value_or("");
  const json tests = tests_of(reply);
  ASSERT_EQ(tests.size(), 7u);
  const auto by_name = [&](std::string_view name, std::size_t nth = 0) {
    for (const json& t : tests)
      if (t["name"] == name && nth-- == 0) return t;
    return json();
  };
  EXPECT_EQ(by_name("fail")["verdict"], "fail");
  EXPECT_EQ(by_name("fail")["message"], "the sum was 3");
  EXPECT_EQ(by_name("fail")["shots"], json({"failed"})) << "on failure, the failure shot";
  EXPECT_EQ(by_name("fail", 1)["message"], "two #[zun::test] functions are named fail; rename one");
  EXPECT_EQ(by_name("fail", 1)["ms"], 0);
  EXPECT_EQ(by_name("panic")["message"], "panicked: boom");
  EXPECT_EQ(by_name("slow")["message"], "timed out after 0.2 s");
  EXPECT_EQ(by_name("snapshot"), json({{"kind", "headless"},
                                       {"ms", 0},
                                       {"name", "snapshot"},
                                       {"proves", {"run"}},
                                       {"reason", "Cap::Snapshot is Unsupported on this toolkit"},
                                       {"shots", json::array()},
                                       {"verdict", "skip"}}));
  EXPECT_EQ(by_name("pass"), json({{"kind", "headless"},
                                   {"ms", by_name("pass")["ms"]},
                                   {"name", "pass"},
                                   {"proves", {"run"}},
                                   {"shots", json::array()},
                                   {"verdict", "pass"}}));
  EXPECT_EQ(by_name("on-screen")["message"],
            "the app shows no test host: root its test build in `zun::test_host(..)` "
            "(docs/testing.md)");
  // The failed cases' shots, in run order; the fake toolkit supports nothing.
  ASSERT_TRUE(reply.data->at("shots").is_array());
  EXPECT_EQ(reply.data->at("shots")[0],
            json({{"name", "failed"}, {"png_base64", "UE5H"}, {"test", "fail"}}));
  EXPECT_EQ(reply.data->at("caps").size(), zun_spec::kCapCount);
  EXPECT_EQ(reply.data->at("caps")["Snapshot"], "-");
  ui.run([&] {
    EXPECT_EQ(zun_core::conformance::opened_urls(), std::nullopt) << "recording ends with the run";
    set_family_handler(StepFamily::kCapture, nullptr);
  });

  // The next request starts a new run: the slot was emptied by the report.
  step.filter = {"pass"};
  step.shots = ShotPolicy::kNever;
  const Response again = run_until_report(ui, step);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(tests_of(again).size(), 1u);
}

TEST(Runs, AGuiCaseIsShownInTheTestHostAndDrivenThroughTheSocket) {
  UiThread ui;
  ui.run([&] {
    g_view_harness = ui.harness();
    zun_core::conformance::register_test({"gui::on_screen", &on_screen});
    zun_core::conformance::test_host(ui.harness()->root());
  });
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  client.send_step({{"op", "tests"}});
  const json listing = client.read_json();
  ASSERT_EQ(listing["ok"], true) << listing.dump();
  EXPECT_EQ(listing["data"], json::parse(R"([{"kind":"gui","name":"on-screen",
      "proves":["greeting"],"requires":[]}])"));

  // One request: the dispatcher asks again while the run goes on.
  client.send_step({{"op", "run_tests"}, {"shots", "never"}, {"timeout_secs", 20}});
  const json report = client.read_json();
  ASSERT_EQ(report["ok"], true) << report.dump();
  const json result = report["data"]["tests"].at(0);
  EXPECT_EQ(result["verdict"], "pass") << result.dump();
  // The fake toolkit reads no widget text: the native check after assert_text says so.
  EXPECT_EQ(result["native_unread"], json({"greeting text"})) << result.dump();
  EXPECT_EQ(report["data"]["shots"], json::array());

  client.send_step({{"op", "run_tests"}, {"shots", "sometimes"}});
  const json refused = client.read_json();
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("sometimes"), std::string::npos)
      << refused.dump();
}

TEST(Reports, ANoCaseRunHasEveryCapabilityAndNothingElse) {
  CapLetters caps{{"Snapshot", "-"}, {"Announce", "N"}};
  const zun::Result<json, std::string> report = write_report({}, {}, caps);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report.value().dump(),
            R"({"caps":{"Announce":"N","Snapshot":"-"},"shots":[],"tests":[]})");
  TestResult failed;
  failed.name = "x";
  failed.verdict = Verdict::kFail;
  failed.message = "m";
  failed.native_unread = {"a text"};
  EXPECT_EQ(write_test_result(failed).dump(),
            R"({"kind":"gui","message":"m","ms":0,"name":"x","native_unread":["a text"],)"
            R"("proves":[],"shots":[],"verdict":"fail"})");
}

}  // namespace
}  // namespace zun_script::conformance
