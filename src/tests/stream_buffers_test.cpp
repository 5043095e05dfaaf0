// The page's byte streams: the ordering rules of one buffer, the routing by method, and the
// recovery text and settings in the preference store.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <zun_editor/files.hpp>
#include <zun_part_preferences/file.hpp>

#include "files_testing.hpp"

namespace zun_editor {
namespace {

using files::Answer;
using testing::bytes_of;
using testing::FilesFixture;
using testing::run_task;

// Holds the arguments of one append_chunk call in call order, so a table row can write {"ab", 3,
// 0, false}: data, stream number, byte offset, closing flag.
struct Chunk {
  std::string data;
  std::uint64_t stream;
  std::uint64_t offset;
  bool end;
};

// The default limit of 1000 is far above the longest table case, so there only the ordering rules
// can refuse a chunk.
Answer append(StreamBuffer& buffer, const Chunk& c, std::uint64_t limit = 1000) {
  return files::append_chunk(buffer, bytes_of(c.data), c.stream, c.offset, c.end, limit);
}

std::string text_of(const StreamBuffer& buffer) {
  return std::string(buffer.bytes.begin(), buffer.bytes.end());
}

// Each case replays its accepted chunks into a fresh buffer and then offers the one under test. A
// refusal does not keep the earlier bytes: the buffer goes back to no bytes, stream 0 and not
// complete, so the sender has to start again at offset 0.
TEST(AppendChunk, TakesAStreamInOrderAndRefusesEveryBreakOfTheRules) {
  // With 99 bytes held the only offset that continues the stream is 99, so the chunk at 100 leaves
  // a hole of a single byte.
  const std::string held(99, 'a');
  struct Case {
    const char* what;
    std::vector<Chunk> before;  // all accepted
    Chunk chunk;
    bool accepted;
    std::string bytes_after;
    // Refused cases expect 0 here. The last case continues stream 0 at offset 2, so a number equal
    // to that of a reset buffer is not enough to be accepted.
    std::uint64_t stream_after;
    bool complete_after;
  } cases[] = {
      {"a first chunk", {}, {"ab", 3, 0, false}, true, "ab", 3, false},
      {"the next chunk", {{"ab", 3, 0, false}}, {"cd", 3, 2, false}, true, "abcd", 3, false},
      {"the closing chunk", {{"ab", 3, 0, false}}, {"", 3, 2, true}, true, "ab", 3, true},
      {"an empty stream", {}, {"", 4, 0, true}, true, "", 4, true},
      {"offset 0 starts anew", {{"ab", 3, 0, false}}, {"x", 5, 0, false}, true, "x", 5, false},
      {"offset 0 after completion",
       {{"ab", 3, 0, false}, {"", 3, 2, true}},
       {"y", 6, 0, false},
       true,
       "y",
       6,
       false},
      {"a gap", {{held, 1, 0, false}}, {"b", 1, 100, false}, false, "", 0, false},
      {"an overlap", {{"abc", 1, 0, false}}, {"c", 1, 2, false}, false, "", 0, false},
      {"data that ends the stream", {}, {"ab", 1, 0, true}, false, "", 0, false},
      {"an empty chunk that does not end it",
       {{"ab", 1, 0, false}},
       {"", 1, 2, false},
       false,
       "",
       0,
       false},
      {"another stream's number", {{"ab", 1, 0, false}}, {"c", 2, 2, false}, false, "", 0, false},
      {"more after completion",
       {{"ab", 1, 0, false}, {"", 1, 2, true}},
       {"c", 1, 2, false},
       false,
       "",
       0,
       false},
      {"a continuation with nothing begun", {}, {"c", 0, 2, false}, false, "", 0, false},
  };
  for (const Case& c : cases) {
    StreamBuffer buffer;
    // A refusal in this setup ends the whole test, because the verdict on the chunk under test
    // would mean nothing.
    for (const Chunk& before : c.before)
      ASSERT_TRUE(append(buffer, before).ok()) << c.what;
    Answer answer = append(buffer, c.chunk);
    EXPECT_EQ(answer.ok(), c.accepted) << c.what;
    // The error is read only from a refused answer; an accepted one has none to compare.
    if (!answer.ok()) {
      EXPECT_EQ(answer.error(), PageError::Invalid) << c.what;
    }
    EXPECT_EQ(text_of(buffer), c.bytes_after) << c.what;
    EXPECT_EQ(buffer.stream, c.stream_after) << c.what;
    EXPECT_EQ(buffer.complete, c.complete_after) << c.what;
  }
}

// The limit counts the bytes held plus the new ones: 6 + 4 = 10 passes and 6 + 5 = 11 does not.
// The closing chunk carries no data, so it still passes when the buffer is exactly full.
TEST(AppendChunk, TheLimitHoldsForTheWholeStream) {
  StreamBuffer buffer;
  ASSERT_TRUE(append(buffer, {std::string(6, 'a'), 1, 0, false}, 10).ok());
  EXPECT_TRUE(append(buffer, {std::string(4, 'b'), 1, 6, false}, 10).ok()) << "exactly the limit";
  EXPECT_TRUE(append(buffer, {"", 1, 10, true}, 10).ok());
  StreamBuffer over;
  ASSERT_TRUE(append(over, {std::string(6, 'a'), 1, 0, false}, 10).ok());
  EXPECT_FALSE(append(over, {std::string(5, 'b'), 1, 6, false}, 10).ok());
  // The refusal dropped the six accepted bytes too. In the check that follows, the top offset plus
  // one byte would add up to 0 in 64 bits, which a plain sum would take for a value under the
  // limit.
  EXPECT_TRUE(over.bytes.empty());
  // An offset near the top of the range does not wrap around the limit.
  EXPECT_FALSE(append(over, {"b", 1, ~std::uint64_t{0}, false}, 10).ok());
}

// A whole stream of the method, in chunks of at most `piece` bytes, answered chunk by chunk.
std::vector<Answer> send_stream(const SharedEditorState& state, const std::string& method,
                                const std::string& text, std::uint64_t stream,
                                std::size_t piece = 24'576) {
  std::vector<Answer> answers;
  std::size_t at = 0;
  // The offset can step past the end, so the closing chunk uses text.size() instead. For 14 bytes
  // in pieces of 4 the data goes out at 0, 4, 8 and 12, and the close at 14. Sending goes on after
  // a refusal, so the last answer is that of the closing chunk.
  for (; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    answers.push_back(
        run_task(files::receive_bytes(state, method, bytes_of(part), stream, at, false)));
  }
  // For an empty text the loop does not run and this closing chunk at offset 0 is the whole
  // stream.
  answers.push_back(run_task(files::receive_bytes(state, method, {}, stream, text.size(), true)));
  return answers;
}

bool all_ok(const std::vector<Answer>& answers) {
  for (const Answer& a : answers)
    if (!a.ok()) return false;
  return true;
}

TEST(ReceiveBytes, SaveChunksFillTheSaveBufferAndUnknownMethodsAreRefused) {
  FilesFixture f;
  EXPECT_TRUE(all_ok(send_stream(f.state, "save", "text of a save", 7, 4)));
  EXPECT_EQ(text_of(f.state->read()->save_buffer), "text of a save");
  EXPECT_TRUE(f.state->read()->save_buffer.complete);
  // The other buffer stays empty, which shows that the method name picked the buffer.
  EXPECT_TRUE(f.state->read()->recovery_buffer.bytes.empty());

  // Stream 8 at offset 0 would be a valid start, so only the name can be the reason for the
  // refusal. Names are matched exactly: a capital letter or a trailing space is enough to fail.
  for (const char* method : {"Save", "open1", "recovery ", ""}) {
    Answer answer = run_task(files::receive_bytes(f.state, method, bytes_of("x"), 8, 0, false));
    ASSERT_FALSE(answer.ok()) << method;
    EXPECT_EQ(answer.error(), PageError::Invalid) << method;
  }
  EXPECT_EQ(text_of(f.state->read()->save_buffer), "text of a save") << "no buffer changed";
  EXPECT_TRUE(f.state->read()->save_buffer.complete);
}

// Reads the preference store itself and not the buffer; nullopt means that the key is absent,
// which differs from a stored empty string.
std::optional<std::string> stored_recovery() {
  return zun_part_preferences::get(files::kRecoveryKey);
}

TEST(ReceiveBytes, ACompletedRecoveryStreamIsStoredPrivatelyAndAnEmptyOneRemovesIt) {
  FilesFixture f;
  const std::string text = "unsaved \xc3\xa9 text\n";
  // The text is 16 bytes, so it travels at offsets 0, 5, 10 and 15 and closes at 16.
  EXPECT_TRUE(all_ok(send_stream(f.state, "recovery", text, 1, 5)));
  EXPECT_EQ(stored_recovery(), text);
  auto store = zun_part_preferences::file::store_path();
  ASSERT_TRUE(store);
  struct stat st {};
  ASSERT_EQ(::stat(store->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the recovery text is the user's unsaved work";
  // The completed buffer is taken; only a new stream at offset 0 continues.
  EXPECT_TRUE(f.state->read()->recovery_buffer.bytes.empty());
  // This differs from a refusal, which also empties the buffer but leaves it not complete.
  EXPECT_TRUE(f.state->read()->recovery_buffer.complete);

  EXPECT_TRUE(all_ok(send_stream(f.state, "recovery", "", 2)));
  EXPECT_EQ(stored_recovery(), std::nullopt);
}

TEST(ReceiveBytes, RecoveryTextThatIsNotUtf8OrTooLongKeepsTheStoredOne) {
  FilesFixture f;
  // A value stored beforehand makes keeping it distinguishable from removing it.
  ASSERT_TRUE(zun_part_preferences::set(files::kRecoveryKey, "kept"));
  // The byte 0xff cannot occur in UTF-8.
  std::vector<Answer> bad = send_stream(f.state, "recovery", "a\xff", 1);
  ASSERT_FALSE(bad.back().ok());
  EXPECT_EQ(bad.back().error(), PageError::Invalid);
  EXPECT_EQ(stored_recovery(), "kept");

  const std::string longest(files::kRecoveryLimit, 'r');
  EXPECT_TRUE(all_ok(send_stream(f.state, "recovery", longest, 2)));
  EXPECT_EQ(stored_recovery(), longest);
  // One byte more than the text just accepted. Once a chunk is refused the buffer is empty, so a
  // closing chunk at a later offset is refused as well, and looking at the last answer is enough.
  std::vector<Answer> over = send_stream(f.state, "recovery", longest + "r", 3);
  ASSERT_FALSE(over.back().ok());
  EXPECT_EQ(stored_recovery(), longest);
  EXPECT_TRUE(f.state->read()->recovery_buffer.bytes.empty());
}

TEST(ReceiveBytes, AStoreThatCannotBeWrittenAnswersRecovery) {
  FilesFixture f;
  // The store's place is taken by a directory that holds a file: it cannot be read as a store,
  // so nothing is written.
  auto store = zun_part_preferences::file::store_path();
  ASSERT_TRUE(store);
  std::filesystem::create_directories(*store / "inside");
  std::vector<Answer> answers = send_stream(f.state, "recovery", "text", 1);
  ASSERT_FALSE(answers.back().ok());
  // The stream itself was in order, so the error names the failed storing and is not Invalid.
  EXPECT_EQ(answers.back().error(), PageError::Recovery);
  EXPECT_TRUE(std::filesystem::is_directory(*store / "inside"));
}

// Wraps a job in a task, which is what run_task takes. The job is a parameter by value, so it
// lives in the coroutine's frame until it has finished.
zun::Task<bool> await_job(zun_reactive::CancellableJob<bool> job) {
  const bool done = co_await std::move(job);
  co_return done;
}

TEST(PreferenceJobs, WritesToOneKeyTakeEffectInTheOrderTheyWereMade) {
  FilesFixture f;
  // Made in order, finished in the opposite order: the older write is skipped.
  zun_reactive::CancellableJob<bool> older = files::store_job("k", std::string("older"));
  // The order is fixed by these calls, not by when the jobs are awaited. The skipped older write
  // still answers true.
  zun_reactive::CancellableJob<bool> newer = files::store_job("k", std::string("newer"));
  EXPECT_TRUE(run_task(await_job(std::move(newer))));
  EXPECT_TRUE(run_task(await_job(std::move(older))));
  EXPECT_EQ(zun_part_preferences::get("k"), "newer");
}

TEST(PreferenceJobs, AFailedNewerWriteDoesNotSwallowAnOlderOne) {
  FilesFixture f;
  auto store = zun_part_preferences::file::store_path();
  ASSERT_TRUE(store);
  zun_reactive::CancellableJob<bool> older = files::store_job("k", std::string("older"));
  zun_reactive::CancellableJob<bool> newer = files::store_job("k", std::string("newer"));
  // The newer write finds the store's place taken and fails: it wrote nothing, so the older one
  // still has to be made, and its answer must be the truth.
  std::filesystem::create_directories(*store / "inside");
  EXPECT_FALSE(run_task(await_job(std::move(newer))));
  // With the place free again the older job can write. Its true answer and the stored "older"
  // together show a real write, not a skip as in the test before.
  std::filesystem::remove_all(*store);
  EXPECT_TRUE(run_task(await_job(std::move(older))));
  EXPECT_EQ(zun_part_preferences::get("k"), "older");
}

TEST(StoreSettings, CompactJsonUpToTheLimitIsStored) {
  FilesFixture f;
  // {"s":"..."} is 8 bytes around the string.
  const nlohmann::json exact = {{"s", std::string(files::kSettingsLimit - 8, 'x')}};
  ASSERT_EQ(exact.dump().size(), files::kSettingsLimit);
  EXPECT_TRUE(run_task(files::store_settings(exact)).ok());
  EXPECT_EQ(zun_part_preferences::get(files::kSettingsKey), exact.dump());

  // One x more than above: 8 + (limit - 7) is the limit plus one byte.
  const nlohmann::json over = {{"s", std::string(files::kSettingsLimit - 7, 'x')}};
  Answer refused = run_task(files::store_settings(over));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), PageError::Settings);
  EXPECT_EQ(zun_part_preferences::get(files::kSettingsKey), exact.dump()) << "nothing stored";
}

// The stored settings as the start would send them, as compact JSON text.
zun::Task<std::string> stored_settings_text() {
  zun::Task<nlohmann::json> read = files::stored_settings();
  nlohmann::json settings = co_await std::move(read);
  // A JSON null dumps as "null", so the callers can compare the missing case as text too.
  co_return settings.dump();
}

TEST(StoredSettings, StoredJsonComesBackAndAnythingElseIsNull) {
  FilesFixture f;
  EXPECT_EQ(run_task(stored_settings_text()), "null") << "none stored";
  // The keys are given as wrap, size but come back as size, wrap, because nlohmann::json keeps
  // object keys sorted.
  ASSERT_TRUE(run_task(files::store_settings(nlohmann::json{{"wrap", true}, {"size", 1.5}})).ok());
  EXPECT_EQ(run_task(stored_settings_text()), "{\"size\":1.5,\"wrap\":true}");
  for (const char* text : {"{\"wrap\":", "", "tru", "{\"a\":1} x"}) {
    // Written straight into the store, since store_settings takes a JSON value and could not store
    // broken text. The last text is a full object with something after it, so a valid beginning is
    // not enough.
    ASSERT_TRUE(zun_part_preferences::set(files::kSettingsKey, text));
    EXPECT_EQ(run_task(stored_settings_text()), "null") << text;
  }
}

}  // namespace
}  // namespace zun_editor
