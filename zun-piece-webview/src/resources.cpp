// The resource URI scheme: the registry of handlers, the request checks, the finishing rules of
// responses, Range headers, the document handler and the resource pool.

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <map>
#include <system_error>

#include <pthread.h>

#include <glib.h>

#include <fmt/format.h>

#include <zun/log.hpp>
#include <zun/no_destructor.hpp>
#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_core/nav.hpp>
#include <zun_piece_webview/resources.hpp>
#include <zun_process/ffi_guard.hpp>

namespace zun_piece_webview::resources {

namespace {

constexpr const char* kTarget = "zun_piece_webview::resources";
constexpr const char* kWorkerName = "zun-resource";

struct ResourceRegistry {
  std::mutex lock;
  std::map<std::uint64_t, std::weak_ptr<ResourceRegistration>> entries;
};

ResourceRegistry& registry() {
  static zun::NoDestructor<ResourceRegistry> instance;
  return *instance;
}

std::atomic<std::uint64_t> next_number{1};

std::string base_of(std::uint64_t number) {
  return fmt::format("{}://p{}/", kScheme, number);
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_token_char(char c) {
  return is_ascii_alphanumeric(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::shared_ptr<ResourceRegistration> lookup(std::uint64_t number) {
  ResourceRegistry& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.entries.find(number);
  return it == r.entries.end() ? nullptr : it->second.lock();
}

// The request's path, or the status that refuses the URL.
struct CheckedPath {
  std::string path;
  std::uint16_t refusal = 0;  // 0: the path is fine
};

CheckedPath check_path(std::string_view url, std::string_view base) {
  if (!url.starts_with(base)) return {{}, 403};
  std::string_view raw = url.substr(base.size());
  raw = raw.substr(0, raw.find_first_of("?#"));
  std::optional<std::string> path = zun_core::nav::percent_decode_strict(raw);
  if (!path) return {{}, 400};
  if (path->starts_with('/') || path->find('\0') != std::string::npos ||
      path->find('\\') != std::string::npos)
    return {{}, 403};
  std::string_view rest = *path;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "." || segment == "..") return {{}, 403};
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {std::move(*path), 0};
}

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The finishing rules: the status and content type checked, the headers filtered and the fixed
// ones added, the span of a Range applied and the body cut to it.
ResourceResponse finish_response(ResourceResponse response, std::string_view method,
                                 std::string_view range) {
  const std::uint16_t status = response.status;
  const bool status_allowed = (status >= 200 && status <= 299) || (status >= 400 && status <= 599);
  if (!status_allowed || has_line_break_or_nul(response.content_type)) return error_response(500);

  ResourceResponse out;
  out.content_type = std::move(response.content_type);
  out.status = status;
  for (auto& [name, value] : response.headers)
    if (keep_response_header(name, value))
      out.headers.emplace_back(std::move(name), std::move(value));
  out.headers.emplace_back("Cache-Control", "no-store");
  out.headers.emplace_back("X-Content-Type-Options", "nosniff");

  Bytes body = std::move(response.body);
  if (status == 204 || status == 205) body = make_bytes({});
  std::optional<FileBody> file;
  if (status == 200) file = std::move(response.file_body);
  const std::uint64_t total = file ? file->total : body->size();

  std::uint64_t first = 0;
  std::uint64_t end = total;
  if (status == 200) {
    out.headers.emplace_back("Accept-Ranges", "bytes");
    if (method == "GET" && !range.empty()) {
      const ParsedRange asked = parse_byte_range(range, total);
      if (asked.answer == RangeAnswer::kSpan) {
        const ByteRange* span = &asked.span;
        out.status = 206;
        out.headers.emplace_back("Content-Range",
                                 fmt::format("bytes {}-{}/{}", span->first, span->last, total));
        first = span->first;
        end = span->last + 1;
      } else if (asked.answer == RangeAnswer::kUnsatisfiable) {
        out.status = 416;
        body = make_bytes({});
        file.reset();
        out.headers.emplace_back("Content-Range", fmt::format("bytes */{}", total));
        first = end = 0;
      }
    }
  }
  out.headers.emplace_back("Content-Length", std::to_string(end - first));

  if (method == "HEAD") {
    out.body = make_bytes({});
  } else if (first == end) {
    out.body = std::move(body);
  } else if (file) {
    if (end - first > file->largest_span) return error_response(413);
    std::optional<std::string> bytes;
    try {
      if (file->read) bytes = (*file->read)(first, end);
    } catch (const std::exception& e) {
      ZUN_LOG_WARN(kTarget, "zun-piece-webview: resource read failed: {}", e.what());
    }
    if (!bytes || bytes->size() != end - first) return error_response(500);
    out.body = make_bytes(std::move(*bytes));
  } else if (out.status == 206) {
    out.body = make_bytes(body->substr(first, end - first));
  } else {
    out.body = std::move(body);
  }
  return out;
}

}  // namespace

Bytes make_bytes(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

// --- the registry ---

ResourceRegistration::~ResourceRegistration() {
  unregister_resource_handler(number);
}

std::shared_ptr<ResourceRegistration> register_resource_handler(ResourceHandler handler) {
  const std::uint64_t number = next_number.fetch_add(1, std::memory_order_relaxed);
  auto registration = std::make_shared<ResourceRegistration>(number, std::move(handler));
  ResourceRegistry& r = registry();
  std::lock_guard guard(r.lock);
  r.entries[number] = registration;
  return registration;
}

void unregister_resource_handler(std::uint64_t number) {
  ResourceRegistry& r = registry();
  std::lock_guard guard(r.lock);
  r.entries.erase(number);
}

// --- URLs ---

std::string resource_url(const ResourceRegistration& registration, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = base_of(registration.number);
  for (char c : path) {
    if (c == '/' || is_ascii_alphanumeric(c)) {
      url.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      url.push_back('%');
      url.push_back(kHex[byte >> 4]);
      url.push_back(kHex[byte & 0xF]);
    }
  }
  return url;
}

bool is_resource_url(std::string_view url) {
  if (url.starts_with(kScheme) && url.substr(std::string_view(kScheme).size()).starts_with(':'))
    return true;
  if (url.starts_with("https://") && url.substr(8).starts_with(kPseudoHost) &&
      url.substr(8 + kPseudoHost.size()).starts_with('/'))
    return true;
  const std::string prefix = fmt::format("http://{}.p", kScheme);
  if (!url.starts_with(prefix)) return false;
  std::string_view rest = url.substr(prefix.size());
  const std::size_t digits = rest.find_first_not_of("0123456789");
  return digits != 0 && digits != std::string_view::npos && rest[digits] == '/';
}

// --- responses ---

ResourceResponse error_response(std::uint16_t status) {
  ResourceResponse response;
  response.content_type = "text/plain";
  response.status = status;
  return response;
}

bool keep_response_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t length = 0;
    std::optional<char32_t> c = zun::utf8::decode(value, i, length);
    if (!c) return false;
    if (*c != U'\t' && (*c < 0x20 || *c > 0xFF || *c == 0x7F)) return false;
    i += length;
  }
  for (std::string_view own : {"content-type", "content-length", "content-range", "accept-ranges",
                               "cache-control", "x-content-type-options"})
    if (equals_ignoring_case(name, own)) return false;
  return true;
}

namespace {
// 1*DIGIT, saturating at the largest u64: a position that large is past any end.
std::optional<std::uint64_t> range_position(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}
}  // namespace

ParsedRange parse_byte_range(std::string_view value, std::uint64_t total) {
  constexpr ParsedRange kIgnored{RangeAnswer::kIgnored, {}};
  constexpr ParsedRange kUnsatisfiable{RangeAnswer::kUnsatisfiable, {}};
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos || !equals_ignoring_case(value.substr(0, equals), "bytes"))
    return kIgnored;
  const std::string_view spec = value.substr(equals + 1);
  // One range only: a list of several is served whole.
  if (spec.find(',') != std::string_view::npos) return kIgnored;
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return kIgnored;
  const std::string_view first_part = spec.substr(0, dash);
  const std::string_view last_part = spec.substr(dash + 1);
  if (first_part.empty()) {
    // The suffix form: the last N bytes.
    const std::optional<std::uint64_t> suffix = range_position(last_part);
    if (!suffix) return kIgnored;
    if (*suffix == 0 || total == 0) return kUnsatisfiable;
    return {RangeAnswer::kSpan, {*suffix > total ? 0 : total - *suffix, total - 1}};
  }
  const std::optional<std::uint64_t> first = range_position(first_part);
  if (!first) return kIgnored;
  std::optional<std::uint64_t> last;
  if (!last_part.empty()) {
    last = range_position(last_part);
    if (!last || *last < *first) return kIgnored;
  }
  if (*first >= total) return kUnsatisfiable;
  return {RangeAnswer::kSpan, {*first, std::min(last.value_or(total - 1), total - 1)}};
}

ResourceResponse serve_resource(std::uint64_t number, std::string_view url, std::string_view method,
                                std::string_view range) {
  std::shared_ptr<ResourceRegistration> registration = lookup(number);
  if (!registration) return error_response(410);
  const std::string base = base_of(registration->number);

  const std::string url_text(url);
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(url_text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (parsed == nullptr) {
    g_clear_error(&error);
    return error_response(400);
  }
  std::optional<std::string> query;
  if (const gchar* q = g_uri_get_query(parsed)) query = q;
  g_uri_unref(parsed);

  CheckedPath path = check_path(url, base);
  if (path.refusal != 0) return error_response(path.refusal);
  if (method != "GET" && method != "HEAD") return error_response(405);

  ResourceRequest request{std::move(path.path), std::string(method), std::move(query)};
  ResourceResponse response;
  try {
    response = registration->handler ? (*registration->handler)(request) : error_response(500);
  } catch (const std::exception& e) {
    ZUN_LOG_WARN(kTarget, "zun-piece-webview: resource handler failed: {}", e.what());
    response = error_response(500);
  } catch (...) {
    response = error_response(500);
  }
  return finish_response(std::move(response), method, range);
}

ResourceResponse document_response(const DocumentState& state, const ResourceRequest& request) {
  if (request.path != "document") return error_response(404);
  Bytes html;
  {
    std::shared_lock guard(state.lock);
    if (request.query != state.query) return error_response(410);
    html = state.html;
  }
  ResourceResponse response;
  response.content_type = "text/html; charset=utf-8";
  response.status = 200;
  response.body = std::move(html);
  return response;
}

// --- the pool ---

ResourcePool::ResourcePool(unsigned workers) {
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { worker_loop(); });
      pthread_setname_np(workers_.back().native_handle(), kWorkerName);
    } catch (const std::system_error& e) {
      close();
      zun::panic(
          fmt::format("zun-piece-webview: a resource pool worker did not start: {}", e.what()));
    }
  }
}

ResourcePool::~ResourcePool() {
  close();
}

void ResourcePool::close() {
  std::vector<std::thread> workers;
  std::deque<ResourceJob> unrun;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    workers = std::move(workers_);
  }
  wake_.notify_all();
  for (std::thread& worker : workers)
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
      worker.join();
    else if (worker.joinable())
      worker.detach();
  {
    std::lock_guard guard(lock_);
    unrun = std::move(queue_);
  }
  // Jobs nobody took are destroyed here, outside the lock: their deliveries may wake tasks.
}

void ResourcePool::submit(ResourceJob job) {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;  // `job` goes when this returns, after the lock is released
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ResourcePool::worker_loop() {
  while (true) {
    std::optional<ResourceJob> job;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closed and drained
      job.emplace(std::move(queue_.front()));
      queue_.pop_front();
    }
    // A failure is contained here, as at any thread entry, and the worker goes on; the job's
    // delivery, destroyed uncalled, tells its requester.
    zun_process::ffi_guard([&] {
      ResourceResponse response =
          serve_resource(job->registration, job->url, job->method, job->range);
      zun::UniqueFunction<void(ResourceResponse)> deliver = std::move(job->deliver);
      job.reset();
      if (deliver) deliver.call_once(std::move(response));
    });
  }
}

namespace resource_pool {

void submit(ResourceJob job) {
  static zun::NoDestructor<ResourcePool> pool;
  pool->submit(std::move(job));
}

}  // namespace resource_pool

}  // namespace zun_piece_webview::resources
