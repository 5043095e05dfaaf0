// The GTK application on the test display and the session bus: ids and arguments, the renderer
// map and the packaged resources, activation, "open" requests, holds, shutdown, the icon theme
// and the packaged fonts.

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/documents.hpp>
#include <zun_spec/assets.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun::log::Level;
using zun::testing::ScopedEnv;
using zun::testing::ScratchDir;
using zun_core::NativeEvent;

// Runs the GTK application in the test process and checks what it hands back. Most run tests set
// the environment first, build the application with new_application and enter run(), which blocks
// until a callback quits. The activation callback and the handlers for events and documents store
// what they receive in locals of the test, which are checked after run() returns. Tests without a
// run call a single helper for ids, arguments, renderers, resources, icons, fonts or URIs and
// compare its result or its log messages. Launch arguments are tested in a child process.
class Application : public testing::GtkTest {
 protected:
  static void SetUpTestSuite() {
    // This static function hides the one of the base class, so the base setup runs only because it
    // is called here by name.
    GtkTest::SetUpTestSuite();
    install_posters();
  }
  // A test's handler may capture its locals by reference, and those are gone when TearDown runs.
  // Clearing the handler keeps later events from reaching them.
  void TearDown() override { set_native_event_handler(nullptr); }

  // An application id of this process alone, so that tests running at once never meet on the
  // bus.
  static std::string unique_id(const char* what) {
    // The process id separates test programs running at once, the serial separates ids within one
    // of them. In process 4242 the first call with "hold" gives an id ending in hold_4242_1.
    static int serial = 0;
    return "dev.quillarn.zun.tests." + std::string(what) + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(++serial);
  }

  // Runs the application with those arguments; a 20 s guard quits it and fails the test.
  static int run(GRef<AdwApplication>& app, const std::vector<std::string>& arguments) {
    // argv needs writable characters, so the strings are copied. The copies are not resized after
    // their pointers are taken, which keeps the pointers valid for the run.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    // argv ends with a null pointer that is not counted, which is why the count passed below is
    // args.size().
    argv.push_back(nullptr);
    bool timed_out = false;
    guint guard = timeout_add(20'000, [&] {
      timed_out = true;
      g_application_quit(G_APPLICATION(app.get()));
    });
    int status =
        g_application_run(G_APPLICATION(app.get()), static_cast<int>(args.size()), argv.data());
    // A guard that has fired is gone from the main loop, and GLib logs a critical when asked to
    // remove a source it does not find.
    if (!timed_out) g_source_remove(guard);
    EXPECT_FALSE(timed_out) << "the application did not finish";
    // What the application leaves open goes now, so the next test starts without windows.
    while (GtkWindow* w = gtk_application_get_active_window(GTK_APPLICATION(app.get())))
      gtk_window_destroy(w);
    // This second pass catches toplevels that do not belong to the application. Each step frees
    // its list cell and moves on to the next.
    for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = g_list_delete_link(l, l))
      gtk_window_destroy(GTK_WINDOW(l->data));
    return status;
  }

  static zun_spec::AppDescriptor descriptor() {
    zun_spec::AppDescriptor d;
    d.name = "Zun test";
    // The width has a fraction on purpose: the content size keeps 320.5, while GTK's default
    // window size is a whole number and becomes 320.
    d.default_size = {320.5, 240};
    return d;
  }
};

TEST(ApplicationIds, TheEnvironmentGivesTheIdWhenGLibAcceptsIt) {
  // GLib wants at least two elements joined by dots, made of ASCII letters, digits, hyphens and
  // underscores. So "single", the id with a space and the one with a stray byte fall back to the
  // default, as do an unset and an empty variable, while "a.b" is enough.
  struct Case {
    std::optional<std::string> env;
    std::string id;
  } cases[] = {
      {std::nullopt, "dev.quillarn.zun.app"},       {"", "dev.quillarn.zun.app"},
      {"zun app", "dev.quillarn.zun.app"},          {"single", "dev.quillarn.zun.app"},
      {"\xff.bad", "dev.quillarn.zun.app"},         {"a.b", "a.b"},
      {"org.example.Editor", "org.example.Editor"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("ZUN_APP_ID", c.env);
    EXPECT_EQ(application_id_from_env(), c.id) << c.env.value_or("(unset)");
  }
}

TEST(ApplicationArguments, LaunchArgumentsFollowADoubleDash) {
  EXPECT_EQ(application_arguments({}), std::vector<std::string>{"zun"});
  EXPECT_EQ(application_arguments({"/tmp/a b.txt"}),
            (std::vector<std::string>{"zun", "--", "/tmp/a b.txt"}));
  // The double dash ends option parsing, so a file named "--help" arrives as a file and does not
  // print the help. Without arguments no dash is added.
  EXPECT_EQ(application_arguments({"--help", "x"}),
            (std::vector<std::string>{"zun", "--", "--help", "x"}));
}

// Two renderers of one kind, each creating a label that names it.
zun_spec::RendererRecord label_renderer() {
  zun_spec::RendererRecord r;
  r.kind = "test.piece";
  // create stays empty here; the two functions below each fill in their own.
  r.update = [](zun_spec::RendererContext&, zun_spec::NativeWidget, const std::any&) {};
  return r;
}
zun_spec::RendererRecord first_renderer() {
  zun_spec::RendererRecord r = label_renderer();
  r.create = [](zun_spec::RendererContext&, const std::any&, std::uint64_t) {
    return static_cast<zun_spec::NativeWidget>(gtk_label_new("first"));
  };
  return r;
}
zun_spec::RendererRecord second_renderer() {
  zun_spec::RendererRecord r = label_renderer();
  r.create = [](zun_spec::RendererContext& context, const std::any&, std::uint64_t) {
    GtkWidget* label = gtk_label_new("second");
    // Leaves the context's backend on the label, so the test can see which backend the renderer
    // was given.
    g_object_set_data(G_OBJECT(label), "backend", context.backend);
    return static_cast<zun_spec::NativeWidget>(label);
  };
  return r;
}

TEST_F(Application, TheLaterOfTwoRenderersForAKindWinsWithOneWarning) {
  // The capture has to exist before the registration, which is when the duplicate is logged.
  zun::log::Capture capture;
  // The order of the table decides: both entries name the kind "test.piece", and the second one
  // replaces the first.
  const zun_spec::RendererCtor table[] = {&first_renderer, &second_renderer};
  std::shared_ptr<GtkBackend> backend = zun_toolkit_gtk::register_renderers(table);
  EXPECT_EQ(capture.messages(Level::Warn, "zun_spec"),
            std::vector<std::string>{
                "duplicate renderer for piece kind test.piece — later registration wins"});
  EXPECT_EQ(backend->renderers().size(), 1u);
  zun_core::tree::ElementTree tree;
  zun_core::Widget widget = backend->create_widget(tree, "test.piece", {}, {});
  GtkWidget* label = gtk_widget_of(widget);
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "second");
  EXPECT_EQ(g_object_get_data(G_OBJECT(label), "backend"), backend.get());
  EXPECT_FALSE(g_object_is_floating(label)) << "the handle owns a real reference";
  zun_core::Widget built_in = backend->create_widget(tree, "zun.label", {}, {});
  ASSERT_TRUE(GTK_IS_LABEL(gtk_widget_of(built_in)));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_widget_of(built_in))), "⟨zun.label⟩")
      << "a built-in kind is never a piece: with props of another type it is the placeholder";
}

TEST_F(Application, ThePackagedResourceFileBringsTheAssetLookup) {
  ScratchDir dir;
  ScopedEnv env;
  {
    // The inner scope ends this capture before the second registration, so its records come from
    // the failed load alone.
    zun::log::Capture capture;
    // register_renderers reads the variable on each call, so it is set anew before both
    // registrations.
    env.set("ZUN_GRESOURCE", (dir / "missing.gresource").string());
    zun_toolkit_gtk::register_renderers({});
    EXPECT_EQ(zun_spec::assets::resource_lookup(), nullptr) << "a file that does not load";
    const std::vector<zun::log::CapturedRecord> records = capture.records();
    ASSERT_EQ(records.size(), 1u) << "is reported once";
    EXPECT_EQ(records[0].level, zun::log::Level::Warn);
    EXPECT_EQ(records[0].target, "zun_toolkit_gtk");
    // Only the start of the message is compared, because the loader's own reason follows the
    // colon.
    EXPECT_NE(records[0].message.find("could not load the resource bundle " +
                                      (dir / "missing.gresource").string() + ": "),
              std::string::npos)
        << records[0].message;
  }
  dir.file("assets/notes.txt", "packaged bytes");
  dir.file("assets.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<gresources><gresource prefix="/zun/assets"><file>notes.txt</file></gresource></gresources>)");
  // The bundle is built on the spot with GLib's compiler, which therefore has to be on the PATH of
  // the machine running the tests.
  const std::string command = "glib-compile-resources --sourcedir=" + (dir / "assets").string() +
                              " --target=" + (dir / "test.gresource").string() + " " +
                              (dir / "assets.xml").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  env.set("ZUN_GRESOURCE", (dir / "test.gresource").string());
  zun_toolkit_gtk::register_renderers({});
  const zun_spec::assets::ResourceLookup* lookup = zun_spec::assets::resource_lookup();
  ASSERT_NE(lookup, nullptr);
  // The name is given without the prefix from the XML: "notes.txt" finds the resource
  // /zun/assets/notes.txt. A name that is not in the bundle gives nullopt, not empty bytes.
  std::optional<std::vector<std::uint8_t>> bytes = (*lookup)("notes.txt");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "packaged bytes");
  EXPECT_EQ((*lookup)("absent.txt"), std::nullopt);
}

TEST_F(Application, ActivationMakesOneMainWindowAndHandsItToTheFramework) {
  ScopedEnv env;
  const std::string id = unique_id("activation");
  env.set("ZUN_APP_ID", id);
  std::vector<std::pair<std::uint64_t, NativeEvent>> events;
  set_native_event_handler(
      [&](std::uint64_t node, NativeEvent event) { events.emplace_back(node, std::move(event)); });

  std::shared_ptr<GtkBackend> backend = zun_toolkit_gtk::register_renderers({});
  // The callback below needs the application, which exists only once new_application has returned.
  // It captures this pointer by reference, and the pointer is filled in before the run starts.
  GApplication* application = nullptr;
  int activations = 0;
  MainWindow main{};
  std::shared_ptr<GtkBackend> handed;
  unsigned windows_after_second_activation = 0;
  GRef<AdwApplication> app =
      new_application(backend, descriptor(), [&](std::shared_ptr<GtkBackend> b, MainWindow window) {
        ++activations;
        handed = std::move(b);
        main = window;
        EXPECT_EQ(window_record_lookup(window.window)->node, -1);
        EXPECT_STREQ(gtk_window_get_title(window.window), "Zun test");
        // The second activation waits for the main loop, so it comes after the first one has
        // returned and not from inside it.
        idle_once([&] {
          g_application_activate(application);  // a second activation makes no second window
          windows_after_second_activation =
              g_list_length(gtk_application_get_windows(GTK_APPLICATION(application)));
          // Quits through the application's "quit" action, the one the accelerator checked below
          // is bound to.
          g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
        });
      });
  application = G_APPLICATION(app.get());
  EXPECT_STREQ(g_application_get_application_id(application), id.c_str());
  EXPECT_EQ(g_application_get_flags(application), G_APPLICATION_HANDLES_OPEN);
  // The returned array ends with a null pointer, so a null second entry means exactly one
  // shortcut. The array is the caller's to free.
  gchar** accels = gtk_application_get_accels_for_action(GTK_APPLICATION(application), "app.quit");
  ASSERT_NE(accels, nullptr);
  ASSERT_NE(accels[0], nullptr);
  EXPECT_EQ(accels[1], nullptr);
  guint key = 0, primary_key = 0;
  GdkModifierType mods{}, primary_mods{};
  ASSERT_TRUE(gtk_accelerator_parse(accels[0], &key, &mods));  // GTK writes <Primary> out
  ASSERT_TRUE(gtk_accelerator_parse("<Primary>q", &primary_key, &primary_mods));
  EXPECT_EQ(key, primary_key);
  EXPECT_EQ(mods, primary_mods);
  g_strfreev(accels);

  EXPECT_EQ(run(app, {"zun"}), 0);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(windows_after_second_activation, 1u);
  EXPECT_EQ(handed, backend);
  EXPECT_EQ(backend->application.get(), app.get());
  EXPECT_EQ(backend->content_root.get(), main.content_root);
  EXPECT_TRUE(GTK_IS_FIXED(main.content_root));
  // The requested height of 240 covers the whole window here: 240 less 47 for the header bar
  // leaves 193 for the content.
  EXPECT_EQ(main.content_size, (zun_spec::WindowSize{320.5, 193})) << "less the header bar";
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, zun_core::kNoTarget);
  EXPECT_EQ(events.back().second, NativeEvent(zun_core::Lifecycle{7})) << "shutdown";
}

TEST_F(Application, ForCapturesTheWindowGrowsByItsHeaderBar) {
  ScopedEnv env;
  env.set("ZUN_APP_ID", unique_id("capture"));
  // With a capture scale set, the requested size goes to the content and the window grows: 240 +
  // 47 = 287 high, with all 240 left for the content. Without it the same request leaves 193.
  env.set("ZUN_CAPTURE_SCALE", "2");
  MainWindow main{};
  int width = 0, height = 0;
  GApplication* application = nullptr;
  GRef<AdwApplication> app =
      new_application(zun_toolkit_gtk::register_renderers({}), descriptor(),
                      [&](std::shared_ptr<GtkBackend>, MainWindow window) {
                        main = window;
                        // Read during activation, while the window is sure to exist; run()
                        // destroys windows that are left before it returns.
                        gtk_window_get_default_size(window.window, &width, &height);
                        idle_once([&] { g_application_quit(application); });
                      });
  application = G_APPLICATION(app.get());
  EXPECT_EQ(run(app, {"zun"}), 0);
  EXPECT_EQ(main.content_size, (zun_spec::WindowSize{320.5, 240})) << "the whole requested size";
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240 + 47) << "with the header bar's natural height";
}

TEST_F(Application, FilesToOpenArriveAsUrisThroughTheDocumentQueue) {
  ScopedEnv env;
  env.set("ZUN_APP_ID", unique_id("open"));
  // The maximum level belongs to the whole process. It is raised because the open request is
  // logged at Debug, and put back after the run for the tests that follow.
  const zun::log::Level level = zun::log::max_level();
  zun::log::set_max_level(Level::Debug);
  zun::log::Capture capture;
  GApplication* application = nullptr;
  std::vector<std::vector<std::string>> delivered;
  zun_core::documents::set_open_documents_handler(
      std::make_shared<std::function<void(zun_core::documents::Documents)>>(
          [&](zun_core::documents::Documents documents) {
            delivered.push_back(std::move(documents));
            // The arriving documents end the run; without them the guard in run() would quit and
            // fail the test.
            g_application_quit(application);
          }));
  int activations = 0;
  GRef<AdwApplication> app =
      new_application(zun_toolkit_gtk::register_renderers({}), descriptor(),
                      [&](std::shared_ptr<GtkBackend>, MainWindow) { ++activations; });
  application = G_APPLICATION(app.get());
  // The path goes in as "zun", "--", "/tmp/a b.txt" and comes out as a URI, with the space written
  // as %20.
  EXPECT_EQ(run(app, application_arguments({"/tmp/a b.txt"})), 0);
  // The handler captures locals of this test, so it is removed before they go out of scope.
  zun_core::documents::set_open_documents_handler(nullptr);
  zun::log::set_max_level(level);
  EXPECT_EQ(delivered, (std::vector<std::vector<std::string>>{{"file:///tmp/a%20b.txt"}}));
  EXPECT_EQ(activations, 1) << "an open request activates the application";
  EXPECT_EQ(capture.messages(Level::Debug, "zun_toolkit_gtk"),
            std::vector<std::string>{"gtk: open request [\"file:///tmp/a%20b.txt\"]"});
}

// The launch arguments are taken once per process: the whole run is in a process of its own,
// started with "--zun-open-files /tmp/a b.txt".
using ApplicationInChild = zun::testing::ChildProcessTest;
TEST_F(ApplicationInChild, RunsWithTheLaunchArgumentsAsFilesToOpen) {
  // The child process fixture is not the GTK one used above, so the test initialises GTK and
  // installs the posters itself.
  gtk_init();
  install_posters();
  std::shared_ptr<GtkBackend> backend = zun_toolkit_gtk::register_renderers({});
  std::vector<zun_core::documents::Documents> delivered;
  zun_core::documents::set_open_documents_handler(
      std::make_shared<std::function<void(zun_core::documents::Documents)>>(
          [&](zun_core::documents::Documents documents) {
            delivered.push_back(std::move(documents));
            backend->quit_application();
          }));
  timeout_add(20'000, [&] { backend->quit_application(); });  // a guard: nothing arrived
  zun_spec::AppDescriptor descriptor;
  // No arguments are passed here: run_application takes the files from the command line of the
  // process.
  EXPECT_EQ(run_application(backend, descriptor, [](std::shared_ptr<GtkBackend>, MainWindow) {}),
            0);
  EXPECT_EQ(delivered, (std::vector<zun_core::documents::Documents>{{"file:///tmp/a%20b.txt"}}));
}

TEST(ApplicationRun, TheLaunchArgumentsArriveAsFilesToOpen) {
  const std::string id = "dev.quillarn.zun.tests.run_" + std::to_string(::getpid());
  // Starts the test above by its full name in a new process, with its own application id in the
  // environment and the files on the command line. An exit status of 0 stands for a pass there.
  EXPECT_EQ(zun::testing::run_child("ApplicationInChild.RunsWithTheLaunchArgumentsAsFilesToOpen",
                                    {"ZUN_APP_ID=" + id}, {"--zun-open-files", "/tmp/a b.txt"}),
            0);
}

TEST_F(Application, AtMostOneHoldIsOutstanding) {
  ScopedEnv env;
  env.set("ZUN_APP_ID", unique_id("hold"));
  std::shared_ptr<GtkBackend> backend = zun_toolkit_gtk::register_renderers({});
  hold_application(*backend, true);  // before activation: nothing to hold
  bool alive_after_window_closed = false;
  GRef<AdwApplication> app =
      new_application(backend, descriptor(), [&](std::shared_ptr<GtkBackend> b, MainWindow window) {
        // b and window are copied into the closure, because it runs after the activation callback
        // has returned and its parameters are gone.
        idle_once([&, b, window] {
          hold_application(*b, true);
          // GApplication counts its holds, so two of them passed on would need two releases. The
          // single release below would then not end the run, and the guard would fail the test.
          hold_application(*b, true);
          gtk_window_destroy(window.window);  // only the hold keeps the application now
          idle_once([&, b] {
            alive_after_window_closed = true;
            hold_application(*b, false);  // the one release ends the application
          });
        });
      });
  EXPECT_EQ(run(app, {"zun"}), 0);
  EXPECT_TRUE(alive_after_window_closed);
  hold_application(*backend, false);  // no hold left: a release would be a critical
}

TEST_F(Application, TheIconThemeNeedsBothVariables) {
  ScratchDir dir;
  GtkWidget* window = gtk_window_new();
  auto search_path_has = [&](const std::string& path) {
    gchar** paths =
        gtk_icon_theme_get_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()));
    bool found = false;
    // GTK returns a new array that ends with a null pointer; it is searched to the end and then
    // freed together with its strings.
    for (gchar** p = paths; p != nullptr && *p != nullptr; ++p)
      found = found || path == *p;
    g_strfreev(paths);
    return found;
  };
  {
    ScopedEnv env;
    env.set("ZUN_ICON_THEME_DIR", dir.str());
    env.unset("ZUN_ICON_NAME");
    apply_icon_theme_env(GTK_WINDOW(window));
    // The cases with one variable come before the one with both, because the icon theme is shared
    // by the whole display and a path added to it would still be found here.
    EXPECT_FALSE(search_path_has(dir.str()));
    env.unset("ZUN_ICON_THEME_DIR");
    env.set("ZUN_ICON_NAME", "zun-test-icon");
    apply_icon_theme_env(GTK_WINDOW(window));
    EXPECT_EQ(gtk_window_get_icon_name(GTK_WINDOW(window)), nullptr);
  }
  ScopedEnv env;
  env.set("ZUN_ICON_THEME_DIR", dir.str());
  env.set("ZUN_ICON_NAME", "zun-test-icon");
  apply_icon_theme_env(GTK_WINDOW(window));
  EXPECT_TRUE(search_path_has(dir.str()));
  EXPECT_STREQ(gtk_window_get_icon_name(GTK_WINDOW(window)), "zun-test-icon");
  gtk_window_destroy(GTK_WINDOW(window));
}

// The bytes of a file that names a font family in its "name" table and holds nothing else.
std::string font_named(std::u16string_view family) {
  // Builds the table first, since the font's directory needs its length. For the 16 letters of
  // "Zun Missing Face" the table has 18 + 32 = 50 bytes and the whole file 12 + 16 + 50 = 78.
  std::string name_table;
  auto put16 = [](std::string& b, unsigned v) {
    // Font files store numbers with the high byte first: 18 becomes the bytes 0 and 18.
    b.push_back(static_cast<char>(v >> 8));
    b.push_back(static_cast<char>(v & 0xff));
  };
  auto put32 = [&](std::string& b, unsigned v) {
    put16(b, v >> 16);
    put16(b, v & 0xffff);
  };
  put16(name_table, 0);   // format
  put16(name_table, 1);   // one record
  put16(name_table, 18);  // strings after the header and the record
  // The fields of a name record in order: platform, encoding, language, name id, length and
  // offset. The length is in bytes, two for each UTF-16 unit, and the offset counts from the start
  // of the strings.
  for (unsigned v : {3u, 1u, 0x409u, 1u, static_cast<unsigned>(2 * family.size()), 0u})
    put16(name_table, v);
  for (char16_t c : family)
    put16(name_table, c);
  // The length is given because the bytes include zeros; without it the string would end at the
  // first of them and be empty.
  std::string font("\x00\x01\x00\x00", 4);
  for (unsigned v : {1u, 0u, 0u, 0u})
    put16(font, v);
  font += "name";
  put32(font, 0);
  // The name table starts right after the 12 bytes of the file header and the 16 of its single
  // directory entry.
  put32(font, 12 + 16);
  put32(font, static_cast<unsigned>(name_table.size()));
  return font + name_table;
}

TEST_F(Application, PackagedFontsThatPangoDoesNotKnowAreReported) {
  ScratchDir dir;
  // Of the three files only this one leads to a warning: junk.otf has a font's extension but no
  // readable family name, and readme.txt is not a font by its extension.
  const std::filesystem::path font = dir.file("fonts/Missing.ttf", font_named(u"Zun Missing Face"));
  dir.file("fonts/junk.otf", "not a font");
  dir.file("fonts/readme.txt", "skipped");
  ScopedEnv env;
  env.set("ZUN_FONT_ROOT", (dir / "fonts").string());
  zun::log::Capture capture;
  GtkWidget* window = gtk_window_new();
  check_bundled_fonts(GTK_WINDOW(window));
  EXPECT_EQ(capture.messages(Level::Warn, "zun_toolkit_gtk"),
            std::vector<std::string>{"bundled font family Zun Missing Face (" + font.string() +
                                     ") did not register with Pango — labels using it will fall "
                                     "back to the default face"});
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Application, AUriNoProgramCanOpenIsReportedWithTheReason) {
  zun::log::Capture capture;
  zun_toolkit_gtk::open_uri("zun-no-such-scheme:nothing");
  // The records are read without running the main loop, so the failure has to be logged before
  // open_uri returns.
  const std::vector<zun::log::CapturedRecord> records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, zun::log::Level::Warn);
  EXPECT_EQ(records[0].target, "zun_toolkit_gtk");
  const std::string prefix = "could not open \"zun-no-such-scheme:nothing\": ";
  // rfind with position 0 can match only at the very start, which makes this a test for the
  // prefix. The reason's wording is left open; the next check only asks that some text follows.
  EXPECT_EQ(records[0].message.rfind(prefix, 0), 0u) << records[0].message;
  EXPECT_GT(records[0].message.size(), prefix.size()) << "the reason follows";
}

}  // namespace
}  // namespace zun_toolkit_gtk
