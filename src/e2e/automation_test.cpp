// The real editor driven over the automation host's loopback socket, as a user's script drives
// it: the program runs with a port and a token of its own, a fresh profile and TMPDIR set to the
// test's directory; a TCP client writes each request in the step wire form and reads each reply
// with the strict JSON reader. Run it on a display and session bus of its own (on_own_display):
// the quit case presses real keys.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun_script/png.hpp>
#include <zun_script/testing/script_testing.hpp>
#include <zun_script_protocol/step.hpp>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace steps = zun_script_protocol::steps;
using zun_script::testing::kToken;
using zun_script::testing::TestClient;
using zun_script_protocol::Step;
using Clock = std::chrono::steady_clock;

// Generous: the editor starts its web process on a software renderer on a loaded machine.
constexpr auto kStartDeadline = 120s;
constexpr auto kStepDeadline = 60s;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Waits for the condition until the deadline, looking again every few milliseconds.
bool wait_until(std::chrono::milliseconds deadline, const std::function<bool()>& condition) {
  const auto until = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A loopback port nobody listens on right now: the system picks it, the socket lets it go.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// The output of a shell command (for xdotool).
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
      out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

// One reply line read with the strict reader; null when none came or it is not JSON.
nlohmann::json read_reply_line(TestClient& client, std::chrono::milliseconds deadline) {
  std::optional<std::string> line = client.read_line(deadline);
  if (!line) return nullptr;
  auto value = zun::json::parse(*line);
  if (!value) {
    ADD_FAILURE() << "reply is not JSON: " << value.error().text() << ": " << *line;
    return nullptr;
  }
  return zun::json::to_nlohmann(value.value());
}

bool is_sample(const nlohmann::json& line) {
  return line.is_object() && line.contains("memory_sample");
}

std::string request_line(std::string_view token, const Step& step) {
  auto text = zun::json::write(
      nlohmann::json{{"token", token}, {"step", zun_script_protocol::step_to_json_value(step)}});
  return text ? text.value() : std::string{};
}

// The program under test, started on construction and killed (if it still runs) at the end.
class Editor {
 public:
  // Starts the editor with the arguments, in a fresh profile under the directory.
  Editor(const fs::path& dir, const std::vector<std::string>& args) : dir_(dir) {
    port_ = free_port();
    const fs::path profile = dir / "profile";
    fs::create_directories(profile);
    std::vector<std::string> env;
    const std::vector<std::string> own{"GSK_RENDERER",
                                       "ZUNSCRIPT_PORT",
                                       "ZUNSCRIPT_TOKEN",
                                       "TMPDIR",
                                       "LANG",
                                       "LANGUAGE",
                                       "LC_ALL",
                                       "HOME",
                                       "XDG_CONFIG_HOME",
                                       "XDG_DATA_HOME",
                                       "XDG_CACHE_HOME",
                                       "ZUN_PREFS_DIR",
                                       "ZUN_APP_ID",
                                       "ZUN_LOG",
                                       "NO_COLOR",
                                       "ZUN_TEST_FAST",
                                       "ZUN_DIALOG_MODE",
                                       "G_DEBUG"};
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const std::string name(entry.substr(0, entry.find('=')));
      if (std::find(own.begin(), own.end(), name) == own.end()) env.emplace_back(entry);
    }
    const std::string app_id = "dev.quillarn.zun.tests.automation_" + std::to_string(::getpid()) +
                               "_" + std::to_string(port_);
    for (const std::string& e : std::vector<std::string>{
             "GSK_RENDERER=cairo",
             "ZUNSCRIPT_PORT=" + std::to_string(port_),
             "ZUNSCRIPT_TOKEN=" + std::string(kToken),
             "TMPDIR=" + dir.string(),
             "LANG=C.UTF-8",
             "LANGUAGE=en",
             "LC_ALL=C.UTF-8",
             "HOME=" + profile.string(),
             "XDG_CONFIG_HOME=" + (profile / "config").string(),
             "XDG_DATA_HOME=" + (profile / "data").string(),
             "XDG_CACHE_HOME=" + (profile / "cache").string(),
             "ZUN_PREFS_DIR=" + (profile / "prefs").string(),
             "ZUN_APP_ID=" + app_id,
             "ZUN_LOG=info",
             "NO_COLOR=1",
             "ZUN_TEST_FAST=1",
             "G_DEBUG=fatal-criticals",
         })
      env.push_back(e);
    std::vector<std::string> argv{ZUN_EDITOR_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argv_c, env_c;
    for (std::string& a : argv)
      argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    for (std::string& e : env)
      env_c.push_back(e.data());
    env_c.push_back(nullptr);

    log_ = dir / "editor.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "editor.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::posix_spawn(&pid_, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Editor() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (::testing::Test::HasFailure()) std::cerr << "--- editor log\n" << read_file(log_);
  }

  bool started() const { return pid_ > 0 && port_ != 0; }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

  // A client connected once the host listens (it starts with the program).
  std::unique_ptr<TestClient> connect() {
    std::unique_ptr<TestClient> client;
    wait_until(kStartDeadline, [&] {
      if (exited()) return true;
      client = std::make_unique<TestClient>(port_);
      return client->connected();
    });
    return client && client->connected() ? std::move(client) : nullptr;
  }

  bool exited() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  // The exit status once the program ended within the deadline; none otherwise (or when a
  // signal ended it).
  std::optional<int> exit_status(std::chrono::milliseconds deadline) {
    if (!wait_until(deadline, [&] { return exited(); })) return std::nullopt;
    if (!WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

 private:
  fs::path dir_;
  fs::path log_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::optional<int> status_;
};

// Sends one step with the token and reads its reply (memory samples on the way are kept).
struct Session {
  TestClient& client;
  std::vector<nlohmann::json> samples;

  nlohmann::json send(const Step& step, std::string_view token = kToken) {
    client.send_line(request_line(token, step));
    for (;;) {
      nlohmann::json line = read_reply_line(client, kStepDeadline);
      if (!is_sample(line)) return line;
      samples.push_back(std::move(line));
    }
  }

  // Sends the step again while it fails retryably, until it passes or the deadline. Answers the
  // last reply and how many were sent.
  std::pair<nlohmann::json, int> until_ok(const Step& step,
                                          std::chrono::milliseconds deadline = kStepDeadline) {
    const auto until = Clock::now() + deadline;
    int attempts = 0;
    for (;;) {
      nlohmann::json reply = send(step);
      ++attempts;
      if (!reply.is_object() || reply.value("ok", false) || !reply.value("retryable", false) ||
          Clock::now() > until)
        return {std::move(reply), attempts};
    }
  }
};

std::string error_of(const nlohmann::json& reply) {
  return reply.is_object() && reply.contains("error") && reply["error"].is_string()
             ? reply["error"].get<std::string>()
             : std::string{};
}

// A reply that passed: ok, no error, not retryable.
void expect_passed(const nlohmann::json& reply, std::string_view what) {
  ASSERT_TRUE(reply.is_object()) << what << ": no reply";
  EXPECT_EQ(reply.value("ok", false), true) << what << ": " << reply.dump();
  EXPECT_FALSE(reply.contains("error")) << what << ": " << reply.dump();
  EXPECT_FALSE(reply.value("retryable", false)) << what << ": " << reply.dump();
}

// A reply that failed with the text, retryable or not.
void expect_failed(const nlohmann::json& reply, std::string_view text, bool retryable,
                   std::string_view what) {
  ASSERT_TRUE(reply.is_object()) << what << ": no reply";
  EXPECT_EQ(reply.value("ok", true), false) << what << ": " << reply.dump();
  EXPECT_EQ(error_of(reply), text) << what;
  EXPECT_EQ(reply.value("retryable", !retryable), retryable) << what << ": " << reply.dump();
}

// The page's internals the test reads and writes its text through: the workspace the page
// keeps on window.__zunWorkspace (ui/app.js), its active document's CodeMirror state, and
// dispatch with a change spec (core/workspace.js).
constexpr std::string_view kShownText = "window.__zunWorkspace.active.state.doc.toString()";

std::string append_script(std::string_view text) {
  return "(() => { const ws = window.__zunWorkspace; ws.dispatch(ws.active, {changes: {from: "
         "ws.active.state.doc.length, insert: " +
         nlohmann::json(std::string(text)).dump() +
         "}}); return ws.active.state.doc.toString(); })()";
}

// A step of the kind with the fields the function sets; the others keep their defaults.
template <class Kind, class Fill>
Step make(Fill fill) {
  Kind kind;
  fill(kind);
  return kind;
}

Step web_eval(std::string script, std::optional<std::string> text) {
  return make<steps::WebEval>([&](steps::WebEval& k) {
    k.id = "editor";
    k.script = std::move(script);
    k.text = std::move(text);
  });
}

Step menu(std::string item, std::string parent = "File") {
  return make<steps::Menu>([&](steps::Menu& k) {
    k.item = std::move(item);
    k.path = std::vector<std::string>{std::move(parent)};
  });
}

class EditorOverSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("zun-automation-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    g_free(made);
  }
  void TearDown() override {
    editor_.reset();
    std::error_code ignored;
    // The web view's processes may still write their caches for a moment.
    wait_until(30s, [&] {
      fs::remove_all(dir_, ignored);
      return !fs::exists(dir_);
    });
  }

  // Starts the editor on the file and connects; the page is ready once wait_for "editor"
  // passes and the page shows the file's text.
  void start_on(const fs::path& file, std::string_view text) {
    editor_.emplace(dir_, std::vector<std::string>{file.string()});
    ASSERT_TRUE(editor_->started());
    client_ = editor_->connect();
    ASSERT_NE(client_, nullptr) << "the host did not listen";
    session_.emplace(Session{*client_, {}});

    auto [ready, tries] = session_->until_ok(
        make<steps::WaitFor>([](steps::WaitFor& k) { k.id = "editor"; }), kStartDeadline);
    expect_passed(ready, "wait_for editor");
    EXPECT_EQ(ready["id_evidence"],
              nlohmann::json::parse(R"([{"family":"editor","class":"observed"}])"));

    // The shown text: retryable failures (the engine still busy, or the page's TypeError before
    // its workspace exists) until it matches the file.
    const Step shown = web_eval(std::string(kShownText), std::string(text));
    const auto until = Clock::now() + kStartDeadline;
    for (;;) {
      nlohmann::json reply = session_->send(shown);
      ASSERT_TRUE(reply.is_object());
      if (reply.value("ok", false)) {
        expect_passed(reply, "web_eval shown text");
        break;
      }
      EXPECT_TRUE(reply.value("retryable", false)) << reply.dump();
      ASSERT_LT(Clock::now(), until) << "the page never showed the file: " << reply.dump();
    }
  }

  fs::path dir_;
  std::optional<Editor> editor_;
  std::unique_ptr<TestClient> client_;
  std::optional<Session> session_;
};

// Open, type, save, the dialogs, a screenshot, assertions and reports in one session.
TEST_F(EditorOverSocket, RunsAScriptedSession) {
  const fs::path notes = dir_ / "notes.md";
  write_file(notes, "# Notes\n");
  ASSERT_NO_FATAL_FAILURE(start_on(notes, "# Notes\n"));
  Session& s = *session_;

  // 1. web_eval "1+1" with text "2" passes once the engine answered.
  {
    auto [reply, tries] = s.until_ok(web_eval("1+1", "2"));
    expect_passed(reply, "web_eval 1+1");
    EXPECT_GE(tries, 1);
  }

  // 2. Text goes in through the page's workspace and reads back the same way.
  const std::string typed = "# Notes\ntyped over the socket";
  {
    auto [reply, tries] = s.until_ok(web_eval(append_script("typed over the socket"), typed));
    expect_passed(reply, "web_eval insert");
    expect_passed(s.until_ok(web_eval(std::string(kShownText), typed)).first, "read back");
  }

  // Bad input: a menu item that does not exist fails retryably with its text, and the document
  // keeps its text.
  {
    nlohmann::json reply = s.send(menu("Sav"));
    expect_failed(reply, "menu: no item \"Sav\"", true, "menu Sav");
    // A script that throws: at the end of the step's budget the reply is the page's error.
    nlohmann::json thrown =
        s.send(web_eval("(() => { throw new Error(\"no such thing\"); })()", std::nullopt));
    EXPECT_EQ(thrown.value("ok", true), false) << thrown.dump();
    EXPECT_TRUE(thrown.value("retryable", false)) << thrown.dump();
    EXPECT_TRUE(error_of(thrown).starts_with("web_eval \"editor\": ")) << thrown.dump();
    EXPECT_NE(error_of(thrown).find("no such thing"), std::string::npos) << thrown.dump();
    expect_passed(s.until_ok(web_eval(std::string(kShownText), typed)).first, "text kept");
  }

  // 3. File > Save writes the typed bytes.
  expect_passed(s.until_ok(menu("Save")).first, "menu Save");
  EXPECT_TRUE(wait_until(kStepDeadline, [&] { return read_file(notes) == typed; }))
      << "the file holds '" << read_file(notes) << "'";

  // 4. Scripted dialogs: Save as… answered with a relative path (under TMPDIR), then Open….
  expect_passed(s.send(make<steps::DialogMode>([](steps::DialogMode& k) {
    k.mode = zun_core::present::DialogAnswerMode::kScripted;
  })),
                "dialog_mode scripted");
  expect_passed(s.until_ok(menu("Save as…")).first, "menu Save as…");
  expect_passed(s.until_ok(steps::AssertPresented{}).first, "assert_presented");
  expect_passed(
      s.until_ok(make<steps::Respond>([](steps::Respond& k) { k.path = "saved-as.md"; })).first,
      "respond path");
  EXPECT_TRUE(wait_until(kStepDeadline, [&] { return read_file(dir_ / "saved-as.md") == typed; }))
      << "saved-as.md holds '" << read_file(dir_ / "saved-as.md") << "'";
  expect_passed(s.until_ok(steps::AssertNotPresented{}).first, "assert_not_presented");

  const fs::path other = dir_ / "other.md";
  write_file(other, "another file\n");
  expect_passed(s.until_ok(menu("Open…")).first, "menu Open…");
  expect_passed(s.until_ok(steps::AssertPresented{}).first, "assert_presented open");
  expect_passed(
      s.until_ok(make<steps::Respond>([&](steps::Respond& k) { k.path = other.string(); })).first,
      "respond open");
  expect_passed(s.until_ok(web_eval(std::string(kShownText), "another file\n")).first,
                "the opened file is shown");
  expect_passed(s.until_ok(steps::AssertNotPresented{}).first, "nothing left presented");

  // 5. A screenshot in process: a PNG as wide as the window (scale 1 on Xvfb), its revision the
  // dispatch serial, which two screenshots in a row show as consecutive.
  {
    nlohmann::json first =
        s.send(make<steps::Screenshot>([](steps::Screenshot& k) { k.name = "first"; }));
    nlohmann::json shot =
        s.send(make<steps::Screenshot>([](steps::Screenshot& k) { k.name = "editor"; }));
    expect_passed(shot, "screenshot");
    ASSERT_TRUE(shot.contains("png_base64") && shot["png_base64"].is_string()) << shot.dump();
    ASSERT_TRUE(shot.contains("capture_revision") && first.contains("capture_revision"));
    EXPECT_EQ(shot["capture_revision"].get<std::uint32_t>(),
              first["capture_revision"].get<std::uint32_t>() + 1);
    gsize length = 0;
    guchar* bytes = g_base64_decode(shot["png_base64"].get<std::string>().c_str(), &length);
    auto image = zun_script::png::read_png(std::span<const std::uint8_t>(bytes, length));
    g_free(bytes);
    ASSERT_TRUE(image) << image.error();
    const std::string geometry =
        // The main window by its title, which ends in the application's name (GTK sets no
        // process id on its X windows here).
        command_output(
            "xdotool search --onlyvisible --name 'Zun Editor$' getwindowgeometry "
            "--shell 2>/dev/null");
    const auto at = geometry.find("WIDTH=");
    ASSERT_NE(at, std::string::npos) << geometry;
    // The X window is the GTK window plus the invisible resize margins GTK draws around a
    // client-side decorated window without a compositor (a few pixels each side).
    const std::uint64_t x_width = std::stoull(geometry.substr(at + 6));
    EXPECT_LE(image.value().width, x_width);
    EXPECT_GE(image.value().width + 24, x_width);
  }
  {
    // The page's background where the editor's centre lies: the first element under that point
    // (or its ancestors) with a background colour of its own, as #rrggbb. web_eval answers no
    // value, so the script's result is read from the fault of a comparison that cannot match.
    const std::string colour_script =
        "(() => { let e = document.elementFromPoint(innerWidth / 2, innerHeight / 2); "
        "while (e) { const c = getComputedStyle(e).backgroundColor; const m = "
        "c.match(/rgba?\\((\\d+), (\\d+), (\\d+)(, ([\\d.]+))?\\)/); "
        "if (m && (m[5] === undefined || +m[5] > 0)) return '#' + [m[1], m[2], m[3]].map((v) => "
        "(+v).toString(16).padStart(2, '0')).join(''); e = e.parentElement; } "
        "return getComputedStyle(document.documentElement).backgroundColor; })()";
    // The comparison never passes: the reply at the end of the step's budget is the unmet
    // expectation, which shows the result.
    nlohmann::json reply = s.send(web_eval(colour_script, "not a colour"));
    EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
    EXPECT_TRUE(reply.value("retryable", false)) << reply.dump();
    const std::string fault = error_of(reply);
    const std::string lead = "web_eval \"editor\": result \"";
    ASSERT_TRUE(fault.starts_with(lead)) << reply.dump();
    ASSERT_TRUE(fault.ends_with("\", expected \"not a colour\"")) << reply.dump();
    const auto at = fault.find(lead);
    const std::string colour = fault.substr(at + lead.size(), 7);
    ASSERT_EQ(colour.front(), '#') << fault;
    nlohmann::json pixel = s.until_ok(make<steps::SamplePixel>([&](steps::SamplePixel& k) {
                              k.id = "editor";
                              k.x = 0.5;
                              k.y = 0.5;
                              k.color = colour;
                              k.tolerance = 64;
                            })).first;
    expect_passed(pixel, "sample_pixel " + colour);
  }

  // 6. Assertions and reports.
  for (const Step& step :
       std::vector<Step>{steps::AssertVisible{.id = "editor"},
                         make<steps::AssertFrame>([](steps::AssertFrame& k) { k.id = "editor"; }),
                         steps::AssertNoPlaceholders{}, steps::A11yAudit{}})
    expect_passed(s.until_ok(step).first, zun_script_protocol::step_op_name(step));
  {
    nlohmann::json mounted = s.send(steps::IdMounted{});
    expect_passed(mounted, "id_mounted");
    ASSERT_TRUE(mounted["data"].is_array()) << mounted.dump();
    EXPECT_NE(std::find(mounted["data"].begin(), mounted["data"].end(), "editor"),
              mounted["data"].end())
        << mounted.dump();

    nlohmann::json catalog = s.send(steps::IdCatalog{});
    expect_passed(catalog, "id_catalog");
    ASSERT_TRUE(catalog["data"]["declarations"].is_array()) << catalog.dump();
    EXPECT_EQ(catalog["data"]["declarations"].size(), 27u) << catalog.dump();

    nlohmann::json tests = s.send(steps::Tests{});
    expect_passed(tests, "tests");
    EXPECT_EQ(tests["data"], nlohmann::json::array()) << tests.dump();

    nlohmann::json memory = s.send(steps::MemoryUsage{.fail_if_above = std::uint64_t{1} << 40});
    expect_passed(memory, "memory_usage");
    ASSERT_TRUE(memory["data"]["bytes"].is_number_unsigned()) << memory.dump();
    EXPECT_GT(memory["data"]["bytes"].get<std::uint64_t>(), 0u);
  }
  {
    // About ten samples a second; 0 stops them.
    expect_passed(s.send(steps::MemoryWatch{.interval_ms = 100}), "memory_watch 100");
    const auto started = Clock::now();
    while (Clock::now() - started < 2s) {
      nlohmann::json line = read_reply_line(*client_, 100ms);
      if (is_sample(line)) s.samples.push_back(std::move(line));
    }
    expect_passed(s.send(steps::MemoryWatch{.interval_ms = 0}), "memory_watch 0");
    EXPECT_GE(s.samples.size(), 10u);
    EXPECT_LE(s.samples.size(), 30u);
    for (const nlohmann::json& sample : s.samples) {
      EXPECT_EQ(sample["memory_sample"]["metric"], "resident_set") << sample.dump();
      EXPECT_TRUE(sample["memory_sample"]["bytes"].is_number_unsigned()) << sample.dump();
    }
    // Stopped: the next reply comes with no sample before it.
    s.samples.clear();
    nlohmann::json after = read_reply_line(*client_, 500ms);
    EXPECT_TRUE(after.is_null()) << after.dump();
  }
}

// 7. The close confirmation with unsaved text is the page's own dialog: the framework sees no
// presentation, and the client answers it inside the page.
TEST_F(EditorOverSocket, UnsavedCloseIsThePagesOwn) {
  const fs::path notes = dir_ / "notes.md";
  write_file(notes, "kept on disk\n");
  ASSERT_NO_FATAL_FAILURE(start_on(notes, "kept on disk\n"));
  Session& s = *session_;
  expect_passed(s.until_ok(web_eval(append_script("unsaved"), "kept on disk\nunsaved")).first,
                "typed");

  expect_passed(s.until_ok(menu("Close document")).first, "menu Close document");
  // The page's dialog is up before the framework is asked about presentations.
  expect_passed(
      s.until_ok(web_eval("document.querySelector('.dialog-buttons') !== null", "true")).first,
      "the page's confirmation is shown");
  expect_passed(s.send(steps::AssertNotPresented{}), "assert_not_presented");
  expect_failed(s.send(make<steps::Respond>([](steps::Respond& k) { k.button = 0; })),
                "no modal to respond to", true, "respond");

  // Answered in the page: discard the edits; the document goes and the file keeps its bytes.
  expect_passed(
      s.until_ok(web_eval("(() => { document.querySelector('.dialog-buttons "
                          "button[data-value=\"discard\"]').click(); return 'clicked'; })()",
                          "clicked"))
          .first,
      "discard clicked");
  expect_passed(s.until_ok(web_eval("document.querySelector('.dialog-buttons') === null && "
                                    "!window.__zunWorkspace.docs.some((d) => d.path && "
                                    "d.path.endsWith('notes.md'))",
                                    "true"))
                    .first,
                "the document closed");
  EXPECT_EQ(read_file(notes), "kept on disk\n");
}

// 8. The token, a second client, and quitting with Primary+Q once nothing is unsaved.
TEST_F(EditorOverSocket, ConnectionAndQuit) {
  const fs::path notes = dir_ / "notes.md";
  write_file(notes, "quiet\n");
  ASSERT_NO_FATAL_FAILURE(start_on(notes, "quiet\n"));
  Session& s = *session_;

  // A wrong token: "bad token", not retryable, nothing run, and the connection stays open.
  expect_failed(s.send(web_eval(append_script(" changed"), std::nullopt), "not-the-token-0123456"),
                "bad token", false, "wrong token");
  expect_passed(s.until_ok(web_eval(std::string(kShownText), "quiet\n")).first, "nothing ran");

  // A second client is served once the first has left.
  client_->close();
  session_.reset();
  std::unique_ptr<TestClient> second = editor_->connect();
  ASSERT_NE(second, nullptr);
  Session other{*second, {}};
  expect_passed(
      other.until_ok(make<steps::WaitFor>([](steps::WaitFor& k) { k.id = "editor"; })).first,
      "second client");

  // expect_exit is answered at once.
  const auto asked = Clock::now();
  expect_passed(other.send(steps::ExpectExit{}), "expect_exit");
  EXPECT_LT(Clock::now() - asked, 5s);

  // Primary+Q through XTest: nothing is unsaved, so the program ends with status 0 and the
  // connection closes.
  const std::string keys =
      "xdotool search --sync --onlyvisible --name 'Zun Editor$' windowfocus --sync %1 key "
      "--clearmodifiers ctrl+q 2>&1";
  command_output(keys);
  EXPECT_TRUE(second->closed_by_server(60s)) << "the connection stayed open";
  EXPECT_EQ(editor_->exit_status(60s), std::optional<int>(0));
}

}  // namespace
