// The assertion family's steps against a tree over the fake backend: what passes, what fails
// with which message, and what is reported unread when the toolkit does not tell.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/executor.hpp>
#include <zun_script_protocol/messages.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NativeState;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_core::tree::VisualState;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;

// A window with a scale "scale" (100 by 20 at (10, 10)) and a label "label" below it.
struct Window {
  TreeHarness h;
  NodeId scale;
  NodeId label;

  Window() {
    scale = h.add(h.root(), "zun.scale", "scale");
    label = h.add(h.root(), "zun.label", "label");
    h.node(scale).frame = Rect{10, 10, 100, 20};
    h.node(label).frame = Rect{10, 40, 100, 20};
    h.install();
    zun_core::tree::set_node_accessibility(scale, "scale");
    zun_core::tree::set_node_accessibility(label, "label");
  }
};

Response run(Step step) {
  return zun_script::execute_step(std::move(step), 1);
}

void expect_reply(const Response& got, const Response& want, const std::string& what) {
  EXPECT_EQ(got.ok, want.ok) << what << ": " << got.error.value_or("");
  EXPECT_EQ(got.error, want.error) << what;
  EXPECT_EQ(got.retryable, want.retryable) << what;
  if (want.ok) {
    EXPECT_EQ(got.data, want.data) << what;
  }
}

Response unread(std::vector<std::string> names) {
  Response r = Response::success();
  r.data = nlohmann::json{{"unread", std::move(names)}};
  return r;
}

TEST(AssertValue, NumbersWithinAHalfStringsWithoutMarksNullNever) {
  on_fresh_thread([] {
    Window w;
    w.h.node(w.scale).value = 2.6;
    w.h.node(w.label).text = "\u2068Save\u2069";
    expect_reply(run(steps::AssertValue{"scale", 3}), Response::success(), "3 against 2.6");
    expect_reply(run(steps::AssertValue{"label", "Save"}), Response::success(), "marks");
    w.h.node(w.scale).value = 2.5;
    expect_reply(
        run(steps::AssertValue{"scale", 3}),
        Response::failure("\"scale\": expected 3, probe text=\"\" value=2.5 flag=false", true),
        "3 against 2.5");
    EXPECT_FALSE(run(steps::AssertValue{"scale", nullptr}).ok);
  });
}

TEST(AssertFrame, ToleranceAndTheUnreadNativeFrame) {
  on_fresh_thread([] {
    Window w;
    w.h.node(w.scale).frame = Rect{10, 10, 101, 20};
    steps::AssertFrame width{"scale", 100.0, {}, {}, {}, {}, {}};
    expect_reply(run(width), unread({"frame"}), "101 within 1, no native frame");
    w.h.node(w.scale).frame = Rect{10, 10, 101.5, 20};
    expect_reply(run(width), Response::failure("\"scale\": Zun width 101.5 ≠ 100", true), "101.5");
    w.h.node(w.scale).frame = Rect{10, 10, 100, 20};
    NativeState mapped;
    mapped.bounds = Rect{10, 10, 100, 20};
    w.h.backend->widget_state = mapped;
    expect_reply(run(width), Response::success(), "native frame read and matching");
  });
}

TEST(AssertDisplayed, ColoursOpacityAndUnreadTranslation) {
  on_fresh_thread([] {
    Window w;
    steps::AssertDisplayed bad{"scale", {}, {}, {}, {}, {}, std::string("#ff800"), {}};
    expect_reply(run(bad), Response::failure("assert_displayed: \"#ff800\" is not #rrggbb", false),
                 "short");
    bad.background = "ff8000";
    EXPECT_FALSE(run(bad).retryable);

    w.h.backend->visual = [](const zun_core::Widget&) {
      VisualState s;
      s.opacity = 0.4;
      s.background = zun_geometry::Rgba{1.0, 0.5, 0.0, 1.0};
      return s;
    };
    steps::AssertDisplayed orange{"scale", {}, 3.0, 4.0, {}, {}, std::string("#FF8000"), {}};
    expect_reply(run(orange), unread({"translation"}), "colour within 0.05, translation once");
    steps::AssertDisplayed opaque{"scale", 1.0, {}, {}, {}, {}, {}, {}};
    expect_reply(
        run(opaque),
        Response::failure("\"scale\": displayed opacity 0.400 ≠ expected 1.000 ±0.05", false),
        "opacity mismatch is final");
  });
}

TEST(AssertNative, FrameworkEnablingFirstThenNativeValues) {
  on_fresh_thread([] {
    Window w;
    NativeState reported;
    reported.number = 100.09;
    w.h.backend->widget_state = reported;
    steps::AssertNative hundred{"scale", {}, 100.0, {}, {}, {}};
    expect_reply(run(hundred), Response::success(), "100.09");
    reported.number = 100.2;
    w.h.backend->widget_state = reported;
    EXPECT_FALSE(run(hundred).ok);
    steps::AssertNative disabled{"scale", {}, {}, {}, false, {}};
    expect_reply(run(disabled),
                 Response::failure("\"scale\": Zun has enabled=true, expected false", true),
                 "framework enabled");
    steps::AssertNative text{"scale", std::string("x"), {}, {}, {}, {}};
    expect_reply(run(text), unread({"text"}), "unreported text");
  });
}

TEST(AssertHidden, AbsentOrEmptyPassesShownFails) {
  on_fresh_thread([] {
    Window w;
    expect_reply(run(steps::AssertHidden{"gone"}), Response::success(), "absent");
    EXPECT_FALSE(run(steps::AssertHidden{"label"}).ok);
    w.h.node(w.label).frame = Rect{10, 40, 100, 0};
    expect_reply(run(steps::AssertHidden{"label"}), Response::success(), "zero height");
  });
}

}  // namespace
