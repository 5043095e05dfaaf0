// Gathers the byte streams that the editor sends to the page ("open7", "recovery"): chunks come
// one at a time, in order, and a chunk at offset 0 starts the stream of its method anew.

export class StreamError extends Error {
  constructor() {
    super("Invalid");
  }
}

export class IncomingStreams {
  // limits: method name → largest total size in bytes.
  constructor(limitFor) {
    this.limitFor = limitFor;
    this.streams = new Map();
  }

  // Takes one chunk. Answers null while the stream goes on and the whole bytes when the final
  // chunk arrives; throws StreamError (whose message is the channel's word "Invalid") for a chunk
  // out of order, of another stream, or beyond the limit, and forgets that stream.
  accept(method, bytes, { stream, offset, end }) {
    let entry = this.streams.get(method);
    if (offset === 0) {
      entry = { stream, size: 0, parts: [] };
      this.streams.set(method, entry);
    }
    const limit = this.limitFor(method);
    if (!entry || entry.stream !== stream || entry.size !== offset || limit === undefined || offset + bytes.length > limit || end !== (bytes.length === 0)) {
      this.streams.delete(method);
      throw new StreamError();
    }
    if (!end) {
      entry.parts.push(bytes);
      entry.size += bytes.length;
      return null;
    }
    this.streams.delete(method);
    if (entry.parts.length === 1) return entry.parts[0];
    const whole = new Uint8Array(entry.size);
    let at = 0;
    for (const part of entry.parts) {
      whole.set(part, at);
      at += part.length;
    }
    return whole;
  }

  clear() {
    this.streams.clear();
  }
}
