// Text facts the page needs about a document: its line ending and byte-order mark, its UTF-8
// size, its words and characters, and the streaming of its UTF-8 bytes in chunks. Everything
// works on pieces of text (strings) so that a 32 MiB document is never joined or copied whole.

export const BOM = "\uFEFF";
export const FILE_LIMIT = 33554432;
export const CHUNK_SIZE = 24576;

// The line ending a document uses: "lf", "crlf" or "cr" (the most frequent one), with `mixed`
// set when more than one occurs, and `separator` the text itself. A text without line breaks
// counts as "lf".
export function detectLineEnding(text) {
  let crlf = 0;
  let cr = 0;
  let lf = 0;
  if (text.indexOf("\r") < 0) return { kind: "lf", separator: "\n", mixed: false };
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 13) {
      if (text.charCodeAt(i + 1) === 10) {
        crlf++;
        i++;
      } else cr++;
    } else if (c === 10) lf++;
  }
  const kinds = [
    ["crlf", "\r\n", crlf],
    ["lf", "\n", lf],
    ["cr", "\r", cr],
  ].filter((k) => k[2] > 0);
  kinds.sort((a, b) => b[2] - a[2]);
  const [kind, separator] = kinds.length ? kinds[0] : ["lf", "\n"];
  return { kind, separator, mixed: kinds.length > 1 };
}

// Splits a leading byte-order mark off a decoded text.
export function splitBom(text) {
  return text.startsWith(BOM) ? { bom: true, text: text.slice(1) } : { bom: false, text };
}

const NON_ASCII = /[^\x00-\x7f]/;

// The UTF-8 size of a string; a lone surrogate counts as the three bytes of U+FFFD.
export function utf8Length(text) {
  // A text without a character beyond ASCII needs no count character by character.
  if (!NON_ASCII.test(text)) return text.length;
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 4;
        i++;
      } else n += 3;
    } else n += 3;
  }
  return n;
}

// How many characters of a document filePieces takes at a time.
export const PIECE_LENGTH = 65536;

// The pieces of a CodeMirror text as the file holds them: the byte-order mark when there is
// one, then the lines joined by the document's own separator, in slices of about `length`
// characters (a surrogate pair is never cut) so that a large text goes by in few pieces.
export function* filePieces(doc, separator, bom, length = PIECE_LENGTH) {
  if (bom) yield BOM;
  for (let from = 0; from < doc.length; ) {
    let to = Math.min(doc.length, from + length);
    let piece = doc.sliceString(from, to, separator);
    const last = piece.charCodeAt(piece.length - 1);
    if (to < doc.length && last >= 0xd800 && last <= 0xdbff && piece.length > 1) {
      piece = piece.slice(0, -1);
      to--;
    }
    yield piece;
    from = to;
  }
}

export function piecesUtf8Length(pieces) {
  let n = 0;
  for (const piece of pieces) n += utf8Length(piece);
  return n;
}

// Encodes pieces of text into UTF-8 chunks of at most `size` bytes each, without ever building
// the whole byte string. A surrogate pair is never split between two encoder calls.
export function* utf8Chunks(pieces, size = CHUNK_SIZE) {
  const encoder = new TextEncoder();
  let buffer = new Uint8Array(size);
  let filled = 0;
  for (const piece of pieces) {
    let pos = 0;
    while (pos < piece.length) {
      let end = Math.min(piece.length, pos + (size - filled));
      const last = piece.charCodeAt(end - 1);
      if (end < piece.length && last >= 0xd800 && last <= 0xdbff) end--;
      const { read, written } = end > pos ? encoder.encodeInto(piece.substring(pos, end), buffer.subarray(filled)) : { read: 0, written: 0 };
      pos += read;
      filled += written;
      if (filled === size || (read === 0 && filled > 0)) {
        yield filled === size ? buffer : buffer.slice(0, filled);
        buffer = new Uint8Array(size);
        filled = 0;
      } else if (read === 0) {
        // Less room than one character: only possible with a tiny chunk size.
        throw new RangeError("chunk size too small");
      }
    }
  }
  if (filled > 0) yield buffer.slice(0, filled);
}

// Runs a function in a task of its own, after the microtasks queued so far (a message to
// itself: unlike a timer of 0 ms, it is never held back by timer clamping).
let taskChannel = null;
const taskQueue = [];
export function inNextTask(fn) {
  return new Promise((resolve, reject) => {
    if (!taskChannel) {
      taskChannel = new MessageChannel();
      const port = taskChannel.port1;
      port.onmessage = () => {
        taskQueue.shift()();
        // Node keeps a process alive for a listening port: only while a task waits (the page
        // has no such calls).
        if (!taskQueue.length && port.unref) port.unref();
      };
    }
    taskQueue.push(() => {
      try {
        resolve(fn());
      } catch (error) {
        reject(error);
      }
    });
    if (taskChannel.port1.ref) taskChannel.port1.ref();
    taskChannel.port2.postMessage(null);
  });
}

// The items of an iterable, each made one step ahead: while the caller works with one item (a
// stream sends it and waits for its acknowledgement), the next is made in a task of its own.
export async function* madeAhead(iterable, later = inNextTask) {
  const iterator = iterable[Symbol.iterator]();
  try {
    let step = iterator.next();
    while (!step.done) {
      const following = later(() => iterator.next());
      // A caller that stops early never awaits it.
      following.catch(() => {});
      yield step.value;
      step = await following;
    }
  } finally {
    if (iterator.return) iterator.return();
  }
}

// Decodes UTF-8 bytes, keeping a byte-order mark as U+FEFF so that it can be written back.
export function decodeUtf8(bytes) {
  return new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
}

const WORDS = /[\p{L}\p{N}\p{M}_]+(?:['’.\-][\p{L}\p{N}\p{M}_]+)*/gu;

// Counts words and characters (code points, line breaks excluded) over pieces of text. It is a
// generator that yields now and then, so that a caller can spread a long count over several
// frames; its return value is {words, characters}.
export function* countText(pieces, yieldEvery = 65536) {
  let words = 0;
  let characters = 0;
  let inWord = false;
  let since = 0;
  for (const piece of pieces) {
    if (piece === "\n" || piece === "\r\n" || piece === "\r") {
      inWord = false;
      continue;
    }
    if (!piece.length) continue;
    let found = 0;
    let startsInside = false;
    let endsInside = false;
    WORDS.lastIndex = 0;
    for (let m; (m = WORDS.exec(piece)); ) {
      if (m.index === 0) startsInside = true;
      if (m.index + m[0].length === piece.length) endsInside = true;
      found++;
    }
    // A word cut between two pieces counts once.
    words += found - (inWord && startsInside ? 1 : 0);
    inWord = endsInside;
    characters += codePoints(piece);
    since += piece.length;
    if (since >= yieldEvery) {
      since = 0;
      yield;
    }
  }
  return { words, characters };
}

export function codePoints(text) {
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n--;
        i++;
      }
    }
  }
  return n;
}

// Runs a generator to its end synchronously and answers its return value.
export function runToEnd(generator) {
  for (;;) {
    const step = generator.next();
    if (step.done) return step.value;
  }
}
