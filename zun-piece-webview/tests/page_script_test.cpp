// The channel's page script under node, with a fake window and document: install, exchanges and
// their epochs, the page's limits, cancels, streams both ways and closing.

#include <string>

#include <glib.h>

#include <gtest/gtest.h>

#include <zun_piece_webview/channel.hpp>

#include "run_node.hpp"

namespace zun_piece_webview::channel {
namespace {

// Runs the checks under node after the page script; answers what they printed.
std::string run_page(std::string_view checks) {
  // The page script has to be an expression that yields a function: the first literal ends with an
  // opening parenthesis and the next begins with the closing one, so install() calls it with the
  // generation, the menu and the signal name. The checks sit in an async function so that they can
  // await. A check that throws prints a "failed" line, which spoils the expected text. settle()
  // turns a promise's outcome into text and handles a rejection from the start, so an expected
  // failure does not count as unhandled.
  const std::string program = std::string(R"(
const window = new EventTarget();
const document = new EventTarget();
document.activeElement = null;
const log = (...v) => console.log(v.map(x => typeof x === 'string' ? x : JSON.stringify(x)).join(' '));
const install = (g, menu) => ()") +
                              std::string(page_script()) + R"()(g, menu, '__zunChannelSignal');
const tick = () => new Promise(r => setTimeout(r, 0));
const settle = p => p.then(v => 'ok ' + JSON.stringify(v), e => 'rejected ' + e.message);
(async () => {
)" + std::string(checks) + R"(
})().catch(e => log('failed', String(e && e.stack || e)));
)";
  return testing::run_node(program);
}

// An install answers false while something it needs is absent: first there is no way to wake the
// native end, then just atob. The ready count grows only if the event's detail is already
// window.zunChannel, so the channel must be in place before the event goes out.
TEST(ChannelPageScript, InstallsOnlyWithAWakeAndWhatItNeeds) {
  // The wake lines follow the line of the step that caused them, because waking is deferred
  // instead of happening inside install() or the pagehide handler. An exchange answers null when
  // its generation is not the channel's or the channel is closed, and {} when it is accepted but
  // the page has nothing to send. That is how the native end tells a stale installation from an
  // idle one.
  EXPECT_EQ(run_page(R"(
    log('no wake', install(1, []));
    window.AbortController = AbortController; window.btoa = btoa;
    window.zunMessage = (name, text) => log('wake', name, text);
    log('no atob', install(1, []));
    window.atob = atob;
    let ready = 0;
    window.addEventListener('zunchannelready', e => { ready += e.detail === window.zunChannel; });
    log('installed', install(1, []), ready, window.zunChannel.generation);
    const first = window.zunChannel;
    const waiting = settle(first.request('echo', 'x'));
    await tick();
    log('installed again', install(2, []), first.closed);
    log(await waiting);
    log('old epoch', first.exchange(1, null), window.zunChannel.exchange(1, null));
    log('current', window.zunChannel.exchange(2, null));
    window.dispatchEvent(new Event('pagehide'));
    log('after pagehide', window.zunChannel.closed, window.zunChannel.exchange(2, null));
  )"),
            "no wake false\n"
            "no atob false\n"
            "installed true 1 1\n"
            "wake __zunChannelSignal \n"
            "installed again true true\n"
            "wake __zunChannelSignal \n"  // the closed installation wakes the native end
            "rejected Disconnected\n"
            "old epoch null null\n"
            "current {}\n"
            "after pagehide true null\n"
            "wake __zunChannelSignal \n");
}

// Here the wake is a function on window that merely counts, in place of the zunMessage used above.
// ex() plays the native end for one exchange: it passes in at most one packet, as JSON text, and
// returns the one packet the page has waiting, or {}. Tests must therefore call it once for each
// packet they expect.
const char* const kSetUp = R"(
    window.AbortController = AbortController; window.btoa = btoa; window.atob = atob;
    let wakes = 0;
    window.__zunChannelWake = () => { wakes += 1; };
    install(1, []);
    const ch = window.zunChannel;
    const ex = packet => ch.exchange(1, packet === undefined ? null : JSON.stringify(packet));
)";

TEST(ChannelPageScript, CallsRepliesCancelsAndLimits) {
  // Ids run on through the whole script: the echo is 1, the failing call 2 and the full packet 3.
  // The refused call and the aborted one use up 4 and 5 without reaching the native end, so the
  // timed-out call's cancel carries 6. Sixteen hanging native calls fill the limit, so id 26 gets
  // Busy from the very exchange that brought it, with its handler not started. Cancelling id 10
  // makes room for id 30, whose late result is then dropped.
  EXPECT_EQ(
      run_page(std::string(kSetUp) + R"(
    const echo = settle(ch.request('echo', 'x'));
    await tick();
    log('wakes', wakes);
    log(ex());
    log(ex({kind: 'reply', id: 1, value: 'back'}));
    log(await echo);
    const failing = settle(ch.request('m', 1));
    log(ex().id, ex({kind: 'reply', id: 2, value: null, error: 'NoSuchDocument'}));
    log(await failing);

    // 65,536 bytes of packet queue; one more is refused.
    const fill = n => 'x'.repeat(n - JSON.stringify({kind: 'call', id: 9, method: 'm', value: ''}).length);
    ch.request('m', fill(65536)).catch(() => {});
    log(await settle(ch.request('m', fill(65537))));
    log(JSON.stringify(ex()).length);

    // Aborted before the native end took it: nothing goes out, not even a cancel.
    const abort = new AbortController();
    const aborted = settle(ch.request('m', 1, {signal: abort.signal}));
    abort.abort();
    log(await aborted, ex());
    // Timed out after it was taken: a cancel follows.
    const slow = settle(ch.request('m', 1, {timeout: 1}));
    const taken = ex();
    log(await slow, ex());

    // Native calls: the handler's value or error; 16 running, the 17th is Busy at once.
    ch.onrequest = (method, value) => method === 'fail' ? Promise.reject(new Error('Nope')) : value + 1;
    ex({kind: 'call', id: 1, method: 'inc', value: 1});
    ex({kind: 'call', id: 2, method: 'fail', value: 1});
    await tick();
    log(ex(), ex());
    let started = 0;
    ch.onrequest = () => { started += 1; return new Promise(() => {}); };
    for (let id = 10; id < 26; id++) ex({kind: 'call', id, method: 'hang', value: null});
    await tick();
    log(ex({kind: 'call', id: 26, method: 'hang', value: null}), started);
    // A cancelled native call sends no reply.
    ch.onrequest = (m, v, signal) => new Promise(r => signal.addEventListener('abort', () => r('late')));
    ex({kind: 'cancel', id: 10});
    ex({kind: 'call', id: 30, method: 'wait', value: null});
    await tick();
    log(ex({kind: 'cancel', id: 30}));
    await tick();
    log(ex());
    ch.close();  // its pending calls' timers go with it
  )"),
      "wakes 1\n"
      R"({"kind":"call","id":1,"method":"echo","value":"x"})"
      "\n{}\n"
      "ok \"back\"\n"
      "2 {}\n"
      "rejected NoSuchDocument\n"
      "rejected TooLarge\n"
      "65536\n"
      "rejected Cancelled {}\n"
      R"(rejected Timeout {"kind":"cancel","id":6})"
      "\n"
      R"({"kind":"reply","id":1,"value":2} {"kind":"reply","id":2,"value":null,"error":"Nope"})"
      "\n"
      R"({"kind":"reply","id":26,"error":"Busy"} 16)"
      "\n{}\n"
      "{}\n");
}

// The limit counts UTF-8 bytes: two for "é", four for an emoji (two UTF-16 units).
TEST(ChannelPageScript, PacketLimitCountsUtf8Bytes) {
  // Around an empty value the packet takes 46 bytes, which leaves 65,490: 32,745 times "é", or
  // 16,372 emoji and two x. Counting UTF-16 units instead would make these packets about half as
  // long and let the 65,537-byte ones through. The refused call is awaited first, then ex() takes
  // the one that fitted and its encoded size is measured.
  EXPECT_EQ(run_page(std::string(kSetUp) + R"(
    const wide = (n, unit, size) => {
      const room = n - JSON.stringify({kind: 'call', id: 9, method: 'm', value: ''}).length;
      return unit.repeat(Math.floor(room / size)) + 'x'.repeat(room % size);
    };
    const bytes = packet => new TextEncoder().encode(JSON.stringify(packet)).length;
    for (const [unit, size] of [['\u00e9', 2], ['\u{1F600}', 4]]) {
      ch.request('m', wide(65536, unit, size)).catch(() => {});
      log(await settle(ch.request('m', wide(65537, unit, size))), bytes(ex()));
    }
  )"),
            "rejected TooLarge 65536\n"
            "rejected TooLarge 65536\n");
}

// A stream's next chunk waits for the reply to the one before, so the test answers each by its id
// and gives the page a few ticks to go on. A failed chunk rejects the whole stream and nothing
// more is sent.
TEST(ChannelPageScript, StreamsGoChunkByChunkBothWays) {
  // value() swaps the data for its length to keep the output short: 24,576 bytes make 32,768
  // base64 characters. An empty input sends just the end chunk; a full chunk is followed by an
  // empty one at offset 24,576. A piece that is not a Uint8Array rejects the stream. In the other
  // direction onbytes gets decoded bytes, so "hello" counts 5, with stream 4 and offset 8 passed
  // along.
  EXPECT_EQ(run_page(std::string(kSetUp) + R"(
    const value = p => p && p.value && {...p.value, data: p.value.data.length};
    const empty = settle(ch.sendBytes('save', new Uint8Array(0)));
    await tick();
    const only = ex();
    log(only.method, value(only));
    ex({kind: 'reply', id: only.id, value: null});
    log(await empty);

    const full = settle(ch.sendBytes('save', new Uint8Array(24576).fill(65)));
    await tick();
    const data = ex();
    log(value(data), atob(data.value.data) === 'A'.repeat(24576));
    ex({kind: 'reply', id: data.id, value: null});
    await tick(); await tick();
    const end = ex();
    log(value(end));
    ex({kind: 'reply', id: end.id, value: null});
    log(await full);

    const failing = settle(ch.sendStream('save', [new Uint8Array(3), new Uint8Array(2)]));
    await tick();
    const part = ex();
    ex({kind: 'reply', id: part.id, value: null, error: 'Full'});
    log(await failing, ex());
    log(await settle(ch.sendStream('save', ['text'])));

    ch.onbytes = (method, bytes, at) => `${method} ${bytes.length} ${at.stream} ${at.offset} ${at.end}`;
    ex({kind: 'call', id: 5, method: '$bytes',
        value: {method: 'open', stream: 4, offset: 8, end: false, data: btoa('hello')}});
    await tick();
    log(ex());
    ch.close();
  )"),
            R"($bytes {"method":"save","stream":1,"offset":0,"end":true,"data":0})"
            "\nok undefined\n"
            R"({"method":"save","stream":3,"offset":0,"end":false,"data":32768} true)"
            "\n"
            R"({"method":"save","stream":3,"offset":24576,"end":true,"data":0})"
            "\nok undefined\n"
            "rejected Full {}\n"
            "rejected Uint8Array\n"
            R"({"kind":"reply","id":5,"value":"open 5 4 8 false"})"
            "\n");
}

}  // namespace
}  // namespace zun_piece_webview::channel
