// The editor has one buffer for the text of a save, so each "save" stream must be followed by
// its own "save" request before the next stream begins, whatever the user starts meanwhile.

import { test } from "node:test";
import assert from "node:assert/strict";
import { connectedPage, type } from "./support/page.js";

test("saves started together go as whole stream-and-request pairs, one after another", async () => {
  const files = {};
  // Several chunks each, with characters of every UTF-8 length across the chunk boundaries.
  const texts = ["a", "b", "c"].map((k, i) => `${k}:` + "ü€𝄞x".repeat(9000 + i * 1000));
  texts.forEach((t, i) => (files[`/d/${i}.txt`] = t));
  const { ws, editor, settle } = await connectedPage({ files });
  await editor.openPaths(Object.keys(files));
  await settle();
  for (const doc of ws.docs) type(ws, doc, "!");
  editor.log.length = 0;

  const results = await Promise.all([ws.save(ws.docs[0]), ws.save(ws.docs[1]), ws.saveAll()]);
  assert.deepEqual(results, [true, true, true]);
  const saves = editor.log.filter((e) => e === "stream:save" || e === "save");
  assert.deepEqual(saves, ["stream:save", "save", "stream:save", "save", "stream:save", "save"]);
  texts.forEach((t, i) => assert.equal(editor.text(`/d/${i}.txt`), t + "!"));
  assert.ok(ws.docs.every((d) => !d.dirty));
});

test("a failed save does not hold up the next one", async () => {
  const { ws, editor, settle, toasts } = await connectedPage({ files: { "/a": "a", "/b": "b" } });
  await editor.openPaths(["/a", "/b"]);
  await settle();
  const [a, b] = ws.docs;
  type(ws, a, "1");
  type(ws, b, "2");
  editor.files.set("/a", new TextEncoder().encode("changed elsewhere"));
  const [ra, rb] = await Promise.all([ws.save(a), ws.save(b)]);
  assert.deepEqual([ra, rb], [false, true]);
  assert.deepEqual(toasts, ["conflict"]);
  assert.equal(editor.text("/b"), "b2");
});

test("a save whose stream is cut off reports the save error and keeps the work", async () => {
  const { ws, editor, settle, toasts } = await connectedPage({ files: { "/a": "a" } });
  await editor.openPaths(["/a"]);
  await settle();
  const doc = ws.active;
  type(ws, doc, "b".repeat(60000));
  editor.onNote = (entry) => entry === "stream:save" && editor.page.close();
  assert.equal(await ws.save(doc), false);
  assert.deepEqual(toasts, ["save_error"]);
  assert.equal(doc.dirty, true);
  assert.equal(editor.text("/a"), "a");
});
