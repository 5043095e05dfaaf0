// Measures the editing page in headless Chromium behind the fake editor: the bundle's size, the
// page's start time, and with a 32 MiB document the time to open it, the frame times while it
// scrolls, and the time each typed key takes to be handled and to reach the next frame.
// Built with the page; run it as
//
//   node build/resources/editor-page/tests/page-bench.mjs
//
// (not part of the tests: the figures depend on the machine).

/* global PAGE_ASSET_DIR, PAGE_SOURCE_DIR */
import { readFileSync, statSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, openPage } from "../test/support/browser.js";

const testDir = dirname(fileURLToPath(import.meta.url));
const labels = JSON.parse(readFileSync(join(PAGE_SOURCE_DIR, "test/fixtures/labels-en.json"), "utf8"));
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const ms = (x) => `${x.toFixed(1)} ms`;

const bundle = readFileSync(join(PAGE_ASSET_DIR, "workspace.js"));
console.log(`bundle: workspace.js ${bundle.length} bytes (${gzipSync(bundle).length} gzipped), workspace.css ${statSync(join(PAGE_ASSET_DIR, "workspace.css")).size} bytes`);

const browser = await launch();
try {
  const starts = [];
  for (let i = 0; i < 5; i++) {
    const { page, started } = await openPage(browser, { assetDir: PAGE_ASSET_DIR, testDir, labels });
    starts.push(started);
    await page.close();
  }
  console.log(`start: script run ${ms(quantile(starts.map((s) => s.scriptMs), 0.5))} (median of 5), until the start hand-shake is answered and drawn ${ms(quantile(starts.map((s) => s.startedMs), 0.5))}`);

  const { page } = await openPage(browser, { assetDir: PAGE_ASSET_DIR, testDir, labels, width: 1280, height: 800 });
  const open = await page.evaluate(async () => {
    // 32 MiB of source-like text, with some multi-byte characters on every tenth line.
    const lines = [];
    let size = 0;
    for (let i = 0; size < 33554432 - 200; i++) {
      const line = i % 10 === 0 ? `// ${i}: tide tables — höhe über null, 潮の満ち引き` : `    let value_${i} = compute(${i}, "text ${i % 97}") + offset; // note`;
      lines.push(line);
      size += new TextEncoder().encode(line).length + 1;
    }
    const text = lines.join("\n");
    const bytes = new TextEncoder().encode(text);
    window.editor.files.set("/big.rs", bytes);
    // The page's own share: taking the chunks, and making and showing the document once the
    // stream has ended (the rest is the fake channel's traffic inside the same page).
    const ws = window.__zunWorkspace;
    let inPage = 0;
    let created = 0;
    const timed = (name, add) => {
      const original = ws[name].bind(ws);
      ws[name] = (...args) => {
        const t = performance.now();
        try {
          return original(...args);
        } finally {
          add(performance.now() - t);
        }
      };
    };
    timed("handleBytes", (d) => (inPage += d));
    timed("openedFile", (d) => (created = d));
    const t0 = performance.now();
    await window.editor.openPaths(["/big.rs"]);
    const t1 = performance.now();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const drawn = performance.now() - t1;
    return { bytes: bytes.length, lines: lines.length, shown: performance.now() - t0, chunks: inPage, created, drawn };
  });
  console.log(`open: ${open.bytes} bytes, ${open.lines} lines: ${ms(open.shown)} in all through the fake channel; of it the page took ${ms(open.chunks)} for the chunks (with the final decoding), ${ms(open.created)} to make and show the document, ${ms(open.drawn)} to the first drawn frame`);

  const scroll = await page.evaluate(async () => {
    const scroller = document.querySelector(".cm-scroller");
    const frames = [];
    let last = performance.now();
    await new Promise((done) => {
      let n = 0;
      const step = (now) => {
        frames.push(now - last);
        last = now;
        scroller.scrollTop += 150;
        if (++n < 300) requestAnimationFrame(step);
        else done();
      };
      requestAnimationFrame(step);
    });
    const jumps = [];
    for (const to of [0.25, 0.5, 0.75, 1, 0.1]) {
      const t0 = performance.now();
      scroller.scrollTop = scroller.scrollHeight * to;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      jumps.push(performance.now() - t0);
    }
    return { frames: frames.slice(1), jumps };
  });
  const f = scroll.frames;
  console.log(`scroll (150 px a frame, ${f.length} frames): frame interval median ${ms(quantile(f, 0.5))}, p95 ${ms(quantile(f, 0.95))}, max ${ms(Math.max(...f))}, frames over 20 ms: ${f.filter((x) => x > 20).length}`);
  console.log(`jumps to 25/50/75/100/10 % of the document, until drawn: ${scroll.jumps.map((x) => x.toFixed(1)).join(" / ")} ms`);

  await page.evaluate(() => {
    const scroller = document.querySelector(".cm-scroller");
    scroller.scrollTop = scroller.scrollHeight / 2;
  });
  await page.waitForTimeout(100);
  await page.mouse.click(700, 400);
  await page.evaluate(() => {
    const ws = window.__zunWorkspace;
    window.keyTimes = [];
    let down = 0;
    window.addEventListener("keydown", () => (down = performance.now()), true);
    const original = ws.update.bind(ws);
    ws.update = (doc, state, changed) => {
      original(doc, state, changed);
      if (changed && down) {
        const at = down;
        const handled = performance.now() - at;
        requestAnimationFrame(() => window.keyTimes.push({ handled, frame: performance.now() - at }));
        down = 0;
      }
    };
  });
  await page.keyboard.type("let tide_height = height(&harbour, 18.7); ".repeat(4), { delay: 25 });
  await page.waitForTimeout(200);
  const keys = await page.evaluate(() => window.keyTimes);
  const handled = keys.map((k) => k.handled);
  const frame = keys.map((k) => k.frame);
  console.log(`typing (${keys.length} keys in the middle of the document): handled median ${ms(quantile(handled, 0.5))}, p95 ${ms(quantile(handled, 0.95))}, max ${ms(Math.max(...handled))}; key to next frame median ${ms(quantile(frame, 0.5))}, p95 ${ms(quantile(frame, 0.95))}, max ${ms(Math.max(...frame))}`);
  await page.close();
} finally {
  await browser.close();
}
