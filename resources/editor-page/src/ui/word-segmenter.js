// Intl.Segmenter made at its first use: the editing commands create their word segmenter when
// they load, and creating one loads the engine's word-break data, about 15 ms of the page's
// start, although only moving by subwords segments text. The build puts this class in place of
// Intl.Segmenter in the bundle (and, as it has no side effects, drops a segmenter that nothing
// uses).

const Native = typeof globalThis.Intl !== "undefined" ? globalThis.Intl.Segmenter : undefined;

export const LazyWordSegmenter =
  Native &&
  class LazyWordSegmenter {
    constructor(...args) {
      this.args = args;
      this.made = null;
    }

    get real() {
      if (!this.made) this.made = new Native(...this.args);
      return this.made;
    }

    segment(text) {
      return this.real.segment(text);
    }

    resolvedOptions() {
      return this.real.resolvedOptions();
    }
  };
