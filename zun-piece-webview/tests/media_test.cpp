// Media suspension: the page script under node with fake documents and media elements, and the
// element's media task over the recording fake backend.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/testing/posters.hpp>
#include <zun_piece_webview/controls.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>

#include "recording_host.hpp"
#include "run_node.hpp"
#include "web_view_element_fixture.hpp"

namespace zun_piece_webview::testing {
namespace {

// Runs the checks under node with `suspend` bound to the script and `top` as the document; the
// fake media count their pause and play calls, and a play fires "play" at the document's
// capture listeners, as a browser does.
std::string run_media(std::string_view checks) {
  // The script is pasted in as an expression, so it must evaluate to a function. The checks run
  // inside an async function, which lets them await; anything they throw is printed as "failed"
  // and breaks the comparison. The fake play clears paused before it calls the listeners, so a
  // pause made by a listener has the last word. A refusing element rejects without firing "play"
  // and stays paused.
  const std::string program = std::string(R"(
const log = (...v) => console.log(v.map(x => typeof x === 'string' ? x : JSON.stringify(x)).join(' '));
class FakeDoc {
  constructor() { this.elements = []; this.listeners = []; }
  addEventListener(type, fn, capture) { this.listeners.push({type, fn, capture}); }
  removeEventListener(type, fn, capture) {
    this.listeners = this.listeners.filter(l => !(l.type === type && l.fn === fn && l.capture === capture));
  }
  querySelectorAll(selector) {
    const tags = selector.split(',');
    return this.elements.filter(e => e.isConnected && tags.includes(e.tag));
  }
  captures() { return this.listeners.filter(l => l.type === 'play' && l.capture).length; }
}
class Media {
  constructor(doc, tag, playing, refuses) {
    Object.assign(this, {doc, tag, paused: !playing, ended: false, isConnected: true, plays: 0, pauses: 0, refuses});
    doc.elements.push(this);
  }
  matches(selector) { return selector.split(',').includes(this.tag); }
  pause() { this.paused = true; this.pauses += 1; }
  play() {
    this.plays += 1;
    if (this.refuses) return Promise.reject(new Error('NotAllowedError'));
    this.paused = false;
    for (const l of this.doc.listeners) if (l.type === 'play' && l.capture) l.fn({target: this});
    return Promise.resolve();
  }
}
class Frame {
  constructor(parent, doc) { this.tag = 'iframe'; this.isConnected = true; this.inner = doc; parent.elements.push(this); }
  matches(selector) { return selector.split(',').includes(this.tag); }
  get contentDocument() {
    if (this.inner === 'cross-origin') throw new Error('SecurityError: blocked a frame');
    return this.inner;
  }
}
const top = new FakeDoc();
const document = top;
const key = Symbol.for(')") + std::string(kMediaRecordKey) +
                              R"(');
const suspend = )" + std::string(media_suspend_script()) +
                              R"(;
(async () => {
)" + std::string(checks) + R"(
})().catch(e => log('failed', String(e && e.stack || e)));
)";
  return run_node(program);
}

TEST(MediaSuspendScript, PausesWhatPlaysAndResumesExactlyThat) {
  // The element that was already paused gets no pause call at first, hence 0. Its own play during
  // the suspension is undone by the listener, making 1, and also puts it into the record, so the
  // resume starts it too. The removed element keeps 0 plays because it is no longer connected. The
  // resume deletes the record and the listener, so the second one leaves the plays at 1.
  EXPECT_EQ(run_media(R"(
    const playing = new Media(top, 'video', true);
    const paused = new Media(top, 'audio', false);
    const removed = new Media(top, 'audio', true);
    log('suspend', suspend(true), playing.paused, paused.pauses, !!top[key]);
    // One that starts meanwhile is paused at once; one removed meanwhile stays as it is.
    paused.play();
    log('started while suspended', paused.paused, paused.pauses);
    removed.isConnected = false;
    log('resume', suspend(false), playing.paused, playing.plays, paused.paused, removed.paused,
        removed.plays, top[key] === undefined, top.captures());
    // Without a record there is nothing to resume.
    playing.pause();
    log('resume again', suspend(false), playing.paused, playing.plays);
  )"),
            "suspend true true 0 true\n"
            "started while suspended true 1\n"
            "resume true false 1 false true 0 true 0\n"
            "resume again true true 1\n");
}

TEST(MediaSuspendScript, SuspendingTwiceKeepsOneListenerAndOneRecord) {
  // The second suspend finds the record and keeps it, with its one element. The refusing element
  // is created already playing, so no "play" event announces it; the resume does not touch it, and
  // the next suspend collects it with the video, giving 2. The video has then ended and stays at
  // the 1 play of the first resume. The wait gives the rejected play time to surface, as an
  // unhandled rejection would otherwise go unnoticed.
  EXPECT_EQ(run_media(R"(
    const video = new Media(top, 'video', true);
    suspend(true);
    const record = top[key];
    log(suspend(true), top.captures(), top[key] === record, record.playing.size);
    // The element resumed meanwhile, suspended again and then ended is not resumed; a play the
    // page refuses is left alone quietly.
    const refusing = new Media(top, 'audio', true, true);
    suspend(false);
    suspend(true);
    video.ended = true;
    log(refusing.paused, top[key].playing.size);
    suspend(false);
    await new Promise(r => setTimeout(r, 0));
    log(video.plays, refusing.plays, top.captures());
  )"),
            "true 1 true 1\n"
            "true 2\n"
            "1 1 0\n");
}

TEST(MediaSuspendScript, ReachesSameOriginFramesAndSkipsCrossOriginOnes) {
  // Each document reached has its own record and its own listener, two levels deep here, and the
  // resume has to walk the same frames to clear them. Reading contentDocument of the cross-origin
  // frame throws; that must not end the walk, and suspend still answers true.
  EXPECT_EQ(run_media(R"(
    const inner = new FakeDoc();
    const nested = new FakeDoc();
    new Frame(top, inner);
    new Frame(top, 'cross-origin');
    new Frame(inner, nested);
    const a = new Media(inner, 'video', true);
    const b = new Media(nested, 'audio', true);
    log(suspend(true), a.paused, b.paused, !!inner[key], !!nested[key], inner.captures());
    log(suspend(false), a.paused, b.paused, inner[key] === undefined, nested.captures());
  )"),
            "true true true true true 1\n"
            "true false false true 0\n");
}

TEST(MediaSuspendScript, TheCallAppliesTheState) {
  // The call is the script's text followed by its argument, so it is itself an expression. That is
  // why it can stand inside log here, and its value is true for suspending and resuming alike.
  EXPECT_EQ(media_suspend_call(true), std::string(media_suspend_script()) + "(true)");
  EXPECT_EQ(run_media("const v = new Media(top, 'video', true);\n"
                      "log(" +
                      media_suspend_call(true) + ", v.paused);\nlog(" + media_suspend_call(false) +
                      ", v.paused);"),
            "true true\ntrue false\n");
}

// --- the media task ---

std::vector<vc::Evaluate> evaluations(const TreeHarness& h) {
  // The backend goes on recording until it is cleared, so a test that counts evaluations again
  // clears it before the next request.
  std::vector<vc::Evaluate> out;
  for (const ViewCommand& c : posted(h))
    if (const auto* e = std::get_if<vc::Evaluate>(&c)) out.push_back(*e);
  return out;
}

// The next main-loop turns: the tasks' first polls, and what they posted meanwhile.
void turn() {
  // The last run is needed for work that the delayed callbacks post; without it, that work would
  // wait for the next turn and a check made right after this one would come too early.
  zun_core::testing::run_posted();
  zun_core::testing::run_delayed();
  zun_core::testing::run_posted();
}

// An element whose media flag follows a signal, and the Media applied events it publishes.
struct MediaElement {
  Element e;
  zun_reactive::Signal<bool> suspended = create_signal(current_owner(), false);
  NavigationSignal navigation = create_signal(current_owner(), std::optional<NavigationSnapshot>());
  std::vector<bool> applied;

  explicit MediaElement(WebProps props = blank()) {
    // The signal is read inside the lambda, on each evaluation, which lets the element follow it;
    // a plain value taken here would stay at false. Both props have to be set before build takes
    // them.
    props.media_suspended = WebInput<bool>([s = suspended] { return s.get(); });
    props.navigation_signal = navigation;
    e.build(std::move(props));
    // The effect captures this, so a MediaElement must stay where it was constructed. Snapshots of
    // other navigation events are passed over. The list grows only when effects run, so the tests
    // flush them before reading it.
    zun_reactive::create_effect([this] {
      std::optional<NavigationSnapshot> snapshot = navigation.get();
      if (!snapshot) return;
      if (const auto* media = std::get_if<navigation_event::MediaApplied>(&snapshot->event))
        applied.push_back(media->suspended);
    });
  }
  // The flush delivers the new state to the element at once, but the task it starts waits for
  // turn(). Two requests in a row can therefore overlap before either task has run.
  void request(bool on) {
    suspended.set(on);
    zun_reactive::flush_effects();
  }
};

TEST(MediaTask, OnlyTheTaskOfTheRequestedStateEvaluatesAndPublishes) {
  on_fresh_thread([] {
    MediaElement m;
    // Two requests before the tasks run: the first one is superseded and evaluates nothing.
    m.request(true);
    m.request(false);
    turn();
    std::vector<vc::Evaluate> sent = evaluations(m.e.h);
    ASSERT_EQ(sent.size(), 1u);
    // The one script sent is that of the later request, false; the superseded true never reaches
    // the page.
    EXPECT_EQ(sent[0].script, wrap_eval_script(media_suspend_call(false)));
    // An answer starts with 1 and the value on success, or with 0, the error's name and its
    // message on failure, separated by 0x1F.
    complete_evaluation(sent[0].id, "1\x1Ftrue");
    turn();
    zun_reactive::flush_effects();
    EXPECT_EQ(m.applied, std::vector<bool>{false});

    // A request that changes while the page runs the script publishes nothing for the old one.
    m.e.h.backend->clear();
    m.request(true);
    turn();
    sent = evaluations(m.e.h);
    ASSERT_EQ(sent.size(), 1u);
    // The request has to change before the answer arrives: the evaluation for true then succeeds,
    // but its state is no longer the requested one. Whatever the new request sends is left
    // unanswered here, so applied keeps the single false from the first part.
    m.request(false);
    complete_evaluation(sent[0].id, "1\x1Ftrue");
    turn();
    zun_reactive::flush_effects();
    EXPECT_EQ(m.applied, std::vector<bool>{false});

    // A failed evaluation publishes nothing.
    m.e.h.backend->clear();
    // The previous part left the signal at false, so this is a real change and sends a script
    // again.
    m.request(true);
    turn();
    sent = evaluations(m.e.h);
    ASSERT_EQ(sent.size(), 1u);
    complete_evaluation(sent[0].id, "0\x1FTypeError\x1Fno");
    turn();
    zun_reactive::flush_effects();
    EXPECT_EQ(m.applied, std::vector<bool>{false});
  });
}

TEST(MediaTask, AViewThatCannotEvaluatePublishesNothing) {
  on_fresh_thread([] {
    // The host has private browsing off while the props ask for it. With that mismatch the view
    // cannot evaluate, so the host records no command at all, and the media task must end without
    // publishing that the state was applied.
    auto host = std::make_shared<RecordingHost>();
    host->private_browsing = false;
    WebProps props = blank();
    props.surface_host = host;
    props.private_browsing = true;
    MediaElement m(props);
    m.request(true);
    turn();
    zun_reactive::flush_effects();
    EXPECT_TRUE(m.applied.empty());
    EXPECT_TRUE(host->commands.empty());
  });
}

}  // namespace
}  // namespace zun_piece_webview::testing
