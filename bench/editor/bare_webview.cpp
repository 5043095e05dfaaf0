// The floor for the editor's cold start and idle CPU: a bare GTK window with one WebKitWebView
// loading a page that holds a textarea. Prints "ready" once the page has finished loading, then
// quits; with --stay it keeps running, its textarea without the focus, for bench/editor/idle_cpu
// to measure; with --stay-focused it keeps running with the textarea focused and WebKit's cursor
// not blinking (the editor's own page hides WebKit's cursor and draws its own, which stops
// blinking after a while): the floor of a focused editable page at rest.

#include <cstdio>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
    "<body style=\"margin:0\"><textarea style=\"width:100vw;height:100vh\" autofocus>"
    "</textarea></body></html>";
constexpr const char* kIdlePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
    "<body style=\"margin:0\"><textarea style=\"width:100vw;height:100vh\">"
    "</textarea></body></html>";

bool g_stay = false;
bool g_focused = false;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer app) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("ready");
  std::fflush(stdout);
  if (!g_stay) g_application_quit(G_APPLICATION(app));
}

void on_activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  if (g_focused) g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(window), 1136, 756);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), app);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), g_stay && !g_focused ? kIdlePage : kPage,
                            nullptr);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 &&
      (std::string_view(argv[1]) == "--stay" || std::string_view(argv[1]) == "--stay-focused")) {
    g_stay = true;
    g_focused = std::string_view(argv[1]) == "--stay-focused";
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  GtkApplication* app =
      gtk_application_new("dev.quillarn.zun.bench.bare", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
