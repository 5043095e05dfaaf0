// The action recorder on a window of the recording fake backend: events posted to the event pump
// and route changes become steps, a YAML script file and log lines on standard error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/text_field_options.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_script/record.hpp>

namespace {

using zun_core::NativeEvent;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
namespace record = zun_script::record;

// A file that cannot be opened gives an empty string. That equals none of the scripts spelled out
// in the tests, because even a recording without steps reads "flow: []\n".
std::string read_file(const std::filesystem::path& path) {
  zun::files::UniqueFd fd = zun::files::open_file(path, O_RDONLY);
  std::string text;
  if (fd) zun::files::read_all(fd.get(), text);
  return text;
}

// The lines that standard error received while it lives which begin with a recorder prefix.
class ActionLines {
 public:
  // GoogleTest allows one stderr capture at a time, so an ActionLines must not be created while
  // another capture is still open. The tests create it after record::start(), so whatever starting
  // prints is not among the lines.
  ActionLines() { ::testing::internal::CaptureStderr(); }
  // Ends the capture when a test never called take(). Without this the capture would outlive the
  // object and the next one could not begin. After take() it is already closed and must not be
  // fetched again.
  ~ActionLines() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
  }
  // Closes the capture and returns its lines in order, so it can be called once per object and
  // sees nothing printed later. Other output on standard error is dropped instead of failing the
  // comparison.
  std::vector<std::string> take() {
    taken_ = true;
    std::istringstream in(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(record::kRecordingPrefix) || line.starts_with(record::kLoggingPrefix))
        lines.push_back(line);
    }
    return lines;
  }

 private:
  bool taken_ = false;
};

// The recorded steps as their log texts without prefix and label.
std::vector<std::string> recorded() {
  // Reads the steps the recorder holds in memory, not the script file, so merging and replacing
  // can be checked apart from the YAML.
  std::vector<std::string> out;
  for (const auto& step : record::state()->read()->steps) {
    // With no label and the last argument false, the text starts with the logging prefix, which is
    // why the next line cuts off that prefix's length. A step without a line becomes "?", so the
    // result keeps one entry per step.
    std::optional<std::string> line = record::action_line(step, std::nullopt, false);
    out.push_back(line ? line->substr(record::kLoggingPrefix.size()) : "?");
  }
  return out;
}

// A window of the fake backend installed on the test's thread, with one route stack whose
// segments the test sets, and a script path in a scratch directory.
struct Window {
  // Members are initialised in declaration order: scratch has to stand before script, whose path
  // is built from scratch.path().
  TreeHarness h;
  zun::testing::ScratchDir scratch;
  std::filesystem::path script = scratch.path() / "script.yaml";
  // Shared with the route stack's path closure, which holds its own reference. The closure
  // therefore stays valid whatever the lifetime of the Window, and assigning a new vector through
  // the pointer is all it takes to change the route.
  std::shared_ptr<std::vector<std::string>> segments = std::make_shared<std::vector<std::string>>();

  Window() {
    h.install();
    auto stack = std::make_shared<zun_core::nav::RouteStack>();
    // Returns a copy of the segments as they are at the moment of the call, so the pump sees a new
    // route on its next look without being told.
    stack->path = [s = segments] { return *s; };
    stack->is_active = [] { return true; };
    zun_core::nav::register_route_stack(stack);
  }

  // The id is set as the node's accessibility id, which is what the recorder names steps by; with
  // no id, events on the node are ignored. The label only decorates log lines and script comments.
  NodeId add(std::string kind, std::optional<std::string> id,
             std::optional<std::string> label = std::nullopt) {
    NodeId node = h.add(h.root(), std::move(kind), "w");
    if (id) zun_core::tree::set_node_accessibility(node, *id);
    h.node(node).accessibility.label = std::move(label);
    return node;
  }

  // Takes the full way through the event pump, so the recorder and the node's handler both see the
  // event. Outside a tree call both are done when this returns, and tests look at the results
  // straight away.
  void post(NodeId node, NativeEvent event) {
    zun_core::tree::post_event(node.to_u64(), std::move(event));
  }

  // Changes the route; the event pump reports it at the start of its next turn.
  void go(std::vector<std::string> route) {
    *segments = std::move(route);
    zun_core::tree::pump_events();
  }
};

// The script must exist as a valid empty flow before any step is recorded, so a session without
// actions still leaves a readable file.
TEST(Recorder, RightAfterStartTheFileHoldsAnEmptyFlowForTheUserAlone) {
  on_fresh_thread([] {
    Window w;
    record::start(w.script);
    EXPECT_EQ(read_file(w.script), "flow: []\n");
    struct stat st {};
    ASSERT_EQ(::stat(w.script.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with setuid, setgid and
    // sticky. Comparing with 0600 thus demands read and write for the owner and nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing but the script in its directory: no temporary copy stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.scratch.path()),
                            std::filesystem::directory_iterator()),
              1);
  });
}

// A text change replaces the text of the last step if that step is an input on the same field;
// otherwise it appends one. Only the last step counts: after "abc" in name and "x@y" in email,
// "abcd" in name is a third step and leaves the first at "abc". The log is not merged, so five
// changes give five lines.
TEST(Recorder, TypingLogsEveryChangeAndLeavesOneInputPerField) {
  on_fresh_thread([] {
    Window w;
    const NodeId name = w.add("zun.text_field", "name", "Your name");
    const NodeId email = w.add("zun.text_field", "email");
    record::start(w.script);
    ActionLines lines;
    for (const char* text : {"a", "ab", "abc"})
      w.post(name, zun_core::TextChanged{text});
    // Read in the middle of the typing to show that the file is brought up to date as events
    // arrive, not when recording ends.
    EXPECT_EQ(read_file(w.script),
              "flow:\n"
              "- input:\n"
              "    id: name # \"Your name\"\n"
              "    text: abc\n");
    w.post(email, zun_core::TextChanged{"x@y"});
    w.post(name, zun_core::TextChanged{"abcd"});  // back in the first field: a new item
    EXPECT_EQ(lines.take(), (std::vector<std::string>{
                                "zun record ▸ input name = a  \"Your name\"",
                                "zun record ▸ input name = ab  \"Your name\"",
                                "zun record ▸ input name = abc  \"Your name\"",
                                "zun record ▸ input email = x@y",
                                "zun record ▸ input name = abcd  \"Your name\"",
                            }));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"input name = abc", "input email = x@y",
                                                    "input name = abcd"}));
    EXPECT_EQ(read_file(w.script),
              "flow:\n"
              "- input:\n"
              "    id: name # \"Your name\"\n"
              "    text: abc\n"
              "- input:\n"
              "    id: email\n"
              "    text: \"x@y\"\n"
              "- input:\n"
              "    id: name # \"Your name\"\n"
              "    text: abcd\n");
  });
}

// A script should not both tap and navigate, or replay would change the route twice. A navigation
// therefore replaces a tap or select that came in the same pump turn or the one before. With two
// turns between, the two count as separate actions and both stay.
TEST(Recorder, ATapOrSelectThatNavigatesWithinOneTurnStaysOnlyAsTheNavigation) {
  struct Case {
    NativeEvent event;
    int turns_between;  // pump turns between the event and the route change
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases{
      {zun_core::Click{}, 0, {"navigate → settings"}},
      {zun_core::Click{}, 1, {"navigate → settings"}},
      {zun_core::Click{}, 2, {"tap open", "navigate → settings"}},
      {zun_core::Toggled{true}, 1, {"navigate → settings"}},
      {zun_core::Toggled{true}, 2, {"select open = 1", "navigate → settings"}},
      // Only taps and selects stand for the navigation they cause.
      {zun_core::TextChanged{"q"}, 0, {"input open = q", "navigate → settings"}},
  };
  for (const Case& c : cases) {
    // Starting the recorder keeps steps that are already there, so each case gets its own thread
    // and with it a recorder that holds none.
    on_fresh_thread([&c] {
      Window w;
      const NodeId open = w.add("zun.button", "open", "Open");
      record::start(w.script);
      ActionLines lines;
      // The recorder is called directly instead of through post(), so that the only pump turns
      // between event and route change are the ones the loop below runs.
      record::observe_event(open.to_u64(), c.event);
      for (int i = 0; i < c.turns_between; ++i)
        zun_core::tree::pump_events();
      record::observe_route("settings", std::nullopt);
      EXPECT_EQ(recorded(), c.steps) << c.turns_between;
      // Every action still has its line.
      EXPECT_EQ(lines.take().size(), 2u);
    });
  }
}

// The same replacement as above, this time through the real pump: the handler changes the route
// while the click is being delivered, and the pump notices in a following turn, after the tap was
// already recorded.
TEST(Recorder, AButtonWhoseHandlerNavigatesRecordsTheNavigation) {
  on_fresh_thread([] {
    Window w;
    const NodeId open = w.add("zun.button", "open", "Open");
    const NodeId later = w.add("zun.button", "later");
    zun_core::tree::install_node_handler(
        open, std::make_shared<std::function<void(const NativeEvent&)>>(
                  [&w](const NativeEvent&) { *w.segments = {"settings"}; }));
    record::start(w.script);
    ActionLines lines;
    w.post(open, zun_core::Click{});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"navigate → settings"}));
    // A tap turns before a route change stays.
    w.post(later, zun_core::Click{});
    // This extra turn, followed by the one inside go(), takes the tap past the single turn in
    // which a navigation would replace it.
    zun_core::tree::pump_events();
    w.go({"settings", "fonts"});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"navigate → settings", "tap later",
                                                    "navigate → settings/fonts"}));
    // Four lines stand against three steps: the tap on open was logged when it happened, and
    // replacing its step does not take the line back.
    EXPECT_EQ(lines.take(), (std::vector<std::string>{
                                "zun record ▸ tap open  \"Open\"",
                                "zun record ▸ navigate → settings",
                                "zun record ▸ tap later",
                                "zun record ▸ navigate → settings/fonts",
                            }));
    EXPECT_EQ(read_file(w.script),
              "flow:\n"
              "- navigate:\n"
              "    route: settings\n"
              "- tap:\n"
              "    id: later\n"
              "    if_present: false\n"
              "    modifiers: []\n"
              "    repeat: 1\n"
              "- navigate:\n"
              "    route: settings/fonts\n");
  });
}

// A navigation that directly follows another overwrites its route, since only the final
// destination matters for replay. Going to a, a/b and then the root logs three lines but leaves
// one step.
TEST(Recorder, RouteChangesInARowLeaveOneNavigationToTheLastRoute) {
  on_fresh_thread([] {
    Window w;
    record::start(w.script);
    ActionLines lines;
    w.go({"a"});
    w.go({"a", "b"});
    // No segments means the root route. The log shows it as "/", while the script holds an empty
    // string, quoted so that YAML does not read it as null.
    w.go({});
    EXPECT_EQ(lines.take(), (std::vector<std::string>{
                                "zun record ▸ navigate → a",
                                "zun record ▸ navigate → a/b",
                                "zun record ▸ navigate → /",
                            }));
    EXPECT_EQ(read_file(w.script), "flow:\n- navigate:\n    route: \"\"\n");
  });
}

// One automation tap arrives as a Click followed by a Tap with coordinates. The recorder drops the
// Tap only if the event just before it was a Click on the same element. Two Taps in a row are two
// taps, and a text change in between breaks the pair, so save, input, save gives three steps.
TEST(Recorder, ThePlainTapAndThePointOfOneAutomationTapAreOneTap) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, NativeEvent>> events;
    std::vector<std::string> taps;
  };
  const std::vector<Case> cases{
      {"plain then point, same element",
       {{"save", zun_core::Click{}}, {"save", zun_core::Tap{3, 4}}},
       {"tap save"}},
      {"plain then point, another element",
       {{"save", zun_core::Click{}}, {"quit", zun_core::Tap{3, 4}}},
       {"tap save", "tap quit"}},
      {"a point alone", {{"quit", zun_core::Tap{3, 4}}}, {"tap quit"}},
      {"two points",
       {{"quit", zun_core::Tap{1, 1}}, {"quit", zun_core::Tap{2, 2}}},
       {"tap quit", "tap quit"}},
      {"another event between",
       {{"save", zun_core::Click{}},
        {"name", zun_core::TextChanged{"x"}},
        {"save", zun_core::Tap{3, 4}}},
       {"tap save", "input name = x", "tap save"}},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&c] {
      Window w;
      std::map<std::string, NodeId> nodes{{"save", w.add("zun.button", "save")},
                                          {"quit", w.add("zun.button", "quit")},
                                          {"name", w.add("zun.text_field", "name")}};
      record::start(w.script);
      ActionLines lines;
      for (const auto& [id, event] : c.events)
        w.post(nodes.at(id), event);
      EXPECT_EQ(recorded(), c.taps) << c.name;
      // A dropped point has no log line either, unlike merged typing, where each change is still
      // logged.
      EXPECT_EQ(lines.take().size(), c.taps.size()) << c.name;
    });
  }
}

// Runs one event per case on an element of the given kind. The kind matters for Activated: on a
// button it is a tap, on a text field it is ignored. A slider's running ValueChanged is ignored
// too, and only the committed value becomes a step.
TEST(Recorder, EventsBecomeStepsByKind) {
  struct Case {
    const char* kind;
    NativeEvent event;
    std::optional<std::string> line;  // none: not logged and not recorded
  };
  const std::vector<Case> cases{
      {"zun.toggle", zun_core::Toggled{true}, "select it = 1"},
      {"zun.toggle", zun_core::Toggled{false}, "select it = 0"},
      {"zun.slider", zun_core::ValueChanged{0.25}, std::nullopt},
      {"zun.slider", zun_core::ValueCommitted{0.5}, "set_value it = 0.5"},
      {"zun.slider", zun_core::ValueCommitted{3.0}, "set_value it = 3"},
      {"zun.picker", zun_core::Selected{2}, "select it = 2"},
      {"zun.container", zun_core::ItemActivated{7}, "activate it = 7"},
      {"zun.button", zun_core::Activated{}, "tap it"},          // a button's "clicked"
      {"zun.text_field", zun_core::Activated{}, std::nullopt},  // Enter in a field
      {"zun.text_field", zun_core::FocusChanged{true}, std::nullopt},
      {"zun.container", zun_core::SearchChanged{"q"}, std::nullopt},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&c] {
      Window w;
      const NodeId it = w.add(c.kind, "it");
      record::start(w.script);
      ActionLines lines;
      w.post(it, c.event);
      const std::vector<std::string> expected =
          c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{};
      // The index is the position of the event's type in the NativeEvent variant; it tells apart
      // failing cases that share a kind.
      EXPECT_EQ(recorded(), expected) << c.kind << " " << c.event.index();
      std::vector<std::string> logged;
      // The elements have no label, so cutting off the recording prefix leaves the same text that
      // recorded() gives, and both can be compared with one expectation.
      for (const std::string& line : lines.take())
        logged.push_back(line.substr(record::kRecordingPrefix.size()));
      EXPECT_EQ(logged, expected);
      if (!c.line) {
        EXPECT_EQ(read_file(w.script), "flow: []\n");
      }
    });
  }
}

// A step can find its element again only by id, so a label alone is not enough to record one.
TEST(Recorder, EventsOnElementsWithoutAnIdAndWithoutATreeAreIgnored) {
  on_fresh_thread([] {
    Window w;
    const NodeId anonymous = w.add("zun.button", std::nullopt, "Has a label");
    record::start(w.script);
    ActionLines lines;
    w.post(anonymous, zun_core::Click{});
    w.post(anonymous, zun_core::TextChanged{"x"});
    // An event addressed to no element has no id to look up and must pass without a step.
    zun_core::tree::post_event(zun_core::kNoTarget, zun_core::Click{});
    // Taking the tree away leaves the node's number without anything to resolve it. The recorder
    // is then called directly and has to ignore the event instead of failing.
    zun_core::tree::install_tree(nullptr);
    record::observe_event(anonymous.to_u64(), zun_core::Click{});
    EXPECT_TRUE(lines.take().empty());
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(read_file(w.script), "flow: []\n");
  });
}

// While the tree is held the recorder cannot look up the node's id and label, so the event has to
// wait. The test checks that waiting neither loses nor doubles it.
TEST(Recorder, AnEventPostedWhileTheTreeIsHeldIsRecordedOnceTheCallHasEnded) {
  on_fresh_thread([] {
    Window w;
    const NodeId save = w.add("zun.button", "save", "Save");
    std::vector<NativeEvent> handled;
    zun_core::tree::install_node_handler(save,
                                         std::make_shared<std::function<void(const NativeEvent&)>>(
                                             [&](const NativeEvent& e) { handled.push_back(e); }));
    record::start(w.script);
    ActionLines lines;
    // As a backend reports a widget's signal during a tree operation.
    zun_core::tree::with_tree(
        [&](zun_core::tree::TreeInterface&) { w.post(save, zun_core::Click{}); });
    // Delivers what was put off during the tree call. Only after this do the handler and the
    // recorder have the click.
    zun_core::tree::flush_after_tree_call();
    EXPECT_EQ(handled, std::vector<NativeEvent>{zun_core::Click{}});
    EXPECT_EQ(recorded(), std::vector<std::string>{"tap save"});
    EXPECT_EQ(lines.take(), std::vector<std::string>{"zun record ▸ tap save  \"Save\""});
  });
}

// The byte 0xFF cannot occur in UTF-8. Each such byte becomes U+FFFD in both the label and the
// text, in the script as well as in the log, so the output stays valid and the step is kept.
TEST(Recorder, TextThatIsNotUtf8NeitherStopsTheRecordingNorLosesTheEvent) {
  on_fresh_thread([] {
    Window w;
    // The hex escape ends at the "m", which is no hex digit, so the label holds the single byte
    // 0xFF between "Na" and "me".
    const NodeId name = w.add("zun.text_field", "name", "Na\xffme");
    std::vector<NativeEvent> handled;
    zun_core::tree::install_node_handler(name,
                                         std::make_shared<std::function<void(const NativeEvent&)>>(
                                             [&](const NativeEvent& e) { handled.push_back(e); }));
    record::start(w.script);
    ActionLines lines;
    w.post(name, zun_core::TextChanged{"a\xff"});
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_EQ(read_file(w.script),
              "flow:\n"
              "- input:\n"
              "    id: name # \"Na\uFFFDme\"\n"
              "    text: \"a\uFFFD\"\n");
    EXPECT_EQ(lines.take(),
              std::vector<std::string>{"zun record ▸ input name = a\uFFFD  \"Na\uFFFDme\""});
  });
}

// Selects merge like typing: index 1 and then 2 on the same picker leave one step with index 2.
// The slider has a label as well, but its set_value step is written without a comment.
TEST(Recorder, SelectsOnOneElementMergeAndSetValueGetsNoComment) {
  on_fresh_thread([] {
    Window w;
    const NodeId size = w.add("zun.picker", "size", "Size");
    const NodeId volume = w.add("zun.slider", "volume", "Volume");
    record::start(w.script);
    w.post(size, zun_core::Selected{1});
    w.post(size, zun_core::Selected{2});
    w.post(volume, zun_core::ValueChanged{0.3});
    w.post(volume, zun_core::ValueCommitted{0.75});
    EXPECT_EQ(read_file(w.script),
              "flow:\n"
              "- select:\n"
              "    id: size # \"Size\"\n"
              "    index: 2\n"
              "- set_value:\n"
              "    id: volume\n"
              "    value: 0.75\n");
  });
}

// Both outputs trim the label and turn a run of white space, line breaks and U+2028 included, into
// one space, which keeps it on one line. The comment also drops quotes and control characters:
// Save, two spaces and a quoted now become "Save now". An empty label still shows as an empty pair
// of quotes, unlike a missing one, which shows nothing.
TEST(Recorder, LabelsKeepTheirQuotesInTheLogAndLoseThemInTheComment) {
  struct Case {
    std::string label;
    std::string comment;  // as the file shows it
    std::string logged;   // as the log shows it
  };
  const std::vector<Case> cases{
      {"Save  \"now\"", "# \"Save now\"", "\"Save \"now\"\""},
      {"  Open\t\nfile\u2028here  ", "# \"Open file here\"", "\"Open file here\""},
      {"Bell\x07 and\x1b[31m red", "# \"Bell and[31m red\"", "\"Bell\x07 and\x1b[31m red\""},
      {"", "# \"\"", "\"\""},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&c] {
      Window w;
      const NodeId save = w.add("zun.button", "save", c.label);
      record::start(w.script);
      ActionLines lines;
      w.post(save, zun_core::Click{});
      const std::string script = read_file(w.script);
      // The search text runs from one line break to the next, so the whole id line has to match,
      // with nothing after the comment.
      EXPECT_NE(script.find("\n    id: save " + c.comment + "\n"), std::string::npos) << script;
      EXPECT_EQ(lines.take(), std::vector<std::string>{"zun record ▸ tap save  " + c.logged});
    });
  }
}

// Logging without record::start() reports the same actions under the other prefix but keeps no
// steps, so recorded() stays empty and the scratch directory does too.
TEST(Recorder, ActionLoggingAloneLogsWithItsOwnPrefixAndWritesNoFile) {
  on_fresh_thread([] {
    Window w;
    const NodeId save = w.add("zun.button", "save", "Save");
    const NodeId name = w.add("zun.text_field", "name");
    record::start_action_logging();
    ActionLines lines;
    w.post(save, zun_core::Click{});
    w.post(name, zun_core::TextChanged{"Ada"});
    w.go({"settings"});
    EXPECT_EQ(lines.take(), (std::vector<std::string>{
                                "zunscript ▸ tap save  \"Save\"",
                                "zunscript ▸ input name = Ada",
                                "zunscript ▸ navigate → settings",
                            }));
    EXPECT_TRUE(recorded().empty());
    EXPECT_TRUE(std::filesystem::is_empty(w.scratch.path()));
  });
}

// The recorder looks at the field's secure option and puts a fixed marker in place of the whole
// text, so not even its length shows. The step itself stays, with id and label, in both the script
// and the log.
TEST(Recorder, WhatIsTypedIntoASecureFieldIsNeverWrittenOrShown) {
  on_fresh_thread([] {
    Window w;
    const NodeId pin = w.add("zun.text_field", "pin", "PIN");
    auto options = std::make_shared<zun_core::tree::TextFieldOptions>();
    options->secure = true;
    // The option has to be on the node before the text change is posted, because the recorder
    // decides when it observes the event.
    w.h.ops.configure_text_field(pin, options);
    record::start(w.script);
    ActionLines lines;
    w.post(pin, zun_core::TextChanged{"hunter2"});
    const std::string script = read_file(w.script);
    EXPECT_EQ(script,
              "flow:\n"
              "- input:\n"
              "    id: pin # \"PIN\"\n"
              "    text: \"<redacted>\"\n");
    EXPECT_EQ(lines.take(),
              std::vector<std::string>{"zun record ▸ input pin = <redacted>  \"PIN\""});
  });
}

// A failed write is silent and leaves the steps in memory. As each write puts out the complete
// flow, the next one that succeeds makes up for those that failed.
TEST(Recorder, AnUnwritablePathFailsNothingAndIsTriedAgainOnTheNextStep) {
  on_fresh_thread([] {
    Window w;
    const NodeId save = w.add("zun.button", "save");
    // A directory where the script should go: the rename over it fails.
    std::filesystem::create_directory(w.script);
    ::testing::internal::CaptureStderr();
    record::start(w.script);
    w.post(save, zun_core::Click{});
    // Compares the whole of standard error, not just the recorder's lines as ActionLines would, so
    // an error message from either failed write would be noticed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "zun record ▸ tap save\n");
    EXPECT_TRUE(std::filesystem::is_directory(w.script));
    // No temporary copy stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.scratch.path()),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove(w.script);
    ActionLines lines;
    w.post(save, zun_core::Click{});
    const std::string tap =
        "- tap:\n"
        "    id: save\n"
        "    if_present: false\n"
        "    modifiers: []\n"
        "    repeat: 1\n";
    // The first tap, made while the path was blocked, is there beside the second. Plain taps on
    // one element do not merge, so both are kept.
    EXPECT_EQ(read_file(w.script), "flow:\n" + tap + tap);
  });
}

// A second start() changes only where the script goes. The new file gets the steps recorded so far
// at once, without waiting for another event, and the earlier file stays in place with the same
// content.
TEST(Recorder, StartingAgainKeepsTheStepsAndMovesTheScript) {
  on_fresh_thread([] {
    Window w;
    const NodeId save = w.add("zun.button", "save");
    record::start(w.script);
    ActionLines lines;
    w.post(save, zun_core::Click{});
    const std::filesystem::path moved = w.scratch.path() / "moved.yaml";
    record::start(moved);
    EXPECT_EQ(read_file(moved), read_file(w.script));
    EXPECT_EQ(recorded(), std::vector<std::string>{"tap save"});
  });
}

}  // namespace
