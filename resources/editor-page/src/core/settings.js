// The page's settings: their defaults, the checking of a stored value (which comes from a file
// on disk and may be anything), and the compact form sent to the editor to be kept.

export const APPEARANCES = ["system", "zunlight", "midnight", "sepia", "forest"];
export const FONTS = ["mono", "sans", "serif"];
export const FONT_SIZE = { min: 8, max: 40 };
export const TAB_SIZE = { min: 1, max: 8 };
// The editor keeps at most 8,192 bytes of settings; the identifier list is the only free text.
export const SETTINGS_LIMIT = 8192;
export const HIGHLIGHTS_LIMIT = 4096;

export const DEFAULT_SETTINGS = Object.freeze({
  appearance: "system",
  fontSize: 15,
  font: "mono",
  wrap: true,
  lineNumbers: true,
  spellcheck: false,
  tabSize: 4,
  syntax: true,
  highlights: "",
  // null: the appearance's own colour.
  highlightColor: null,
  keywordColor: null,
  stringColor: null,
  sidebar: true,
});

const COLOR = /^#[0-9a-f]{6}$/i;

function pick(value, check, fallback) {
  return check(value) ? value : fallback;
}

function clampInt(value, { min, max }, fallback) {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

// A complete, valid settings object from any JSON value: known members of the right kind are
// kept, everything else falls back to its default.
export function normalizeSettings(value) {
  const v = value && typeof value === "object" && !Array.isArray(value) ? value : {};
  const d = DEFAULT_SETTINGS;
  const bool = (x) => typeof x === "boolean";
  const color = (x) => x === null || (typeof x === "string" && COLOR.test(x));
  return {
    appearance: pick(v.appearance, (x) => APPEARANCES.includes(x), d.appearance),
    fontSize: clampInt(v.fontSize, FONT_SIZE, d.fontSize),
    font: pick(v.font, (x) => FONTS.includes(x), d.font),
    wrap: pick(v.wrap, bool, d.wrap),
    lineNumbers: pick(v.lineNumbers, bool, d.lineNumbers),
    spellcheck: pick(v.spellcheck, bool, d.spellcheck),
    tabSize: clampInt(v.tabSize, TAB_SIZE, d.tabSize),
    syntax: pick(v.syntax, bool, d.syntax),
    highlights: typeof v.highlights === "string" ? v.highlights.slice(0, HIGHLIGHTS_LIMIT) : d.highlights,
    highlightColor: pick(v.highlightColor ?? null, color, d.highlightColor),
    keywordColor: pick(v.keywordColor ?? null, color, d.keywordColor),
    stringColor: pick(v.stringColor ?? null, color, d.stringColor),
    sidebar: pick(v.sidebar, bool, d.sidebar),
  };
}

export function sameSettings(a, b) {
  return Object.keys(DEFAULT_SETTINGS).every((k) => a[k] === b[k]);
}

// The identifiers to highlight: names separated by white space or commas, each at most once.
export function highlightNames(text) {
  const names = [];
  for (const name of text.split(/[\s,]+/u)) {
    if (name && !names.includes(name)) names.push(name);
  }
  return names;
}

// The appearance actually shown: "system" follows the desktop's dark preference.
export function effectiveAppearance(settings, dark) {
  if (settings.appearance !== "system") return settings.appearance;
  return dark ? "midnight" : "zunlight";
}

export const DARK_APPEARANCES = new Set(["midnight", "forest"]);

// The settings as the editor will store them: a value whose compact JSON fits the store's
// limit. Only the identifier list can make it too long; it is cut at a name boundary.
export function storableSettings(settings, measure) {
  let value = { ...settings };
  while (measure(JSON.stringify(value)) > SETTINGS_LIMIT) {
    const names = highlightNames(value.highlights);
    names.splice(Math.max(0, Math.floor(names.length * 0.9)));
    value = { ...value, highlights: names.join(" ") };
  }
  return value;
}
