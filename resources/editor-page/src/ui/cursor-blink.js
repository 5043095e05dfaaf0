// The text cursor blinks as the desktop's own text fields do: the editor passes the desktop's
// cursor settings (whether it blinks, the length of one blink in milliseconds, and after how
// many seconds without input it stops blinking). A cursor that has stopped stays shown, and an
// idle editor runs no animation at all.

import { ViewPlugin, drawSelection } from "@codemirror/view";

export const CURSOR_DEFAULTS = Object.freeze({ blink: true, time: 1200, timeout: 10 });
// The class that stills the cursor layer's animation, on an element around the editor.
export const STILL_CLASS = "zun-cursor-still";

// The cursor settings of the configuration, each value checked; the desktop's defaults stand in
// for anything missing or out of range.
export function cursorSettings(value) {
  const v = value && typeof value === "object" ? value : {};
  const number = (x, min, max, fallback) => (typeof x === "number" && Number.isFinite(x) && x >= min && x <= max ? x : fallback);
  return {
    blink: typeof v.blink === "boolean" ? v.blink : CURSOR_DEFAULTS.blink,
    time: number(v.time, 100, 10000, CURSOR_DEFAULTS.time),
    timeout: number(v.timeout, 1, 2147483, CURSOR_DEFAULTS.timeout),
  };
}

const defaultTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

// The cursor layer with its blink, and the plugin that stops the blink `timeout` seconds after
// the last input (a key, a click, a change of the text or the selection, the focus coming back).
export function cursorBlink(settings = CURSOR_DEFAULTS, timers = defaultTimers) {
  const { blink, time, timeout } = cursorSettings(settings);
  const rest = ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.view = view;
        this.timer = null;
        this.wake = () => this.restart();
        view.dom.addEventListener("keydown", this.wake, true);
        view.dom.addEventListener("pointerdown", this.wake, true);
        this.restart();
      }
      // The cursor layer's own animation is stopped (and given back) on the layer itself, and
      // the class goes on the editor's parent (the editor rewrites its own class list).
      setStill(still) {
        const holder = this.view.dom.parentElement || this.view.dom;
        holder.classList.toggle(STILL_CLASS, still);
        const layer = this.view.dom.querySelector(".cm-cursorLayer");
        if (!layer) return;
        if (still) layer.style.animationName = "none";
        else if (layer.style.animationName === "none") layer.style.animationName = "cm-blink";
      }
      restart() {
        if (this.timer !== null) timers.clearTimeout(this.timer);
        this.timer = null;
        if (!blink) {
          this.setStill(true);
          return;
        }
        this.setStill(false);
        this.timer = timers.setTimeout(() => {
          this.timer = null;
          this.setStill(true);
        }, timeout * 1000);
      }
      update(update) {
        if (update.docChanged || update.selectionSet || update.focusChanged) this.restart();
      }
      destroy() {
        if (this.timer !== null) timers.clearTimeout(this.timer);
        this.view.dom.removeEventListener("keydown", this.wake, true);
        this.view.dom.removeEventListener("pointerdown", this.wake, true);
        this.setStill(false);
      }
    },
  );
  return [drawSelection({ cursorBlinkRate: blink ? time : 0 }), rest];
}
