// The resource scheme without a view: the registry, the URL forms, the request checks, the
// finishing rules and Range headers, the document handler and the pool's threads.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun_piece_webview/html.hpp>
#include <zun_piece_webview/resources.hpp>

namespace zun_piece_webview::resources {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Registers handlers for a custom URL scheme, asks for URLs directly or through a pool of threads,
// and checks the status, headers and body that come back. A request carries a registration's
// number and a URL under that registration's base: the request checks come first, then the
// handler, then the finishing rules that set headers and cut ranges. The handler made here answers
// with a copy of one fixed response and, given a list, notes the request first, so a test can tell
// whether it was reached. The returned handle must stay alive while its number is to be served,
// and the list must outlive the handler.
std::shared_ptr<ResourceRegistration> serving(ResourceResponse response,
                                              std::vector<ResourceRequest>* seen = nullptr) {
  return register_resource_handler(
      std::make_shared<std::function<ResourceResponse(const ResourceRequest&)>>(
          [=](const ResourceRequest& r) {
            if (seen != nullptr) seen->push_back(r);
            return response;
          }));
}

// Each body byte is the digit of its own offset, so an expected slice can be read straight off the
// range: offsets 5 to 9 are "56789".
ResourceResponse ten_bytes(std::uint16_t status = 200, Headers headers = {}) {
  ResourceResponse r;
  r.content_type = "text/plain";
  r.status = status;
  r.headers = std::move(headers);
  r.body = make_bytes("0123456789");
  return r;
}

std::string base(const ResourceRegistration& registration) {
  return "zun-resource://p" + std::to_string(registration.number) + "/";
}

TEST(ResourceScheme, RequestChecksAnswerBeforeTheHandlerIsAsked) {
  std::vector<ResourceRequest> seen;
  auto reg = serving(ten_bytes(), &seen);
  auto other = serving(ten_bytes());
  const std::string b = base(*reg);
  struct Case {
    std::string url;
    std::string method;
    std::uint16_t status;
  };
  // A path is judged after decoding, so an escaped slash, backslash or NUL is refused like a dot
  // segment. The 400 rows are input that cannot be read at all: a lone byte ff is not UTF-8, and
  // "not a url" has no scheme. Methods are compared with their case, which is why "get" gets 405.
  const Case cases[] = {
      {b + "a/../b", "GET", 403},       {b + "a%2F..%2Fb", "GET", 403},
      {b + "./a", "GET", 403},          {b + "/x", "GET", 403},
      {b + "a%5Cb", "GET", 403},        {b + "a%00b", "GET", 403},
      {b + "%ff", "GET", 400},          {"not a url", "GET", 400},
      {base(*other) + "a", "GET", 403},  // another registration's base
      {b + "a/../b", "POST", 403},       // the path is checked before the method
      {b + "a", "POST", 405},           {b + "a", "get", 405},
  };
  for (const Case& c : cases) {
    // The last argument is the Range header, where an empty string stands for a request without
    // one.
    ResourceResponse r = serve_resource(reg->number, c.url, c.method, "");
    EXPECT_EQ(r.status, c.status) << c.url << " " << c.method;
    // The request checks' answers go out as built: no headers at all, no body.
    EXPECT_TRUE(r.headers.empty()) << c.url;
    EXPECT_TRUE(r.body->empty()) << c.url;
    EXPECT_EQ(r.content_type, "text/plain");
  }
  // All refusals above must come from the checks alone; one recorded request would mean that a bad
  // path or method got through to the handler.
  EXPECT_TRUE(seen.empty());

  // Empty segments and the empty path reach the handler, decoded, with the query as written.
  EXPECT_EQ(serve_resource(reg->number, b + "a//b%20c?x=%20#f", "HEAD", "").status, 200);
  EXPECT_EQ(serve_resource(reg->number, b, "GET", "").status, 200);
  ASSERT_EQ(seen.size(), 2u);
  // The path arrives with %20 decoded to a space, while the query below keeps its %20 and the
  // fragment after # is in neither.
  EXPECT_EQ(seen[0].path, "a//b c");
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[0].query, std::optional<std::string>("x=%20"));
  EXPECT_EQ(seen[1].path, "");
  // No question mark in the URL means no query at all, which is kept apart from an empty one.
  EXPECT_EQ(seen[1].query, std::nullopt);

  // A number that is not registered, or no longer, is gone whatever the URL.
  const std::uint64_t dropped = other->number;
  // Dropping the only handle ends the registration. The number had to be copied out before,
  // because the pointer is null from here on.
  other.reset();
  EXPECT_EQ(serve_resource(dropped, "zun-resource://p" + std::to_string(dropped) + "/a", "GET", "")
                .status,
            410);
  // The URL alone would earn a 400, so 410 shows that the number is looked up before the URL is
  // read.
  EXPECT_EQ(serve_resource(0, "nonsense", "GET", "").status, 410);
}

TEST(ResourceScheme, FinishedResponsesCarryTheFixedHeadersAndTheirRange) {
  struct Case {
    std::string range;
    std::uint16_t status;
    std::string body;
    std::string content_range;  // empty: none
  };
  // Positions are inclusive and the body has ten bytes. A suffix counts from the end: "bytes=-3"
  // starts at 10 - 3 = 7 and gives 7-9, and "bytes=-20" is cut to the whole body but still answers
  // 206. The twenty-digit numbers do not fit in 64 bits, so parsing has to saturate instead of
  // wrapping or failing.
  const Case cases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=0-0", 206, "0", "bytes 0-0/10"},
      {"bytes=5-", 206, "56789", "bytes 5-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=2-100", 206, "23456789", "bytes 2-9/10"},
      // The last position is clamped to the end, however large; the unit is caseless.
      {"bytes=0-99999999999999999999", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=-99999999999999999999", 206, "0123456789", "bytes 0-9/10"},
      {"Bytes=0-1", 206, "01", "bytes 0-1/10"},
      {"BYTES=8-", 206, "89", "bytes 8-9/10"},
      // Valid but past the end: unsatisfiable.
      {"bytes=10-12", 416, "", "bytes */10"},
      {"bytes=99999999999999999999-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      // Not one valid bytes range: ignored, the whole body.
      {"bytes=+0-+9", 200, "0123456789", ""},
      {"bytes=+2-3", 200, "0123456789", ""},
      {"bytes=3-1", 200, "0123456789", ""},
      {"bytes=0-1,4-5", 200, "0123456789", ""},
      {"items=0-1", 200, "0123456789", ""},
      {"bytes= 0-1", 200, "0123456789", ""},
      {"bytes=-", 200, "0123456789", ""},
      {"bytes=", 200, "0123456789", ""},
      {"bytes", 200, "0123456789", ""},
      {"bytes=0x1-2", 200, "0123456789", ""},
  };
  // Of these six headers two survive. Cache-Control and content-length give way to the fixed ones,
  // matched without regard to case; "Bad Name" has a space, which a header name may not contain;
  // X-Wide holds U+0100, one past the Latin-1 range, while the U+00E9 in X-Latin still fits.
  auto reg = serving(ten_bytes(200, {{"X-Custom", "a"},
                                     {"Cache-Control", "max-age=60"},
                                     {"content-length", "5"},
                                     {"X-Wide", "\xC4\x80"},
                                     {"Bad Name", "x"},
                                     {"X-Latin", "caf\xC3\xA9"}}));
  for (const Case& c : cases) {
    ResourceResponse r = serve_resource(reg->number, base(*reg) + "f", "GET", c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(*r.body, c.body) << c.range;
    // The comparison is of ordered lists: surviving handler headers first, in their order, then
    // the fixed ones. Content-Length comes last, and later checks rely on that when they look at
    // back().
    Headers expected = {{"X-Custom", "a"},
                        {"X-Latin", "caf\xC3\xA9"},
                        {"Cache-Control", "no-store"},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Accept-Ranges", "bytes"}};
    if (!c.content_range.empty()) expected.emplace_back("Content-Range", c.content_range);
    // The length is that of the slice sent, not of the whole: "bytes=5-" announces 5. An
    // unsatisfiable range has an empty body and announces 0.
    expected.emplace_back("Content-Length", std::to_string(c.body.size()));
    EXPECT_EQ(r.headers, expected) << c.range;
  }

  // HEAD takes no range and sends no body, with the length a GET would have.
  ResourceResponse head = serve_resource(reg->number, base(*reg) + "f", "HEAD", "bytes=0-0");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body->empty());
  // With the range applied this would be 1; 10 shows that the length was taken from the full body
  // before the body was emptied.
  EXPECT_EQ(head.headers.back(), (std::pair<std::string, std::string>("Content-Length", "10")));

  // A range on another status than 200 is ignored; 204 loses its body; empty bodies have no
  // satisfiable range.
  auto missing = serving(ten_bytes(404));
  ResourceResponse r = serve_resource(missing->number, base(*missing) + "f", "GET", "bytes=0-0");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(*r.body, "0123456789");
  // Accept-Ranges is absent here, since ranges are offered only along with a 200 from the handler.
  EXPECT_EQ(r.headers, (Headers{{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Content-Length", "10"}}));
  auto empty_reply = serving(ten_bytes(204));
  EXPECT_TRUE(serve_resource(empty_reply->number, base(*empty_reply), "GET", "").body->empty());
  ResourceResponse none = ten_bytes();
  none.body = make_bytes({});
  auto empty = serving(none);
  for (const char* range : {"bytes=0-", "bytes=-5"}) {
    r = serve_resource(empty->number, base(*empty), "GET", range);
    EXPECT_EQ(r.status, 416) << range;
    // Index 3 follows Cache-Control, X-Content-Type-Options and Accept-Ranges, because this
    // handler sets no headers of its own. With no bytes there is no last position, hence the star
    // before the total of 0.
    EXPECT_EQ(r.headers[3], (std::pair<std::string, std::string>("Content-Range", "bytes */0")));
  }
  // A malformed range is discarded before it is held against the length, so even an empty body
  // answers 200 here and not 416.
  EXPECT_EQ(serve_resource(empty->number, base(*empty), "GET", "bytes=3-1").status, 200);
}

TEST(ResourceScheme, AnInvalidHandlerAnswerBecomes500) {
  // 199 and 600 sit just outside 200 to 599, 101 is an interim status and 302 a redirect; none of
  // them may be a handler's answer.
  for (std::uint16_t status : {101, 302, 600, 199}) {
    auto reg = serving(ten_bytes(status));
    ResourceResponse r = serve_resource(reg->number, base(*reg) + "f", "GET", "");
    EXPECT_EQ(r.status, 500) << status;
    // This 500 replaces the whole answer and goes out bare, unlike the one for a throwing handler
    // below, which gets the fixed headers.
    EXPECT_TRUE(r.headers.empty()) << status;
  }
  ResourceResponse bad_type = ten_bytes();
  // A line break inside the value would end the header and start a second one, so the whole answer
  // is rejected rather than trimmed.
  bad_type.content_type = "text/html\r\nX-Injected: 1";
  auto reg = serving(bad_type);
  EXPECT_EQ(serve_resource(reg->number, base(*reg) + "f", "GET", "").status, 500);

  // A handler that fails is answered 500, through the finishing rules.
  auto failing = register_resource_handler(
      std::make_shared<std::function<ResourceResponse(const ResourceRequest&)>>(
          [](const ResourceRequest&) -> ResourceResponse { throw std::runtime_error("boom"); }));
  ResourceResponse r = serve_resource(failing->number, base(*failing) + "f", "GET", "");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.headers.front().first, "Cache-Control");
}

TEST(ResourceScheme, FileBodiesAreReadSpanBySpan) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
  ResourceResponse file = ten_bytes();
  file.body = make_bytes({});
  // The two numbers are the total length, 1000, and the most that one response may read, 100. The
  // reader is given a half-open span, first included and end excluded, and must return exactly end
  // - first bytes.
  file.file_body = FileBody{
      1000, 100,
      std::make_shared<std::function<std::optional<std::string>(std::uint64_t, std::uint64_t)>>(
          [&](std::uint64_t first, std::uint64_t end) -> std::optional<std::string> {
            reads.emplace_back(first, end);
            if (first == 900) return std::string(5, 'x');  // short
            return std::string(end - first, 'y');
          })};
  auto reg = serving(file);
  const std::string url = base(*reg) + "f";
  // The inclusive range 10-19 becomes the read (10, 20), which is ten bytes.
  ResourceResponse r = serve_resource(reg->number, url, "GET", "bytes=10-19");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(*r.body, std::string(10, 'y'));
  EXPECT_EQ(r.headers.back().second, "10");
  EXPECT_EQ(serve_resource(reg->number, url, "GET", "").status, 413);  // 1000 > largest span
  // The reader returns 5 of the 10 bytes asked for. Sending them would contradict the announced
  // length, so a short read fails the request.
  EXPECT_EQ(serve_resource(reg->number, url, "GET", "bytes=900-909").status, 500);
  // HEAD reports the full 1000 although a GET of the whole is refused as too large, since the span
  // limit concerns reading and HEAD reads nothing.
  EXPECT_EQ(serve_resource(reg->number, url, "HEAD", "").headers.back().second, "1000");
  // Four requests led to two reads: neither the refused whole body nor the HEAD touched the
  // reader.
  EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{10, 20}, {900, 910}}));
}

// The largest span bounds what one response reads: a whole body of exactly that size is one
// read, one byte more is too large.
TEST(ResourceScheme, AWholeFileBodyIsServedUpToItsLargestSpan) {
  for (const std::uint64_t total : {100u, 101u}) {
    SCOPED_TRACE(total);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
    ResourceResponse file = ten_bytes();
    file.body = make_bytes({});
    file.file_body = FileBody{
        total, 100,
        std::make_shared<std::function<std::optional<std::string>(std::uint64_t, std::uint64_t)>>(
            [&](std::uint64_t first, std::uint64_t end) -> std::optional<std::string> {
              reads.emplace_back(first, end);
              return std::string(end - first, 'y');
            })};
    auto reg = serving(file);
    ResourceResponse r = serve_resource(reg->number, base(*reg) + "f", "GET", "");
    if (total == 100) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(*r.body, std::string(100, 'y'));
      EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{"Content-Length", "100"}));
      EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 100}}));
    } else {
      EXPECT_EQ(r.status, 413);
      EXPECT_TRUE(r.body->empty());
      EXPECT_TRUE(reads.empty()) << "nothing is read for a body too large";
    }
  }
}

TEST(ResourceScheme, UrlsEscapeEverySegmentByteButLettersAndDigits) {
  auto reg = serving(ten_bytes());
  EXPECT_EQ(resource_url(*reg, "document"), base(*reg) + "document");
  // Slashes stay as separators and everything else but letters and digits is escaped byte by byte,
  // so the two-byte é turns into %C3%A9 and even a dot into %2E.
  EXPECT_EQ(resource_url(*reg, "a.b/c-d_e/caf\xC3\xA9 1"),
            base(*reg) + "a%2Eb/c%2Dd%5Fe/caf%C3%A9%201");
  // Numbers grow and are never reused.
  auto next = serving(ten_bytes());
  EXPECT_GT(next->number, reg->number);

  // Three forms count as own: the scheme itself, a fixed https host, and an http host ending in p
  // and digits. The https host needs the slash after it, otherwise a longer host that merely
  // begins the same would match. The comparison is case-sensitive.
  const std::pair<std::string_view, bool> cases[] = {
      {"zun-resource://p1/document", true},
      {"zun-resource:x", true},
      {"https://zun-resource.invalid/a", true},
      {"https://zun-resource.invalid", false},
      {"https://zun-resource.invalid.example/a", false},
      {"http://zun-resource.p12/a", true},
      {"http://zun-resource.p/a", false},
      {"http://zun-resource.p1x/a", false},
      {"https://example.org/", false},
      {"ZUN-RESOURCE://p1/", false},
  };
  for (const auto& [url, own] : cases)
    EXPECT_EQ(is_resource_url(url), own) << url;
}

TEST(ResourceScheme, TheDocumentIsServedOnlyForItsCurrentId) {
  PageContent page = new_page_content(true);
  ASSERT_TRUE(page.registration);
  // The wrapper writes the document; the URL it answers is the only one served.
  auto fetch = [&](const std::string& url) {
    return serve_resource(page.registration->number, url, "GET", "");
  };
  {
    // Query and HTML are set under one hold of the lock, so a reader that takes it cannot see a
    // new id with an old document. The scope ends before the first fetch.
    std::unique_lock guard(page.document->lock);
    page.document->query = "zun-document-id=3";
    page.document->html = make_bytes("<p>3</p>");
  }
  const std::string url = resource_url(*page.registration, "document");
  ResourceResponse r = fetch(url + "?zun-document-id=3");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(*r.body, "<p>3</p>");
  EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>("Accept-Ranges", "bytes")));
  // An outdated id, or none, is 410 because the document existed but is not the current one. An
  // unknown path is 404 even with the right id.
  EXPECT_EQ(fetch(url + "?zun-document-id=2").status, 410);
  EXPECT_EQ(fetch(url).status, 410);
  EXPECT_EQ(fetch(resource_url(*page.registration, "other") + "?zun-document-id=3").status, 404);
  // Dropping the content drops the registration.
  const std::uint64_t number = page.registration->number;
  // Assigning an empty content releases the registration, so the number was saved first to ask for
  // it once more.
  page = PageContent{};
  EXPECT_EQ(serve_resource(number, url + "?zun-document-id=3", "GET", "").status, 410);
}

TEST(ResourcePool, FourWorkersServeJobsOffTheCallingThread) {
  // Each handler waits until four run at once: only four workers side by side get there.
  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  std::set<std::thread::id> threads;
  auto reg = register_resource_handler(
      std::make_shared<std::function<ResourceResponse(const ResourceRequest&)>>(
          [&](const ResourceRequest&) {
            std::unique_lock guard(lock);
            threads.insert(std::this_thread::get_id());
            // The high-water mark only rises. Waiting on it rather than on the running count lets
            // a handler that wakes late still pass after the others have left, and the later four
            // jobs go through at once.
            most = std::max(most, ++running);
            changed.notify_all();
            // Waiting gives up the lock so that the other handlers can enter. The time limit turns
            // a pool with too few workers into a failed check instead of a hang.
            changed.wait_for(guard, std::chrono::seconds(30), [&] { return most >= 4; });
            --running;
            return ten_bytes();
          }));
  ResourcePool pool;
  int delivered = 0;
  for (int i = 0; i < 8; ++i) {
    ResourceJob job;
    job.url = base(*reg) + "f";
    job.method = "GET";
    // The "01" expected at delivery shows that jobs pass through the same range rules as direct
    // calls.
    job.range = "bytes=0-1";
    job.registration = reg->number;
    job.deliver = [&](ResourceResponse response) {
      std::lock_guard guard(lock);
      EXPECT_EQ(*response.body, "01");
      ++delivered;
      changed.notify_all();
    };
    pool.submit(std::move(job));
  }
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return delivered == 8; }));
    // Eight jobs were queued, so a fifth worker had work to take; exactly four at once bounds the
    // pool from both sides.
    EXPECT_EQ(most, 4);
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  }
  // After close a job is destroyed unrun: its delivery is never called.
  pool.close();
  bool called = false;
  ResourceJob late;
  late.registration = reg->number;
  late.deliver = [&](ResourceResponse) { called = true; };
  pool.submit(std::move(late));
  EXPECT_FALSE(called);
}

// What a requester holds in its delivery: it counts deliveries and its own end, so that a job
// that went without an answer shows.
struct DeliveryProbe {
  std::mutex lock;
  std::condition_variable changed;
  int answered = 0;
  // Counts deliveries destroyed without having been called, so every delivery handed out ends up
  // in one of the two counters.
  int dropped_unanswered = 0;

  // The returned function owns a Held whose destructor reports the loss. It keeps a plain pointer
  // to the probe, so the probe must outlive every delivery.
  zun::UniqueFunction<void(ResourceResponse)> delivery() {
    struct Held {
      DeliveryProbe* probe;
      bool answered = false;
      explicit Held(DeliveryProbe* p) : probe(p) {}
      // Moving marks the source as answered; otherwise each emptied shell left behind by a move
      // would count as a drop when destroyed.
      Held(Held&& o) noexcept : probe(o.probe), answered(std::exchange(o.answered, true)) {}
      ~Held() {
        if (answered) return;
        std::lock_guard guard(probe->lock);
        ++probe->dropped_unanswered;
        probe->changed.notify_all();
      }
    };
    return [held = Held(this)](ResourceResponse) mutable {
      // Set so that the destructor, which runs later for this same object, does not count an
      // answered delivery as dropped as well.
      held.answered = true;
      std::lock_guard guard(held.probe->lock);
      ++held.probe->answered;
      held.probe->changed.notify_all();
    };
  }
  // Both counts must match exactly at the same moment. False means that they did not within thirty
  // seconds.
  bool wait_for(int answers, int drops) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30),
                            [&] { return answered == answers && dropped_unanswered == drops; });
  }
};

// A failure outside the handler (here a read that throws something no handler rule catches)
// leaves the job without an answer: its delivery goes uncalled, which tells the requester, and
// the worker goes on with the next job. So does a job submitted after the pool closed.
TEST(ResourcePool, AJobThatGoesWithoutAnAnswerDropsItsDeliveryUncalled) {
  ResourceResponse file = ten_bytes();
  // Ten bytes with a largest span of ten let the whole body pass the size check, so the request
  // really gets as far as the read that throws.
  file.file_body = FileBody{
      10, 10,
      std::make_shared<std::function<std::optional<std::string>(std::uint64_t, std::uint64_t)>>(
          [](std::uint64_t, std::uint64_t) -> std::optional<std::string> { throw 7; })};
  auto failing = serving(file);
  auto fine = serving(ten_bytes());
  // Declared before the pool and so destroyed after it, because queued deliveries point at the
  // probe.
  DeliveryProbe probe;
  // With a single worker the second job can only be answered by the thread that met the exception
  // in the first.
  ResourcePool pool(1);
  for (const auto* reg : {failing.get(), fine.get()}) {
    ResourceJob job;
    job.url = base(*reg) + "f";
    job.method = "GET";
    job.registration = reg->number;
    job.deliver = probe.delivery();
    pool.submit(std::move(job));
  }
  EXPECT_TRUE(probe.wait_for(1, 1));
  pool.close();
  ResourceJob late;
  late.registration = fine->number;
  late.deliver = probe.delivery();
  pool.submit(std::move(late));
  EXPECT_TRUE(probe.wait_for(1, 2));
}

}  // namespace
}  // namespace zun_piece_webview::resources
