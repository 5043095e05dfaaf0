#pragma once

// Conformance cases and their recording: the program's table of cases and the cases registered
// at run time, their names, the test host that shows a case's view, the actions a case asks the
// automation host's driver to perform, and the per-thread logs a case reads (opened URLs,
// announcements, the panic message of its view). Run-time element-ID declarations live here too.
//
// A case never touches widgets: its body hands TestActions to a TestDriver, which the automation
// host implements by running each one as an automation step.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/result.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/node_id.hpp>
#include <zun_core/tables.hpp>
#include <zun_reactive/task.hpp>
#include <zun_spec/capabilities.hpp>

namespace zun_core::conformance {

// An element-ID declaration made at run time; the identity word tells declarations apart.
struct Declaration {
  std::string id;
  std::string library;
  std::string version;
  bool keyed = false;
  std::uint64_t identity = 0;
  friend bool operator==(const Declaration&, const Declaration&) = default;
};

// --- the actions a case asks for ---

namespace actions {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// Red, green and blue, each nominally 0 to 1.
struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// Every action names its target by element ID; the step that performs it checks the ID.
struct Tap {
  std::string id;
};
struct Input {
  std::string id;
  std::string text;
};
struct Toggle {
  std::string id;
  bool value = false;
};
struct SetValue {
  std::string id;
  double value = 0;
};
struct Select {
  std::string id;
  std::uint64_t index = 0;
};
struct Focus {
  std::string id;
};
struct Submit {
  std::string id;
};
struct Navigate {
  std::string route;
};
struct WaitIdle {};
struct Pause {
  double secs = 0;
};
struct Shot {
  std::string name;
};
struct AssertText {
  std::string id;
  std::string text;
};
struct AssertVisible {
  std::string id;
};
struct AssertMissing {
  std::string id;
};
struct AssertHidden {
  std::string id;
};
struct Hover {
  std::string id;
  std::optional<Point> at;
};
struct HoverLeave {
  std::string id;
};
struct Pan {
  std::string id;
  Point by;
};
struct Pinch {
  std::string id;
  double scale = 1;
};
struct Rotate {
  std::string id;
  double rotation = 0;
};
struct Drag {
  std::string id;
  Point from;
  Point to;
};
struct TapAt {
  std::string id;
  Point at;
};
struct Key {
  std::string key;
  std::optional<std::string> id;
};
struct KeyPhase {
  std::string key;
  std::string phase;
  std::optional<std::string> id;
};
struct Press {
  std::string id;
  bool down = true;
};
struct LongPress {
  std::string id;
};
struct DoubleTap {
  std::string id;
};
struct Touches {
  std::string id;
  std::vector<Point> points;
  std::string phase;
};
struct Fling {
  std::string id;
  Point from;
  Point to;
  Point velocity;
};
struct Pointer {
  std::string kind;
};
struct DropText {
  std::string id;
  std::string text;
  std::string phase;
};
struct DropFiles {
  std::string id;
  std::vector<std::string> files;
};
struct AssertAnnounced {
  std::string text;
};
struct AssertNumber {
  std::string id;
  double value = 0;
};
struct AssertChecked {
  std::string id;
  bool value = false;
};
struct AssertFocused {
  std::string id;
  bool focused = true;
};
struct AssertRoute {
  std::string route;
};
struct A11yAudit {
  std::optional<std::string> id;
};
struct AssertNative {
  std::string id;
  std::optional<std::string> text;
  std::optional<double> number;
  std::optional<bool> checked;
  std::optional<bool> enabled;
  std::optional<bool> visible;
};
struct AssertFrame {
  std::string id;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> tolerance;
  std::optional<std::string> relative_to;
};
struct AssertDisplayed {
  std::string id;
  std::optional<double> opacity;
  std::optional<double> tx;
  std::optional<double> ty;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> tolerance;
  std::optional<Colour> background;
};
struct SamplePixel {
  std::string id;
  double x = 0;
  double y = 0;
  std::string color;
};
struct AssertOpenedUrl {
  std::string url;
};
struct Activate {
  std::string id;
  std::uint64_t index = 0;
};
struct Reorder {
  std::string id;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};
struct DeleteRow {
  std::string id;
  std::uint64_t row = 0;
};
struct SwipeRow {
  std::string id;
  std::uint64_t row = 0;
  std::uint64_t action = 0;
  bool leading = false;
};
struct ScrollTo {
  std::string id;
  std::optional<std::string> edge;
};
struct Expand {
  std::string id;
  std::string row;
  bool expanded = true;
};
struct NavBack {};
struct TreeMove {
  std::string id;
  std::string row;
  std::optional<std::string> parent;
  std::optional<std::uint64_t> index;
};
struct ContextMenu {
  std::string id;
  std::string item;
};
struct Menu {
  std::string id;
};
struct Toolbar {
  std::string item;
};
struct ToolbarToggle {
  std::string item;
  bool on = false;
};
struct DialogMode {
  bool scripted = false;
};
struct AssertPresented {
  std::optional<std::string> title;
};
struct Respond {
  std::optional<std::uint64_t> button;
};
struct RespondText {
  std::string text;
};

}  // namespace actions

// One action of a case, in this order (the positions are part of the record).
using TestAction = std::variant<
    actions::Tap, actions::Input, actions::Toggle, actions::SetValue, actions::Select,
    actions::Focus, actions::Submit, actions::Navigate, actions::WaitIdle, actions::Pause,
    actions::Shot, actions::AssertText, actions::AssertVisible, actions::AssertMissing,
    actions::AssertHidden, actions::Hover, actions::HoverLeave, actions::Pan, actions::Pinch,
    actions::Rotate, actions::Drag, actions::TapAt, actions::Key, actions::KeyPhase, actions::Press,
    actions::LongPress, actions::DoubleTap, actions::Touches, actions::Fling, actions::Pointer,
    actions::DropText, actions::DropFiles, actions::AssertAnnounced, actions::AssertNumber,
    actions::AssertChecked, actions::AssertFocused, actions::AssertRoute, actions::A11yAudit,
    actions::AssertNative, actions::AssertFrame, actions::AssertDisplayed, actions::SamplePixel,
    actions::AssertOpenedUrl, actions::Activate, actions::Reorder, actions::DeleteRow,
    actions::SwipeRow, actions::ScrollTo, actions::Expand, actions::NavBack, actions::TreeMove,
    actions::ContextMenu, actions::Menu, actions::Toolbar, actions::ToolbarToggle,
    actions::DialogMode, actions::AssertPresented, actions::Respond, actions::RespondText>;
static_assert(std::variant_size_v<TestAction> == 59);

// How an action, a body or a case ends: success, or why not.
using TestOutcome = zun::Result<void, std::string>;

// Performs a case's actions; the automation host implements it. UI thread.
class TestDriver {
 public:
  virtual ~TestDriver() = default;
  virtual zun::Task<TestOutcome> perform(TestAction action) = 0;
};

// --- cases ---

// A probe of a feature a case needs: its support level, 2 for unsupported.
struct FeatureProbe {
  std::string name;
  zun::SharedFn<std::uint8_t()> probe;
};

// A check a case keeps of its own state: a status when asked, 2 for failed.
struct TestCheck {
  std::string name;
  zun::SharedFn<std::uint8_t()> status;
};

// Mounts a case's view under the test host's node and answers the node it mounted.
using TestView = zun::SharedFn<tree::NodeId(tree::NodeId parent)>;
// A case's body, driving the case through the driver it is given.
using TestBody = zun::SharedFn<zun::Task<TestOutcome>(std::shared_ptr<TestDriver> driver)>;

// What a test's constructor builds. A copy shares the view and the body.
struct TestCase {
  std::string name;                          // set from the test's path when the case is built
  std::optional<double> timeout_secs;        // its own time limit
  std::vector<std::string> proves;           // "kind:zun.list" names a piece renderer it exercises
  std::vector<zun_spec::Cap> required_caps;  // the toolkit must support each
  std::vector<FeatureProbe> feature_probes;
  std::vector<std::string> mount_shots;  // screenshots taken right after the view is shown
  TestView view;                         // what the test host shows (gui cases)
  TestBody body;
  bool headless = false;  // runs without a view
  std::vector<TestCheck> checks;
};

// A conformance test: its qualified path ("a::b::button_tap") and the constructor of its case.
struct TestRecord {
  std::string_view path;
  TestCase (*construct)() = nullptr;
};

// The tests linked into the program, installed once at launch (see tables.hpp).
inline ProgramTable<TestRecord> TESTS;

// The name of a test: the text after the last "::" of its path (the whole path without one),
// trimmed of white space, with every "_" replaced by "-".
std::string test_name(std::string_view path);

// Registers a run-time declaration, after the earlier ones.
void declare_runtime(Declaration declaration);

// Appends to the list every run-time declaration whose identity word is not in it yet, in
// registration order.
void append_runtime_declarations(std::vector<Declaration>& list);

// While the opened-URL log records, appends a copy of the URL and answers true; else false.
bool record_opened_url(const std::string& url);
// The same for announcements.
bool record_announcement(const std::string& text);

// Replace the log with an empty one (recording) or none (not recording).
void reset_opened_urls(bool recording);
void reset_announcements(bool recording);
// Both logs at once.
void set_recording(bool recording);

// Copies of the logs; none while not recording.
std::optional<std::vector<std::string>> opened_urls();
std::optional<std::vector<std::string>> announcements();

// Registers a test on this thread, after the earlier ones.
void register_test(TestRecord record);

// Checks the names of the program's tests: "duplicate conformance test name {}; rename one
// before running" with the first name met twice.
TestOutcome check_test_names();

// The cases of the program's tests, then of the tests registered on this thread whose constructor
// is not among them yet, each built by its constructor and named by its path; sorted by name in
// byte order, equal names in registration order.
std::vector<TestCase> test_cases();

// Makes the case current, clears the recorded panic message and runs the test host once; true
// when there is a test host.
bool mount_test_case(TestCase test_case);
// Clears the current case and runs the test host once when there is one.
void unmount_test_case();
std::optional<TestCase> current_case();

// The name of the first feature probe that answers unsupported, or none.
std::optional<std::string> first_unsupported_probe(const TestCase& test_case);

// The case's body run with the driver; success at once for a case without one.
zun::Task<TestOutcome> run_body(const TestCase& test_case, std::shared_ptr<TestDriver> driver);
// The driver's screenshot of that name, and its wait for the interface to come to rest.
zun::Task<TestOutcome> shot(std::shared_ptr<TestDriver> driver, std::string name);
zun::Task<TestOutcome> wait_idle(std::shared_ptr<TestDriver> driver);

// The panic message recorded while a case runs: set by the guard that contained the panic, or by
// the test host when the case's view failed to mount.
void record_panic(std::string message);
std::optional<std::string> take_panic_message();
// The text of a caught failure: the message of an exception or of a thrown text, else "a panic
// with no message".
std::string panic_message(const std::exception_ptr& failure);

// --- the test host ---

// Installs (null: removes) the callback that shows the current case again.
void set_test_host(zun::SharedFn<void()> rerender);

// The application's test host: a node under the parent that shows the current case's view,
// stretched over the space it is given, and shows the next one whenever a case is mounted or
// unmounted. A view that fails while it mounts records the panic message. The host goes when
// the current owner is disposed. UI thread, with a tree installed.
tree::NodeId test_host(tree::NodeId parent);

// Makes the guard at every entry from C record each message it contains as the panic message of
// the thread it ran on (once per process; the launch hooks install it). A failure on a thread that
// may not reach the framework context, or contained while the slot is held or gone, is only
// logged.
void install_panic_recording();

// Conformance recording.
struct ConformanceBlock {
  zun::GuardedCell<std::vector<Declaration>> runtime_declarations;
  zun::GuardedCell<std::optional<std::string>> recorded_panic;
  zun::GuardedCell<std::optional<std::vector<std::string>>> opened_urls;
  zun::GuardedCell<std::optional<std::vector<std::string>>> announcements;
  zun::GuardedCell<std::optional<TestCase>> current_case;
  zun::GuardedCell<std::vector<TestRecord>> registered_tests;
  zun::GuardedCell<zun::SharedFn<void()>> test_host;
};

}  // namespace zun_core::conformance
