// The floor for the editor's cold start and idle CPU: a bare GTK window with one WebKitWebView
// loading a page that holds a textarea. Prints "ready" once the page has finished loading, then
// quits. With a mode it keeps running for bench/editor/idle_cpu to measure:
//   --stay            the textarea without the focus (no caret at all);
//   --stay-focused    the textarea focused, WebKit's caret blinking as the desktop says;
//   --stay-still      focused, with GTK's blinking turned off in the process ("gtk-cursor-blink"
//                     false), which the web process follows;
//   --stay-long       focused, blinking on with a blink of 36 minutes (as the editor has it), so
//                     that the caret stays shown and unchanged;
//   --stay-hidden     as --stay-focused, with the caret transparent (caret-color), as a page that
//                     draws its own cursor has it.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

// The editor's blink time once its page has taken the blink over (GTK's longest whose
// microseconds fit in an int).
constexpr int kLongBlinkMs = 2147483;

enum class Mode { Quit, Unfocused, Focused, Still, Long, Hidden };

Mode g_mode = Mode::Quit;

std::string page() {
  const bool focused = g_mode != Mode::Unfocused;
  std::string style = "width:100vw;height:100vh";
  if (g_mode == Mode::Hidden) style += ";caret-color:transparent";
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
         "<body style=\"margin:0\"><textarea style=\"" +
         style + "\"" + (focused ? " autofocus" : "") + "></textarea></body></html>";
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer app) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("ready");
  std::fflush(stdout);
  if (g_mode == Mode::Quit) g_application_quit(G_APPLICATION(app));
}

void on_activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  // The web process takes GTK's blink settings when the web view is made.
  if (g_mode == Mode::Still)
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
  if (g_mode == Mode::Long)
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time",
                 kLongBlinkMs, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(window), 1136, 756);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), app);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page().c_str(), nullptr);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr std::pair<std::string_view, Mode> kModes[] = {
      {"--stay", Mode::Unfocused}, {"--stay-focused", Mode::Focused}, {"--stay-still", Mode::Still},
      {"--stay-long", Mode::Long}, {"--stay-hidden", Mode::Hidden},
  };
  if (argc > 1) {
    for (const auto& [flag, mode] : kModes) {
      if (std::string_view(argv[1]) != flag) continue;
      g_mode = mode;
      argv[1] = argv[0];
      --argc;
      ++argv;
      break;
    }
  }
  GtkApplication* app =
      gtk_application_new("dev.quillarn.zun.bench.bare", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
