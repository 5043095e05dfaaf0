// Conformance cases: names, the case list, mounting into the test host, and the recording a case
// reads.

#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/panic.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::conformance {
namespace {

using testing::on_fresh_thread;

// A case's name is overwritten with the one derived from its path, so the marker in proves is what
// tells two cases with equal names apart.
TestCase proving(std::string what) {
  TestCase test_case;
  test_case.name = "replaced by the name the path gives";
  test_case.proves = {std::move(what)};
  return test_case;
}

// Registrations are told apart by the address of their constructor, so each case needs a function
// of its own even though the bodies are alike.
TestCase pieces_tap() {
  return proving("pieces");
}
TestCase other_tap() {
  return proving("other");
}
TestCase scroll_end() {
  return proving("scroll");
}
TestCase alpha() {
  return proving("alpha");
}

// The program's table: two tests in different modules whose last segments are alike.
constexpr TestRecord kLinked[] = {
    {"zun::pieces::button_tap", &pieces_tap},
    {"zun::lists:: scroll_end ", &scroll_end},
    {"zun::other::button_tap", &other_tap},
};

// The table is installed once per process; only this file's tests read it.
void install_linked_tests() {
  // Both tests that need the table call this, so either of them can run alone. The span points
  // into kLinked, which lives as long as the program.
  TESTS.install({std::span<const TestRecord>(kLinked)});
}

std::vector<std::string> names_of(const std::vector<TestCase>& cases) {
  std::vector<std::string> names;
  for (const TestCase& c : cases)
    names.push_back(c.name);
  return names;
}

// For "a:: b_c" the text after the last "::" is " b_c"; trimming gives "b_c", and the underscore
// then becomes a dash.
TEST(TestNames, TheLastSegmentTrimmedWithUnderscoresAsDashes) {
  EXPECT_EQ(test_name("zun::pieces::button_tap"), "button-tap");
  EXPECT_EQ(test_name(" list_scroll_end "), "list-scroll-end") << "a path without :: is its name";
  EXPECT_EQ(test_name("a:: b_c"), "b-c");
}

TEST(TestNames, TwoTestsEndingAlikeAreRefusedBeforeAnyRuns) {
  install_linked_tests();
  // pieces::button_tap and other::button_tap both shorten to button-tap, which is the clash
  // reported here.
  const TestOutcome checked = check_test_names();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(),
            "duplicate conformance test name button-tap; rename one before running");
}

TEST(TestCases, LinkedThenRegisteredOncePerConstructorSortedByName) {
  install_linked_tests();
  on_fresh_thread([] {
    // Duplicates are found by constructor, not by name: again_alpha would give a name of its own
    // but is dropped. Three linked cases and one new one make four, and sorting puts alpha first
    // although it was registered last.
    register_test({"app::alpha", &alpha});
    register_test({"app::again_alpha", &alpha});        // the same constructor: dropped
    register_test({"app::linked_again", &scroll_end});  // already linked: dropped
    const std::vector<TestCase> cases = test_cases();
    EXPECT_EQ(names_of(cases),
              (std::vector<std::string>{"alpha", "button-tap", "button-tap", "scroll-end"}));
    // Equal names keep the order they were registered in.
    EXPECT_EQ(cases[1].proves, std::vector<std::string>{"pieces"});
    EXPECT_EQ(cases[2].proves, std::vector<std::string>{"other"});
  });
  on_fresh_thread([] {
    EXPECT_EQ(test_cases().size(), 3u) << "run-time registrations belong to their thread";
  });
}

TEST(Recording, LogsRecordOnlyWhileRecordingIsOn) {
  on_fresh_thread([] {
    // An empty optional means that recording is off, while an empty list means that it is on and
    // nothing has happened yet. The URL recorded here is lost, as the list read later does not
    // contain it.
    record_opened_url("https://before");
    EXPECT_EQ(opened_urls(), std::nullopt);
    set_recording(true);
    record_opened_url("https://a");
    record_opened_url("https://b");
    record_announcement("Saved");
    EXPECT_EQ(opened_urls(), (std::vector<std::string>{"https://a", "https://b"}));
    EXPECT_EQ(announcements(), std::vector<std::string>{"Saved"});
    set_recording(false);
    EXPECT_EQ(opened_urls(), std::nullopt);
    set_recording(true);
    EXPECT_EQ(opened_urls(), std::vector<std::string>{}) << "a new run starts empty";
  });
}

TEST(PanicMessages, TextsOfCaughtFailures) {
  // The parameter is taken by value, so the literal "static" is thrown as a const char* and not as
  // an array. Other types, such as int, and a null exception pointer get the fixed text.
  const auto message_of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return panic_message(std::current_exception());
    }
  };
  EXPECT_EQ(message_of(zun::Panic("boom")), "boom");
  EXPECT_EQ(message_of(std::string("owned")), "owned");
  EXPECT_EQ(message_of("static"), "static");
  EXPECT_EQ(message_of(42), "a panic with no message");
  EXPECT_EQ(panic_message(nullptr), "a panic with no message");
  on_fresh_thread([] {
    record_panic("boom");
    // Taking the message also clears it, so a failure is reported once.
    EXPECT_EQ(take_panic_message(), "boom");
    EXPECT_EQ(take_panic_message(), std::nullopt);
  });
}

TEST(Probes, TheFirstUnsupportedProbeNamesTheSkip) {
  TestCase test_case;
  const auto level = [](std::uint8_t value) {
    return std::make_shared<std::function<std::uint8_t()>>([value] { return value; });
  };
  // Level 1 passes and level 2 counts as unsupported. Both pencil and tilt fail, and the earlier
  // one in the list is named. Cutting the list to haptics leaves nothing to skip for.
  test_case.feature_probes = {{"haptics", level(1)}, {"pencil", level(2)}, {"tilt", level(2)}};
  EXPECT_EQ(first_unsupported_probe(test_case), "pencil");
  test_case.feature_probes.resize(1);
  EXPECT_EQ(first_unsupported_probe(test_case), std::nullopt);
}

// A view that mounts one node of a fixed size.
TestView fixed_view() {
  return std::make_shared<std::function<tree::NodeId(tree::NodeId)>>([](tree::NodeId parent) {
    return tree::append_layout_node(parent, testing::fixed_size(10, 10), {}, 0);
  });
}

TEST(TestHost, MountingShowsTheCaseAndUnmountingClearsIt) {
  on_fresh_thread([] {
    // The result only says whether a host was there to show the case. The case is stored either
    // way, and a host created later starts from it.
    EXPECT_FALSE(mount_test_case(TestCase{})) << "no test host";
    EXPECT_TRUE(current_case().has_value()) << "the case stays stored";

    testing::TreeHarness harness;
    harness.install();
    // The host gets an owner of its own so that the end of the test can dispose of it while the
    // tree and the root owner live on.
    const zun_reactive::OwnerKey owner =
        zun_reactive::child_owner_under(zun_reactive::root_owner());
    const tree::NodeId host =
        zun_reactive::run_under_owner(owner, [&] { return test_host(harness.root()); });
    EXPECT_TRUE(harness.node(host).children.empty()) << "the stored case has no view";

    TestCase first;
    first.name = "first";
    first.view = fixed_view();
    record_panic("left over");
    EXPECT_TRUE(mount_test_case(first));
    EXPECT_EQ(take_panic_message(), std::nullopt) << "mounting clears the recorded panic";
    ASSERT_EQ(harness.node(host).children.size(), 1u);
    // Both cases share one view, so the child count alone cannot show a remount. The id is kept to
    // prove that the node is a new one.
    const tree::NodeId shown = harness.node(host).children.front();

    TestCase second = first;
    second.name = "second";
    EXPECT_TRUE(mount_test_case(second));
    ASSERT_EQ(harness.node(host).children.size(), 1u);
    EXPECT_NE(harness.node(host).children.front(), shown) << "the next case replaces the view";

    unmount_test_case();
    EXPECT_FALSE(current_case().has_value());
    EXPECT_TRUE(harness.node(host).children.empty());

    // Disposing of the owner also ends the host's registration, so mounting again returns false as
    // it did before a host existed.
    zun_reactive::dispose_owner(owner);
    EXPECT_FALSE(mount_test_case(first)) << "the host went with its owner";
  });
}

TEST(TestHost, AViewThatFailsToMountRecordsThePanic) {
  on_fresh_thread([] {
    testing::TreeHarness harness;
    harness.install();
    const tree::NodeId host = test_host(harness.root());
    TestCase failing;
    // The lambda names its return type because its body only panics. The deduced type would be
    // void, which does not fit the function type.
    failing.view = std::make_shared<std::function<tree::NodeId(tree::NodeId)>>(
        [](tree::NodeId) -> tree::NodeId { zun::panic("the view broke"); });
    // Mounting still returns true, as a host took the case. The failure has to be read from the
    // recorded panic, and no half-built node is left under the host.
    EXPECT_TRUE(mount_test_case(failing));
    EXPECT_EQ(take_panic_message(), "the view broke");
    EXPECT_TRUE(harness.node(host).children.empty());
  });
}

}  // namespace
}  // namespace zun_core::conformance
