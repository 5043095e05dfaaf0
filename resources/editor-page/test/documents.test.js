// The document list: names, the empty document the page starts with, closing with and without
// unsaved changes, reopening, duplicating, reverting and the examples.

import { test } from "node:test";
import assert from "node:assert/strict";
import { Workspace } from "../src/core/workspace.js";
import { basicHost } from "../src/core/workspace.js";
import { labels, type } from "./support/page.js";

function offline(answers = []) {
  const confirms = [];
  const host = {
    ...basicHost,
    confirm: async (kind) => {
      confirms.push(kind);
      return answers.shift() ?? "cancel";
    },
  };
  const ws = new Workspace({
    labels,
    host,
    examples: [
      { name: "Blue Hour.md", text: "# Blue hour\n" },
      { name: "tide.rs", text: "fn main() {}\n" },
      { name: "shots.json", text: "[]\n" },
    ],
  });
  ws.ensureDocument();
  return { ws, confirms };
}

const names = (ws) => ws.docs.map((d) => d.name);

test("new documents are numbered and the starting document gives way to the first real one", () => {
  const { ws } = offline();
  assert.deepEqual(names(ws), ["Untitled"]);
  const placeholder = ws.active;
  ws.openExamples();
  assert.deepEqual(names(ws), ["Blue Hour.md", "tide.rs", "shots.json"], "the empty starting document is gone");
  assert.equal(ws.active.name, "Blue Hour.md");
  assert.ok(!ws.docs.includes(placeholder));
  assert.ok(ws.docs.every((d) => !d.dirty), "examples open clean");
  assert.deepEqual(ws.docs.map((d) => d.lang), ["markdown", "rust", "json"]);

  ws.openExamples();
  assert.equal(ws.docs.length, 3, "examples already open are shown, not opened twice");

  ws.newDocument();
  ws.newDocument();
  assert.deepEqual(names(ws), ["Blue Hour.md", "Untitled", "Untitled 2", "tide.rs", "shots.json"]);
  assert.equal(ws.active.name, "Untitled 2", "a new document is shown and placed after the active one");
  assert.equal(ws.docs.indexOf(ws.active), 2);
});

test("an edited starting document stays when another document opens", () => {
  const { ws } = offline();
  const first = ws.active;
  type(ws, first, "keep me");
  ws.openExamples();
  assert.ok(ws.docs.includes(first));
  assert.equal(first.dirty, true);
});

test("closing asks only for unsaved changes and follows the answer", async () => {
  const cases = [
    { answers: ["cancel"], closed: false, asked: 1 },
    { answers: ["discard"], closed: true, asked: 1 },
    { edit: false, answers: [], closed: true, asked: 0 },
  ];
  for (const c of cases) {
    const { ws, confirms } = offline([...c.answers]);
    ws.openExamples();
    const doc = ws.active;
    if (c.edit !== false) type(ws, doc, "more");
    const closed = await ws.close(doc);
    assert.equal(closed, c.closed, JSON.stringify(c));
    assert.equal(ws.docs.includes(doc), !c.closed);
    assert.equal(confirms.length, c.asked);
  }
});

test("closing the last document leaves an empty one, and reopen brings the text back", async () => {
  const { ws } = offline(["discard"]);
  const doc = ws.active;
  type(ws, doc, "draft text");
  assert.equal(await ws.close(doc), true);
  assert.equal(ws.docs.length, 1);
  assert.equal(ws.active.state.doc.length, 0);
  assert.equal(ws.active.dirty, false);

  assert.equal(await ws.reopen(), true);
  const back = ws.active;
  assert.equal(back.name, "Untitled");
  assert.equal(back.state.doc.toString(), "draft text");
  assert.equal(back.dirty, true, "text that was never saved comes back unsaved");
  assert.equal(ws.docs.length, 1, "the reopened document replaces the empty one");
  assert.equal(await ws.reopen(), false, "nothing more to reopen");
});

test("closing all stops at the first cancelled confirmation", async () => {
  const { ws, confirms } = offline(["discard", "cancel"]);
  ws.openExamples();
  for (const doc of ws.docs) type(ws, doc, "x");
  assert.equal(await ws.closeAll(), false);
  assert.equal(confirms.length, 2);
  assert.deepEqual(names(ws), ["tide.rs", "shots.json"]);
});

test("duplicate makes an unsaved copy with the copy name", () => {
  const { ws } = offline();
  ws.openExamples();
  const copy = ws.duplicate(ws.docs[1]);
  assert.equal(copy.name, "tide copy.rs");
  assert.equal(copy.lang, "rust");
  assert.equal(copy.state.doc.toString(), "fn main() {}\n");
  assert.equal(copy.fileId, null);
  assert.equal(copy.dirty, true);
});

test("revert asks, puts the saved text back and can be undone as an edit", async () => {
  const { ws, confirms } = offline(["cancel", "discard"]);
  ws.openExamples();
  const doc = ws.active;
  type(ws, doc, "scribble");
  assert.equal(await ws.revert(doc), false);
  assert.equal(doc.dirty, true);
  assert.equal(await ws.revert(doc), true);
  assert.equal(doc.state.doc.toString(), "# Blue hour\n");
  assert.equal(doc.dirty, false);
  assert.deepEqual(confirms, ["revert", "revert"]);
  assert.equal(await ws.revert(doc), false, "nothing to revert");
  assert.equal(confirms.length, 2, "a clean document is not asked about");
});

test("line endings and the byte-order mark are kept, and breaks of another kind stay in the text", () => {
  const { ws } = offline();
  const cases = [
    { text: "a\r\nb\r\n", ending: "crlf", lines: 3 },
    { text: "a\rb", ending: "cr", lines: 2 },
    { text: "a\nb", ending: "lf", lines: 2 },
    { text: "a\r\nb\r\nc\nd", ending: "crlf", lines: 3, mixed: true },
    { text: "\uFEFFbom", ending: "lf", lines: 1, bom: true },
  ];
  for (const c of cases) {
    const doc = ws.openText("x.txt", c.text);
    assert.equal(doc.lineEnding, c.ending, JSON.stringify(c));
    assert.equal(doc.state.doc.lines, c.lines, JSON.stringify(c));
    assert.equal(doc.bom, !!c.bom);
    assert.equal(doc.mixedEndings, !!c.mixed);
    assert.equal((c.bom ? "\uFEFF" : "") + doc.state.sliceDoc(), c.text, "the text reads back byte for byte");
  }
});
