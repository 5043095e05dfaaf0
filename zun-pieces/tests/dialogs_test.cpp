/*
 * Runs dialog tasks against scripted presentations and checks their results, the files they write
 * and the copies they leave behind. on_ui_thread prepares a fresh thread with scripted answers and
 * a temporary directory of the test's own; inside it a DialogRun polls one task until it presents
 * something or finishes. The test then inspects pending(), passes a reply to answer() and reads
 * result(). count_wake and DialogRun share the counter in wakes(), so that a wake from another
 * thread resumes the polling. pending() gives the oldest presentation, so one dialog is answered
 * before the next starts.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_pieces/dialogs.hpp>
#include <zun_reactive/task.hpp>
#include <zun_spec/host.hpp>

namespace zun_pieces {
namespace {

namespace fs = std::filesystem;
namespace present = zun_core::present;
using present::Answer;
using zun::testing::read_text;
using zun::testing::ScratchDir;
using Texts = std::vector<std::string>;

// Wakes of the dialog tasks, which may come from a blocking pool thread.
struct Wakes {
  std::mutex lock;
  std::condition_variable changed;
  // Guarded by lock. It only grows, so a waiter compares it with the value it saw before polling.
  std::uint64_t count = 0;
};
Wakes& wakes() {
  static Wakes w;
  return w;
}
void count_wake(std::uint64_t) {
  {
    // The count changes under the lock, so a waiter between its check and its sleep cannot miss
    // it. The notify comes after the lock is released.
    std::lock_guard guard(wakes().lock);
    ++wakes().count;
  }
  wakes().changed.notify_all();
}

// Runs a dialog task on the test's UI thread with scripted dialogs, polling it again on every
// wake until it waits for an answer or has finished; answer() responds to the pending
// presentation and lets the task run on.
template <class T>
struct DialogRun {
  std::optional<zun::Task<T>> task;
  // The outer optional tells whether the task has finished. With T an optional string, a dismissed
  // dialog gives a set out that holds nullopt.
  std::optional<T> out;

  // Runs the task up to its first presentation, or to its end if it presents nothing, so a test
  // can look at pending() right away.
  explicit DialogRun(zun::Task<T> dialog) : task(std::move(dialog)) { settle(); }
  // The pending presentation, none when nothing waits.
  static std::optional<std::pair<std::uint64_t, present::PresentSpec>> pending() {
    return present::oldest_pending();
  }
  // The task's result; it must have finished.
  T result() const {
    EXPECT_TRUE(out.has_value()) << "the dialog has not finished";
    return out.value_or(T{});
  }
  void answer(Answer a) {
    auto p = pending();
    ASSERT_TRUE(p);
    ASSERT_TRUE(present::respond(p->first, std::move(a)));
    settle();
  }
  // Drops the task, as a cancelled one is.
  void cancel() { task.reset(); }

 private:
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard guard(wakes().lock);
        // Read before the poll: a wake that arrives during the poll makes count differ from seen,
        // and the wait below returns at once. If it were read afterwards, that wake would go
        // unnoticed and the loop could sit until the deadline.
        seen = wakes().count;
      }
      zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
      if (!out && task) {
        if (std::optional<T> ready = task->poll(cx)) out = std::move(*ready);
      }
      if (out || pending()) return;
      std::unique_lock guard(wakes().lock);
      // The predicate absorbs spurious wake-ups. The deadline is fixed when settle starts, so the
      // 30 seconds cover all its polls together.
      if (!wakes().changed.wait_until(guard, deadline, [&] { return wakes().count != seen; })) {
        ADD_FAILURE() << "the dialog task neither finished nor presented anything";
        return;
      }
    }
  }
};

// A UI thread with scripted dialogs and its temporary directory in a scratch directory.
template <class F>
void on_ui_thread(const ScratchDir& temp, F&& f) {
  zun_core::testing::on_fresh_thread([&] {
    zun_core::testing::install_queue_posters();
    // A failed assertion returns from this lambda, so f does not run without the scripted mode.
    ASSERT_TRUE(present::set_dialog_mode(present::DialogAnswerMode::kScripted).ok());
    zun_spec::set_temp_dir_override(temp.path());
    f();
  });
}

std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

dialogs::SaveRequest save_request(std::string name, std::string_view contents) {
  return dialogs::SaveRequest{"Save", std::move(name), {{"Text", {"*.txt"}}}, bytes(contents)};
}

// Entries of a directory, by name.
Texts entries(const fs::path& dir) {
  Texts names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  // lstat looks at a link itself, not at its target. The mask below drops the file type and keeps
  // the permission, set-ID and sticky bits.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

mode_t process_umask() {
  // umask returns the old mask as it sets a new one, so the old one is put back at once; it
  // applies to the whole process.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(OpenDialogs, TurnTheAnswerIntoTheirResult) {
  ScratchDir temp;
  on_ui_thread(temp, [] {
    zun::testing::ScopedEnv env;
    // The title checked below is the English one, so a locale from the environment must not
    // interfere.
    env.unset("ZUN_LOCALE");
    dialogs::OpenRequest request = dialogs::open_dialog_request();
    EXPECT_EQ(request.title, "Open");
    EXPECT_TRUE(request.filters.empty());
    request.filters.push_back({"Text", {"*.txt", "*.md"}});

    const std::vector<std::string> three{"/a", "/b", "/c"};
    struct Case {
      const char* name;
      Answer answer;
      std::optional<std::string> one;
      std::vector<std::string> many;
    };
    // Each answer goes to both functions: three paths give open_file the first and open_files all
    // of them. A bare text is not a file list, so it counts like a dismissal, as do an empty list
    // and a button.
    const Case cases[] = {
        {"three files", three, "/a", three},
        {"an empty list", std::vector<std::string>{}, std::nullopt, {}},
        {"a single text", std::string("/x"), std::nullopt, {}},
        {"dismissed", present::Dismissed{}, std::nullopt, {}},
        {"a button", present::Button{1}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      DialogRun<std::optional<std::string>> one(dialogs::open_file(request));
      auto shown = one.pending();
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->second, (present::PresentSpec{present::OpenFileChooser{
                                   "Open", {{"Text", {"*.txt", "*.md"}}}, false}}));
      one.answer(c.answer);
      EXPECT_EQ(one.result(), std::optional<std::string>(c.one));

      DialogRun<std::vector<std::string>> many(dialogs::open_files(request));
      ASSERT_TRUE(std::get<present::OpenFileChooser>(many.pending()->second.kind).multiple);
      many.answer(c.answer);
      EXPECT_EQ(many.result(), c.many);
    }

    present::PresentSpec ask{present::TextPrompt{"Name", "Your name", "", "me", "Cancel", "OK"}};
    // prompt presents the given spec unchanged and takes only a text answer: "Ada" comes back,
    // while a list that holds "Ada" gives nullopt.
    DialogRun<std::optional<std::string>> text(dialogs::prompt(ask));
    EXPECT_EQ(text.pending()->second, ask);
    text.answer(std::string("Ada"));
    EXPECT_EQ(text.result(), std::optional<std::string>(std::string("Ada")));
    DialogRun<std::optional<std::string>> listed(dialogs::prompt(ask));
    listed.answer(std::vector<std::string>{"Ada"});
    EXPECT_EQ(listed.result(), std::optional<std::string>(std::nullopt));
  });
}

// --- saving ---

TEST(SaveViaDialog, PreparesAPrivateCopyAndPresentsTheSaveChooser) {
  ScratchDir temp;
  on_ui_thread(temp, [&] {
    DialogRun<std::optional<std::string>> save(
        dialogs::save_via_dialog(save_request("my notes?.txt", "hello")));
    auto shown = save.pending();
    ASSERT_TRUE(shown);
    const auto& chooser = std::get<present::SaveFileChooser>(shown->second.kind);
    EXPECT_EQ(chooser.title, "Save");
    EXPECT_EQ(chooser.suggested_name, "my notes?.txt");  // unchanged, not the cleaned name
    EXPECT_EQ(chooser.filters, (std::vector<present::FileFilter>{{"Text", {"*.txt"}}}));

    const fs::path prepared = chooser.prepared_path;
    const fs::path dir = prepared.parent_path();
    EXPECT_EQ(dir.parent_path(), temp.path());
    EXPECT_TRUE(dir.filename().native().starts_with("zun-save-"));
    // The space and the question mark each became "_", and the process ID stands before the
    // cleaned name.
    EXPECT_EQ(prepared.filename().native(),
              "zun-save-" + std::to_string(::getpid()) + "-my_notes_.txt");
    EXPECT_EQ(mode_of(dir), 0700);
    EXPECT_EQ(mode_of(prepared), 0600);
    EXPECT_EQ(read_text(prepared), "hello");

    save.answer(present::Dismissed{});
    EXPECT_EQ(save.result(), std::optional<std::string>(std::nullopt));
    EXPECT_TRUE(entries(temp.path()).empty());  // the copy and its directory are gone
  });
}

TEST(SaveViaDialog, ReplacesTheChosenFile) {
  ScratchDir temp;
  ScratchDir target;
  on_ui_thread(temp, [&] {
    const fs::path fresh = target / "fresh.txt";
    // Longer than "new", so old bytes left behind by the write would show in the comparison.
    const fs::path existing = target.file("existing.txt", "old contents, longer than the new");
    ::chmod(existing.c_str(), 0640);
    ASSERT_EQ(::setxattr(existing.c_str(), "user.zun.note", "kept", 4, 0), 0);
    const fs::path real = target.file("real.txt", "old");
    const fs::path link = target / "link.txt";
    fs::create_symlink("real.txt", link);
    const fs::path spaced = target / "with space.txt";

    struct Case {
      const char* name;
      std::string answer;
      fs::path written;
      mode_t mode;
    };
    // With a umask of 022, a new file gets 0666 & ~022 = 0644. The written field is where the
    // contents must land, which differs from the answer's text for the link and the URI.
    const Case cases[] = {
        {"a new file", fresh.native(), fresh, static_cast<mode_t>(0666 & ~process_umask())},
        {"an existing file keeps its mode", existing.native(), existing, 0640},
        {"a link: the file it names", link.native(), real,
         static_cast<mode_t>(0666 & ~process_umask())},
        {"a file URI", "file://" + target.path().native() + "/with%20space.txt", spaced,
         static_cast<mode_t>(0666 & ~process_umask())},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      DialogRun<std::optional<std::string>> save(
          dialogs::save_via_dialog(save_request("n.txt", "new")));
      // Of several paths only the first is used.
      save.answer(std::vector<std::string>{c.answer, "/ignored"});
      // The result is the answer as given, so the URI case returns the URI and not the decoded
      // path.
      EXPECT_EQ(save.result(), std::optional<std::string>(c.answer));
      EXPECT_EQ(read_text(c.written), "new");
      EXPECT_EQ(mode_of(c.written), c.mode);
      EXPECT_TRUE(entries(temp.path()).empty());
    }
    EXPECT_TRUE(fs::is_symlink(link));  // the link stays a link
    char note[8] = {};
    EXPECT_EQ(::getxattr(existing.c_str(), "user.zun.note", note, sizeof note), 4)
        << "the replaced file kept its extended attribute";
    // No temporary file is left beside the targets.
    EXPECT_EQ(entries(target.path()),
              (Texts{"existing.txt", "fresh.txt", "link.txt", "real.txt", "with space.txt"}));
  });
}

TEST(SaveViaDialog, AFailedReplaceLeavesTheTargetAndStillAnswers) {
  ScratchDir temp;
  ScratchDir target;
  on_ui_thread(temp, [&] {
    // A directory that is not empty cannot be replaced by a file, and the second target has no
    // parent directory to hold one. Both make the replace fail after the chooser has answered.
    const fs::path occupied = target.file("occupied/inside.txt", "keep me").parent_path();
    const fs::path no_parent = target / "missing/dir/file.txt";
    for (const fs::path& chosen : {occupied, no_parent}) {
      SCOPED_TRACE(chosen.native());
      // Declared inside the loop, so each case starts without records and must add exactly one.
      zun::log::Capture quiet;
      DialogRun<std::optional<std::string>> save(
          dialogs::save_via_dialog(save_request("n", "new")));
      save.answer(std::vector<std::string>{chosen.native()});
      // The result is the chosen path though nothing was written there; the log record is the sign
      // of the failure.
      EXPECT_EQ(save.result(), std::optional<std::string>(chosen.native()));
      ASSERT_EQ(quiet.records().size(), 1u);
      EXPECT_EQ(quiet.records()[0].target, "zun_pieces::dialogs");
      EXPECT_TRUE(entries(temp.path()).empty());
    }
    EXPECT_EQ(read_text(occupied / "inside.txt"), "keep me");
    EXPECT_EQ(entries(target.path()), Texts{"occupied"});  // no temporary file left
  });
}

TEST(SaveViaDialog, OtherAnswersAndEarlyEnds) {
  ScratchDir temp;
  on_ui_thread(temp, [&] {
    // The chooser answers the prepared copy itself: it stays, with the contents.
    {
      DialogRun<std::optional<std::string>> save(
          dialogs::save_via_dialog(save_request("", "kept")));
      const std::string prepared =
          std::get<present::SaveFileChooser>(save.pending()->second.kind).prepared_path;
      // An empty name is cleaned to "untitled", which ends the copy's file name.
      EXPECT_TRUE(prepared.ends_with("-untitled"));
      const fs::path p(prepared);
      // Gives dir/./name for a copy at dir/name, so comparing the two texts as they stand would
      // not find them equal.
      const std::string respelled =
          (p.parent_path() / "." / "" / p.filename()).native();  // same place, other spelling
      save.answer(std::vector<std::string>{respelled});
      EXPECT_EQ(save.result(), std::optional<std::string>(respelled));
      EXPECT_EQ(read_text(prepared), "kept");
      fs::remove_all(p.parent_path());
    }
    // Not a local file: nothing is copied anywhere, the copy goes.
    {
      DialogRun<std::optional<std::string>> save(dialogs::save_via_dialog(save_request("a", "x")));
      // A text with "://" that is not a file URI has no local path, yet it comes back as the
      // result.
      save.answer(std::vector<std::string>{"sftp://host/a.txt"});
      EXPECT_EQ(save.result(), std::optional<std::string>("sftp://host/a.txt"));
      EXPECT_TRUE(entries(temp.path()).empty());
    }
    // Answers of other shapes save nothing.
    for (Answer answer : {Answer(std::string("/tmp/x")), Answer(std::vector<std::string>{}),
                          Answer(present::Button{0})}) {
      DialogRun<std::optional<std::string>> save(dialogs::save_via_dialog(save_request("a", "x")));
      save.answer(std::move(answer));
      EXPECT_EQ(save.result(), std::optional<std::string>(std::nullopt));
      EXPECT_TRUE(entries(temp.path()).empty());
    }
    // Cancelled while the chooser is open: the copy goes with the task.
    {
      DialogRun<std::optional<std::string>> save(dialogs::save_via_dialog(save_request("a", "x")));
      EXPECT_EQ(entries(temp.path()).size(), 1u);
      save.cancel();
      EXPECT_TRUE(entries(temp.path()).empty());
      // The presentation may outlast the task, so it is answered if it is still there.
      if (auto still = save.pending()) present::respond(still->first, present::Dismissed{});
    }
  });
}

// The chooser may answer the prepared copy by another way to it (a linked directory, a link to
// the file): the saved contents must stay there, not be removed with the copy.
TEST(SaveViaDialog, TheCopyAnsweredThroughALinkIsKept) {
  ScratchDir temp;
  ScratchDir other;
  on_ui_thread(temp, [&] {
    for (bool link_to_dir : {true, false}) {
      SCOPED_TRACE(link_to_dir ? "a linked directory" : "a link to the file");
      DialogRun<std::optional<std::string>> save(
          dialogs::save_via_dialog(save_request("n.txt", "kept")));
      const fs::path prepared =
          std::get<present::SaveFileChooser>(save.pending()->second.kind).prepared_path;
      fs::path answer;
      if (link_to_dir) {
        fs::create_directory_symlink(prepared.parent_path(), other / "dir");
        answer = other / "dir" / prepared.filename();
      } else {
        answer = other / "file.txt";
        fs::create_symlink(prepared, answer);
      }
      save.answer(std::vector<std::string>{answer.native()});
      EXPECT_EQ(save.result(), std::optional<std::string>(answer.native()));
      EXPECT_EQ(read_text(answer), "kept");
      EXPECT_EQ(read_text(prepared), "kept");
      // Through the linked directory this removes the copy itself; in the other case it removes
      // just the link.
      fs::remove(answer);
      fs::remove_all(prepared.parent_path());
      // Removes the link, not a directory. In the second round there is none, and remove then
      // returns false without an error.
      fs::remove(other / "dir");
    }
  });
}

TEST(SaveViaDialog, WithoutAWritableTemporaryDirectoryNothingIsShown) {
  ScratchDir temp;
  on_ui_thread(temp, [&] {
    // Replaces the directory set by on_ui_thread, so making the copy fails before a chooser is
    // presented.
    zun_spec::set_temp_dir_override(temp / "does-not-exist");
    zun::log::Capture quiet;
    DialogRun<std::optional<std::string>> save(dialogs::save_via_dialog(save_request("a", "x")));
    EXPECT_EQ(save.result(), std::optional<std::string>(std::nullopt));
    EXPECT_FALSE(save.pending());
  });
}

TEST(SaveViaDialog, AVeryLongNameStillFitsTheCopysName) {
  ScratchDir temp;
  ScratchDir target;
  on_ui_thread(temp, [&] {
    // The name has 302 bytes, 300 for the "n"s and two for "ä". That is more than the usual 255
    // for one file name even before the prefix is added, so the name must be cut to fit.
    DialogRun<std::optional<std::string>> save(
        dialogs::save_via_dialog(save_request(std::string(300, 'n') + "ä", "long")));
    auto shown = save.pending();
    ASSERT_TRUE(shown);
    const fs::path prepared = std::get<present::SaveFileChooser>(shown->second.kind).prepared_path;
    EXPECT_LE(prepared.filename().native().size(), 255u);
    EXPECT_EQ(read_text(prepared), "long");
    save.answer(std::vector<std::string>{(target / "short.txt").native()});
    EXPECT_EQ(read_text(target / "short.txt"), "long");
  });
}

}  // namespace
}  // namespace zun_pieces
