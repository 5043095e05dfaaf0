// Recovery: unsaved text reaches the editor's store at most once a second while typing, what
// does not fit the store is left out with a warning, and a stored text is restored at start.

import { test } from "node:test";
import assert from "node:assert/strict";
import { connectedPage, type } from "./support/page.js";
import { SESSION_QUIET } from "../src/core/workspace.js";
import { buildRecovery, parseRecovery, RECOVERY_LIMIT } from "../src/core/recovery.js";
import { Text } from "@codemirror/state";

const stored = (editor) => {
  const text = editor.prefs.get("editor.recovery.v1");
  return text === undefined ? undefined : parseRecovery(text).map((d) => [d.name, d.text]);
};

test("typing sends the unsaved text once a second at most, never per keystroke", async () => {
  const { ws, editor, clock, settle } = await connectedPage();
  const doc = ws.active;
  editor.recoveries = 0;
  for (let i = 0; i < 9; i++) {
    type(ws, doc, "x");
    await clock.advance(100, settle);
  }
  assert.equal(editor.recoveries, 0, "nothing within the first second");
  await clock.advance(100, settle);
  assert.equal(editor.recoveries, 1);
  assert.deepEqual(stored(editor), [["Untitled", "xxxxxxxxx"]]);

  // Typing on for three more seconds: three more sends.
  for (let i = 0; i < 30; i++) {
    type(ws, doc, "y");
    await clock.advance(100, settle);
  }
  assert.equal(editor.recoveries, 4);
  await clock.advance(1000, settle);
  assert.equal(editor.recoveries, 4, "nothing more once the text is sent");
  assert.equal(stored(editor)[0][1], "xxxxxxxxx" + "y".repeat(30));

  // An edit that changes nothing overall sends nothing.
  type(ws, doc, "z");
  ws.dispatch(doc, { changes: { from: doc.state.doc.length - 1, to: doc.state.doc.length } });
  await clock.advance(1000, settle);
  assert.equal(editor.recoveries, 4);
});

test("saving everything empties the store; too large a document is left out with a warning", async () => {
  const { ws, editor, clock, settle, toasts } = await connectedPage({ files: { "/n.txt": "kept" } });
  await editor.openPaths(["/n.txt"]);
  await settle();
  const file = ws.active;
  type(ws, file, " edited");
  const big = ws.newDocument();
  type(ws, big, "b".repeat(RECOVERY_LIMIT));
  await clock.advance(1000, settle);
  assert.deepEqual(stored(editor), [["n.txt", "kept edited"]]);
  assert.deepEqual(toasts, ["restore_error"]);

  type(ws, big, "c");
  await clock.advance(1000, settle);
  assert.deepEqual(toasts, ["restore_error"], "the warning shows once while it holds");

  ws.dispatch(big, { changes: { from: 0, to: big.state.doc.length } });
  assert.equal(await ws.save(file), true);
  // At once after the save, with no wait for the timer: a crash now brings nothing back.
  await ws.recovery.sending;
  await settle();
  assert.equal(editor.prefs.has("editor.recovery.v1"), false, "an empty recovery stream removes the stored text");
});

test("stored recovery text is restored at start as unsaved documents", async () => {
  const text = buildRecovery([
    { name: "draft.md", lang: "markdown", path: null, doc: Text.of(["# Draft", "body"]), separator: "\n", bom: false },
    { name: "win.txt", lang: "plain", path: "/w/win.txt", doc: Text.of(["a", "b"]), separator: "\r\n", bom: true },
  ]).text;
  const { ws, toasts, editor, settle } = await connectedPage({ prefs: { "editor.recovery.v1": text } });
  assert.deepEqual(ws.docs.map((d) => d.name), ["draft.md", "win.txt"]);
  assert.ok(ws.docs.every((d) => d.dirty && d.fileId === null));
  assert.equal(ws.docs[0].lang, "markdown");
  assert.equal(ws.docs[1].lineEnding, "crlf");
  assert.equal(ws.docs[1].bom, true);
  assert.equal(ws.docs[1].state.sliceDoc(), "a\r\nb");
  assert.deepEqual(toasts, ["recovered"]);

  // Saving a restored document goes through the dialog with its name.
  const asked = [];
  editor.saveDialog = (name) => (asked.push(name), "/w/draft.md");
  assert.equal(await ws.save(ws.docs[0]), true);
  assert.deepEqual(asked, ["draft.md"]);
  await settle();
});

test("a damaged recovery text restores what it can", () => {
  const cases = [
    ["not json", 0],
    ['{"version":2,"documents":[]}', 0],
    ['{"version":1,"documents":[{"name":"a","text":"x"},{"name":5},null,{"name":"b","text":"y","separator":"\\u2028"}]}', 2],
  ];
  for (const [text, count] of cases) {
    const docs = parseRecovery(text);
    assert.equal(docs.length, count, text);
    for (const d of docs) assert.equal(d.separator, "\n");
  }
});

test("the recovery text never exceeds the store's limit", () => {
  const doc = (n, ch = "é") => ({ name: "d", lang: "plain", path: null, doc: Text.of([ch.repeat(n)]), separator: "\n", bom: false });
  // "é" is one UTF-16 unit but two UTF-8 bytes: the cheap length check passes, the byte count must not.
  const { text, omitted } = buildRecovery([doc(RECOVERY_LIMIT / 2 - 10), doc(10, "a")]);
  assert.equal(omitted, 1);
  assert.ok(new TextEncoder().encode(text).length <= RECOVERY_LIMIT);
  assert.equal(parseRecovery(text).length, 1);
  assert.deepEqual(buildRecovery([]), { text: "", omitted: 0 });
});

test("a recovered document whose file exists comes back on that file, one tab per file, and saves in place", async () => {
  const text = buildRecovery([
    { name: "conf.txt", lang: "plain", path: "/n/conf.txt", doc: Text.of(["listen 80", "# edited"]), separator: "\n", bom: false },
    { name: "gone.txt", lang: "plain", path: "/n/gone.txt", doc: Text.of(["kept"]), separator: "\n", bom: false },
  ]).text;
  const { ws, editor, settle, toasts } = await connectedPage({ prefs: { "editor.recovery.v1": text }, files: { "/n/conf.txt": "listen 80\n" } });
  assert.deepEqual(ws.docs.map((d) => d.name), ["conf.txt", "gone.txt"]);
  const [conf, gone] = ws.docs;
  assert.equal(conf.fileId, 1);
  assert.equal(conf.path, "/n/conf.txt");
  assert.equal(conf.state.sliceDoc(), "listen 80\n# edited");
  assert.equal(conf.saved.toString(), "listen 80\n", "the file's text is what was saved");
  assert.equal(conf.dirty, true);
  assert.equal(ws.active, conf);
  assert.deepEqual(toasts, ["recovered"]);
  // A file that no longer exists: its text comes back as an unsaved document.
  assert.equal(gone.fileId, null);
  assert.equal(gone.state.sliceDoc(), "kept");

  // The same file named again (the command line) shows its tab; no second one.
  await editor.openPaths(["/n/conf.txt"]);
  await settle();
  assert.equal(ws.docs.filter((d) => d.name === "conf.txt").length, 1);
  editor.saveDialog = () => assert.fail("a save in place asks for no file");
  assert.equal(await ws.save(conf), true);
  assert.equal(editor.text("/n/conf.txt"), "listen 80\n# edited");
  await ws.recovery.sending;
  await settle();
  assert.deepEqual(stored(editor), [["gone.txt", "kept"]], "the saved file left the store at once");
});

test("at the session's end the page hands over its unsaved text without asking", async () => {
  const { ws, editor, clock, settle, confirms } = await connectedPage();
  const doc = ws.active;
  type(ws, doc, "last words");
  const answer = editor.call("session_end", null);
  // Keys still coming in are let in first.
  await clock.advance(SESSION_QUIET / 2, settle);
  type(ws, doc, "!");
  assert.equal(stored(editor), undefined, "nothing is taken while keys still arrive");
  await clock.advance(SESSION_QUIET, settle);
  assert.equal(await answer, true);
  assert.deepEqual(stored(editor), [["Untitled", "last words!"]]);
  assert.deepEqual(confirms, []);
});
