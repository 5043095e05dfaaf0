// Media suspension: the page script and the task that runs it in the element's view.

#include <memory>

#include <fmt/format.h>

#include <zun_core/present.hpp>
#include <zun_piece_webview/controls.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/navigation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/sleep.hpp>
#include <zun_reactive/task.hpp>

namespace zun_piece_webview {

namespace {

// Runs on the top document and recurses into every frame whose document it can reach (a
// cross-origin frame has none, or throws).
constexpr std::string_view kMediaSuspendScript = R"JS((function (suspended) {
  const key = Symbol.for('org.zun.webview.media-suspend');
  const selector = 'video,audio';
  const apply = (doc) => {
    const state = doc[key];
    if (suspended && !state) {
      const playing = new Set();
      const pause = (media) => {
        if (media.paused || media.ended) return;
        playing.add(media);
        media.pause();
      };
      const started = (event) => {
        const target = event.target;
        if (target && typeof target.matches === 'function' && target.matches(selector)) pause(target);
      };
      doc.addEventListener('play', started, true);
      doc.querySelectorAll(selector).forEach(pause);
      doc[key] = {playing, started};
    } else if (!suspended && state) {
      doc.removeEventListener('play', state.started, true);
      delete doc[key];
      state.playing.forEach((media) => {
        if (!media.isConnected || media.ended) return;
        try {
          const resumed = media.play();
          if (resumed && typeof resumed.catch === 'function') resumed.catch(() => {});
        } catch (e) {}
      });
    }
    doc.querySelectorAll('iframe').forEach((frame) => {
      let inner = null;
      try {
        inner = frame.contentDocument;
      } catch (e) {
        inner = null;
      }
      if (inner) {
        try {
          apply(inner);
        } catch (e) {}
      }
    });
  };
  apply(document);
  return true;
}))JS";

static_assert(kMediaSuspendScript.find(kMediaRecordKey) != std::string_view::npos,
              "the script keeps its record under the published key");

// One application of the requested state; a task whose state is no longer the requested one
// ends without evaluating, or without publishing. It starts one main-loop turn late, so that
// requests that change back and forth within a turn evaluate only the last state.
zun::Task<void> run_media_task(std::weak_ptr<ElementState> element, bool suspended) {
  zun_reactive::SleepFuture turn(0);
  co_await turn;
  std::shared_ptr<ElementState> state = element.lock();
  if (!state || state->media_suspended != suspended) co_return;
  ScriptEvaluation evaluation = evaluate(state->signals, media_suspend_call(suspended));
  state.reset();
  auto result = co_await evaluation;
  if (!result.ok()) co_return;  // Unsupported, or any other failure: nothing to publish
  state = element.lock();
  if (!state || state->media_suspended != suspended) co_return;
  publish_navigation(state->navigation, navigation_event::MediaApplied{suspended});
}

}  // namespace

std::string_view media_suspend_script() {
  return kMediaSuspendScript;
}

std::string media_suspend_call(bool suspended) {
  return fmt::format("{}({})", kMediaSuspendScript, suspended ? "true" : "false");
}

void apply_media_suspend(ElementState& state) {
  zun_core::present::spawn_local(run_media_task(state.weak_from_this(), state.media_suspended));
}

}  // namespace zun_piece_webview
