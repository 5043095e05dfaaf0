// The page's requests: the dispatcher's answers, the window title, saving in place and through
// the save dialog on real files.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_editor/files.hpp>
#include <zun_editor/page_requests.hpp>
#include <zun_part_preferences/file.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_reactive/runtime.hpp>

#include "files_testing.hpp"

namespace zun_editor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::bytes_of;
using testing::Driven;
using testing::FilesFixture;
using testing::run_task;
using zun::testing::on_fresh_thread;
using zun::testing::read_text;

using Strings = std::vector<std::string>;

struct Requests : FilesFixture {
  // Left empty, it stands for a page without a window, for which a title request succeeds and does
  // nothing.
  std::optional<zun_core::windows::WindowId> window;

  // Hands back the task without running it. Tests that have to answer a dialog or step in halfway
  // drive it themselves; request() runs it straight to its reply.
  zun::Task<RequestReply> start(std::string method, json value) {
    return handle_request(page, state, window, std::move(method), zun::json::from_nlohmann(value));
  }
  RequestReply request(std::string method, json value = nullptr) {
    return run_task(start(std::move(method), std::move(value)));
  }
  // The page's "save" stream with the text, whole.
  void stream_save(std::string_view text) {
    // Each call takes a new stream number, so a chunk can never be mistaken for the continuation
    // of an earlier stream.
    static std::uint64_t stream = 0;
    ++stream;
    // The text goes out as one chunk and an empty closing chunk follows at the offset where it
    // ended. For "two" that is offset 0 and then offset 3 with the end flag. An empty text has
    // just the closing chunk, at offset 0.
    if (!text.empty()) {
      ASSERT_TRUE(
          run_task(files::receive_bytes(state, "save", bytes_of(text), stream, 0, false)).ok());
    }
    ASSERT_TRUE(run_task(files::receive_bytes(state, "save", {}, stream, text.size(), true)).ok());
  }
  std::uint64_t open(const fs::path& path) {
    EXPECT_TRUE(run_task(files::open_requested_path(state, page, path.string())).ok());
    // This is the new document's id only if the path was not open yet. An open file is activated
    // without a new record, and last_id would then name whichever document came last.
    return state->read()->last_id;
  }
};

// The assertion leaves only this helper, not the calling test. It is needed because reading
// error() makes sense only for a reply that failed.
void expect_error(const RequestReply& reply, PageError error, const std::string& what) {
  ASSERT_FALSE(reply.ok()) << what << " answered " << reply.value().dump();
  EXPECT_EQ(reply.error(), error) << what;
}

TEST(HandleRequest, AnswersEveryMethodAsTheTableSays) {
  on_fresh_thread([] {
    Requests r;
    const fs::path a = r.dir.file("a.txt", "a");
    const fs::path b = r.dir.file("b.txt", "b");
    r.open(a);
    r.open(b);
    // The newest comes first: index 0 is b.txt and index 1 is a.txt, while the ids run the other
    // way, with a.txt as 1.
    ASSERT_EQ(r.state->read()->recent, (Strings{b.string(), a.string()}));

    expect_error(r.request("Open"), PageError::UnknownMethod, "Open");
    expect_error(r.request(""), PageError::UnknownMethod, "the empty method");
    // Whatever is not an index into the list gets the same answer as a file that does not open.
    // Two entries make 2 the first index past the end.
    for (const json& index : {json(-1), json(1.5), json("0"), json(2), json(nullptr)})
      expect_error(r.request("recent", index), PageError::Open, "recent " + index.dump());
    // 1.0 is refused although a document 1 exists: JSON keeps floating-point numbers apart from
    // integers, and only an integer is an id.
    for (const json& id : {json("x"), json(-1), json(1.0), json::object()})
      expect_error(r.request("forget", id), PageError::Invalid, "forget " + id.dump());
    EXPECT_EQ(r.state->read()->documents.size(), 2u);

    // "recent" 1 is a.txt, already open: activated.
    const std::size_t calls = r.page->calls.size();
    ASSERT_TRUE(r.request("recent", 1).ok());
    ASSERT_EQ(r.page->calls.size(), calls + 1);
    EXPECT_EQ(r.page->calls.back().method, "activate");
    EXPECT_EQ(r.page->calls.back().value, 1);

    EXPECT_EQ(r.request("forget", 1).value(), nullptr);
    EXPECT_EQ(r.request("forget", 99).value(), nullptr) << "an id without a record is no error";
    EXPECT_EQ(r.state->read()->documents.size(), 1u);
    EXPECT_EQ(r.request("clear", "ignored").value(), nullptr);
    EXPECT_TRUE(r.state->read()->recent.empty());

    EXPECT_EQ(r.request("title", "no window: ignored").value(), nullptr);
    EXPECT_EQ(r.request("settings", json{{"font", 14}}).value(), nullptr);
    // The settings are stored as compact JSON text, the same form the start task later parses.
    EXPECT_EQ(zun_part_preferences::get(files::kSettingsKey), "{\"font\":14}");
    // The string alone is as long as the limit, and the braces, the key and the quotes around it
    // add 8 more characters.
    expect_error(r.request("settings", json{{"s", std::string(files::kSettingsLimit, 'x')}}),
                 PageError::Settings, "settings over the limit");
  });
}

TEST(HandleRequest, RequestsThatShowADialogWaitAsLongAsTheUser) {
  struct Case {
    const char* method;
    json value;
    std::uint32_t deadline;
  };
  const std::uint32_t usual = zun_piece_webview::channel::kCallTimeoutMs;
  // A save shows the dialog when it has no id or asks for a copy. With an id and no copy it writes
  // to the known file, so the usual deadline is enough. A malformed id must not earn the long
  // deadline either.
  const std::vector<Case> cases = {
      {"open", nullptr, kDialogTimeoutMs},
      {"save", json{{"name", "notes.md"}}, kDialogTimeoutMs},
      {"save", json{{"id", 3}, {"copy", true}, {"name", "notes.md"}}, kDialogTimeoutMs},
      {"save", json{{"id", 3}}, usual},
      {"save", json{{"id", 3}, {"copy", false}}, usual},
      {"save", json{{"id", "3"}}, usual},  // answered Invalid at once
      {"recent", 0, usual},
      {"title", "x", usual},
      {"settings", json::object(), usual},
  };
  for (const Case& c : cases)
    EXPECT_EQ(request_deadline(c.method, zun::json::from_nlohmann(c.value)), c.deadline)
        << c.method << " " << c.value;
  // 600,000 milliseconds are ten minutes. Pinned here because the table above compares with the
  // constant itself and would not notice a changed value.
  EXPECT_EQ(kDialogTimeoutMs, 600'000u);
}

TEST(HandleRequest, OpenOpensTheChosenFilesInOrderUntilOneFails) {
  on_fresh_thread([] {
    Requests r;
    Driven<RequestReply> cancelled(r.start("open", nullptr));
    EXPECT_FALSE(cancelled.poll()) << "the open dialog is shown";
    ASSERT_TRUE(r.answer(zun_core::present::Dismissed{}));
    // Closing the dialog is the user's choice and not a failure, so the page gets null and no
    // error.
    EXPECT_EQ(cancelled.finish().value(), nullptr);

    // The missing file stands between two good ones, so the test can tell stopping at the failure
    // from skipping it.
    const Strings chosen{r.dir.file("a.txt", "a").string(), (r.dir / "missing.txt").string(),
                         r.dir.file("c.txt", "c").string()};
    Driven<RequestReply> open(r.start("open", "ignored"));
    EXPECT_FALSE(open.poll());
    ASSERT_TRUE(r.answer(chosen));
    expect_error(open.finish(), PageError::Open, "a missing file among the chosen");
    EXPECT_EQ(r.page->methods(), Strings{"open"}) << "a.txt opened, c.txt not tried";
    // What was opened before the failure stays open; the error does not undo it.
    EXPECT_EQ(r.state->read()->documents.size(), 1u);
  });
}

TEST(HandleRequest, APageThatIsGoneIsDisposedWhateverTheMethod) {
  on_fresh_thread([] {
    Requests r;
    std::weak_ptr<PageCalls> gone = r.page;
    // The request holds the page only weakly, so dropping the fixture's pointer is enough to make
    // it go.
    r.page.reset();
    // "Open" is no known method, yet the answer is Disposed and not UnknownMethod: the page is
    // checked before the method is looked up.
    for (const char* method : {"title", "settings", "open", "save", "clear", "forget", "Open"}) {
      RequestReply reply = run_task(
          handle_request(gone, r.state, std::nullopt, method, zun::json::from_nlohmann(1)));
      expect_error(reply, PageError::Disposed, method);
    }
  });
}

TEST(HandleRequest, TheTitleIsTheFirst255CharactersOfAString) {
  on_fresh_thread([] {
    zun_core::testing::TreeHarness h;
    h.install();
    // The title request needs a window that is registered; the id set on the fixture below refers
    // to this one.
    zun_core::windows::register_main_window(
        h.root(), zun_reactive::child_owner_under(zun_reactive::root_owner()));
    Requests r;
    r.window = h.root();
    std::string long_title;
    // Counting bytes would give another result: the first 255 characters are 128 of one byte and
    // 127 of two, 382 bytes in all. A cut after 255 bytes would keep only 170 characters.
    for (int i = 0; i < 300; ++i)
      long_title += i % 2 ? "\xc3\xa9" : "t";  // two-byte characters among one-byte ones
    EXPECT_EQ(r.request("title", long_title).value(), nullptr);
    expect_error(r.request("title", 42), PageError::Invalid, "a number for a title");
    const Strings titles = h.backend->texts("set_window_title");
    ASSERT_EQ(titles.size(), 1u) << "a number sets no title";
    std::string expected;
    for (int i = 0; i < 255; ++i)
      expected += i % 2 ? "\xc3\xa9" : "t";
    // The title is looked for together with the separator before it and the bracket after it, so a
    // 256th character would make the search fail.
    EXPECT_NE(titles[0].find(", " + expected + ")"), std::string::npos) << titles[0];
  });
}

TEST(SaveRequest, SavesInPlaceAndTheSavedTextBecomesTheRecordedOne) {
  on_fresh_thread([] {
    Requests r;
    const fs::path doc = r.dir.file("doc.txt", "one");
    const std::uint64_t id = r.open(doc);

    r.stream_save("two");
    // With an id the file is already known, so the proposed name has no effect: the text goes to
    // doc.txt and the reply carries no "name".
    RequestReply saved = r.request("save", json{{"id", id}, {"name", "ignored.txt"}});
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value().dump(), "{\"id\":1,\"recent\":[\"" + doc.string() + "\"]}");
    EXPECT_EQ(read_text(doc), "two");
    EXPECT_FALSE(r.dialog_pending());

    // A save uses up the streamed text even when it succeeds, so the same text cannot be written
    // twice by repeating the request.
    expect_error(r.request("save", json{{"id", id}}), PageError::Save,
                 "a second save without a new stream");
    r.stream_save("three");
    // Before writing, the disk is compared with the recorded content. The first save must have
    // changed that record from "one" to "two", or this one would be taken for a conflict with the
    // editor's own write.
    ASSERT_TRUE(r.request("save", json{{"id", id}}).ok()) << "the disk holds what was saved";
    EXPECT_EQ(read_text(doc), "three");

    // Another program writes the file: the save is refused and nothing changes.
    std::ofstream(doc, std::ios::binary) << "other";
    r.stream_save("four");
    expect_error(r.request("save", json{{"id", id}}), PageError::Conflict, "a changed file");
    EXPECT_EQ(read_text(doc), "other");
    // A refused save must leave the record at the last content known to be on disk. If it became
    // "four" or "other", a later save could overwrite the other program's text unnoticed.
    const SharedBytes recorded = r.state->read()->documents.at(id).content;
    EXPECT_EQ(std::string(recorded->begin(), recorded->end()), "three");

    r.stream_save("five");
    expect_error(r.request("save", json{{"id", 9}}), PageError::Save, "an unknown id");
  });
}

// A page reset starts the ids again: when the save's write ends after one, its id may name
// another document by then, whose recorded content the save must leave alone.
TEST(SaveRequest, AResetWhileTheSaveIsWritingLeavesTheIdsNewDocumentAlone) {
  on_fresh_thread([] {
    Requests r;
    const fs::path doc = r.dir.file("doc.txt", "one");
    const std::uint64_t id = r.open(doc);
    r.stream_save("two");
    // Keeps the pool's workers occupied, so the save gets as far as its write and stays there
    // until release() is called.
    testing::BusyPool busy;
    Driven<RequestReply> save(r.start("save", json{{"id", id}}));
    ASSERT_FALSE(save.poll()) << "the write waits for a pool worker";

    *r.state->write() = EditorState{};  // what a page reset does
    const SharedBytes other = testing::shared_bytes("another document");
    const fs::path other_path = r.dir.file("other.txt", "another document");
    ASSERT_EQ(files::register_document(*r.state->write(), other_path.string(), other), id);
    busy.release();

    ASSERT_TRUE(save.finish().ok());
    EXPECT_EQ(read_text(doc), "two") << "the save itself went through";
    auto state = r.state->read();
    ASSERT_EQ(state->documents.size(), 1u);
    // The id alone would match here. The save has to see that the record is no longer the one it
    // began with before it stores its text or path.
    EXPECT_EQ(state->documents.at(id).content, other) << "the new holder of the id kept its text";
    EXPECT_EQ(state->documents.at(id).path, other_path.string());
    EXPECT_EQ(state->recent, std::vector<std::string>{other_path.string()})
        << "the save of a document of the session before is not in the new recent list";
  });
}

TEST(SaveRequest, TheTextMustBeACompleteDocument) {
  on_fresh_thread([] {
    Requests r;
    const fs::path doc = r.dir.file("doc.txt", "one");
    const std::uint64_t id = r.open(doc);
    // The only chunk lacks the end flag, so half a text must not replace the whole file.
    ASSERT_TRUE(
        run_task(files::receive_bytes(r.state, "save", bytes_of("half"), 1, 0, false)).ok());
    expect_error(r.request("save", json{{"id", id}}), PageError::Save, "an unfinished stream");
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold just "a".
    r.stream_save(std::string("a\0b", 3));
    expect_error(r.request("save", json{{"id", id}}), PageError::Save, "a NUL byte");
    // The byte 0xFF never occurs in UTF-8, wherever it stands.
    r.stream_save("\xff");
    expect_error(r.request("save", json{{"id", id}}), PageError::Save, "not UTF-8");
    EXPECT_EQ(read_text(doc), "one");
    // An empty text is a document.
    r.stream_save("");
    ASSERT_TRUE(r.request("save", json{{"id", id}}).ok());
    EXPECT_EQ(read_text(doc), "");
  });
}

TEST(SaveRequest, ARequestWithoutAPlainFileNameShowsNoDialog) {
  on_fresh_thread([] {
    Requests r;
    // Save is the answer when the request can be read but its name is missing or is no plain file
    // name. Invalid is the answer when a field has the wrong type, even next to a good name such
    // as "copy.txt".
    const std::pair<json, PageError> cases[] = {
        {json{{"name", "a/b"}}, PageError::Save},
        {json{{"name", ".."}}, PageError::Save},
        {json{{"name", "."}}, PageError::Save},
        {json{{"name", ""}}, PageError::Save},
        {json{{"name", "a\\b"}}, PageError::Save},
        {json{{"name", std::string("a\0b", 3)}}, PageError::Save},
        {json::object(), PageError::Save},
        // Values that do not read as a save request at all.
        {json{{"name", 5}}, PageError::Invalid},
        {json{{"id", "5"}, {"copy", true}, {"name", "copy.txt"}}, PageError::Invalid},
        {json{{"id", 5}, {"copy", "yes"}}, PageError::Invalid},
        {json("doc.txt"), PageError::Invalid},
    };
    for (const auto& [value, error] : cases) {
      // Streamed again for every case, since a refused request uses the text up as well. Without
      // it, the later cases would fail for want of a text and prove nothing about the name.
      r.stream_save("text");
      Driven<RequestReply> save(r.start("save", value));
      // The first poll must already bring the answer: a bad request is refused before any dialog
      // or file work begins.
      ASSERT_TRUE(save.poll()) << value.dump() << " waits for something";
      EXPECT_FALSE(r.dialog_pending()) << value.dump();
      expect_error(save.finish(), error, value.dump());
      EXPECT_FALSE(r.state->read()->save_buffer.complete) << "the streamed text is used up";
    }
  });
}

// Saves through the dialog, answering it with the path (none: cancels).
RequestReply save_as(Requests& r, json value, std::optional<fs::path> chosen) {
  Driven<RequestReply> save(r.start("save", std::move(value)));
  // Several steps may come before the dialog, so this waits for it instead of polling once. A true
  // result would mean that the request had ended without asking.
  EXPECT_FALSE(save.wait_until(&Requests::dialog_pending)) << "the dialog is shown";
  if (chosen)
    EXPECT_TRUE(r.answer(Strings{chosen->string()}));
  else
    EXPECT_TRUE(r.answer(zun_core::present::Dismissed{}));
  return save.finish();
}

TEST(SaveRequest, ThroughTheDialogTheSavedFileBecomesANewDocument) {
  on_fresh_thread([] {
    Requests r;
    r.stream_save("draft");
    RequestReply cancelled = save_as(r, json{{"name", "draft.txt"}}, std::nullopt);
    // As with opening, a cancelled dialog is a success with null, and no document is recorded for
    // it.
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(cancelled.value(), nullptr);
    EXPECT_TRUE(r.state->read()->documents.empty());

    const fs::path chosen = r.dir / "chosen.txt";
    // The text is streamed once more because the cancelled request was a save of its own.
    r.stream_save("draft");
    RequestReply saved = save_as(r, json{{"name", "draft.txt"}}, chosen);
    ASSERT_TRUE(saved.ok());
    // The name in the reply is that of the chosen file, not the proposed "draft.txt". The page
    // needs the id and name because it did not know the document before.
    EXPECT_EQ(saved.value().dump(),
              "{\"id\":1,\"name\":\"chosen.txt\",\"recent\":[\"" + chosen.string() + "\"]}");
    EXPECT_EQ(read_text(chosen), "draft");
    EXPECT_EQ(r.state->read()->documents.at(1).path, chosen.string());

    // The new document saves in place from now on.
    r.stream_save("edited");
    ASSERT_TRUE(r.request("save", json{{"id", 1}}).ok());
    EXPECT_EQ(read_text(chosen), "edited");

    // A file that cannot be written there reads back as something else.
    r.stream_save("lost?");
    // The directory "missing" does not exist, so the write fails. The request must then report it
    // and add no document for a file that is not there.
    expect_error(save_as(r, json{{"name", "x.txt"}}, r.dir / "missing" / "x.txt"), PageError::Save,
                 "a place that cannot be written");
    EXPECT_EQ(r.state->read()->documents.size(), 1u);
  });
}

TEST(SaveRequest, ACopyForgetsItsOriginal) {
  on_fresh_thread([] {
    Requests r;
    // Gives the ids 1 to 5. Only records are made and no files, as the originals are never read or
    // written here.
    for (int i = 0; i < 5; ++i)
      files::register_document(*r.state->write(), (r.dir / ("d" + std::to_string(i))).string(),
                               testing::shared_bytes("x"));
    // 9 names no document: the copy is saved, and nothing is forgotten.
    r.stream_save("copy");
    RequestReply copied =
        save_as(r, json{{"id", 9}, {"copy", true}, {"name", "copy.txt"}}, r.dir / "copy.txt");
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied.value()["id"], 6);
    // The five originals and the copy: an unknown original is no reason to refuse the save.
    EXPECT_EQ(r.state->read()->documents.size(), 6u);

    r.stream_save("copy");
    copied =
        save_as(r, json{{"id", 5}, {"copy", true}, {"name", "copy2.txt"}}, r.dir / "copy2.txt");
    ASSERT_TRUE(copied.ok());
    // The copy takes a new id and does not inherit 5, so the page has to go on with the id from
    // the reply.
    EXPECT_EQ(copied.value()["id"], 7);
    EXPECT_EQ(copied.value()["name"], "copy2.txt");
    // The copy takes the original's place in the editor: record 5 is dropped once the copy is
    // saved.
    EXPECT_EQ(r.state->read()->documents.count(5), 0u);
    EXPECT_EQ(read_text(r.dir / "copy2.txt"), "copy");
  });
}

}  // namespace
}  // namespace zun_editor
