// A clock that moves only when a test moves it, for the page's timers.
export class ManualClock {
  constructor() {
    this.time = 0;
    this.timers = new Map();
    this.serial = 0;
  }

  now() {
    return this.time;
  }

  setTimeout(fn, ms) {
    const id = ++this.serial;
    this.timers.set(id, { at: this.time + Math.max(0, ms), fn });
    return id;
  }

  clearTimeout(id) {
    this.timers.delete(id);
  }

  pending() {
    return this.timers.size;
  }

  // Moves the time forward, running each timer that falls due on the way, in order, and
  // awaiting `settle` after each so that the work it starts can finish.
  async advance(ms, settle = async () => {}) {
    const target = this.time + ms;
    for (;;) {
      let next = null;
      for (const [id, t] of this.timers) if (t.at <= target && (!next || t.at < next[1].at)) next = [id, t];
      if (!next) break;
      this.timers.delete(next[0]);
      this.time = next[1].at;
      next[1].fn();
      await settle();
    }
    this.time = target;
  }
}
