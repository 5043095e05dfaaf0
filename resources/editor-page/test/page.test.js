// The built page in a real browser (headless Chromium) behind the fake editor: the start-up
// script answers true, every text the page shows comes from the labels, and a person can
// type, save, close with a confirmation and search.

/* global PAGE_ASSET_DIR, PAGE_SOURCE_DIR */
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium, launch, openPage } from "./support/browser.js";

const testDir = dirname(fileURLToPath(import.meta.url));
const english = JSON.parse(readFileSync(join(PAGE_SOURCE_DIR, "test/fixtures/labels-en.json"), "utf8"));
const chromium = findChromium();
let browser;

before(async () => {
  if (chromium) browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
});

const options = { skip: chromium ? false : "no Chromium on PATH (install the chromium package, or set ZUN_CHROMIUM)" };
const start = (extra = {}) => openPage(browser, { assetDir: PAGE_ASSET_DIR, testDir, labels: english, ...extra });

test("the start-up script answers true and the page starts without errors", options, async () => {
  const { page, started, errors } = await start();
  assert.equal(started.result, true);
  assert.deepEqual(errors.map(String), []);
  assert.equal(await page.textContent(".content-header .title"), "Untitled");
  assert.equal(await page.getAttribute("html", "data-appearance"), "zunlight");
  await page.evaluate(() => window.editor.call("theme", true));
  assert.equal(await page.getAttribute("html", "data-appearance"), "midnight", "the system appearance follows the theme call");
  await page.close();
});

test("everything the page shows comes from its labels", options, async () => {
  // Labels that are easy to tell apart from anything written into the page.
  const marked = Object.fromEntries(Object.keys(english).map((k) => [k, `«${k}»`]));
  const { page, errors } = await openPage(browser, { assetDir: PAGE_ASSET_DIR, testDir, labels: marked });
  const stray = async (where) =>
    page.evaluate(() => {
      const found = [];
      const names = new Set(window.__zunWorkspace.docs.map((d) => d.name));
      const allowed = (text) => {
        let rest = text.replace(/«[a-z_0-9]+»/g, "").replace(/\((?:Ctrl|Shift|Alt|F\d+)[^)]*\)/g, "");
        for (const n of names) rest = rest.split(n).join("");
        return /^[\s\d.,:;/+\-−–—•·%()|…]*$/.test(rest) || /^(Ctrl|Shift|Alt|F\d+|[A-Z]|[\[\]/,.↓])([+](Ctrl|Shift|Alt|[A-Z]|[\[\]/,.↓]))*$/.test(rest.trim());
      };
      const root = document.getElementById("zun-workspace");
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.parentElement.closest(".cm-content, .cm-gutters, .menu-detail, .outline-list")) continue;
        if (!allowed(node.textContent)) found.push(node.textContent);
      }
      for (const el of root.querySelectorAll("[aria-label], [title], [placeholder]")) {
        if (el.closest(".cm-content, .outline-list")) continue;
        for (const a of ["aria-label", "title", "placeholder"]) {
          const v = el.getAttribute(a);
          if (v !== null && !allowed(v) && !(a === "title" && el.closest(".doc-row"))) found.push(`${a}=${v}`);
        }
      }
      return found;
    }).then((found) => found.map((f) => `${where}: ${f}`));
  const seen = [];
  await page.evaluate(() => window.__zunWorkspace.openExamples());
  seen.push(...(await stray("main")));
  await page.click(".content-header .end button:last-child");
  seen.push(...(await stray("menu")));
  await page.keyboard.press("Escape");
  await page.evaluate(() => window.__zunWorkspace.host.command("settings"));
  seen.push(...(await stray("settings")));
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+f");
  await page.keyboard.type("(unclosed");
  seen.push(...(await stray("find")));
  assert.deepEqual(seen, []);
  assert.deepEqual(errors.map(String), []);
  await page.close();
});

test("type, save with Ctrl+S, and close with the page's own confirmation", options, async () => {
  const { page, errors } = await start({ files: { "/home/ada/notes.md": "# Notes\n" } });
  await page.evaluate(() => window.editor.openPaths(["/home/ada/notes.md"]));
  await page.waitForFunction(() => document.querySelector(".content-header .title").textContent === "notes.md");
  await page.click(".cm-content");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("Tide at dusk.");
  await page.waitForSelector(".doc-row[aria-selected=true] .dirty-dot");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.editor.text("/home/ada/notes.md") === "# Notes\nTide at dusk.");
  await page.waitForSelector(".doc-row[aria-selected=true] .dirty-dot", { state: "detached" });

  await page.keyboard.type(" More");
  await page.keyboard.press("Control+w");
  await page.waitForSelector(".dialog.alert");
  assert.equal(await page.textContent(".dialog-heading"), english.confirm_close);
  await page.click(`.dialog.alert button:has-text("${english.cancel}")`);
  await page.waitForSelector(".dialog.alert", { state: "detached" });
  assert.equal(await page.evaluate(() => window.__zunWorkspace.docs.length), 1, "cancel keeps the document");
  await page.keyboard.press("Control+w");
  await page.click(`.dialog.alert button:has-text("${english.discard}")`);
  await page.waitForFunction(() => window.__zunWorkspace.active.name === "Untitled");
  assert.equal(await page.evaluate(() => window.editor.text("/home/ada/notes.md")), "# Notes\nTide at dusk.", "discarded edits are not written");
  assert.deepEqual(errors.map(String), []);
  await page.close();
});

test("find says when a regular expression is invalid, and counts matches", options, async () => {
  const { page } = await start();
  await page.evaluate(() => window.__zunWorkspace.openExamples());
  await page.click(".cm-content");
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("Control+f");
  await page.keyboard.type("blue");
  await page.waitForFunction(() => /^\d+\/\d+$/.test(document.querySelector(".match-count").textContent));
  assert.match(await page.textContent(".match-count"), /^1\/[3-9]$/);
  await page.click(`.find-bar button[aria-label="${english.regex}"]`);
  await page.fill(".search-entry input", "blue(");
  await page.waitForFunction((text) => document.querySelector(".match-count").textContent === text, english.invalid);
  assert.equal(await page.evaluate(() => document.querySelector(".search-entry").classList.contains("error")), true);
  await page.close();
});

test("a file dropped anywhere on the page goes to the editor's open, and nothing dropped replaces the page", options, async () => {
  const { page, errors } = await start({ files: { "/home/ada/dropped.md": "dropped text\n" } });
  await page.evaluate(() => (window.editor.openDialog = () => ["/home/ada/dropped.md"]));
  // A drop as the web view delivers it: dragover, then drop, with a file or with a link.
  const drop = (selector, kind) =>
    page.evaluate(
      ({ selector, kind }) => {
        const data = new DataTransfer();
        if (kind === "file") data.items.add(new File(["QQQ"], "dropped.md", { type: "text/markdown" }));
        else data.setData("text/uri-list", "https://example.invalid/");
        const target = document.querySelector(selector);
        const over = new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data });
        target.dispatchEvent(over);
        const dropped = new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data });
        target.dispatchEvent(dropped);
        return { over: over.defaultPrevented, drop: dropped.defaultPrevented };
      },
      { selector, kind },
    );
  // On the header bar, outside the editing area: the browser's own handling (which loads the
  // dropped thing in place of the page) is prevented, and the file opens through the editor.
  assert.deepEqual(await drop(".content-header", "file"), { over: true, drop: true });
  await page.waitForFunction(() => document.querySelector(".content-header .title").textContent === "dropped.md");
  assert.deepEqual(await drop(".statusbar", "link"), { over: true, drop: true });
  // On the editor a file is not pasted into the text: it opens, once.
  const before = await page.evaluate(() => window.editor.log.filter((e) => e === "open").length);
  assert.deepEqual(await drop(".cm-content", "file"), { over: true, drop: true });
  await page.waitForFunction((n) => window.editor.log.filter((e) => e === "open").length === n + 1, before);
  assert.ok(!(await page.evaluate(() => window.__zunWorkspace.active.state.doc.toString())).includes("QQQ"));
  assert.deepEqual(errors.map(String), []);
  await page.close();
});
test("the status bar shows the counts of the document on screen, or none until they are known", options, async () => {
  // A text large enough to be counted in slices, after a pause.
  const big = "word ".repeat(400000);
  const { page, errors } = await start({ files: { "/home/ada/small.txt": "one two three\n", "/home/ada/big.txt": big } });
  await page.evaluate(() => window.editor.openPaths(["/home/ada/small.txt"]));
  await page.waitForFunction(() => document.querySelector(".status-start .status-item:nth-child(4)").textContent.includes("3"));
  // The moment the large file is shown, the small one's counts are gone.
  const shown = await page.evaluate(async () => {
    const counts = document.querySelectorAll(".status-start .status-item")[3];
    const opened = window.editor.openPaths(["/home/ada/big.txt"]);
    await new Promise((resolve) => window.__zunWorkspace.on("active", resolve));
    const atOnce = counts.textContent;
    await opened;
    return { atOnce };
  });
  assert.equal(shown.atOnce, "", "no counts of the other document beside the large one");
  await page.waitForFunction(() => document.querySelectorAll(".status-start .status-item")[3].textContent.includes("400,000"), null, { timeout: 60000 });
  assert.deepEqual(errors.map(String), []);
  await page.close();
});

test("the cursor blinks as the desktop says and stops animating after its time-out without input", options, async () => {
  const animation = (page) => page.evaluate(() => getComputedStyle(document.querySelector(".cm-cursorLayer")).animationName);
  const { page, errors } = await start({ cursor: { blink: true, time: 1000, timeout: 1 } });
  await page.click(".cm-content");
  await page.keyboard.type("x");
  assert.notEqual(await animation(page), "none", "it blinks while the user is at work");
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".cm-cursorLayer")).animationDuration), "1s");
  await page.waitForFunction(() => getComputedStyle(document.querySelector(".cm-cursorLayer")).animationName === "none", null, { timeout: 10000 });
  // A key brings the blink back.
  await page.keyboard.type("y");
  assert.notEqual(await animation(page), "none");
  await page.close();

  // A desktop that does not blink: never an animation.
  const still = await start({ cursor: { blink: false, time: 1200, timeout: 10 } });
  await still.page.click(".cm-content");
  await still.page.keyboard.type("x");
  assert.equal(await animation(still.page), "none");
  assert.deepEqual([...errors, ...still.errors].map(String), []);
  await still.page.close();
});
