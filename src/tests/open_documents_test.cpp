// Opening files into the page, on real files: the two flows, the file limits, documents already
// open, a page that does not take the document, and the recent list.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun_editor/files.hpp>

#include "files_testing.hpp"

namespace zun_editor {
namespace {

namespace fs = std::filesystem;
using testing::FakePage;
using testing::FilesFixture;
using testing::run_task;
using zun::testing::on_fresh_thread;

using Strings = std::vector<std::string>;

TEST(RecentList, MostRecentFirstWithoutDuplicatesAndAtMostTen) {
  EditorState state;
  // Eleven paths go into a list of ten: the eleventh ends in front, the first drops off, and the
  // second becomes the last.
  for (int i = 1; i <= 11; ++i)
    files::remember_recent(state, "/docs/" + std::to_string(i) + ".txt");
  ASSERT_EQ(state.recent.size(), 10u);
  EXPECT_EQ(state.recent.front(), "/docs/11.txt");
  EXPECT_EQ(state.recent.back(), "/docs/2.txt") << "the oldest went out";

  // This path is already in the list, so it moves to the front instead of being added: the size
  // stays 10 and nothing is pushed out.
  files::remember_recent(state, "/docs/5.txt");
  EXPECT_EQ(state.recent.size(), 10u);
  EXPECT_EQ(state.recent.front(), "/docs/5.txt");
  EXPECT_EQ(std::count(state.recent.begin(), state.recent.end(), "/docs/5.txt"), 1);

  // A text with no file name is not remembered; a URI is another entry than its path.
  const Strings before = state.recent;
  files::remember_recent(state, "/");
  files::remember_recent(state, "");
  EXPECT_EQ(state.recent, before);
  files::remember_recent(state, "file:///docs/5.txt");
  EXPECT_EQ(state.recent.front(), "file:///docs/5.txt");
  EXPECT_EQ(state.recent[1], "/docs/5.txt");
}

// Large files are made sparse, then a byte is written at the end.
fs::path sized_file(const zun::testing::ScratchDir& dir, const std::string& name,
                    std::uint64_t size) {
  const fs::path path = dir / name;
  // resize_file needs an existing file, so an empty one is created first.
  std::ofstream(path, std::ios::binary) << "";
  fs::resize_file(path, size);
  {
    // The zeros of a sparse file are NUL bytes: fill with text.
    std::ofstream out(path, std::ios::binary | std::ios::in);
    // The file is opened below with the in flag as well, because out alone would truncate it to
    // nothing. It is then filled in blocks of 1 MiB, the last one cut to what remains: a size of 1
    // MiB + 1 is written as 1048576 bytes and then 1.
    const std::string block(1 << 20, 'z');
    for (std::uint64_t at = 0; at < size; at += block.size())
      out.write(block.data(),
                static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - at)));
  }
  return path;
}

TEST(OpenPaths, EachPathIsStreamedAndAnnouncedAndAFailedOneIsReported) {
  on_fresh_thread([] {
    FilesFixture f;
    const fs::path good = f.dir.file("good.txt", "caf\xc3\xa9\n");
    // The explicit length keeps the bytes after the NUL; from the literal alone the string would
    // end at "a" and the file would be valid text.
    const fs::path with_nul = f.dir.file("nul.txt", std::string("a\0b", 3));
    // The byte E9 opens a three-byte sequence in UTF-8, and here nothing follows it, so the text
    // is malformed. The good file has the same letter as the two bytes C3 A9.
    const fs::path not_utf8 = f.dir.file("latin1.txt", "caf\xe9");
    const fs::path empty = f.dir.file("empty.txt", "");
    const fs::path limit = sized_file(f.dir, "limit.txt", files::kFileLimit);
    const fs::path over = sized_file(f.dir, "over.txt", files::kFileLimit + 1);
    // Failures are mixed in between good files, to show that one does not stop those after it. The
    // directory is given with a trailing slash, which leaves its path without a last component,
    // yet its own name is expected in the report.
    const Strings paths{
        good.string(),  with_nul.string(), not_utf8.string(), (f.dir / "missing.txt").string(),
        empty.string(), over.string(),     limit.string(),    f.dir.str() + "/"};
    run_task(files::open_paths(f.state, f.page, paths));

    EXPECT_EQ(f.page->methods(),
              (Strings{"open", "error", "error", "error", "open", "error", "open", "error"}));
    // Each failure names its file (a directory by its own name).
    Strings named;
    for (const FakePage::Call& call : f.page->calls) {
      if (call.method == "error") {
        EXPECT_EQ(call.value["key"], "open_error");
        named.push_back(call.value["name"].get<std::string>());
      }
    }
    EXPECT_EQ(named, (Strings{"nul.txt", "latin1.txt", "missing.txt", "over.txt",
                              f.dir.path().filename().string()}));
    // A refused file uses up no id: good.txt, empty.txt and limit.txt get 1, 2 and 3 although four
    // failures lie between them. The id also forms the name of the stream, "open" followed by the
    // number.
    ASSERT_EQ(f.page->streams.size(), 3u);
    EXPECT_EQ(f.page->streams[0].method, "open1");
    EXPECT_EQ(f.page->streams[0].text, "caf\xc3\xa9\n");
    EXPECT_EQ(f.page->streams[1].method, "open2");
    EXPECT_EQ(f.page->streams[1].text, "");
    EXPECT_EQ(f.page->streams[2].method, "open3");
    // The limit is inclusive: a file of exactly kFileLimit bytes is opened whole, while the one a
    // single byte longer was refused above.
    EXPECT_EQ(f.page->streams[2].text.size(), files::kFileLimit);
    EXPECT_EQ(f.page->calls[0].value,
              (nlohmann::json{{"id", 1}, {"name", "good.txt"}, {"recent", {good.string()}}}));
    // The serialized text is compared too, which fixes the order of the keys and the compact form.
    EXPECT_EQ(f.page->calls[0].value.dump(),
              "{\"id\":1,\"name\":\"good.txt\",\"recent\":[\"" + good.string() + "\"]}");
    // Call 6 is the open of limit.txt, the seventh path. Its list already contains the file being
    // opened, newest first, and none of the files that failed.
    EXPECT_EQ(f.page->calls[6].value["recent"],
              (nlohmann::json{limit.string(), empty.string(), good.string()}));
    const auto state = f.state->read();
    ASSERT_EQ(state->documents.size(), 3u);
    EXPECT_EQ(state->documents.at(3).path, limit.string());
  });
}

TEST(OpenRequestedPath, APathAlreadyOpenIsActivatedAndNotReadAgain) {
  on_fresh_thread([] {
    FilesFixture f;
    const fs::path doc = f.dir.file("doc.txt", "text");
    ASSERT_TRUE(run_task(files::open_requested_path(f.state, f.page, doc.string())).ok());
    fs::remove(doc);  // nothing is read for the second open
    auto again = run_task(files::open_requested_path(f.state, f.page, doc.string()));
    ASSERT_TRUE(again.ok());
    // An activation gives the request a null answer, and the page learns which document to show
    // from the id sent with "activate".
    EXPECT_EQ(again.value(), nullptr);
    EXPECT_EQ(f.page->methods(), (Strings{"open", "activate"}));
    EXPECT_EQ(f.page->calls[1].value, 1);
    EXPECT_EQ(f.page->streams.size(), 1u);

    // The same file under another spelling is another document, read again.
    f.dir.file("doc.txt", "text");
    ASSERT_TRUE(
        run_task(files::open_requested_path(f.state, f.page, "file://" + doc.string())).ok());
    EXPECT_EQ(f.page->streams.size(), 2u);
    EXPECT_EQ(f.page->streams[1].method, "open2");

    // A failed activation fails the open.
    f.page->replies.insert_or_assign("activate", zun::Err(std::string("gone")));
    auto failed = run_task(files::open_requested_path(f.state, f.page, doc.string()));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), PageError::Open);
  });
}

// An open can fail at two points, while the content is streamed or at the "open" call that
// follows. Both must leave the same state behind: no document, but the path in the recent list.
TEST(OpenRequestedPath, ADocumentThePageDoesNotTakeIsForgottenButStaysRecent) {
  struct Case {
    const char* what;
    bool stream_fails;
    bool open_fails;
  } cases[] = {
      {"the stream is not acknowledged", true, false},
      {"the open call fails", false, true},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      FilesFixture f;
      const fs::path doc = f.dir.file("doc.txt", "text");
      if (c.stream_fails) f.page->stream_reply = zun::Err(std::string("Invalid"));
      if (c.open_fails)
        f.page->replies.insert_or_assign("open", zun::Err(std::string("timed out")));
      auto failed = run_task(files::open_requested_path(f.state, f.page, doc.string()));
      ASSERT_FALSE(failed.ok()) << c.what;
      EXPECT_EQ(failed.error(), PageError::Open) << c.what;
      EXPECT_TRUE(f.state->read()->documents.empty()) << c.what;
      EXPECT_EQ(f.state->read()->recent, Strings{doc.string()}) << c.what;

      // So a second open reads the file again instead of activating.
      f.page->stream_reply = zun::Ok();
      f.page->replies.clear();
      ASSERT_TRUE(run_task(files::open_requested_path(f.state, f.page, doc.string())).ok());
      // The first attempt's stream was recorded even though it failed, so the second open makes
      // two. Had the record survived, the request would have activated it and the count would have
      // stayed at one.
      EXPECT_EQ(f.page->streams.size(), 2u) << c.what;
      EXPECT_EQ(f.page->streams.back().method, "open2") << c.what << ": ids are not reused";
    });
  }
}

// A page reset while an open streams its file starts the ids again, and another document may
// take the open's id; when the open then fails, it removes its own record only, never the new
// holder of the id.
TEST(OpenRequestedPath, AFailedOpenAfterAResetLeavesTheIdsNewDocumentAlone) {
  // The reset is placed at each of the two steps in turn: "open1" is the stream of the first
  // document, "open" the call made after it.
  for (const char* failing : {"open1", "open"}) {
    on_fresh_thread([&] {
      SCOPED_TRACE(failing);
      FilesFixture f;
      const fs::path doc = f.dir.file("doc.txt", "text");
      const fs::path other_path = f.dir.file("other.txt", "another document");
      const SharedBytes other = testing::shared_bytes("another document");
      // The hook runs while the page is being sent something, so the state changes under an open
      // that already holds id 1.
      f.page->while_sent = [&](const std::string& method) {
        // The hook sees every method sent, so it acts only at the step under test; resetting at
        // another one would exercise a different moment.
        if (method != failing) return;
        *f.state->write() = EditorState{};  // what a page reset does
        // With the fresh state the ids start at 1 again, so the other document gets the very id
        // that the interrupted open still holds. Without this collision the test would prove
        // nothing.
        EXPECT_EQ(files::register_document(*f.state->write(), other_path.string(), other), 1u);
      };
      // The step during which the reset happened is also the one that fails, which sends the open
      // into its cleanup.
      if (std::string_view(failing) == "open1")
        f.page->stream_reply = zun::Err(std::string("Reset"));
      else
        f.page->replies.insert_or_assign("open", zun::Err(std::string("Reset")));
      auto failed = run_task(files::open_requested_path(f.state, f.page, doc.string()));
      ASSERT_FALSE(failed.ok());
      auto state = f.state->read();
      // Removal by id alone would have emptied the map here, since both documents had id 1.
      ASSERT_EQ(state->documents.size(), 1u);
      EXPECT_EQ(state->documents.at(1).content, other);
      EXPECT_EQ(state->documents.at(1).path, other_path.string());
    });
  }
}

TEST(OpenRequestedPath, AFileThatCannotBeADocumentAnswersOpen) {
  on_fresh_thread([] {
    FilesFixture f;
    // The length is given because a plain literal would make an empty string, and an empty file is
    // a valid document.
    const Strings paths{f.dir.file("nul.txt", std::string("\0", 1)).string(),
                        sized_file(f.dir, "over.txt", files::kFileLimit + 1).string(),
                        (f.dir / "missing.txt").string(), f.dir.dir("folder").string(),
                        "sftp://host/doc.txt"};
    for (const std::string& path : paths) {
      auto answer = run_task(files::open_requested_path(f.state, f.page, path));
      ASSERT_FALSE(answer.ok()) << path;
      EXPECT_EQ(answer.error(), PageError::Open) << path;
    }
    // Here open_requested_path differs from open_paths, which sends the page an "error" call for
    // each file it cannot open.
    EXPECT_TRUE(f.page->calls.empty()) << "the page gets nothing; the request's answer says it";
    EXPECT_TRUE(f.state->read()->documents.empty());
  });
}

}  // namespace
}  // namespace zun_editor
