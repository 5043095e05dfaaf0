// The page lifecycle: the start task against a recording page with the stored settings and
// recovery text in a scratch store, resets, the theme watch, the files that wait for a ready
// page, and the handlers as the page channel calls them.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_editor/files.hpp>
#include <zun_editor/page_lifecycle.hpp>
#include <zun_part_preferences/file.hpp>
#include <zun_piece_webview/testing/fake_page_end.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/base64.hpp>

#include "editor_testing.hpp"
#include "files_testing.hpp"

namespace zun_editor {
namespace {

using nlohmann::json;
using testing::Driven;
using testing::FakePage;
using testing::FilesFixture;
using testing::shared_bytes;
using zun::testing::on_fresh_thread;
namespace channel = zun_piece_webview::channel;

// Compared word for word with the alert's message, which is why the fixture installs the English
// catalog.
constexpr const char* kUnavailable =
    "The editor could not start. Check that the system web view is available.";

// Ends without ever suspending, so the start task gets the script's result as soon as it awaits
// it. The result is a by-value parameter and lives in the coroutine frame.
zun::Task<zun_piece_webview::EvalResult> answer_script(zun_piece_webview::EvalResult result) {
  co_return result;
}

// A window's session over a recording page, with a real channel installed on a fake page end
// (whose generation the start task checks).
struct Lifecycle : FilesFixture {
  PageSession session;
  std::shared_ptr<zun_piece_webview::testing::FakePageEnd> end =
      std::make_shared<zun_piece_webview::testing::FakePageEnd>();
  zun_piece_webview::PageChannel ch = channel::new_channel();
  std::vector<std::string> scripts;  // what the start task ran in the page
  // The runner dereferences this without a check, so a test may replace the answer but must not
  // empty it.
  std::optional<zun_piece_webview::EvalResult> script_answer = zun::Ok(std::string("true"));
  bool reinstall_during_script = false;

  // Sets up two separate page ends. Calls the editor makes through session.channel are recorded by
  // the fixture's page, while packets on the channel ch go to the fake end. Tests therefore look
  // in page->calls for outgoing calls and in end->received for replies to the page's own calls.
  Lifecycle() {
    env.set("ZUN_ASSET_ROOT", ZUN_EDITOR_ASSET_DIR);  // the page files of the build
    testing::install_editor_catalogs("en");
    session.channel = page;
    session.state = state;
    end->wakes = ch;
    channel::attach(ch, channel::Attachment{std::nullopt, end, "zun-resource://p1/"}, true);
    channel::install(ch);
    zun_core::testing::run_posted();
  }

  // The lifecycle on the channel, as the root view installs it under its window's owner.
  void install() {
    // What the installation registers belongs to the current owner, so it has to run under one.
    // The root owner is enough for tests that never close the window; the test with several
    // windows makes a child owner for each.
    zun_reactive::run_under_owner(zun_reactive::root_owner(),
                                  [&] { install_page_lifecycle(session, ch, runner()); });
  }

  PageScriptRunner runner() {
    // The returned function captures the fixture by pointer, so it must not be called after the
    // fixture is gone.
    return [this](std::string script) {
      scripts.push_back(std::move(script));
      // The page is loaded again while its start-up script runs.
      if (reinstall_during_script) {
        // Installing again puts a new page in place of the one the start task began with. The
        // queue is run here so that the change has taken effect before the script's answer is
        // handed back.
        channel::install(ch);
        zun_core::testing::run_posted();
      }
      return answer_script(*script_answer);
    };
  }

  // Runs the start task until it ends or presents its alert; answers the alert's message.
  std::optional<std::string> start() {
    // wait_until answers true when the task has ended and false when its predicate held first. An
    // early true thus means that no alert came up, which is the successful start.
    Driven<void> task(start_editor(session, ch, runner()));
    if (task.wait_until([] { return dialog_pending(); })) return std::nullopt;
    auto pending = zun_core::present::oldest_pending();
    const auto* alert = std::get_if<zun_core::present::Alert>(&pending->second.kind);
    EXPECT_NE(alert, nullptr);
    // An alert without buttons can only be dismissed, which is the answer given below.
    EXPECT_TRUE(alert == nullptr || alert->buttons.empty());
    // The message is copied out while the alert is still pending, before the dismissal ends it.
    std::string message = alert ? alert->message : std::string();
    EXPECT_TRUE(answer(zun_core::present::Dismissed{}));
    // The predicate never holds, so this wait can only succeed by the task running to its end.
    EXPECT_TRUE(task.wait_until([] { return false; })) << "the task ends once dismissed";
    return message;
  }
};

// The comparison is with the exact text: other capitals, a leading space, a number and a quoted
// JSON string all count as a failed start, just as a script error or a missing view does.
TEST(StartEditor, OnlyAScriptAnsweringExactlyTrueStartsThePageWithItsStoredSettings) {
  struct Case {
    const char* what;
    zun_piece_webview::EvalResult answer;
    bool starts;
  } cases[] = {
      {"true", zun::Ok(std::string("true")), true},
      {"True", zun::Ok(std::string("True")), false},
      {"a space before", zun::Ok(std::string(" true")), false},
      {"1", zun::Ok(std::string("1")), false},
      {"the string true", zun::Ok(std::string("\"true\"")), false},
      {"a script error", zun::Err(zun_piece_webview::ScriptError::script("Error", "x")), false},
      {"no view", zun::Err(zun_piece_webview::ScriptError::gone()), false},
  };
  for (const Case& c : cases) {
    // A fresh thread for each case keeps the settings, the queue and the pending dialogs of one
    // case out of the next.
    on_fresh_thread([&] {
      Lifecycle l;
      // Stored before the start, because the start task reads the settings and hands them to the
      // page.
      ASSERT_TRUE(zun_part_preferences::set(std::string(files::kSettingsKey), R"({"wrap":true})"));
      l.script_answer = c.answer;
      const std::optional<std::string> alert = l.start();
      // The script runs once whatever it answers: a wrong answer leads to the alert, not to
      // another try.
      ASSERT_EQ(l.scripts.size(), 1u) << c.what;
      EXPECT_TRUE(l.scripts[0].starts_with("((config) => {")) << "the page's start-up script";
      EXPECT_EQ(*l.session.ready, c.starts) << c.what;
      if (c.starts) {
        EXPECT_EQ(alert, std::nullopt) << c.what;
        // With no recovery text and no waiting files, "start" is the only call. Its value is the
        // stored settings as parsed JSON, not as a string.
        ASSERT_EQ(l.page->methods(), (std::vector<std::string>{"start"})) << c.what;
        EXPECT_EQ(l.page->calls[0].value, (json{{"wrap", true}}));
      } else {
        EXPECT_EQ(alert, std::optional<std::string>(kUnavailable)) << c.what;
        // The page is not called at all unless its script has answered, so a page that did not
        // load properly never sees "start".
        EXPECT_TRUE(l.page->calls.empty()) << c.what;
      }
    });
  }
}

TEST(StartEditor, SettingsThatAreMissingOrNotJsonReachThePageAsNull) {
  // The second value is cut off after the colon, so it is stored text that does not parse. Both
  // cases must still start the page: bad settings cost the user the settings, not the editor.
  for (const std::optional<std::string>& stored :
       {std::optional<std::string>(), std::optional<std::string>("{\"wrap\":")}) {
    on_fresh_thread([&] {
      Lifecycle l;
      if (stored) {
        ASSERT_TRUE(zun_part_preferences::set(std::string(files::kSettingsKey), *stored));
      }
      EXPECT_EQ(l.start(), std::nullopt);
      ASSERT_EQ(l.page->methods(), (std::vector<std::string>{"start"}));
      EXPECT_EQ(l.page->calls[0].value, json(nullptr));
    });
  }
}

TEST(StartEditor, APageThatFailsStartOrIsReplacedWhileStartingGetsTheAlertAndKeepsItsFiles) {
  on_fresh_thread([] {
    Lifecycle l;
    // Here the script answers "true" and the call that follows it fails, so the ready flag must
    // depend on the reply to "start" and not on the script alone.
    l.page->replies.insert_or_assign("start", zun::Err(std::string("Timeout")));
    l.session.pending->push_back("/docs/a.txt");
    EXPECT_EQ(l.start(), std::optional<std::string>(kUnavailable));
    EXPECT_FALSE(*l.session.ready);
    // The file stays in the list, so a later start that succeeds can still open it.
    EXPECT_EQ(*l.session.pending, (std::vector<std::string>{"/docs/a.txt"}));
  });
  on_fresh_thread([] {
    Lifecycle l;
    // The script answers "true" in this case too, but by then the answer belongs to a page that
    // has been replaced. Without the check, "start" would go to the new page on the strength of
    // the old one's script.
    l.reinstall_during_script = true;
    l.session.pending->push_back("/docs/a.txt");
    EXPECT_EQ(l.start(), std::optional<std::string>(kUnavailable));
    EXPECT_TRUE(l.page->calls.empty()) << "no \"start\" for a page that was replaced";
    EXPECT_FALSE(*l.session.ready);
    EXPECT_EQ(*l.session.pending, (std::vector<std::string>{"/docs/a.txt"}));
  });
}

TEST(StartEditor, AStoredRecoveryTextIsStreamedAfterStartAndAnEmptyOneIsNot) {
  struct Case {
    const char* stored;
    zun::Result<void, std::string> stream_reply;
    bool streamed;
  } cases[] = {
      {"", zun::Ok(), false},
      {"unsaved text", zun::Ok(), true},
      {"unsaved text", zun::Err(std::string("Disconnected")), true},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Lifecycle l;
      ASSERT_TRUE(zun_part_preferences::set(std::string(files::kRecoveryKey), c.stored));
      l.page->stream_reply = c.stream_reply;
      EXPECT_EQ(l.start(), std::nullopt) << "a failed recovery stream is ignored";
      EXPECT_TRUE(*l.session.ready);
      if (c.streamed) {
        ASSERT_EQ(l.page->streams.size(), 1u);
        EXPECT_EQ(l.page->streams[0].method, "recovery");
        EXPECT_EQ(l.page->streams[0].text, c.stored);
      } else {
        EXPECT_TRUE(l.page->streams.empty());
      }
    });
  }
}

// Takes text that may be damaged and never fails: whatever does not fit the expected shape is
// passed over or gives an empty list.
TEST(RecoveredPaths, TheFilesOfTheRecoveredDocumentsInOrderEachOnce) {
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"version":1,"documents":[{"name":"a","path":"file:///d/a.txt","text":"x"},)"
       R"({"name":"u","text":"y"},{"name":"b","path":"/d/b.txt"},{"path":"file:///d/a.txt"}]})",
       {"file:///d/a.txt", "/d/b.txt"}},
      {R"({"documents":[{"path":""},{"path":7},"x",{"path":"/ok"}]})", {"/ok"}},
      {R"({"documents":{"path":"/d/a.txt"}})", {}},
      {R"([{"path":"/d/a.txt"}])", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(files::recovered_paths(c.text), c.want) << c.text;
}

TEST(StartEditor, TheFilesOfRecoveredDocumentsOpenBeforeTheRecoveryTextIsStreamed) {
  on_fresh_thread([] {
    Lifecycle l;
    const std::string conf = l.dir.file("notes/conf.txt", "listen 80\n").string();
    // Only the path is made up here; no file is created, so opening it would fail.
    const std::string gone = (l.dir.path() / "gone.txt").string();
    const json recovery = {{"version", 1},
                           {"documents",
                            {{{"name", "conf.txt"}, {"path", conf}, {"text", "edited"}},
                             {{"name", "gone.txt"}, {"path", gone}, {"text", "kept"}},
                             {{"name", "Untitled"}, {"text", "new"}}}}};
    // Stored as the exact dump, since the stream is compared with the same dump below: the page
    // must get the text unchanged, including the entry for the missing file.
    ASSERT_TRUE(zun_part_preferences::set(std::string(files::kRecoveryKey), recovery.dump()));
    EXPECT_EQ(l.start(), std::nullopt);
    // The existing file is read and announced, then the text follows; the missing one is not
    // opened (its text comes back on its own).
    ASSERT_EQ(l.page->methods(), (std::vector<std::string>{"start", "open"}));
    EXPECT_EQ(l.page->calls[1].value["name"], "conf.txt");
    ASSERT_EQ(l.page->streams.size(), 2u);
    // The 1 in the stream's name is also the id under which the document is found in the state
    // below.
    EXPECT_EQ(l.page->streams[0].method, "open1");
    EXPECT_EQ(l.page->streams[0].text, "listen 80\n");
    EXPECT_EQ(l.page->streams[1].method, "recovery");
    // The recovery comes last, so the page already has the file open when the edited text for it
    // arrives.
    EXPECT_EQ(l.page->streams[1].text, recovery.dump());
    EXPECT_EQ(l.state->read()->documents.at(1).path, conf) << "recorded as any open file is";
  });
}

TEST(StartEditor, FilesHandedOverBeforeTheStartAreOpenedInTheirOrderAfterIt) {
  on_fresh_thread([] {
    Lifecycle l;
    // Documents the page already has open are activated: the order shows without reading.
    std::vector<std::uint64_t> ids;
    // Registered in the opposite order to the one they are handed over in: ids[0] is b.txt and
    // ids[1] is a.txt. If the files were opened by id instead of by arrival, the checks below
    // would show it.
    for (const char* path : {"/docs/b.txt", "/docs/a.txt"})
      ids.push_back(files::register_document(*l.state->write(), path, shared_bytes("x")));
    install_open_documents_handler(l.session);
    zun_core::documents::queue_open_documents({"/docs/a.txt", "/docs/b.txt"});
    // Queued files reach the session's handler through the posted queue, so nothing has moved to
    // the pending list until it has run.
    zun_core::testing::run_posted();
    EXPECT_EQ(*l.session.pending, (std::vector<std::string>{"/docs/a.txt", "/docs/b.txt"}))
        << "a page that is not ready gets no files";
    EXPECT_TRUE(l.page->calls.empty());

    EXPECT_EQ(l.start(), std::nullopt);
    // Opening the files that waited is not finished when start() returns, so the queue is run
    // before the list is checked.
    zun_core::testing::run_posted();
    EXPECT_TRUE(l.session.pending->empty());
    ASSERT_EQ(l.page->methods(), (std::vector<std::string>{"start", "activate", "activate"}));
    // a.txt was handed over first and has the second id, so the activations carry ids[1] and then
    // ids[0].
    EXPECT_EQ(l.page->calls[1].value, json(ids[1]));
    EXPECT_EQ(l.page->calls[2].value, json(ids[0]));

    // A ready page gets later files at once.
    zun_core::documents::queue_open_documents({"/docs/b.txt"});
    zun_core::testing::run_posted();
    EXPECT_TRUE(l.session.pending->empty());
    // "start", the two activations and the one for the file just queued.
    ASSERT_EQ(l.page->calls.size(), 4u);
    EXPECT_EQ(l.page->calls[3].value, json(ids[0]));
    // Takes the handler away while the session it serves still exists, so it cannot be called for
    // one that is gone.
    zun_core::documents::set_open_documents_handler(nullptr);
  });
}

TEST(OpenDocuments, EachWindowKeepsItsOwnFilesAndAClosedWindowTakesNoneOfThem) {
  on_fresh_thread([] {
    // Two editor windows, each with its own session under its own owner, as two root views.
    Lifecycle first;
    Lifecycle second;
    // Each window gets its own child owner, so that one can be disposed without touching what the
    // other has installed.
    const zun_reactive::OwnerKey first_owner =
        zun_reactive::child_owner_under(zun_reactive::root_owner());
    const zun_reactive::OwnerKey second_owner =
        zun_reactive::child_owner_under(zun_reactive::root_owner());
    zun_reactive::run_under_owner(
        first_owner, [&] { install_page_lifecycle(first.session, first.ch, first.runner()); });
    zun_reactive::run_under_owner(
        second_owner, [&] { install_page_lifecycle(second.session, second.ch, second.runner()); });

    zun_core::documents::queue_open_documents({"/docs/a.txt"});
    zun_core::testing::run_posted();
    EXPECT_TRUE(first.session.pending->empty()) << "one window takes a file, not both";
    EXPECT_EQ(*second.session.pending, (std::vector<std::string>{"/docs/a.txt"}))
        << "with none in front, the window opened last takes it";

    // Disposing the owner is what closing the window amounts to here: it takes back what was
    // installed under it, and the first window is next in line for files. The second session
    // object itself lives on, so the test can see that nothing more is added to it.
    zun_reactive::dispose_owner(second_owner);
    zun_core::documents::queue_open_documents({"/docs/b.txt"});
    zun_core::testing::run_posted();
    EXPECT_EQ(*first.session.pending, (std::vector<std::string>{"/docs/b.txt"}))
        << "a closed window's session takes nothing more";
    EXPECT_EQ(*second.session.pending, (std::vector<std::string>{"/docs/a.txt"}));

    // With no editor window left, the files wait for the next one.
    zun_reactive::dispose_owner(first_owner);
    zun_core::documents::queue_open_documents({"/docs/c.txt"});
    zun_core::testing::run_posted();
    EXPECT_EQ(*first.session.pending, (std::vector<std::string>{"/docs/b.txt"}));
    // Created only after c.txt was queued, so the file must have been kept while there was nobody
    // to take it.
    Lifecycle third;
    third.install();
    zun_core::testing::run_posted();
    EXPECT_EQ(*third.session.pending, (std::vector<std::string>{"/docs/c.txt"}));
    zun_core::documents::set_open_documents_handler(nullptr);
  });
}

TEST(PageReset, ClearsTheReadyFlagAndTheDocumentsButNotThePendingFiles) {
  on_fresh_thread([] {
    Lifecycle l;
    // Started before the reset so that there is a ready flag to clear.
    EXPECT_EQ(l.start(), std::nullopt);
    files::register_document(*l.state->write(), "/docs/a.txt", shared_bytes("x"));
    l.state->write()->save_buffer.bytes = {'s'};
    l.session.pending->push_back("/docs/later.txt");

    // The reset reaches the session only through what is installed on the channel, so this has to
    // come before it.
    l.install();
    channel::reset(l.ch);
    EXPECT_FALSE(*l.session.ready);
    auto state = l.state->read();
    EXPECT_TRUE(state->documents.empty());
    EXPECT_TRUE(state->recent.empty());
    EXPECT_TRUE(state->save_buffer.bytes.empty());
    // With the counter back at 0 the next document gets id 1 again. Ids are therefore unique only
    // between two resets, and work that was under way during one must not trust an id it took
    // before.
    EXPECT_EQ(state->last_id, 0u);
    EXPECT_EQ(*l.session.pending, (std::vector<std::string>{"/docs/later.txt"}));
  });
}

TEST(PageRestart, AGonePageIsLoadedAgainUntilItFailsToGetReadyThreeTimes) {
  on_fresh_thread([] {
    Lifecycle l;
    // Uses up the whole allowance: each loss before the page gets ready counts, and the one after
    // the last allowed restart is refused.
    for (std::uint32_t i = 0; i < kMaxPageRestarts; ++i)
      EXPECT_TRUE(restart_after_renderer_gone(l.session, true)) << "restart " << i + 1;
    EXPECT_FALSE(restart_after_renderer_gone(l.session, true))
        << "a page that never gets ready is not loaded again and again";
    // Once the page got ready, the next loss is met with a restart again.
    EXPECT_EQ(l.start(), std::nullopt);
    ASSERT_TRUE(*l.session.ready);
    EXPECT_TRUE(restart_after_renderer_gone(l.session, false));
  });
}

// Runs the channel's exchanges and the calls' turns until nothing is left to do (time-outs
// stay waiting).
void exchange() {
  // The sum runs both queues in every pass. With a logical or, the delayed work would be left out
  // whenever posted work had been found.
  while (zun_core::testing::run_posted() + zun_core::testing::run_delayed_up_to(0) > 0) {
  }
}

TEST(PageHandlers, ThePagesCallsAndChunksReachTheEditorAndItsWordsGoBack) {
  on_fresh_thread([] {
    Lifecycle l;
    l.install();
    // The three calls cover an argument of the wrong type, a method name in the wrong case and a
    // valid call that has no result.
    l.end->page_call(1, "forget", "x");
    l.end->page_call(2, "Open", nullptr);
    l.end->page_call(3, "clear", nullptr);
    exchange();
    const std::string data = zun_spec::base64_encode("abc");
    l.end->page_call(
        4, "$bytes",
        json{{"method", "save"}, {"stream", 1}, {"offset", 0}, {"end", false}, {"data", data}});
    // The first chunk decodes to 3 bytes, so the next one must begin at offset 3. Offset 9 would
    // leave a gap, so the chunk is refused and the bytes already collected are thrown away.
    l.end->page_call(
        5, "$bytes",
        json{{"method", "save"}, {"stream", 1}, {"offset", 9}, {"end", true}, {"data", ""}});
    exchange();

    // Keyed by id, so the checks do not depend on the order in which the replies went out.
    std::map<std::uint64_t, json> replies;
    for (const json& packet : l.end->received)
      if (packet["kind"] == "reply") replies[packet["id"].get<std::uint64_t>()] = packet;
    // Must come before the lookups: indexing the map with an id that has no reply would quietly
    // add an empty one.
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[1]["error"], "Invalid");
    EXPECT_EQ(replies[2]["error"], "UnknownMethod");
    EXPECT_EQ(replies[3]["value"], json(nullptr));
    // A null value is a proper result, so success is told from failure by the missing "error" key
    // and not by the value.
    EXPECT_FALSE(replies[3].contains("error"));
    EXPECT_EQ(replies[4]["value"], json(nullptr)) << "the chunk is taken";
    EXPECT_EQ(replies[5]["error"], "Invalid") << "a chunk out of order";
    EXPECT_TRUE(l.state->read()->save_buffer.bytes.empty()) << "the buffer starts again";
  });
}

TEST(WatchTheme, TheFirstAppearanceSendsNothingAndEachChangeSendsTheme) {
  on_fresh_thread([] {
    zun_core::testing::install_queue_posters();
    zun_core::testing::TreeHarness h;
    h.install();
    auto page = std::make_shared<FakePage>();
    // The appearance is set to dark and read before the watch begins, so the first run of the
    // effect sees a known state that it must only remember.
    h.backend->dark = true;
    zun_core::refresh_appearance();
    zun_reactive::run_under_owner(zun_reactive::root_owner(), [&] { watch_theme(page); });
    zun_reactive::flush_effects();
    EXPECT_TRUE(page->calls.empty());
    // From dark, the steps are a change to light, no change, and a change to dark: three refreshes
    // but two calls. The repeated false shows that a refresh alone sends nothing.
    for (bool dark : {false, false, true}) {
      h.backend->dark = dark;
      zun_core::refresh_appearance();
      zun_reactive::flush_effects();
      // The effect only begins the call; the queue has to run for it to go through before the next
      // change.
      zun_core::testing::run_posted();
    }
    ASSERT_EQ(page->methods(), (std::vector<std::string>{"theme", "theme"}));
    EXPECT_EQ(page->calls[0].value, json(false));
    EXPECT_EQ(page->calls[1].value, json(true));
  });
}

}  // namespace
}  // namespace zun_editor
