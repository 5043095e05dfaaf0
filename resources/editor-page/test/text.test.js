// Text facts and byte streams: UTF-8 chunks that never split a character, word and character
// counts, and the gathering of the editor's streams with its ordering rules.

import { test } from "node:test";
import assert from "node:assert/strict";
import { Text } from "@codemirror/state";
import { utf8Chunks, utf8Length, piecesUtf8Length, countText, runToEnd, filePieces, madeAhead, inNextTask } from "../src/core/text.js";
import { IncomingStreams } from "../src/core/streams.js";

test("UTF-8 chunks join to the encoded text, each within the size", () => {
  const samples = ["", "a", "€".repeat(10), "𝄞x".repeat(7), "é\uD800z", "mixed ü € 𝄞 text".repeat(50)];
  for (const sample of samples) {
    for (const size of [4, 5, 7, 24576]) {
      const chunks = [...utf8Chunks(["pre", sample, "", "post"], size)];
      assert.ok(chunks.every((c) => c.length > 0 && c.length <= size));
      const joined = Buffer.concat(chunks.map((c) => Buffer.from(c)));
      assert.equal(joined.toString("utf8"), Buffer.from("pre" + sample + "post").toString("utf8"), `${sample} / ${size}`);
      assert.equal(joined.length, utf8Length("pre" + sample + "post"));
    }
    assert.equal(piecesUtf8Length(["pre", sample, "", "post"]), utf8Length("pre" + sample + "post"), sample);
  }
});

test("file pieces use the document's own separator and byte-order mark", () => {
  const doc = Text.of(["one", "two", ""]);
  assert.equal([...filePieces(doc, "\r\n", true)].join(""), "\uFEFFone\r\ntwo\r\n");
  assert.equal([...filePieces(doc, "\n", false)].join(""), "one\ntwo\n");
  // Cut into slices, the pieces still join to the file's text and never part a surrogate pair.
  const lines = ["𝄞a𝄞", "", "bc𝄞𝄞", "é"];
  const text = Text.of(lines);
  for (const separator of ["\n", "\r\n"]) {
    for (const length of [2, 3, 5, 1000]) {
      const pieces = [...filePieces(text, separator, false, length)];
      assert.equal(pieces.join(""), lines.join(separator), `${JSON.stringify(separator)} / ${length}`);
      for (const piece of pieces) assert.ok(!/[\uD800-\uDBFF]$/.test(piece) && !/^[\uDC00-\uDFFF]/.test(piece), JSON.stringify(piece));
    }
  }
});

test("items made ahead come in order, each made while the caller still works with the one before", async () => {
  const made = [];
  function* items() {
    for (let i = 0; i < 4; i++) {
      made.push(i);
      yield i;
    }
  }
  const got = [];
  for await (const item of madeAhead(items())) {
    got.push(item);
    // The caller's own wait (a stream's acknowledgement): the next item is ready after it.
    await inNextTask(() => {});
    assert.equal(made.length, Math.min(item + 2, 4));
  }
  assert.deepEqual(got, [0, 1, 2, 3]);

  function* failing() {
    yield 1;
    throw new Error("broken");
  }
  const seen = [];
  await assert.rejects(async () => {
    for await (const item of madeAhead(failing())) seen.push(item);
  }, /broken/);
  assert.deepEqual(seen, [1]);
});

test("words and characters", () => {
  const cases = [
    ["", 0, 0],
    ["one two  three", 3, 14],
    ["don't stop—rock'n'roll", 3, 22],
    ["émigré 東京 𝄞 42", 3, 14],
    ["line\nbreaks\ncount no chars", 5, 24],
  ];
  for (const [text, words, characters] of cases) {
    const doc = Text.of(text.split("\n"));
    const pieces = [];
    for (const it = doc.iter(); !it.next().done; ) pieces.push(it.value);
    assert.deepEqual(runToEnd(countText(pieces)), { words, characters }, text);
  }
});

test("incoming streams: in order, within the limit, ended by one empty chunk", () => {
  const s = new IncomingStreams((m) => (m === "recovery" ? 8 : undefined));
  const b = (n) => new Uint8Array(n).fill(65);
  assert.equal(s.accept("recovery", b(4), { stream: 3, offset: 0, end: false }), null);
  assert.equal(s.accept("recovery", b(4), { stream: 3, offset: 4, end: false }), null);
  assert.deepEqual([...s.accept("recovery", b(0), { stream: 3, offset: 8, end: true })], [...b(8)]);
  assert.deepEqual([...s.accept("recovery", b(0), { stream: 4, offset: 0, end: true })], []);

  const refused = [
    [["recovery", b(2), { stream: 5, offset: 0, end: false }], ["recovery", b(2), { stream: 5, offset: 3, end: false }]],
    [["recovery", b(2), { stream: 5, offset: 0, end: false }], ["recovery", b(2), { stream: 6, offset: 2, end: false }]],
    [["recovery", b(9), { stream: 5, offset: 0, end: false }]],
    [["recovery", b(2), { stream: 5, offset: 0, end: true }]],
    [["recovery", b(0), { stream: 5, offset: 0, end: false }]],
    [["elsewhere", b(1), { stream: 5, offset: 0, end: false }]],
  ];
  for (const chunks of refused) {
    const last = chunks.pop();
    for (const c of chunks) s.accept(...c);
    assert.throws(() => s.accept(...last), /Invalid/, JSON.stringify(last));
  }
  // A new stream at offset 0 replaces one in progress.
  s.accept("recovery", b(3), { stream: 7, offset: 0, end: false });
  s.accept("recovery", b(1), { stream: 8, offset: 0, end: false });
  assert.equal(s.accept("recovery", b(0), { stream: 8, offset: 1, end: true }).length, 1);
});
