// The page's conversation with the editor through the channel: opening, activating, saving in
// place and through the dialog, conflicts, the recent list, forgetting closed files, the
// editor's calls and menu commands, and a new installation of the channel.

import { test } from "node:test";
import assert from "node:assert/strict";
import { connectedPage, type } from "./support/page.js";

const NOTES = "/home/ada/notes.md";

test("a file opened by the editor becomes a clean document with its id, path and name", async () => {
  const { ws, editor, settle } = await connectedPage({ files: { [NOTES]: "# Notes\n\nfirst line\n" } });
  await editor.openPaths([NOTES]);
  await settle();
  assert.equal(ws.docs.length, 1, "the empty starting document gave way");
  const doc = ws.active;
  assert.equal(doc.name, "notes.md");
  assert.equal(doc.fileId, 1);
  assert.equal(doc.path, NOTES);
  assert.equal(doc.lang, "markdown");
  assert.equal(doc.dirty, false);
  assert.equal(doc.state.doc.toString(), "# Notes\n\nfirst line\n");
  assert.deepEqual(ws.recent, [NOTES]);
  assert.equal(editor.titles.at(-1), "notes.md — Zun Editor");

  // The same path again is only shown.
  ws.newDocument();
  await editor.openPaths([NOTES]);
  await settle();
  assert.equal(ws.active, doc);
  assert.equal(ws.docs.length, 2);
});

test("a failed open in the editor's own flow shows the open error naming the file, and goes on", async () => {
  const { ws, editor, settle, toasts } = await connectedPage({ files: { "/a.txt": "a" } });
  await editor.openPaths(["/missing.txt", "/a.txt", "/home/ada/folder"]);
  await settle();
  assert.deepEqual(toasts, ["open_error: missing.txt", "open_error: folder"]);
  assert.equal(ws.active.name, "a.txt");
  // An editor that names no file still gets the notice.
  await editor.call("error", "open_error");
  assert.deepEqual(toasts.at(-1), "open_error");
});

test("an open call without its stream is refused, so the editor drops the record", async () => {
  const { editor, settle } = await connectedPage();
  await assert.rejects(editor.call("open", { id: 9, name: "x.txt", recent: [] }), /Invalid/);
  await assert.rejects(editor.call("activate", 42), /Invalid/);
  await assert.rejects(editor.call("nonsense", null), /UnknownMethod/);
  await settle();
});

test("the open dialog and the recent list open files through the editor", async () => {
  const { ws, editor, settle, toasts } = await connectedPage({ files: { "/w/a.rs": "fn a() {}\n", "/w/b.py": "def b(): pass\n" } });
  editor.openDialog = () => ["/w/a.rs", "/w/b.py"];
  await ws.openFiles();
  await settle();
  assert.deepEqual(ws.docs.map((d) => d.name), ["a.rs", "b.py"]);
  assert.deepEqual(ws.recent, ["/w/b.py", "/w/a.rs"]);

  await ws.close(ws.docs[0]);
  await settle();
  assert.equal(editor.state.docs.size, 1, "a closed file is forgotten by the editor");
  assert.equal(await ws.reopen(), true, "reopening reads the file again through the recent list");
  await settle();
  assert.deepEqual(ws.docs.map((d) => d.name).sort(), ["a.rs", "b.py"]);

  editor.openDialog = () => null;
  await ws.openFiles();
  assert.deepEqual(toasts, [], "a cancelled dialog is not an error");

  assert.equal(await ws.openRecent(7), false);
  assert.deepEqual(toasts, ["open_error"]);

  await ws.clearRecent();
  assert.deepEqual(ws.recent, []);
  assert.deepEqual(editor.state.recent, []);
});

test("saving in place writes the file and marks the document saved; edits made during the save stay unsaved", async () => {
  const { ws, editor, settle } = await connectedPage({ files: { [NOTES]: "one\r\ntwo\r\n" } });
  await editor.openPaths([NOTES]);
  await settle();
  const doc = ws.active;
  assert.equal(doc.lineEnding, "crlf");
  type(ws, doc, "three\r\n");
  assert.equal(doc.dirty, true);
  await settle();
  assert.equal(editor.titles.at(-1), "• notes.md — Zun Editor");

  editor.onNote = (entry) => entry === "stream:save" && type(ws, doc, "four");
  assert.equal(await ws.save(doc), true);
  editor.onNote = null;
  assert.equal(editor.text(NOTES), "one\r\ntwo\r\nthree\r\n", "the text as it was when the save began, with its own line ending");
  assert.equal(doc.dirty, true, "the edit typed during the save is still unsaved");
  assert.equal(await ws.save(doc), true);
  assert.equal(editor.text(NOTES), "one\r\ntwo\r\nthree\r\nfour");
  assert.equal(doc.dirty, false);
  await settle();
  assert.equal(editor.titles.at(-1), "notes.md — Zun Editor");
});

test("a file changed on disk is not overwritten: the conflict is shown and the work stays open", async () => {
  const { ws, editor, settle, toasts } = await connectedPage({ files: { [NOTES]: "mine" } });
  await editor.openPaths([NOTES]);
  await settle();
  const doc = ws.active;
  type(ws, doc, " and more");
  editor.files.set(NOTES, new TextEncoder().encode("someone else's"));
  assert.equal(await ws.save(doc), false);
  assert.deepEqual(toasts, ["conflict"]);
  assert.equal(doc.dirty, true);
  assert.equal(editor.text(NOTES), "someone else's");

  // Save as keeps both versions.
  editor.saveDialog = (name) => `/home/ada/${name.replace(".md", " 2.md")}`;
  assert.equal(await ws.saveAs(doc), true);
  assert.equal(doc.name, "notes 2.md");
  assert.equal(doc.path, "/home/ada/notes 2.md");
  assert.equal(editor.text("/home/ada/notes 2.md"), "mine and more");
  assert.equal(doc.dirty, false);
  assert.equal(editor.state.docs.size, 1, "the copy replaced the old record");
});

test("saving a new document goes through the dialog with a suggested name; a cancel changes nothing", async () => {
  const { ws, editor, settle, toasts } = await connectedPage();
  const doc = ws.active;
  type(ws, doc, "# Plan\n");
  ws.setLanguage(doc, "markdown");
  const asked = [];
  editor.saveDialog = (name) => {
    asked.push(name);
    return null;
  };
  assert.equal(await ws.save(doc), false);
  assert.deepEqual(asked, ["Untitled.md"]);
  assert.equal(doc.dirty, true);
  assert.deepEqual(toasts, []);

  editor.saveDialog = () => "/home/ada/plan.md";
  assert.equal(await ws.save(doc), true);
  assert.equal(doc.name, "plan.md");
  assert.equal(doc.fileId, 1);
  assert.equal(editor.text("/home/ada/plan.md"), "# Plan\n");
  assert.deepEqual(ws.recent, ["/home/ada/plan.md"]);
  await settle();
});

test("a byte-order mark is written back, and a text over the save limit is refused before sending", async () => {
  const { ws, editor, settle, toasts } = await connectedPage({ files: { "/b.txt": "\uFEFFhello" } });
  await editor.openPaths(["/b.txt"]);
  await settle();
  const doc = ws.active;
  assert.equal(doc.bom, true);
  assert.equal(doc.state.doc.toString(), "hello");
  type(ws, doc, "!");
  assert.equal(await ws.save(doc), true);
  assert.deepEqual([...editor.files.get("/b.txt").slice(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(editor.text("/b.txt"), "\uFEFFhello!");

  const big = ws.newDocument();
  type(ws, big, "é".repeat(16 * 1024 * 1024 + 1));
  editor.log.length = 0;
  assert.equal(await ws.save(big), false);
  assert.deepEqual(toasts, ["save_limit"]);
  assert.ok(!editor.log.includes("stream:save"), "nothing was streamed");
});

test("the editor's calls: menu commands, theme and quit", async () => {
  const { ws, editor, settle, commands, confirms, answers } = await connectedPage({ files: { [NOTES]: "x" } });
  assert.equal(await editor.call("command", "new_doc"), true);
  await settle();
  assert.deepEqual(ws.docs.map((d) => d.name), ["Untitled", "Untitled 2"]);
  for (const word of ["undo", "redo", "find", "go_to", "settings"]) assert.equal(await editor.call("command", word), true);
  await settle();
  assert.deepEqual(commands, ["undo", "redo", "find", "go_to", "settings"]);
  const before = ws.settings.sidebar;
  await editor.call("command", "sidebar");
  await settle();
  assert.equal(ws.settings.sidebar, !before);
  await assert.rejects(editor.call("command", "format_disk"), /Invalid/);

  let themed = 0;
  ws.on("theme", () => themed++);
  await editor.call("theme", true);
  assert.equal(ws.dark, true);
  assert.equal(themed, 1);

  // Quit: nothing unsaved closes at once; unsaved work asks.
  assert.equal(await editor.call("quit", null), true);
  type(ws, ws.active, "unsaved");
  answers.push("cancel");
  assert.equal(await editor.call("quit", null), false);
  answers.push("discard");
  assert.equal(await editor.call("quit", null), true);
  assert.deepEqual(confirms, ["quit", "quit"]);
  await settle();
  assert.equal(editor.prefs.has("editor.recovery.v1"), false, "discarded work is not recovered next time");
});

test("a new installation of the channel drops the ids the old editor gave", async () => {
  const { ws, editor, settle, win } = await connectedPage({ files: { [NOTES]: "x" } });
  await editor.openPaths([NOTES]);
  await settle();
  const doc = ws.active;
  type(ws, doc, "y");
  const channel = editor.install(win);
  ws.attach(channel);
  await editor.start();
  assert.equal(doc.fileId, null);
  assert.deepEqual(ws.recent, []);
  const asked = [];
  editor.saveDialog = (name) => (asked.push(name), "/home/ada/again.md");
  assert.equal(await ws.save(doc), true, "the save goes through the dialog, as the old id means nothing now");
  assert.deepEqual(asked, ["notes.md"]);
  await settle();
});

test("Download writes a copy through the save dialog and leaves the document as it was", async () => {
  const { ws, editor, settle, toasts } = await connectedPage({ files: { [NOTES]: "# Notes\n" } });
  await editor.openPaths([NOTES]);
  await settle();
  const doc = ws.active;
  type(ws, doc, "draft");
  const asked = [];
  editor.saveDialog = (name) => (asked.push(name), "/home/ada/copy.md");
  assert.equal(await ws.saveCopy(doc), true);
  await settle();
  assert.deepEqual(asked, ["notes.md"]);
  assert.equal(editor.text("/home/ada/copy.md"), "# Notes\ndraft");
  assert.equal(editor.text(NOTES), "# Notes\n", "the file itself is not saved");
  assert.equal(doc.dirty, true);
  assert.equal(doc.name, "notes.md");
  assert.equal(doc.fileId, 1);
  assert.deepEqual([...editor.state.docs.keys()], [1], "the editor forgot the copy's record");
  assert.equal(toasts.at(-1), "saved");
  // The document still saves to its own file.
  assert.equal(await ws.save(doc), true);
  assert.equal(editor.text(NOTES), "# Notes\ndraft");

  // A cancelled dialog writes nothing and says nothing.
  editor.saveDialog = () => null;
  const before = toasts.length;
  assert.equal(await ws.saveCopy(doc), false);
  assert.equal(toasts.length, before);
});
