// Starts the built page in headless Chromium (through playwright-core, with the Chromium found
// on PATH or named by ZUN_CHROMIUM) behind the fake editor, the way the editor starts it: the
// page channel is installed, the start-up script runs and must answer true, then the editor's
// "start" call follows.

import { readFileSync, existsSync } from "node:fs";
import { join, delimiter } from "node:path";
import { chromium } from "playwright-core";

export function findChromium() {
  if (process.env.ZUN_CHROMIUM) return process.env.ZUN_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}

export function pageFiles(assetDir) {
  const files = {};
  for (const name of ["workspace.js", "workspace.css", "icons.json", "field_notes.md", "tide.rs", "shots.json"]) {
    files[name] = readFileSync(join(assetDir, name), "utf8");
  }
  return files;
}

export async function launch() {
  return chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

// A page showing the editing page; `prepare` runs in the page before the start-up script, with
// the fake editor as `editor` (to put files and stored preferences in place).
export async function openPage(browser, { assetDir, testDir, labels, width = 1136, height = 756, prefs = {}, files = {}, dark = false, cursor = undefined }) {
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.setContent("<!doctype html><meta charset=utf-8><title>page</title><body></body>");
  await page.addScriptTag({ content: readFileSync(join(testDir, "harness.js"), "utf8") });
  const started = await page.evaluate(
    async ({ files, labels, prefs, docs, dark, cursor }) => {
      const editor = new window.zunHarness.FakeEditor({ prefs, files: docs });
      window.editor = editor;
      editor.install(window);
      const script = window.zunHarness.startupScript(files, labels, dark, cursor);
      const t0 = performance.now();
      const result = (0, eval)(script);
      const scriptMs = performance.now() - t0;
      await editor.start();
      await editor.settle();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return { result, scriptMs, startedMs: performance.now() - t0 };
    },
    { files: pageFiles(assetDir), labels, prefs, docs: files, dark, cursor },
  );
  return { page, started, errors };
}
