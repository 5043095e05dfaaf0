// The page channel's costs in a real WebKit view, beside the floor it is built on: a bare
// script-message round trip (the page posts, the element answers) in the same view.
//
//   small call    a page request answered by a native handler at once, in turn, many times;
//                 against the bare round trip of a short message
//   32 MiB stream one "$bytes" stream of 32 MiB, native to page and page to native, each chunk
//                 acknowledged before the next; against 1,366 bare round trips carrying the same
//                 base64 chunks
//   view ops      a native view operation ("zun-web-data:", the navigation state) on the element's
//                 evaluation road, against a page evaluation of "1" in the same view (goal: within
//                 2 times); a snapshot of a 1920x1080 view at width 480, against encoding the
//                 full-size texture as PNG (goal: no longer)
//   floors        what the channel's exchanges cost at the least on this platform: a bare script
//                 evaluation round trip (WebKit's own, no wrapper), and the steps a call or a chunk
//                 takes in the channel (one wake message and two evaluations, one of them carrying
//                 the chunk's packet) made with bare evaluations
//   content rules the first load's wait in a fresh view for five rule lists of 1,000 rules each:
//                 loaded from the filter store (compiled by an earlier view), beside the same
//                 lists compiled into the store anew; the goal is at most a quarter of the
//                 compiling wait
//
// Needs a display (xvfb-run -a). Prints the CPU time each measurement took in this process and in
// its web process as it goes, then each figure and the two ratios; the goals are a call
// within 1.5 times the bare round trip and the stream in under 0.5 s.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/present.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/gtk_impl.hpp>
#include <zun_piece_webview/renderer.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace {

namespace wv = zun_piece_webview;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 2000;
constexpr std::size_t kStreamBytes = 32u << 20;

// Page-side measurements: each runs its loop and posts the elapsed milliseconds as "bench-done".
constexpr std::string_view kPage = R"(<title>bench</title><script>
const time = async (n, once) => {
  const start = performance.now();
  for (let i = 0; i < n; i++) await once(i);
  return performance.now() - start;
};
window.bareRoundTrips = (n, text) => time(n, () => window.zunMessage('bench', text));
window.callRoundTrips = (n) => time(n, (i) => zunChannel.request('ping', i));
window.chunk = (length) => {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = 97 + (i % 26);
  let binary = '';
  for (let i = 0; i < length; i++) binary += String.fromCharCode(bytes[i]);
  return btoa(binary);
};
window.bareChunks = (total, size) => {
  const text = chunk(size);
  return time(Math.ceil(total / size) + 1, () => window.zunMessage('bench', text));
};
window.pageStream = (total) => {
  const size = 1 << 20;
  const part = new Uint8Array(size);
  for (let i = 0; i < size; i++) part[i] = 97 + (i % 26);
  return time(1, () => zunChannel.sendStream('save', (function* () {
    for (let sent = 0; sent < total; sent += size) yield part;
  })()));
};
window.floorChunk = '';
window.floorStep = (text) => {
  queueMicrotask(() => window.zunMessage('floor', ''));
  return text === undefined ? floorChunk : 0;
};
// The exchanges' own texts without the channel's bookkeeping: the packet read, the wake posted
// after the first, the packet given back as an object.
window.floorOut = ['{}', '{}'];
window.floorExchange = (epoch, text) => {
  if (text) JSON.parse(text);
  queueMicrotask(() => window.zunMessage('floor', ''));
  return JSON.parse(floorOut[0]);
};
window.floorAnswer = (epoch, text) => {
  if (text) JSON.parse(text);
  return JSON.parse(floorOut[1]);
};
window.run = (promise) => {
  promise.then((ms) => window.zunMessage('bench-done', String(ms)));
  return 0;
};
addEventListener('zunchannelready', (event) => {
  event.detail.onbytes = () => null;
});
</script>)";

bool spin_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// The value of a script in the page, as JSON text.
std::string ask(wv::NodeId view, std::string script) {
  std::optional<std::string> answer;
  wv::evaluate_with_callback(view, std::move(script), [&](zun_core::pieces::CommandResult r) {
    answer = r.ok() ? r.value() : "error: " + r.error();
  });
  spin_until([&] { return answer.has_value(); }, std::chrono::seconds(60));
  return answer.value_or("null");
}

// The milliseconds the last page-side measurement posted.
std::optional<double>& page_result() {
  static std::optional<double> result;
  return result;
}

// Runs a page-side measurement and answers its milliseconds. The page posts the figure when it
// is done, so nothing else is evaluated in the page while it measures.
double page_ms(wv::NodeId view, const std::string& call) {
  page_result().reset();
  ask(view, "run(" + call + ")");
  spin_until([] { return page_result().has_value(); }, std::chrono::seconds(120));
  return page_result().value_or(0.0);
}

template <class T>
std::optional<T> run_task(zun::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  zun_core::present::spawn_local(
      [](zun::Task<T> t, std::shared_ptr<std::optional<T>> o) -> zun::Task<void> {
        auto value = co_await std::move(t);
        o->emplace(std::move(value));
      }(std::move(task), out));
  spin_until([&] { return out->has_value(); }, std::chrono::seconds(120));
  return *out;
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The parent of a process, 0 when unknown.
int parent_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string state;
  int parent = 0;
  rest >> state >> parent;
  return parent;
}

bool descends_from_self(int pid) {
  for (int at = pid; at > 1; at = parent_of(at))
    if (at == getpid()) return true;
  return false;
}

// CPU time of this process's web processes (user + system), in ms.
double web_cpu_ms() {
  double total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(WebKitWebProces") == std::string::npos) continue;
    if (!descends_from_self(std::atoi(entry.path().filename().c_str()))) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field)
      fields.push_back(field);
    total += (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / sysconf(_SC_CLK_TCK);
  }
  return total;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The script of a floor step, by the step's number: the channel's scripts differ from one
// exchange to the next (ids, offsets), so that the engine caches none of them.
using StepScript = std::function<std::string(int)>;

// Bare evaluations, straight through WebKit, one after the other: each step evaluates `first`,
// waits for the page's "floor" message when `message` is set, then evaluates `second` when it is
// set. The channel's exchanges without the channel: the least their steps cost here.
struct Floor {
  WebKitWebView* view = nullptr;
  StepScript first;
  StepScript second;
  int step_number = 0;
  bool message = false;
  int left = 0;
  bool heard = false;  // the step's message arrived
  bool first_done = false;

  static Floor*& current() {
    static Floor* floor = nullptr;
    return floor;
  }

  void evaluate(const std::string& script, void (*done)(Floor&)) {
    struct Call {
      Floor* floor;
      void (*done)(Floor&);
    };
    webkit_web_view_evaluate_javascript(
        view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) {
            g_free(jsc_value_to_string(value));
            g_object_unref(value);
          }
          g_clear_error(&error);
          call->done(*call->floor);
        },
        new Call{this, done});
  }

  void step() {
    if (left-- == 0) return;
    ++step_number;
    heard = false;
    first_done = false;
    evaluate(first(step_number), [](Floor& f) {
      f.first_done = true;
      if (!f.message || f.heard) f.after_message();
    });
  }
  void hear() {
    heard = true;
    if (first_done) after_message();
  }
  void after_message() {
    if (!second) {
      step();
      return;
    }
    evaluate(second(step_number), [](Floor& f) { f.step(); });
  }
};

// Milliseconds per step of `steps` floor steps.
double floor_ms(WebKitWebView* view, StepScript first, StepScript second, bool message, int steps) {
  Floor floor;
  floor.first = std::move(first);
  floor.second = std::move(second);
  floor.message = message;
  floor.view = view;
  floor.left = steps;
  Floor::current() = &floor;
  const auto start = Clock::now();
  floor.step();
  spin_until([&] { return floor.left < 0; }, std::chrono::seconds(120));
  Floor::current() = nullptr;
  return ms_since(start) / steps;
}

}  // namespace

// Five lists of 1,000 blocking rules each, under identifiers with the prefix.
std::vector<wv::content::ContentRuleList> rule_lists(const std::string& prefix) {
  std::vector<wv::content::ContentRuleList> lists;
  for (int list = 0; list < 5; ++list) {
    nlohmann::json rules = nlohmann::json::array();
    for (int rule = 0; rule < 1000; ++rule)
      rules.push_back({{"trigger",
                        {{"url-filter", "ads" + std::to_string(list) + "-" + std::to_string(rule) +
                                            "\\.example"}}},
                       {"action", {{"type", "block"}}}});
    lists.push_back({prefix + std::to_string(list), rules.dump(), "1"});
  }
  return lists;
}

// From a fresh view's creation until it starts loading its page; without rule lists the first
// load starts inside the creation.
double first_load_wait_ms(GtkWidget* box, const std::filesystem::path& root,
                          std::vector<wv::content::ContentRuleList> lists) {
  static std::uint64_t node = 1u << 20;
  wv::WebProps props;
  props.storage_root = root / "profiles";
  props.start_url = "file://" + (root / "assets/zun-piece-bench/index.html").string();
  props.content_rule_lists = std::move(lists);
  const auto start = Clock::now();
  WebKitWebView* view = wv::gtk_impl::create(props, ++node);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
  spin_until([&] { return webkit_web_view_get_uri(view) != nullptr; }, std::chrono::seconds(60));
  const double waited = ms_since(start);
  wv::gtk_impl::unmount(view);
  gtk_box_remove(GTK_BOX(box), GTK_WIDGET(view));
  return waited;
}

int main() {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("zun-channel-bench-" + std::to_string(getpid()));
  // The compiled rule lists go under the user data directory, read once per process.
  g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
  gtk_init();
  zun_toolkit_gtk::install_posters();
  zun_core::tree::claim_ui_thread();

  std::filesystem::create_directories(root / "assets/zun-piece-bench");
  std::ofstream(root / "assets/zun-piece-bench/index.html") << kPage;
  g_setenv("ZUN_ASSET_ROOT", (root / "assets").c_str(), TRUE);

  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 400, 300);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_window_set_child(window, box);
  gtk_window_present(window);

  static constexpr zun_spec::RendererCtor kRenderers[] = {&wv::web_view_renderer};
  auto backend =
      std::make_shared<zun_toolkit_gtk::GtkBackend>(zun_spec::register_renderers(kRenderers));
  auto ops = std::make_unique<zun_core::tree::ElementTreeOps>(
      zun_core::tree::new_tree(backend, zun_toolkit_gtk::retain_widget(box), 400.0, 300.0));
  zun_core::tree::ElementTree* tree = &ops->tree;
  zun_core::tree::install_tree(std::move(ops));
  zun_core::install_launch_hooks();
  zun_toolkit_gtk::set_native_event_handler([](std::uint64_t node, zun_core::NativeEvent event) {
    zun_core::tree::handle_native_event(node, std::move(event));
  });

  wv::PageChannel channel = wv::channel::new_channel();
  wv::channel::set_on_request(channel, [](std::string, zun::json::Value value) {
    return [](zun::json::Value v) -> zun::Task<wv::channel::HandlerReply> {
      co_return zun::Ok(zun::json::to_nlohmann(v));
    }(std::move(value));
  });
  wv::channel::set_on_bytes(channel, [](wv::Block) {
    return []() -> zun::Task<wv::channel::HandlerReply> { co_return zun::Ok(nlohmann::json()); }();
  });
  wv::WebProps props = wv::web_view("zun-piece-bench");
  props.storage_root = root / "profiles";
  props.channel = channel;
  props.script_messages["bench"] =
      std::make_shared<std::function<std::optional<std::string>(const wv::ScriptMessage&)>>(
          [](const wv::ScriptMessage&) -> std::optional<std::string> { return "ok"; });
  props.script_messages["bench-done"] =
      std::make_shared<std::function<std::optional<std::string>(const wv::ScriptMessage&)>>(
          [](const wv::ScriptMessage& message) -> std::optional<std::string> {
            page_result() = std::stod(message.payload);
            return std::nullopt;
          });
  props.script_messages["floor"] =
      std::make_shared<std::function<std::optional<std::string>(const wv::ScriptMessage&)>>(
          [](const wv::ScriptMessage&) -> std::optional<std::string> {
            if (Floor* floor = Floor::current()) floor->hear();
            return std::nullopt;
          });
  const zun_reactive::OwnerKey scope = zun_reactive::new_child_owner();
  const wv::NodeId view = zun_reactive::run_under_owner(
      scope, [&] { return wv::build_web_view(props, zun_core::tree::first_root()); });
  GtkWidget* widget = zun_toolkit_gtk::gtk_widget_of(tree->nodes.at(view).widget);
  gtk_widget_set_vexpand(widget, TRUE);
  gtk_box_append(GTK_BOX(box), widget);

  if (!spin_until([&] { return wv::channel::ready_generation(channel).has_value(); },
                  std::chrono::seconds(60))) {
    std::fprintf(stderr, "the page channel did not install\n");
    return 1;
  }
  // Warm both roads up.
  page_ms(view, "bareRoundTrips(200, 'x')");
  page_ms(view, "callRoundTrips(200)");

  double cpu = cpu_ms();
  double web = web_cpu_ms();
  auto cpu_step = [&](const char* what) {
    const double now = cpu_ms();
    const double web_now = web_cpu_ms();
    std::printf("cpu time, %-24s %8.1f ms here  %8.1f ms in the web process\n", what, now - cpu,
                web_now - web);
    cpu = now;
    web = web_now;
  };
  const double bare = page_ms(view, "bareRoundTrips(" + std::to_string(kCalls) + ", 'x')") / kCalls;
  cpu_step("bare");
  const double page_call = page_ms(view, "callRoundTrips(" + std::to_string(kCalls) + ")") / kCalls;
  cpu_step("page calls");
  const auto native_start = Clock::now();
  for (int i = 0; i < kCalls; ++i)
    run_task(wv::channel::call(channel, "ping", i, wv::channel::kCallTimeoutMs));
  const double native_call = ms_since(native_start) / kCalls;
  cpu_step("native calls");

  const auto text = std::make_shared<const std::vector<std::uint8_t>>(kStreamBytes, 'z');
  const auto stream_start = Clock::now();
  auto sent = run_task(wv::channel::send_text_stream(channel, "open1", text));
  const double native_stream = ms_since(stream_start);
  cpu_step("native stream");
  if (!sent || !sent->ok()) {
    std::fprintf(stderr, "the stream failed: %s\n",
                 sent ? sent->error().word().c_str() : "no result");
    return 1;
  }
  const double page_stream = page_ms(view, "pageStream(" + std::to_string(kStreamBytes) + ")");
  cpu_step("page stream");
  const double bare_chunks = page_ms(view, "bareChunks(" + std::to_string(kStreamBytes) + ", " +
                                               std::to_string(wv::channel::kChunkBytes) + ")");
  cpu_step("bare chunks");

  WebKitWebView* web_view = WEBKIT_WEB_VIEW(widget);
  const int chunks = static_cast<int>(kStreamBytes / wv::channel::kChunkBytes) + 1;
  // The packet of chunk n, as an exchange script carries it.
  const nlohmann::json data = wv::channel::chunk_value(
      "open1", 1, 0, false, std::vector<std::uint8_t>(wv::channel::kChunkBytes, 'z'));
  auto packet = [&](int n) {
    nlohmann::json value = data;
    value["offset"] = static_cast<std::uint64_t>(n) * wv::channel::kChunkBytes;
    return wv::channel::value_to_packet_text(
               nlohmann::json{{"id", n}, {"kind", "call"}, {"method", "$bytes"}, {"value", value}})
        .value();
  };
  auto fixed = [](std::string script) -> StepScript {
    return [script = std::move(script)](int) { return script; };
  };
  ask(view, "floorChunk=" + wv::js_string_literal(packet(1)) + ",0");
  const double bare_eval = floor_ms(web_view, fixed("0"), {}, false, kCalls);
  cpu_step("bare evaluations");
  // The page's resource base, "zun-resource://p{n}/", which the channel's guard checks.
  const std::string prefix =
      nlohmann::json::parse(
          ask(view,
              "location.href.slice(0, location.href.indexOf('/', 'zun-resource://'.length) + 1)"))
          .get<std::string>();
  const double empty_exchange = floor_ms(
      web_view,
      fixed(wv::channel::channel_script(
                prefix,
                wv::channel::exchange_script(*wv::channel::ready_generation(channel), std::nullopt))
                .posted),
      {}, false, kCalls);
  cpu_step("empty exchanges");
  auto step_call = [](int n) { return "floorStep(" + std::to_string(n) + ")"; };
  const double floor_call = floor_ms(web_view, step_call, fixed("0"), true, kCalls);
  cpu_step("floor of a call");
  const double floor_in =
      chunks * floor_ms(
                   web_view,
                   [&](int n) { return "floorStep(" + wv::js_string_literal(packet(n)) + ")"; },
                   fixed("0"), true, chunks);
  cpu_step("floor, chunks to page");
  const double floor_out =
      chunks * floor_ms(web_view, fixed("floorStep()"), fixed("0"), true, chunks);
  cpu_step("floor, chunks to native");

  // The same steps with the exchanges' own script texts (guarded, wrapped, the packet as a
  // literal in the call) and packets.
  auto texts = [&](std::string_view function, const std::optional<std::string>& carried) {
    std::string script = wv::channel::exchange_script(1, carried);
    script.replace(0, std::string_view("window.zunChannel.exchange").size(),
                   "window." + std::string(function));
    return wv::channel::channel_script(prefix, script).posted;
  };
  auto set_out = [&](const std::string& first, const std::string& second) {
    ask(view,
        "floorOut=[" + wv::js_string_literal(first) + "," + wv::js_string_literal(second) + "],0");
  };
  auto reply = [](int n) {
    return R"({"id":)" + std::to_string(n) + R"(,"kind":"reply","value":1})";
  };
  set_out(R"({"id":1,"kind":"call","method":"ping","value":1})", "{}");
  const double texts_call = floor_ms(
      web_view, fixed(texts("floorExchange", std::nullopt)),
      [&](int n) { return texts("floorAnswer", reply(n)); }, true, kCalls);
  cpu_step("texts of a call");
  set_out("{}", reply(1));
  const double texts_in =
      chunks * floor_ms(
                   web_view, [&](int n) { return texts("floorExchange", packet(n)); },
                   fixed(texts("floorAnswer", std::nullopt)), true, chunks);
  cpu_step("texts, chunks to page");
  set_out(packet(1), "{}");
  const double texts_out =
      chunks * floor_ms(
                   web_view, fixed(texts("floorExchange", std::nullopt)),
                   [&](int n) { return texts("floorAnswer", reply(n)); }, true, chunks);
  cpu_step("texts, chunks to native");

  std::printf("bare evaluation round trip         %8.3f ms\n", bare_eval);
  std::printf("empty exchange evaluation          %8.3f ms\n", empty_exchange);
  std::printf("floor of a call (message + 2 bare) %8.3f ms\n", floor_call);
  std::printf("floor, 32 MiB to page              %8.1f ms\n", floor_in);
  std::printf("floor, 32 MiB to native            %8.1f ms\n", floor_out);
  std::printf("with the exchange texts: a call    %8.3f ms\n", texts_call);
  std::printf("with the exchange texts: to page   %8.1f ms\n", texts_in);
  std::printf("with the exchange texts: to native %8.1f ms\n", texts_out);
  std::printf("bare postMessage round trip        %8.3f ms\n", bare);
  std::printf("page call round trip               %8.3f ms\n", page_call);
  std::printf("native call round trip             %8.3f ms\n", native_call);
  std::printf("32 MiB as bare 24 KiB round trips  %8.1f ms\n", bare_chunks);
  std::printf("32 MiB stream, native to page      %8.1f ms  (%.0f MiB/s)\n", native_stream,
              32.0 / (native_stream / 1000.0));
  std::printf("32 MiB stream, page to native      %8.1f ms  (%.0f MiB/s)\n", page_stream,
              32.0 / (page_stream / 1000.0));
  std::printf("ratio: call / bare round trip      %8.2f (page)  %.2f (native)   goal <= 1.5\n",
              page_call / bare, native_call / bare);
  std::printf("ratio: stream / bare chunks        %8.2f (native to page)  %.2f (page to native)\n",
              native_stream / bare_chunks, page_stream / bare_chunks);
  std::printf("ratio: floor of a call / bare       %8.2f\n", floor_call / bare);
  std::printf("ratio: call / floor of a call      %8.2f (page)  %.2f (native)\n",
              page_call / floor_call, native_call / floor_call);
  std::printf("ratio: stream / floor              %8.2f (native to page)  %.2f (page to native)\n",
              native_stream / floor_in, page_stream / floor_out);
  std::printf(
      "ratio: exchange texts / bare       %8.2f (a call)  %.2f (to page)  %.2f (to native)\n",
      texts_call / bare, texts_in / bare_chunks, texts_out / bare_chunks);
  std::printf("ratio: stream / 0.5 s goal         %8.2f (native to page)  %.2f (page to native)\n",
              native_stream / 500.0, page_stream / 500.0);

  // Native view operations beside page evaluations, in the same view.
  constexpr int kOperations = 500;
  for (int i = 0; i < 50; ++i) {
    ask(view, "1");
    ask(view, R"(zun-web-data:{"operation":"navigation"})");
  }
  auto start = Clock::now();
  for (int i = 0; i < kOperations; ++i)
    ask(view, "1");
  const double page_eval = ms_since(start) / kOperations;
  start = Clock::now();
  for (int i = 0; i < kOperations; ++i)
    ask(view, R"(zun-web-data:{"operation":"navigation"})");
  const double navigation = ms_since(start) / kOperations;
  cpu_step("view operations");

  gtk_widget_set_size_request(widget, 1920, 1080);
  spin_until([&] { return gtk_widget_get_width(widget) >= 1920; }, std::chrono::seconds(30));
  GdkTexture* full = nullptr;
  webkit_web_view_get_snapshot(
      web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<GdkTexture**>(data) =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
      },
      &full);
  spin_until([&] { return full != nullptr; }, std::chrono::seconds(30));
  constexpr int kSnapshots = 20;
  ask(view, R"(zun-web-data:{"operation":"snapshot","width":480})");
  start = Clock::now();
  for (int i = 0; i < kSnapshots; ++i)
    ask(view, R"(zun-web-data:{"operation":"snapshot","width":480})");
  const double snapshot = ms_since(start) / kSnapshots;
  start = Clock::now();
  for (int i = 0; i < kSnapshots; ++i)
    g_bytes_unref(gdk_texture_save_to_png_bytes(full));
  const double encode = ms_since(start) / kSnapshots;
  cpu_step("snapshots");
  std::printf("page evaluation of 1               %8.3f ms\n", page_eval);
  std::printf("navigation view operation          %8.3f ms\n", navigation);
  std::printf("snapshot of %dx%d at width 480   %8.1f ms\n", full ? gdk_texture_get_width(full) : 0,
              full ? gdk_texture_get_height(full) : 0, snapshot);
  std::printf("full-size texture as PNG           %8.1f ms\n", encode);
  std::printf("ratio: view operation / evaluation %8.2f   goal <= 2\n", navigation / page_eval);
  std::printf("ratio: snapshot 480 / full PNG     %8.2f   goal <= 1\n", snapshot / encode);
  if (full != nullptr) g_object_unref(full);
  // Content rules: the best of three waits each, loading from the store and compiling anew,
  // less the creation of a view without rules.
  first_load_wait_ms(box, root, rule_lists("stored-"));
  double created = 1e9;
  double loaded_wait = 1e9;
  double compiled_wait = 1e9;
  for (int round = 0; round < 3; ++round) {
    created = std::min(created, first_load_wait_ms(box, root, {}));
    const std::uint64_t saves = wv::gtk_impl::content_rule_saves();
    loaded_wait = std::min(loaded_wait, first_load_wait_ms(box, root, rule_lists("stored-")));
    if (wv::gtk_impl::content_rule_saves() != saves) {
      std::fprintf(stderr, "lists with unchanged versions were compiled again\n");
      return 1;
    }
    compiled_wait =
        std::min(compiled_wait,
                 first_load_wait_ms(box, root, rule_lists("fresh-" + std::to_string(round) + "-")));
  }
  loaded_wait -= created;
  compiled_wait -= created;
  std::printf("view creation without rules        %8.1f ms\n", created);
  std::printf("first load wait, 5 x 1,000 loaded  %8.1f ms\n", loaded_wait);
  std::printf("first load wait, 5 x 1,000 compiled%8.1f ms\n", compiled_wait);
  std::printf("ratio: loaded / compiled wait      %8.2f   goal <= 0.25\n",
              loaded_wait / compiled_wait);

  zun_reactive::dispose_owner(scope);
  zun_core::tree::install_tree(nullptr);
  gtk_window_destroy(window);
  std::filesystem::remove_all(root);
  return 0;
}
