// A conformance run on real GTK widgets, asked for over the loopback socket: the test build
// registers its cases on the UI thread and roots its window in the test host, which shows each
// gui case's view while the case drives it through the automation steps.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/conformance.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_spec/base64.hpp>
#include <zun_spec/capabilities.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/testing/main_loop.hpp>

#include "gtk_host_test.hpp"

namespace {

using nlohmann::json;
using zun_core::conformance::TestCase;
using zun_core::conformance::TestDriver;
using zun_core::conformance::TestOutcome;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::TestClient;
using zun_script::testing::TestServer;
namespace actions = zun_core::conformance::actions;

// --- the cases of this test build ---

zun::Task<TestOutcome> tap_then_read(std::shared_ptr<TestDriver> driver) {
  zun::Task<TestOutcome> tap = driver->perform(actions::Tap{"greet_button"});
  TestOutcome tapped = co_await std::move(tap);
  // A failed tap ends the case with its own outcome, so the report names the tap and not a label
  // that was never changed.
  if (!tapped.ok()) co_return tapped;
  zun::Task<TestOutcome> read = driver->perform(actions::AssertText{"greeting", "Hello, Ada"});
  // The text is the one the click handler in greeting_case writes. The label starts as "Nobody
  // yet", so this passes only if the tap reached that handler.
  TestOutcome shown = co_await std::move(read);
  co_return shown;
}

// Leaves the driver alone and fails with a fixed message, which the report must carry word for
// word.
zun::Task<TestOutcome> fails_at_once(std::shared_ptr<TestDriver>) {
  co_return zun::Err(std::string("the total was 41"));
}

// std::any hides the type of the props from the compiler, so each caller has to pair the kind with
// the matching props itself.
NodeId add_native(NodeId parent, std::string_view kind, std::any props) {
  return zun_core::tree::append_native_node(parent, kind, props);
}

// A button whose tap changes the label beside it.
TestCase greeting_case() {
  TestCase test_case;
  // The listing returns these names in its "proves" member, in this order.
  test_case.proves = {"tap", "assert_text"};
  test_case.view = std::make_shared<std::function<NodeId(NodeId)>>([](NodeId parent) {
    // The rectangles stand in the order in which the children are appended: the button at y 10,
    // the label at y 50.
    const NodeId column = zun_core::tree::append_layout_node(
        parent,
        zun_core::testing::places_at({400, 300}, {Rect{10, 10, 160, 30}, Rect{10, 50, 240, 30}}),
        {}, 0);
    const NodeId button = add_native(column, "zun.button", zun_spec::ButtonProps{"Greet"});
    zun_spec::LabelProps label_props;
    label_props.text = "Nobody yet";
    const NodeId label = add_native(column, "zun.label", label_props);
    // The two ids must match the ones tap_then_read passes to Tap and AssertText.
    zun_core::tree::set_node_accessibility(button, "greet_button");
    zun_core::tree::set_node_accessibility(label, "greeting");
    // The handler runs long after this function has returned, so it captures the label's id by
    // value.
    zun_core::tree::install_node_handler(
        button, std::make_shared<std::function<void(const zun_core::NativeEvent&)>>(
                    [label](const zun_core::NativeEvent& event) {
                      // Other native events leave the label alone; only a click changes it.
                      if (!std::holds_alternative<zun_core::Click>(event)) return;
                      zun_core::tree::update_props(
                          label, zun_spec::LabelUpdate{zun_spec::LabelUpdate::Text{"Hello, Ada"}});
                    }));
    return column;
  });
  test_case.body =
      std::make_shared<std::function<zun::Task<TestOutcome>(std::shared_ptr<TestDriver>)>>(
          &tap_then_read);
  return test_case;
}

TestCase failing_case() {
  TestCase test_case;
  // A headless case brings no view, so none is set here. The test still expects a picture of the
  // window when it fails.
  test_case.headless = true;
  test_case.body =
      std::make_shared<std::function<zun::Task<TestOutcome>(std::shared_ptr<TestDriver>)>>(
          &fails_at_once);
  return test_case;
}

// The first capability this toolkit does not support, if there is one.
std::optional<zun_spec::Cap> unsupported_cap() {
  // The index is narrowed to eight bits for the lookup, so the loop relies on kCapCount being no
  // more than 256.
  for (std::size_t i = 0; i < zun_spec::kCapCount; ++i)
    if (zun_core::tree::capability_support(static_cast<std::uint8_t>(i)) ==
        zun_spec::kCapUnsupported)
      return static_cast<zun_spec::Cap>(i);
  return std::nullopt;
}

// Test cases are registered as plain functions, which can capture nothing, so the capability found
// by the test reaches unsupported_case through this variable. It must be set before that function
// is called.
std::optional<zun_spec::Cap> g_unsupported;

// Starts from the failing case on purpose of its effect: were the body run in spite of the missing
// capability, the verdict would be "fail", so a "skip" shows that it was not. It dereferences
// g_unsupported and is therefore registered only when that holds a value.
TestCase unsupported_case() {
  TestCase test_case = failing_case();
  test_case.required_caps = {*g_unsupported};
  return test_case;
}

// Installs a tree with nothing in it but the root and starts the test host there; the cases' own
// views supply the rest. The host lives under its own reactive owner, so that TearDown can end it
// separately from the tree.
class ConformanceOnGtk : public zun_automation_gtk::GtkHostTest {
 protected:
  void SetUp() override {
    auto backend = zun_toolkit_gtk::register_renderers({});
    // A painted background, so that a picture of the window has something in it.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, ".zun-test-ground { background: #204a87; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GtkWidget* root = gtk_fixed_new();
    gtk_widget_add_css_class(root, "zun-test-ground");
    // The window's content, as the shell names it for the pictures of the main window.
    backend->content_root = zun_toolkit_gtk::GRef<GtkWidget>::retain(root);
    auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
        zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(root), 400, 300));
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window_), root);
    gtk_window_present(GTK_WINDOW(window_));
    // Read before the move below, which leaves ops null.
    const NodeId window_root = ops->tree.first_root();
    zun_core::tree::install_tree(std::move(ops));
    owner_ = zun_reactive::child_owner_under(zun_reactive::root_owner());
    // Runs after install_tree because the host builds on the installed tree, and under owner_ so
    // that what it creates there is disposed with that owner.
    zun_reactive::run_under_owner(owner_, [&] { zun_core::conformance::test_host(window_root); });
  }

  // Undoes SetUp backwards: the host's owner goes while the tree is still installed, then the
  // tree, then the window that shows its widgets.
  void TearDown() override {
    zun_reactive::dispose_owner(owner_);
    zun_core::tree::install_tree(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  // A run's reply comes after all its cases have run.
  static json round_trip(TestClient& client, const json& step) {
    // Twice the default wait of 30 seconds, and equal to the timeout_secs the run asks for.
    return zun_automation_gtk::round_trip(client, step, std::chrono::seconds(60));
  }

  GtkWidget* window_ = nullptr;
  zun_reactive::OwnerKey owner_{};
};

TEST_F(ConformanceOnGtk, ARunTapsARealButtonAndReportsEveryVerdict) {
  // Comes before the registrations, since it decides whether the third case exists and what that
  // case requires.
  g_unsupported = unsupported_cap();
  // The listing and the report give the name without the "gtk_cases::" part.
  zun_core::conformance::register_test({"gtk_cases::greeting", &greeting_case});
  zun_core::conformance::register_test({"gtk_cases::failing", &failing_case});
  if (g_unsupported)
    zun_core::conformance::register_test({"gtk_cases::needs_more", &unsupported_case});
  TestServer server;
  TestClient client(server.port);
  ASSERT_TRUE(client.connected());

  const json listing = round_trip(client, {{"op", "tests"}});
  ASSERT_EQ(listing["ok"], true) << listing.dump();
  // Without an unsupported capability the third case is never registered, so both counts in this
  // test depend on it.
  ASSERT_EQ(listing["data"].size(), g_unsupported ? 3u : 2u);
  // Greeting is registered first but expected second: the expected order is that of the names,
  // failing, greeting, needs_more. Its kind is "gui" because it leaves headless unset.
  EXPECT_EQ(listing["data"][1], json({{"kind", "gui"},
                                      {"name", "greeting"},
                                      {"proves", {"tap", "assert_text"}},
                                      {"requires", json::array()}}));

  // One request; the dispatcher asks again while the run goes on.
  const json report =
      round_trip(client, {{"op", "run_tests"}, {"shots", "on-failure"}, {"timeout_secs", 60}});
  ASSERT_EQ(report["ok"], true) << report.dump();
  // On a const json, operator[] must not be given a key that is absent, so the check of "ok" above
  // comes first and stops the test on a refused run.
  const json& tests = report["data"]["tests"];
  ASSERT_EQ(tests.size(), g_unsupported ? 3u : 2u) << report.dump();
  EXPECT_EQ(tests[0]["name"], "failing");
  EXPECT_EQ(tests[0]["verdict"], "fail");
  EXPECT_EQ(tests[0]["message"], "the total was 41");
  EXPECT_EQ(tests[1]["name"], "greeting");
  EXPECT_EQ(tests[1]["verdict"], "pass") << tests[1].dump();
  if (g_unsupported) {
    EXPECT_EQ(tests[2]["verdict"], "skip");
    // The case was skipped without running, so it took no time.
    EXPECT_EQ(tests[2]["ms"], 0);
    EXPECT_EQ(tests[2]["reason"], "Cap::" + std::string(zun_spec::cap_name(*g_unsupported)) +
                                      " is Unsupported on this toolkit");
    // A message would be "the total was 41", a sign that the shared failing body had run.
    EXPECT_FALSE(tests[2].contains("message"));
  }
  // The report covers every capability the toolkit can be asked about, not just the ones that
  // cases require.
  EXPECT_EQ(report["data"]["caps"].size(), zun_spec::kCapCount);
  // The failed case keeps its failure shot, a real picture of the window.
  EXPECT_EQ(tests[0]["shots"], json({"failed"}));
  EXPECT_EQ(tests[1]["shots"], json::array()) << "a passing case keeps none";
  // The pictures stand in a list of their own; a case names its shots, and the pair of test and
  // name leads to the bytes.
  const json& shots = report["data"]["shots"];
  ASSERT_EQ(shots.size(), 1u) << report.dump();
  EXPECT_EQ(shots[0]["test"], "failing");
  EXPECT_EQ(shots[0]["name"], "failed");
  const std::optional<std::vector<std::uint8_t>> png =
      zun_spec::base64_decode(shots[0]["png_base64"].get<std::string>());
  // The PNG signature alone is 8 bytes, so a longer result has something after it. The size is
  // checked before four bytes are read from the front.
  ASSERT_TRUE(png && png->size() > 8);
  // The escape ends before the P, which is no hex digit, so the string is the four bytes 0x89, P,
  // N, G.
  EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");

  // Bad input starts nothing.
  const json refused = round_trip(client, {{"op", "run_tests"}, {"shots", "sometimes"}});
  // "sometimes" is not a value that shots accepts, and asking again with it would change nothing.
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["retryable"], false);
}

}  // namespace
