/*
 * Follows files and links from the command line, the environment or a running program to the
 * handlers that open them. Documents and URLs wait in separate queues, and each queued request
 * posts a task that delivers it. The tests install posters that hold such tasks until
 * run_posted(), so they can look at the state between queueing and delivery. Launch arguments can
 * be taken once per process, so those tests run in child processes. Links that no URL handler
 * accepts become the pending deep link, which launcher shortcuts rely on too.
 */
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/log.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/shortcuts.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/urls.hpp>
#include <zun_spec/urls.hpp>

namespace zun_core {
namespace {

using LaunchArgumentsInChild = zun::testing::ChildProcessTest;

using documents::Documents;
using testing::on_fresh_thread;

// A scratch directory with one regular file, "a.txt", and a link to it.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    // The process id and the object's address together keep apart the directories of test
    // processes running side by side and of Scratch objects alive at the same time.
    dir = std::filesystem::temp_directory_path() /
          ("zun-documents-" + std::to_string(::getpid()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.txt") << "text";
    std::filesystem::create_symlink(dir / "a.txt", dir / "link.txt");
    std::filesystem::create_directories(dir / "folder");
  }
  // Removal does not follow symbolic links; link.txt itself is deleted, not opened as a path to
  // more files.
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
};

TEST(LaunchArguments, PathsLinksAndWhatTheOptionsName) {
  Scratch s;
  const std::string a = s.path("a.txt");
  struct Case {
    std::vector<std::string> args;
    Documents want;
  };
  const Case cases[] = {
      // Paths that cannot be opened are taken too: their open reports them.
      {{a, "--verbose", s.path("missing.txt")}, {a, s.path("missing.txt")}},
      {{"--zun-open-files", "-x", "y", "--zun-open-url"}, {"-x", "y", "--zun-open-url"}},
      {{"--zun-open-url"}, {}},
      {{"--zun-open-url", "-not-checked", "--zun-open-file", "nope", a},
       {"-not-checked", "nope", a}},
      {{"zun://open/item", "", s.path("folder"), s.path("link.txt")},
       {"zun://open/item", s.path("folder"), s.path("link.txt")}},
      {{"-", "--", "mailto:x"}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(documents::launch_arguments_from(c.args), c.want) << c.args.front();
}

TEST(LaunchArguments, TheCommandLineIsTakenOncePerProcess) {
  Scratch s;
  // The child sees these words as its own command line. "missing" names no file and must still be
  // taken.
  EXPECT_EQ(zun::testing::run_child("LaunchArgumentsInChild.TakesItsCommandLine", {},
                                    {s.path("a.txt"), "--zun-open-url", "zun://x", "missing"}),
            0);
}

TEST_F(LaunchArgumentsInChild, TakesItsCommandLine) {
  Documents first = documents::take_launch_arguments();
  ASSERT_EQ(first.size(), 3u);
  // Only the end is compared, since the parent's scratch directory has a different name on each
  // run.
  EXPECT_TRUE(first[0].ends_with("/a.txt"));
  EXPECT_EQ(first[1], "zun://x");
  EXPECT_EQ(first[2], "missing");
  // The first call used the arguments up, so a second caller gets an empty list and cannot open
  // the same files twice.
  EXPECT_EQ(documents::take_launch_arguments(), Documents{});
}

TEST(LaunchArguments, ActivationQueuesTheDocumentsThenTheLaunchLink) {
  Scratch s;
  EXPECT_EQ(
      zun::testing::run_child("LaunchArgumentsInChild.QueuesItsLaunchRequests",
                              {"ZUN_OPEN_URL=zun://settings"}, {s.path("a.txt"), "https://x.org"}),
      0);
}

TEST_F(LaunchArgumentsInChild, QueuesItsLaunchRequests) {
  // Posted tasks are held from here on, so nothing is delivered until run_posted() below.
  testing::install_queue_posters();
  std::vector<std::string> events;
  documents::set_open_documents_handler(
      std::make_shared<std::function<void(Documents)>>([&](Documents docs) {
        // Only the last path component is recorded. With no '/' in the text, rfind returns npos,
        // and adding 1 wraps to 0, which keeps the whole string.
        for (const std::string& d : docs)
          events.push_back("open " + d.substr(d.rfind('/') + 1));
      }));
  urls::add_url_handler(
      std::make_shared<std::function<bool(const std::string&)>>([&](const std::string& url) {
        events.push_back("url " + url);
        return true;
      }));
  documents::queue_launch_requests();
  testing::run_posted();
  // Both links arrive before the document, the one from the command line ahead of the one from
  // ZUN_OPEN_URL. The command line's link goes to the URL handler and not to the documents
  // handler.
  EXPECT_EQ(events,
            (std::vector<std::string>{"url https://x.org", "url zun://settings", "open a.txt"}));
}

TEST(LaunchArguments, LinksAreSortedOutOfTheDocuments) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    // A link needs a scheme of at least two characters before the ':', and it must not be file. So
    // "C:\\x" stays a document, as do "ab/c:d", where a slash comes before the colon, and ":lead",
    // whose scheme is empty. "a+b.c-d:e" is a link, because '+', '.' and '-' may appear in a
    // scheme. The links are queued for the URL handlers, the rest is returned, and the empty word
    // is dropped.
    Documents docs = documents::split_launch_arguments({"file:///tmp/a.txt", "mailto:x", "",
                                                        "C:\\x", "ab/c:d", "zun://x", "/abs:path",
                                                        "plain", ":lead", "a+b.c-d:e", "file:"});
    EXPECT_EQ(docs, (Documents{"file:///tmp/a.txt", "C:\\x", "ab/c:d", "/abs:path", "plain",
                               ":lead", "file:"}));
    std::vector<std::string> offered;
    urls::add_url_handler(zun::SharedFn<bool(const std::string&)>(
        std::make_shared<std::function<bool(const std::string&)>>([&](const std::string& url) {
          offered.push_back(url);
          return true;
        })));
    testing::run_posted();
    EXPECT_EQ(offered, (std::vector<std::string>{"mailto:x", "zun://x", "a+b.c-d:e"}));
  });
}

TEST(OpenDocuments, RequestsWaitForTheHandlerAndArriveOldestFirst) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    documents::queue_open_documents({"one.txt", "zun://link"});
    // The queue is shared between threads. Joining at once fixes the order, so this request is
    // known to lie after the first one.
    std::thread([] { documents::queue_open_documents({"two.txt", "three.txt"}); }).join();
    documents::queue_open_documents({"", "https://example.org"});  // nothing left: no request
    std::vector<Documents> delivered;
    testing::run_posted();  // no handler yet: the requests stay queued
    EXPECT_TRUE(delivered.empty());

    documents::set_open_documents_handler(
        std::make_shared<std::function<void(Documents)>>([&](Documents docs) {
          delivered.push_back(std::move(docs));
          // The handler queues more work while it is being called. The same delivery must pick
          // that up, which it could not do if the queue were locked during the call. The size
          // check makes this happen once, or the delivery would never end.
          if (delivered.size() == 1) documents::queue_open_documents({"four.txt"});
        }));
    documents::deliver_open_documents();
    EXPECT_EQ(delivered,
              (std::vector<Documents>{{"one.txt"}, {"two.txt", "three.txt"}, {"four.txt"}}));
    // The handler refers to a local list, so it is removed before the remaining tasks run and
    // before the list goes away.
    documents::set_open_documents_handler(nullptr);
    testing::run_posted();  // the posted deliveries and URL dispatches find nothing more
    EXPECT_EQ(delivered.size(), 3u);
  });
}

TEST(IncomingUrls, HandlersInOrderThenThePendingDeepLink) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    testing::TreeHarness h;
    h.install();
    std::vector<std::string> calls;
    auto handler = [&](std::string name, bool accepts) {
      // The name and the flag are captured by value because the handler outlives this call. Even
      // an accepting handler takes only https: links, so the zun: link is refused by all three.
      return std::make_shared<std::function<bool(const std::string&)>>(
          [&calls, name, accepts](const std::string& url) {
            calls.push_back(name + " " + url);
            return accepts && url.starts_with("https:");
          });
    };
    urls::add_url_handler(handler("first", false));
    urls::add_url_handler(handler("second", true));
    urls::add_url_handler(handler("third", true));
    urls::queue_incoming_url("");  // nothing queued
    EXPECT_EQ(testing::posted_count(), 0u);

    urls::queue_incoming_url("https://example.org");
    urls::queue_incoming_url("zun://settings/fonts");
    EXPECT_EQ(testing::posted_count(), 2u);
    // One direct call empties the whole queue. The second handler takes the https link, so the
    // third is not asked about it, while the zun link goes past all three and is kept without its
    // scheme. The two posted dispatches are still waiting.
    urls::dispatch_incoming_urls();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"first https://example.org", "second https://example.org",
                                        "first zun://settings/fonts", "second zun://settings/fonts",
                                        "third zun://settings/fonts"}));
    EXPECT_EQ(zun_spec::urls::peek_pending_deep_link(), "settings/fonts");
    // The notifier posted the deep-link task once; it opens the link as a route.
    EXPECT_EQ(testing::posted_count(), 3u);
    zun::log::Capture capture;
    // The leftover dispatches find an empty queue. The deep-link task tries settings/fonts as a
    // route, which matches nothing here, hence the one warning. The link is used up all the same.
    testing::run_posted();
    EXPECT_EQ(capture.messages(zun::log::Level::Warn, "zun_core::nav"),
              std::vector<std::string>{"requested route settings/fonts did not match"});
    EXPECT_FALSE(zun_spec::urls::take_pending_deep_link());
  });
}

TEST(LauncherShortcuts, OneIdPerLinkThatOpensTheLink) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    EXPECT_TRUE(shortcuts::menu_items(shortcuts::all_shortcuts()).empty());
    const std::uint64_t id = shortcuts::register_launcher_shortcut("zun://new");
    // Registering a link again returns the id it already has, so the command list below holds one
    // entry.
    EXPECT_EQ(shortcuts::register_launcher_shortcut("zun://new"), id);
    EXPECT_EQ(shortcuts::command_for("zun://new"), id);
    EXPECT_EQ(shortcuts::shortcut_commands(),
              (std::vector<std::pair<std::string, std::uint64_t>>{{"zun://new", id}}));

    // The same link may be added with several titles. Each gives a menu entry of its own, but both
    // share the id and action of the link.
    shortcuts::add_shortcut("zun://new", "zun_new_window");
    shortcuts::add_shortcut("zun://new", "zun_close");
    std::vector<menu::MenuEntry> items = shortcuts::menu_items(shortcuts::all_shortcuts());
    ASSERT_EQ(items.size(), 2u);
    for (const menu::MenuEntry& e : items) {
      const auto& item = std::get<menu::MenuEntry::Item>(e.value);
      EXPECT_EQ(item.id, "shortcut:zun://new");
      EXPECT_EQ(item.action_id, id);
      EXPECT_TRUE(item.enabled);
      EXPECT_EQ(item.checked, 2);
      EXPECT_EQ(item.role, menu::MenuRole::None);
      EXPECT_FALSE(item.shortcut);
    }
    EXPECT_EQ(std::get<menu::MenuEntry::Item>(items[0].value).title, "New Window");
    EXPECT_EQ(std::get<menu::MenuEntry::Item>(items[1].value).title, "Close");
    // With no declared shortcuts to add, building from the registered ones must give the same
    // entries as menu_items().
    EXPECT_EQ(shortcuts::shortcut_entries(shortcuts::clone_registered(), {}), items);

    // Choosing it queues the link once per activation; nobody takes it, so it becomes the
    // pending deep link.
    menu::run_action(id);
    menu::run_action(id);
    EXPECT_EQ(testing::posted_count(), 2u);
    urls::dispatch_incoming_urls();
    EXPECT_EQ(zun_spec::urls::take_pending_deep_link(), "new");
    // The tasks still posted run here, after the link has been taken, so none is left for them to
    // open.
    testing::run_posted();
  });
}

TEST(LauncherShortcuts, DeclarationsFlattenInTableOrder) {
  static constexpr shortcuts::ShortcutDeclaration kFirst[] = {{"zun://a", "zun_copy"},
                                                              {"zun://b", "zun_cut"}};
  static constexpr shortcuts::ShortcutDeclaration kSecond[] = {{"zun://c", "zun_paste"}};
  // The empty table in the middle adds nothing and does not end the list.
  std::vector<std::pair<std::string, std::string>> flat =
      shortcuts::collect_declarations({kFirst, {}, kSecond});
  EXPECT_EQ(flat, (std::vector<std::pair<std::string, std::string>>{
                      {"zun://a", "zun_copy"}, {"zun://b", "zun_cut"}, {"zun://c", "zun_paste"}}));
  on_fresh_thread([] {
    shortcuts::add_shortcut("zun://r", "zun_undo");
    std::vector<menu::MenuEntry> items =
        shortcuts::shortcut_entries(shortcuts::clone_registered(), {{"zun://d", "zun_redo"}});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<menu::MenuEntry::Item>(items[0].value).id, "shortcut:zun://r");
    EXPECT_EQ(std::get<menu::MenuEntry::Item>(items[1].value).title, "Redo");
  });
}

}  // namespace
}  // namespace zun_core
