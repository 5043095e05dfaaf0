// Settings: what the editor stored comes back at start, a change is kept through the
// "settings" request (once, after a short pause), and a stored value of any shape is read safely.

import { test } from "node:test";
import assert from "node:assert/strict";
import { connectedPage } from "./support/page.js";
import { DEFAULT_SETTINGS, normalizeSettings, storableSettings, effectiveAppearance, highlightNames } from "../src/core/settings.js";
import { utf8Length } from "../src/core/text.js";

test("settings go to the editor's store and come back at the next start", async () => {
  const first = await connectedPage();
  assert.deepEqual(first.ws.settings, DEFAULT_SETTINGS, "nothing stored: the defaults");
  first.ws.setSettings({ appearance: "sepia" });
  first.ws.setSettings({ fontSize: 18, wrap: false });
  first.ws.setSettings({ highlights: "tide, moon  tide" });
  await first.clock.advance(1000, first.settle);
  assert.equal(first.editor.log.filter((e) => e === "settings").length, 1, "three quick changes, one request");

  const second = await connectedPage({ prefs: Object.fromEntries(first.editor.prefs) });
  assert.equal(second.ws.settings.appearance, "sepia");
  assert.equal(second.ws.settings.fontSize, 18);
  assert.equal(second.ws.settings.wrap, false);
  assert.deepEqual(highlightNames(second.ws.settings.highlights), ["tide", "moon"]);
  assert.equal(second.editor.log.filter((e) => e === "settings").length, 0, "settings from the store are not sent back");
});

test("a stored value of the wrong shape falls back member by member", () => {
  const cases = [
    [null, {}],
    ["text", {}],
    [[1, 2], {}],
    [{ appearance: "neon", fontSize: 400, tabSize: 0, font: "serif", wrap: "yes", keywordColor: "#12AB9f" }, { fontSize: 40, tabSize: 1, font: "serif", keywordColor: "#12AB9f" }],
    [{ fontSize: Number.NaN, highlightColor: "red", sidebar: false }, { sidebar: false }],
  ];
  for (const [stored, differences] of cases) {
    assert.deepEqual(normalizeSettings(stored), { ...DEFAULT_SETTINGS, ...differences }, JSON.stringify(stored));
  }
});

test("the stored form fits the editor's limit, cutting the identifier list", () => {
  const many = Array.from({ length: 3000 }, (_, i) => `名前${i}`).join(" ");
  const settings = normalizeSettings({ highlights: many });
  const stored = storableSettings(settings, utf8Length);
  assert.ok(utf8Length(JSON.stringify(stored)) <= 8192);
  assert.ok(highlightNames(stored.highlights).length > 100, "as many names as fit are kept");
  assert.ok(many.startsWith(stored.highlights));
});

test("the system appearance follows the desktop", () => {
  assert.equal(effectiveAppearance({ appearance: "system" }, false), "zunlight");
  assert.equal(effectiveAppearance({ appearance: "system" }, true), "midnight");
  assert.equal(effectiveAppearance({ appearance: "forest" }, false), "forest");
});
