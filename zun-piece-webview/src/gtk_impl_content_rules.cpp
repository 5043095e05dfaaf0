// The WebKitGTK host's content rule store: compiles a view's rule lists into WebKit's filter
// store once, loads them from there on later runs while their versions are unchanged, and
// applies them to the view's user content manager. The view's first load waits for the first
// batch; a newer batch makes an older one's result void.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include <zun/files.hpp>
#include <zun/log.hpp>
#include <zun/result.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_reactive/reply_slot.hpp>
#include <zun_reactive/task.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace {

using zun_toolkit_gtk::WeakRef;

constexpr const char* kPageContentTarget = "zun_piece_webview::gtk_impl::page_content";

// A compiled filter, released with WebKit's own unref.
using Filter = std::shared_ptr<WebKitUserContentFilter>;

Filter hold(WebKitUserContentFilter* filter) {
  return Filter(filter, [](WebKitUserContentFilter* f) { webkit_user_content_filter_unref(f); });
}

// A view's rules: the number of the newest batch, and the first load while it waits for that
// batch.
struct RuleState {
  std::uint64_t generation = 0;
  std::optional<detail::FirstLoad> pending;
};

struct RuleTables {
  zun_spec::WidgetTable<std::shared_ptr<RuleState>> views =
      zun_spec::widget_table_new<std::shared_ptr<RuleState>>();
  std::uint64_t saves = 0;
  // Where the lists go when the store's directory cannot be made.
  std::optional<std::filesystem::path> scratch;
};

RuleTables& rule_tables() {
  zun_toolkit_gtk::install_widget_lifetime_marker();
  return zun_core::tree::thread_block<RuleTables>();
}

std::shared_ptr<RuleState> rule_state(WebKitWebView* view) {
  RuleTables& tables = rule_tables();
  if (std::optional<std::shared_ptr<RuleState>> state = detail::lookup(tables.views, view))
    return *state;
  auto state = std::make_shared<RuleState>();
  zun_spec::widget_table_insert(tables.views, view, state);
  return state;
}

std::shared_ptr<RuleState> existing_rule_state(WebKitWebView* view) {
  return detail::lookup(rule_tables().views, view).value_or(nullptr);
}

// --- the filter store, awaited ---

// The outcome of one store call: the filter, or the platform's error text.
using StoreOutcome = zun::Result<Filter, std::string>;

struct StoreCall {
  zun::ReplySender<StoreOutcome> reply;
  bool save = false;
};

void on_store_call_done(GObject* source, GAsyncResult* result, gpointer data) {
  zun_process::ffi_guard([&] {
    std::unique_ptr<StoreCall> call(static_cast<StoreCall*>(data));
    auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(source);
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        call->save ? webkit_user_content_filter_store_save_finish(store, result, &error)
                   : webkit_user_content_filter_store_load_finish(store, result, &error);
    if (filter != nullptr) {
      (void)std::move(call->reply).send(zun::Ok(hold(filter)));
    } else {
      std::string message = error != nullptr ? error->message : "unknown error";
      (void)std::move(call->reply).send(zun::Err(std::move(message)));
    }
    g_clear_error(&error);
  });
}

zun::ReplyReceiver<StoreOutcome> load_filter(WebKitUserContentFilterStore* store,
                                             const std::string& identifier) {
  auto [sender, receiver] = zun::reply_slot<StoreOutcome>();
  webkit_user_content_filter_store_load(store, identifier.c_str(), nullptr, &on_store_call_done,
                                        new StoreCall{std::move(sender), false});
  return std::move(receiver);
}

zun::ReplyReceiver<StoreOutcome> save_filter(WebKitUserContentFilterStore* store,
                                             const content::ContentRuleList& list) {
  auto [sender, receiver] = zun::reply_slot<StoreOutcome>();
  GBytes* source = g_bytes_new(list.source.data(), list.source.size());
  rule_tables().saves += 1;
  webkit_user_content_filter_store_save(store, list.identifier.c_str(), source, nullptr,
                                        &on_store_call_done,
                                        new StoreCall{std::move(sender), true});
  g_bytes_unref(source);
  return std::move(receiver);
}

// --- version files ---

std::filesystem::path version_file(const std::filesystem::path& directory,
                                   const std::string& identifier) {
  return directory / (content::rule_file_name(identifier) + ".version");
}

std::optional<std::string> read_version(const std::filesystem::path& path) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return std::nullopt;
  std::string version(text, length);
  g_free(text);
  return version;
}

// --- the batch ---

void report_compile_failure(const WeakRef<WebKitWebView>& view, const std::string& identifier,
                            const std::string& message) {
  ZUN_LOG_WARN(kPageContentTarget, "zun-piece-webview: content rule list {} did not compile: {}",
               identifier, message);
  GRef<WebKitWebView> alive = view.upgrade();
  std::optional<std::uint64_t> node = alive ? view_node(alive.get()) : std::nullopt;
  if (node) deliver(*node, rules_notice(ContentRulesError{identifier, message}));
}

// One batch: each list loaded from the store when its version file holds its version, else
// compiled (and its version written); then, unless a newer batch started meanwhile, the view's
// filters become these and a waiting first load runs. The store's calls of one kind run side by
// side; their filters keep the order of the lists.
zun::Task<void> run_batch(WeakRef<WebKitWebView> view, GRef<WebKitUserContentFilterStore> store,
                          std::filesystem::path directory,
                          std::vector<content::ContentRuleList> lists, std::uint64_t number) {
  std::vector<std::optional<Filter>> filters(lists.size());
  std::vector<std::optional<zun::ReplyReceiver<StoreOutcome>>> loading(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i)
    if (read_version(version_file(directory, lists[i].identifier)) == lists[i].version)
      loading[i] = load_filter(store.get(), lists[i].identifier);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!loading[i]) continue;
    auto loaded = co_await std::move(*loading[i]);
    // A failed load falls back to compiling.
    if (loaded.ok() && loaded.value().ok()) filters[i] = std::move(loaded).value().value();
  }

  std::vector<std::optional<zun::ReplyReceiver<StoreOutcome>>> compiling(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i)
    if (!filters[i]) compiling[i] = save_filter(store.get(), lists[i]);
  zun::files::ReplaceOptions version_options;
  version_options.mode = 0644;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!compiling[i]) continue;
    auto compiled = co_await std::move(*compiling[i]);
    if (!compiled.ok()) co_return;  // the store went with the main loop
    if (!compiled.value().ok()) {
      report_compile_failure(view, lists[i].identifier, compiled.value().error());
      continue;
    }
    // A version that cannot be written only costs a compile on the next run.
    (void)zun::files::replace_file(version_file(directory, lists[i].identifier), lists[i].version,
                                   version_options);
    filters[i] = std::move(compiled).value().value();
  }

  GRef<WebKitWebView> alive = view.upgrade();
  if (!alive) co_return;
  std::shared_ptr<RuleState> state = existing_rule_state(alive.get());
  if (!state || state->generation != number) co_return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(alive.get());
  webkit_user_content_manager_remove_all_filters(manager);
  for (const std::optional<Filter>& filter : filters)
    if (filter) webkit_user_content_manager_add_filter(manager, filter->get());
  if (std::optional<detail::FirstLoad> load = std::exchange(state->pending, std::nullopt))
    (*load)(alive.get());
}

// The store's directory, made with its parents. One that cannot be made is not reported: the
// lists are compiled into a scratch directory of this thread's instead, so that they still
// apply for this run.
std::filesystem::path store_directory() {
  std::filesystem::path directory = content_rule_directory();
  if (g_mkdir_with_parents(directory.c_str(), 0777) == 0) return directory;
  std::optional<std::filesystem::path>& scratch = rule_tables().scratch;
  if (!scratch) {
    if (gchar* made = g_dir_make_tmp("zun-web-content-rules-XXXXXX", nullptr)) {
      scratch = made;
      g_free(made);
    }
  }
  return scratch.value_or(directory);
}

}  // namespace

std::filesystem::path content_rule_directory() {
  const gchar* program = g_get_prgname();
  return std::filesystem::path(g_get_user_data_dir()) / (program != nullptr ? program : "zun-app") /
         "zun-web-content-rules";
}

std::uint64_t content_rule_saves() {
  return rule_tables().saves;
}

namespace detail {

void apply_content_rules(WebKitWebView* view, std::vector<content::ContentRuleList> lists,
                         std::optional<FirstLoad> first_load) {
  std::shared_ptr<RuleState> state = rule_state(view);
  state->generation += 1;
  if (first_load) state->pending = std::move(first_load);
  const std::filesystem::path directory = store_directory();
  GRef<WebKitUserContentFilterStore> store = GRef<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(directory.c_str()));
  zun_core::present::spawn_local(run_batch(WeakRef<WebKitWebView>(view), std::move(store),
                                           directory, std::move(lists), state->generation));
}

bool first_load_waiting(WebKitWebView* view) {
  std::shared_ptr<RuleState> state = existing_rule_state(view);
  return state && state->pending;
}

bool replace_waiting_load(WebKitWebView* view, FirstLoad& load) {
  std::shared_ptr<RuleState> state = existing_rule_state(view);
  if (!state || !state->pending) return false;
  state->pending = std::move(load);
  return true;
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
