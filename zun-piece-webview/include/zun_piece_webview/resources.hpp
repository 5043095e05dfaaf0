#pragma once

// The resource URI scheme "zun-resource" (zun_piece_webview::resources): content the web view
// piece holds in memory (above all the wrapped page documents of its elements), served to the
// view. Every registration of a handler gets a number, and its content lives under the base
// "zun-resource://p{number}/". A view whose props give a registration registers the scheme with
// its web context; the WebKitGTK host hands each request to serve_resource on the resource pool,
// which checks it strictly, asks the handler and finishes the answer with fixed cache, sniffing
// and range rules.
//
// The registry and the pool are process-wide; serve_resource runs on the pool's threads, never
// on the UI thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <zun/unique_function.hpp>

namespace zun_piece_webview::resources {

inline constexpr const char* kScheme = "zun-resource";
// The host name under which https: forms of the scheme's URLs are recognised.
inline constexpr std::string_view kPseudoHost = "zun-resource.invalid";

// A shared immutable byte buffer.
using Bytes = std::shared_ptr<const std::string>;
Bytes make_bytes(std::string bytes);

// What a handler is asked for.
struct ResourceRequest {
  std::string path;                  // percent-decoded, relative, possibly empty
  std::string method;                // "GET" or "HEAD"
  std::optional<std::string> query;  // as the URL has it, not decoded; none without "?"
};

// A body read span by span, for content too large to hold whole.
struct FileBody {
  std::uint64_t total = 0;         // bytes in all
  std::uint64_t largest_span = 0;  // the most one response may read
  // The bytes of [first, end), or none when the read failed.
  zun::SharedFn<std::optional<std::string>(std::uint64_t first, std::uint64_t end)> read;
};

struct ResourceResponse {
  std::string content_type;
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  Bytes body = make_bytes({});
  std::optional<FileBody> file_body;
};

using ResourceHandler = zun::SharedFn<ResourceResponse(const ResourceRequest& request)>;

// A handler under its number. Its owner holds the only strong reference; the registry keeps a
// weak one, and the number leaves the registry when the registration goes.
struct ResourceRegistration {
  ResourceRegistration(std::uint64_t number, ResourceHandler handler)
      : number(number), handler(std::move(handler)) {}
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;
  ~ResourceRegistration();

  const std::uint64_t number;  // from 1, never reused in a process
  const ResourceHandler handler;
};

// Registers the handler under the next number.
std::shared_ptr<ResourceRegistration> register_resource_handler(ResourceHandler handler);
// Removes the number from the registry; requests for it are answered 410 from then on.
void unregister_resource_handler(std::uint64_t number);

// "zun-resource://p{number}/" and the path, each "/"-separated segment escaped byte by byte
// ("%" and two upper-case hex digits for everything but ASCII letters and digits).
std::string resource_url(const ResourceRegistration& registration, std::string_view path);

// Whether the URL is one of the scheme's: "zun-resource:...", "https://zun-resource.invalid/..."
// or "http://zun-resource.p{digits}/...". Tells the system's own URLs from outside links.
bool is_resource_url(std::string_view url);

// A response with the status, content type "text/plain", no headers and an empty body.
ResourceResponse error_response(std::uint16_t status);

// Whether a handler's header goes out: a token name, a value of tabs and U+0020..U+00FF but
// U+007F, and none of the names the finishing rules write themselves.
bool keep_response_header(std::string_view name, std::string_view value);

// An inclusive byte span.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
// What a Range header asks of `total` bytes, after RFC 9110 section 14: one "bytes" range (the
// unit in any case; digits only; a last position past the end taken as the end) is a span or
// unsatisfiable; anything else (another unit, several ranges, bad syntax, a last position before
// the first) is ignored, and the whole body is sent.
enum class RangeAnswer : std::uint8_t { kIgnored, kUnsatisfiable, kSpan };
struct ParsedRange {
  RangeAnswer answer = RangeAnswer::kIgnored;
  ByteRange span;  // for kSpan
  friend bool operator==(const ParsedRange&, const ParsedRange&) = default;
};
ParsedRange parse_byte_range(std::string_view value, std::uint64_t total);

// Answers one request for the registration number: the URL, the method and the Range header's
// value (empty without one). Never fails: every fault is an error status.
ResourceResponse serve_resource(std::uint64_t registration, std::string_view url,
                                std::string_view method, std::string_view range);

// --- the document handler ---

// The document an element shows through the scheme: the query its current URL carries and the
// HTML served for it. Written by the page wrapper on the UI thread, read by requests on the pool.
struct DocumentState {
  mutable std::shared_mutex lock;
  std::optional<std::string> query;  // none: no document yet
  Bytes html = make_bytes({});
};

// Serves the path "document" with the stored HTML while the request's query is the stored one;
// another path is 404, another query (a replaced document) 410.
ResourceResponse document_response(const DocumentState& state, const ResourceRequest& request);

// --- the resource pool ---

// One request for the pool: it runs serve_resource and hands the response to `deliver` on the
// worker thread. A job destroyed unrun, or whose run failed, destroys `deliver` uncalled: what
// it holds tells its requester that no answer comes.
struct ResourceJob {
  std::string url;
  std::string method;
  std::string range;  // empty: no Range header
  std::uint64_t registration = 0;
  zun::UniqueFunction<void(ResourceResponse response)> deliver;
};

// Worker threads of their own (named "zun-resource") sharing one queue, apart from the blocking
// pool: the scheme's requests neither wait for file jobs nor hold back their workers.
class ResourcePool {
 public:
  static constexpr unsigned kWorkers = 4;

  // Starts the workers; a worker that cannot start is a broken rule (panics).
  explicit ResourcePool(unsigned workers = kWorkers);
  ResourcePool(const ResourcePool&) = delete;
  ResourcePool& operator=(const ResourcePool&) = delete;
  // Closes the queue and waits for the workers to finish what they took.
  ~ResourcePool();

  // Queues the job for the next free worker; after close the job is destroyed unrun.
  void submit(ResourceJob job);
  // Ends the queue: the workers finish the jobs already queued, then leave.
  void close();

 private:
  void worker_loop();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ResourceJob> queue_;
  bool closed_ = false;
  std::vector<std::thread> workers_;
};

namespace resource_pool {
// Hands the job to the process's pool, started on first use and never closed.
void submit(ResourceJob job);
}  // namespace resource_pool

}  // namespace zun_piece_webview::resources
