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
#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>
#include <zun_script/executor.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_spec/placeholder.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NativeState;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_core::tree::VisualState;
using zun_script::testing::run;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;

// A window with a scale "scale" (100 by 20 at (10, 10)) and a label "label" below it.
struct Window {
  // The harness is declared first because the constructor fills both ids from it.
  TreeHarness h;
  NodeId scale;
  NodeId label;

  Window() {
    scale = h.add(h.root(), "zun.scale", "scale");
    label = h.add(h.root(), "zun.label", "label");
    h.node(scale).frame = Rect{10, 10, 100, 20};
    h.node(label).frame = Rect{10, 40, 100, 20};
    h.install();
    // Steps find elements by the identifiers set here, so a node added later by a test needs the
    // same call before a step can name it.
    zun_core::tree::set_node_accessibility(scale, "scale");
    zun_core::tree::set_node_accessibility(label, "label");
  }
};

void expect_reply(const Response& got, const Response& want, const std::string& what) {
  EXPECT_EQ(got.ok, want.ok) << what << ": " << got.error.value_or("");
  EXPECT_EQ(got.error, want.error) << what;
  EXPECT_EQ(got.retryable, want.retryable) << what;
  // Data is compared on success only. There it matters that a plain success has none, so a reply
  // that lists something as unread does not equal Response::success().
  if (want.ok) {
    EXPECT_EQ(got.data, want.data) << what;
  }
}

// The reply is a success: a value the toolkit does not report is listed by name and does not fail
// the step.
Response unread(std::vector<std::string> names) {
  Response r = Response::success();
  r.data = nlohmann::json{{"unread", std::move(names)}};
  return r;
}

TEST(AssertValue, NumbersWithinAHalfStringsWithoutMarksNullNever) {
  on_fresh_thread([] {
    Window w;
    // The distance to the expected 3 is 0.4, under the half that is allowed.
    w.h.node(w.scale).value = 2.6;
    w.h.node(w.label).text = "\u2068Save\u2069";
    expect_reply(run(steps::AssertValue{"scale", 3}), Response::success(), "3 against 2.6");
    expect_reply(run(steps::AssertValue{"label", "Save"}), Response::success(), "marks");
    // Now the distance is exactly 0.5 and the step fails, so the bound itself is excluded.
    w.h.node(w.scale).value = 2.5;
    expect_reply(
        run(steps::AssertValue{"scale", 3}),
        Response::failure("\"scale\": expected 3, probe text=\"\" value=2.5 flag=false", true),
        "3 against 2.5");
    // A null expectation is no wildcard: it fails even though the scale holds 2.5.
    EXPECT_FALSE(run(steps::AssertValue{"scale", nullptr}).ok);
  });
}

TEST(AssertFrame, ToleranceAndTheUnreadNativeFrame) {
  on_fresh_thread([] {
    Window w;
    // A width of 101 is exactly 1 away from 100 and passes, so here the bound is included. No
    // native state is set yet, hence the "frame" entry in the reply.
    w.h.node(w.scale).frame = Rect{10, 10, 101, 20};
    steps::AssertFrame width{"scale", 100.0, {}, {}, {}, {}, {}};
    expect_reply(run(width), unread({"frame"}), "101 within 1, no native frame");
    // At 1.5 away the framework's own frame fails the step, before the missing native frame could
    // matter.
    w.h.node(w.scale).frame = Rect{10, 10, 101.5, 20};
    expect_reply(run(width), Response::failure("\"scale\": Zun width 101.5 ≠ 100", true), "101.5");
    w.h.node(w.scale).frame = Rect{10, 10, 100, 20};
    // With native bounds available the reply has no "unread" entry, which shows that the second
    // frame was read and compared as well.
    NativeState mapped;
    mapped.bounds = Rect{10, 10, 100, 20};
    w.h.backend->widget_state = mapped;
    expect_reply(run(width), Response::success(), "native frame read and matching");
  });
}

TEST(AssertDisplayed, ColoursOpacityAndUnreadTranslation) {
  on_fresh_thread([] {
    Window w;
    // The initialisers are positional: opacity comes second, the two translation values third and
    // fourth, and the background seventh. A field added in the middle of the step would shift
    // them.
    steps::AssertDisplayed bad{"scale", {}, {}, {}, {}, {}, std::string("#ff800"), {}};
    expect_reply(run(bad), Response::failure("assert_displayed: \"#ff800\" is not #rrggbb", false),
                 "short");
    bad.background = "ff8000";
    EXPECT_FALSE(run(bad).retryable);

    // The visual state sets opacity and background only, so a step that asks for a translation
    // finds none to compare.
    w.h.backend->visual = [](const zun_core::Widget&) {
      VisualState s;
      s.opacity = 0.4;
      s.background = zun_geometry::Rgba{1.0, 0.5, 0.0, 1.0};
      return s;
    };
    // Hex 80 is 128/255, about 0.502, against the scripted 0.5, so green is well within 0.05. The
    // 3.0 and 4.0 are both unread but give a single "translation" entry. The opacity of 0.4 is not
    // compared because the step does not ask for it.
    steps::AssertDisplayed orange{"scale", {}, 3.0, 4.0, {}, {}, std::string("#FF8000"), {}};
    expect_reply(run(orange), unread({"translation"}), "colour within 0.05, translation once");
    // Opacity 0.4 is 0.6 away from 1.0. Unlike a text or frame mismatch, this failure is not
    // retryable.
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
    // 100.09 passes against 100 and 100.2 below does not, which puts the tolerance between 0.09
    // and 0.2.
    reported.number = 100.09;
    w.h.backend->widget_state = reported;
    steps::AssertNative hundred{"scale", {}, 100.0, {}, {}, {}};
    expect_reply(run(hundred), Response::success(), "100.09");
    reported.number = 100.2;
    // The backend holds its own copy of the state, so a changed field takes effect only after
    // assigning it again.
    w.h.backend->widget_state = reported;
    EXPECT_FALSE(run(hundred).ok);
    // The native state says nothing about being enabled, yet the step fails instead of reporting
    // it unread, because the framework's own enabled=true is compared first.
    steps::AssertNative disabled{"scale", {}, {}, {}, false, {}};
    expect_reply(run(disabled),
                 Response::failure("\"scale\": Zun has enabled=true, expected false", true),
                 "framework enabled");
    // The reported state holds a number but no text, so the wanted "x" has nothing to be compared
    // with.
    steps::AssertNative text{"scale", std::string("x"), {}, {}, {}, {}};
    expect_reply(run(text), unread({"text"}), "unreported text");
  });
}

TEST(AssertHidden, AbsentOrEmptyPassesShownFails) {
  on_fresh_thread([] {
    Window w;
    expect_reply(run(steps::AssertHidden{"gone"}), Response::success(), "absent");
    EXPECT_FALSE(run(steps::AssertHidden{"label"}).ok);
    // The width is still 100; a height of zero is enough to count as hidden.
    w.h.node(w.label).frame = Rect{10, 40, 100, 0};
    expect_reply(run(steps::AssertHidden{"label"}), Response::success(), "zero height");
  });
}

TEST(AssertText, AKeyIsRenderedWithItsArgumentsAndWithoutEitherOnlyEmptyPasses) {
  on_fresh_thread([] {
    Window w;
    static const zun_localization::Catalog kCatalogs[] = {
        {"en", "saved = Saved { $count } files\n"},
    };
    zun_localization::set_app_catalogs("en", kCatalogs);
    zun_localization::locale_signal().set("en");
    w.h.node(w.label).text = "Saved \u20682\u2069 files";
    // Rendered with these arguments the key gives "Saved 2 files", the label's text apart from its
    // marks. A count of 3 gives "Saved 3 files" and must fail.
    const zun_script_protocol::Arguments two{{"count", 2}};
    struct Case {
      const char* what;
      // The positional fields are the id, the text, the key and the arguments, in that order.
      steps::AssertText step;
      bool passes;
    } cases[] = {
        {"key with arguments", {"label", {}, std::string("saved"), two, {}}, true},
        {"the key wins over the text",
         {"label", std::string("anything"), std::string("saved"), two, {}},
         true},
        {"other arguments",
         {"label", {}, std::string("saved"), zun_script_protocol::Arguments{{"count", 3}}, {}},
         false},
        {"the text", {"label", std::string("Saved 2 files"), {}, {}, {}}, true},
        {"neither, against a text", {"label", {}, {}, {}, {}}, false},
    };
    for (const Case& c : cases) {
      const Response reply = run(c.step);
      EXPECT_EQ(reply.ok, c.passes) << c.what << ": " << reply.error.value_or("");
      if (!c.passes) {
        // A text mismatch has to stay retryable, so that a label which is updated a little later
        // can still satisfy the step.
        EXPECT_TRUE(reply.retryable) << c.what;
      }
    }
    // With neither text nor key the expected text is empty, so the step that failed in the last
    // row of the table passes now.
    w.h.node(w.label).text = "";
    expect_reply(run(steps::AssertText{"label", {}, {}, {}, {}}), Response::success(),
                 "neither, against an empty text");
    expect_reply(run(steps::AssertText{"label", std::string("Saved"), {}, {}, {}}),
                 Response::failure("\"label\": expected \"Saved\", found \"\"", true), "message");
  });
}

TEST(AssertFrame, RelativeToAnotherElementAndToOneWithoutAFrame) {
  on_fresh_thread([] {
    Window w;
    // Measured from the scale at (10, 10), the label at (10, 40) is at x 0 and y 30, the fourth
    // and fifth fields.
    steps::AssertFrame below{"label", {}, {}, 0.0, 30.0, std::string("scale"), {}};
    expect_reply(run(below), unread({"frame"}), "30 below the scale");
    // The message gives the relative y of 30.0, not the label's own 40.
    below.y = 20.0;
    expect_reply(run(below), Response::failure("\"label\": Zun y 30.0 ≠ 20", true), "20 below");
    // This node gets an identifier but no frame. The failure names it, not the label under test,
    // and is retryable because a later layout may still give it a frame.
    const NodeId floating = w.h.add(w.h.root(), "zun.label", "floating");
    zun_core::tree::set_node_accessibility(floating, "floating");
    below.relative_to = "floating";
    below.y = 30.0;
    expect_reply(run(below), Response::failure("\"floating\" has no frame", true),
                 "a base without a frame");
  });
}

TEST(AssertHidden, ANativeViewThatReportsItselfHiddenIsHiddenOnlyWhenExposed) {
  on_fresh_thread([] {
    Window w;
    NativeState hidden;
    // The label keeps its frame of 100 by 20, so only the native state can make it hidden. While
    // exposed is not set, visible=false is disregarded.
    hidden.visible = false;
    w.h.backend->widget_state = hidden;
    EXPECT_FALSE(run(steps::AssertHidden{"label"}).ok) << "the toolkit does not expose it";
    hidden.exposed = true;
    w.h.backend->widget_state = hidden;
    expect_reply(run(steps::AssertHidden{"label"}), Response::success(), "exposed and hidden");
  });
}

TEST(AssertNoPlaceholders, ARenderedPlaceholderFailsUnlessItsKindIsAllowed) {
  on_fresh_thread([] {
    zun_spec::placeholder::warn_missing_renderer("test.unrendered", "gtk");
    // The checks do not rely on "test.unrendered" being the only kind recorded: the message is
    // searched for it, and the allow lists are built from what is returned here.
    const std::vector<std::string> kinds = zun_spec::placeholder::missing_renderer_kinds();
    const Response refused = run(steps::AssertNoPlaceholders{});
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(refused.retryable);
    const std::string message = refused.error.value_or("");
    EXPECT_TRUE(message.starts_with("rendered a placeholder for ")) << message;
    EXPECT_NE(message.find("test.unrendered — no renderer on this backend."), std::string::npos)
        << message;
    // Allowing the other kinds leaves exactly one to report, which is what makes the full message
    // predictable.
    std::vector<std::string> others = kinds;
    std::erase(others, "test.unrendered");
    expect_reply(run(steps::AssertNoPlaceholders{others}),
                 Response::failure("rendered a placeholder for test.unrendered — no renderer on "
                                   "this backend. Enable the piece's feature for this toolkit, or "
                                   "add the kind to `allow:` if the gap is intended.",
                                   true),
                 "only the unallowed kind is named");
    expect_reply(run(steps::AssertNoPlaceholders{kinds}), Response::success(), "all allowed");
  });
}

TEST(A11yAudit, ExposedViewsAreComparedWithWhatTheElementsDeclare) {
  on_fresh_thread([] {
    Window w;
    // A filter that matches no element is a retryable failure, in contrast to the final one for a
    // real issue below.
    expect_reply(run(steps::A11yAudit{std::string("nobody")}),
                 Response::failure("a11y_audit: no element \"nobody\"", true), "no such element");
    expect_reply(run(steps::A11yAudit{}), Response::success(), "nothing exposed, nothing audited");

    // Only the scale declares a label, so only there can the native label differ from a declared
    // one.
    w.h.node(w.scale).accessibility.label = "Volume";
    w.h.backend->native_of = [&](const zun_core::Widget& widget) -> std::optional<NativeState> {
      NativeState state;
      state.exposed = true;
      // Both widgets report the identifier that Window declared for them, which leaves the label
      // as the single difference for the audit to find.
      state.identifier = widget == w.h.node(w.scale).widget ? "scale" : "label";
      state.label = "Loudness";
      return state;
    };
    // The label's view reports "Loudness" as well, but its element declares no label and so there
    // is nothing to contradict.
    expect_reply(run(steps::A11yAudit{std::string("label")}), Response::success(),
                 "the filter keeps the label, which declares nothing more");
    // Without a filter the audit reaches the scale, where "Loudness" meets the declared "Volume".
    expect_reply(
        run(steps::A11yAudit{}),
        Response::failure("a11y_audit: \"scale\": label Some(\"Loudness\") ≠ expected \"Volume\"",
                          false),
        "an issue is final");
  });
}

TEST(IdMounted, TheBasesInAscendingOrderWithoutKeys) {
  on_fresh_thread([] {
    Window w;
    const NodeId row = w.h.add(w.h.root(), "zun.label", "row");
    // The part from the colon on is a key: "row:3" is answered as "row".
    zun_core::tree::set_node_accessibility(row, "row:3");
    const Response reply = run(steps::IdMounted{});
    ASSERT_TRUE(reply.ok);
    // The order is that of the names, not of insertion: the scale was added first and comes last.
    EXPECT_EQ(reply.data, nlohmann::json({"label", "row", "scale"}));
  });
}

}  // namespace
