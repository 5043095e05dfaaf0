// A stand-in for both ends of the page channel, for tests of the page without a web view.
//
// `installPageEnd` behaves as the channel page script that the editor installs in its page: the
// published object (`window.zunChannel`), its queue of packet texts, its own calls with their
// limits and time-outs, the native calls it runs, byte streams in "$bytes" chunks of 24,576
// bytes as base64, and the "zunchannelready" event. `FakeEditor` plays the native editor behind
// it: it drives exchanges with packet texts, answers the page's requests ("title", "settings",
// "open", "save", "clear", "recent", "forget") the way the editor does, gathers the page's "save"
// and "recovery" streams with the editor's ordering rules, keeps documents, the recent list and
// a preference store, and reads and writes files in an in-memory file system.

// Runs a function after the current task, in node and in a browser.
const later = typeof setImmediate === "function" ? setImmediate : (fn) => setTimeout(fn, 0);

const LIMIT = 65536;
const CAPACITY = 16;
const CHUNK = 24576;
const encoder = new TextEncoder();

function utf8(text) {
  return encoder.encode(text).length;
}

function toBase64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(binary);
}

function fromBase64(data) {
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The page end of the channel, published as win.zunChannel; `wake` asks the native end for an
// exchange.
export function installPageEnd(win, generation, wake) {
  if (win.zunChannel && typeof win.zunChannel.close === "function") win.zunChannel.close();
  const out = [];
  const pending = new Map();
  const running = new Map();
  let serial = 0;
  let closed = false;
  let signalled = false;

  const signal = () => {
    if (signalled || closed) return;
    signalled = true;
    queueMicrotask(() => {
      if (!signalled || closed) return;
      try {
        wake();
      } catch {
        close();
      }
    });
  };
  const encode = (packet) => {
    const text = JSON.stringify(packet);
    if (utf8(text) > LIMIT) throw new Error("TooLarge");
    return text;
  };
  const enqueue = (text) => {
    if (closed) throw new Error("Disconnected");
    if (out.length >= CAPACITY * 3) throw new Error("Busy");
    out.push(text);
    signal();
  };
  const cancel = (id, reason) => {
    const entry = pending.get(id);
    if (!entry) return;
    entry.finish(false, reason);
    const at = out.indexOf(entry.text);
    if (at >= 0) out.splice(at, 1);
    else if (!closed) {
      try {
        enqueue(encode({ kind: "cancel", id }));
      } catch {
        close();
      }
    }
  };
  const request = (method, value, options = {}) =>
    new Promise((resolve, reject) => {
      if (pending.size >= CAPACITY) throw new Error("Busy");
      if (options && options.signal && options.signal.aborted) throw new Error("Cancelled");
      const id = ++serial;
      const text = encode({ kind: "call", id, method, value });
      enqueue(text);
      const timeout = options && options.timeout != null ? options.timeout : 15000;
      const timer = setTimeout(() => cancel(id, "Timeout"), timeout);
      const onAbort = () => cancel(id, "Cancelled");
      if (options && options.signal) options.signal.addEventListener("abort", onAbort, { once: true });
      pending.set(id, {
        text,
        finish(ok, result) {
          clearTimeout(timer);
          if (options && options.signal) options.signal.removeEventListener("abort", onAbort);
          pending.delete(id);
          if (ok) resolve(result);
          else reject(new Error(result));
        },
      });
    });
  const sendStream = async (method, source, options) => {
    const stream = ++serial;
    let offset = 0;
    for await (const item of source) {
      if (!(item instanceof Uint8Array)) throw new TypeError("Uint8Array");
      for (let i = 0; i < item.length; i += CHUNK) {
        const slice = item.subarray(i, i + CHUNK);
        await request("$bytes", { method, stream, offset, end: false, data: toBase64(slice) }, options);
        offset += slice.length;
      }
    }
    await request("$bytes", { method, stream, offset, end: true, data: "" }, options);
  };
  const receive = (packet) => {
    const { kind, id, method, value, error } = packet;
    if (kind === "reply") {
      const entry = pending.get(id);
      if (entry) entry.finish(error === null || error === undefined, error === null || error === undefined ? value : error);
    } else if (kind === "cancel") {
      const controller = running.get(id);
      if (controller) controller.abort();
      running.delete(id);
    } else if (kind === "call") {
      if (running.size >= CAPACITY) {
        enqueue(encode({ kind: "reply", id, error: "Busy" }));
        return;
      }
      const controller = new AbortController();
      running.set(id, controller);
      queueMicrotask(async () => {
        if (controller.signal.aborted) return;
        let reply;
        try {
          let result;
          if (method === "$bytes") {
            if (!channel.onbytes) throw new Error("Unhandled");
            result = await channel.onbytes(value.method, fromBase64(value.data), { stream: value.stream, offset: value.offset, end: value.end }, controller.signal);
          } else {
            if (!channel.onrequest) throw new Error("Unhandled");
            result = await channel.onrequest(method, value, controller.signal);
          }
          reply = { kind: "reply", id, value: result === undefined ? null : result };
        } catch (e) {
          reply = { kind: "reply", id, value: null, error: e && e.message ? e.message : String(e) };
        }
        if (running.get(id) !== controller || closed) return;
        running.delete(id);
        try {
          enqueue(encode(reply));
        } catch {
          try {
            enqueue(encode({ kind: "reply", id, error: "TooLarge" }));
          } catch {
            close();
          }
        }
      });
    }
  };
  const close = () => {
    if (closed) return;
    closed = true;
    queueMicrotask(() => {
      try {
        wake();
      } catch {
        // ignored: the native end finds out at its next exchange
      }
    });
    for (const entry of [...pending.values()]) entry.finish(false, "Disconnected");
    for (const controller of running.values()) controller.abort();
    running.clear();
    out.length = 0;
  };
  const channel = {
    generation,
    request,
    sendStream,
    sendBytes: (method, bytes, options) => sendStream(method, [bytes], options),
    onrequest: null,
    onbytes: null,
    close,
    get closed() {
      return closed;
    },
    exchange(epoch, text) {
      if (closed || epoch !== generation) return null;
      signalled = false;
      if (text) receive(JSON.parse(text));
      const taken = out.shift();
      if (out.length) signal();
      return taken ? JSON.parse(taken) : {};
    },
  };
  win.zunChannel = channel;
  if (typeof win.dispatchEvent === "function") win.dispatchEvent(new CustomEvent("zunchannelready", { detail: channel }));
  return channel;
}

function appendChunk(buffer, chunk, limit) {
  if (chunk.offset === 0) {
    buffer.bytes = [];
    buffer.size = 0;
    buffer.stream = chunk.stream;
    buffer.complete = false;
  }
  const ok =
    (chunk.offset === 0 || (!buffer.complete && buffer.stream === chunk.stream)) &&
    chunk.offset === buffer.size &&
    chunk.offset + chunk.data.length <= limit &&
    chunk.end === (chunk.data.length === 0);
  if (!ok) {
    Object.assign(buffer, { bytes: [], size: 0, stream: 0, complete: false });
    return false;
  }
  buffer.bytes.push(chunk.data);
  buffer.size += chunk.data.length;
  buffer.complete = chunk.end;
  return true;
}

function joined(buffer) {
  const whole = new Uint8Array(buffer.size);
  let at = 0;
  for (const part of buffer.bytes) {
    whole.set(part, at);
    at += part.length;
  }
  return whole;
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The files named by the documents of a recovery text, in order, each once.
function recoveredPaths(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  const paths = [];
  for (const d of (value && Array.isArray(value.documents) && value.documents) || []) {
    if (d && typeof d.path === "string" && d.path && !paths.includes(d.path)) paths.push(d.path);
  }
  return paths;
}

function fileName(path) {
  const trimmed = path.replace(/[/\\]+$/, "");
  const name = trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
  return name || null;
}

const emptyBuffer = () => ({ bytes: [], size: 0, stream: 0, complete: false });

// The native editor behind the page, with an in-memory file system (path → bytes), its
// preference store (key → text) and scripted dialogs.
export class FakeEditor {
  constructor({ files = {}, prefs = {} } = {}) {
    this.files = new Map(Object.entries(files).map(([p, t]) => [p, typeof t === "string" ? encoder.encode(t) : t]));
    this.prefs = new Map(Object.entries(prefs));
    this.generation = 0;
    this.page = null;
    this.outgoing = [];
    this.waiting = new Map();
    this.serial = 0;
    this.dirty = false;
    this.pumping = false;
    this.busy = 0;
    this.log = []; // what the page asked for, in order: "stream:save", "save", "title" ...
    this.onNote = null; // called with each entry of the log as it is made
    this.titles = [];
    this.openDialog = () => null; // → list of paths, or null when cancelled
    this.saveDialog = () => null; // (suggested name) → path, or null when cancelled
    this.reset();
  }

  reset() {
    this.state = { recent: [], save: emptyBuffer(), recovery: emptyBuffer(), docs: new Map(), lastId: 0 };
  }

  // A fresh installation of the page end in `win`, as after a page load.
  install(win) {
    this.generation++;
    this.reset();
    this.outgoing = [];
    for (const w of this.waiting.values()) w.reject(new Error("Disconnected"));
    this.waiting.clear();
    this.page = installPageEnd(win, this.generation, () => this.signal());
    return this.page;
  }

  signal() {
    this.dirty = true;
    if (!this.pumping) {
      this.pumping = true;
      later(() => this.pump());
    }
  }

  pump() {
    const generation = this.generation;
    while (this.dirty || this.outgoing.length) {
      this.dirty = false;
      const packet = this.outgoing.shift();
      const result = this.page.exchange(generation, packet ? JSON.stringify(packet) : null);
      if (result === null) {
        this.pumping = false;
        return;
      }
      this.receive(result);
    }
    this.pumping = false;
  }

  receive(packet) {
    if (packet.kind === "call") {
      this.busy++;
      this.handleCall(packet.method, packet.value === undefined ? null : packet.value).then(
        (value) => this.send({ id: packet.id, kind: "reply", value }),
        (error) => this.send({ error: error.message, id: packet.id, kind: "reply" }),
      ).finally(() => this.busy--);
    } else if (packet.kind === "reply") {
      const w = this.waiting.get(packet.id);
      if (!w) return;
      this.waiting.delete(packet.id);
      if (typeof packet.error === "string") w.reject(new Error(packet.error));
      else w.resolve(packet.value === undefined ? null : packet.value);
    }
  }

  send(packet) {
    this.outgoing.push(packet);
    this.signal();
  }

  // A native call on the page; answers its reply value or throws its error word.
  call(method, value = null) {
    const id = ++this.serial;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.send({ id, kind: "call", method, value });
    });
  }

  async sendTextStream(method, text) {
    const bytes = typeof text === "string" ? encoder.encode(text) : text;
    const stream = ++this.serial;
    let offset = 0;
    for (; offset < bytes.length; offset += CHUNK) {
      const slice = bytes.subarray(offset, offset + CHUNK);
      await this.call("$bytes", { data: toBase64(slice), end: false, method, offset, stream });
    }
    await this.call("$bytes", { data: "", end: true, method, offset: bytes.length, stream });
  }

  // The start hand-shake of the editor: "start" with the stored settings, then the stored
  // recovery text as a stream.
  async start() {
    let settings = null;
    try {
      settings = this.prefs.has("editor.settings.v1") ? JSON.parse(this.prefs.get("editor.settings.v1")) : null;
    } catch {
      settings = null;
    }
    await this.call("start", settings);
    const recovery = this.prefs.get("editor.recovery.v1");
    if (!recovery) return;
    // The files of recovered documents are opened first, so that their texts come back on them.
    for (const path of recoveredPaths(recovery)) {
      if (this.files.has(path)) await this.openPath(path).catch(() => {});
    }
    await this.sendTextStream("recovery", recovery).catch(() => {});
  }

  // Waits until neither end has anything in flight.
  async settle() {
    for (let round = 0; round < 100000; round++) {
      await new Promise((r) => later(r));
      if (!this.pumping && !this.outgoing.length && !this.waiting.size && !this.busy) {
        await new Promise((r) => later(r));
        if (!this.pumping && !this.outgoing.length && !this.waiting.size && !this.busy) return;
      }
    }
    throw new Error("the channel never settled");
  }

  text(path) {
    return new TextDecoder("utf-8", { ignoreBOM: true }).decode(this.files.get(path));
  }

  register(path, content) {
    this.rememberRecent(path);
    const id = ++this.state.lastId;
    this.state.docs.set(id, { path, content });
    return id;
  }

  rememberRecent(path) {
    if (!fileName(path)) return;
    this.state.recent = [path, ...this.state.recent.filter((p) => p !== path)].slice(0, 10);
  }

  // Opening one path, as both open flows of the editor do it.
  async openPath(path) {
    for (const [id, doc] of this.state.docs) {
      if (doc.path === path) {
        await this.call("activate", id);
        return null;
      }
    }
    const name = fileName(path);
    const bytes = this.files.get(path);
    if (!name || !bytes || bytes.length > 33554432 || bytes.includes(0)) throw new Error("Open");
    const id = this.register(path, bytes);
    const recent = [...this.state.recent];
    try {
      await this.sendTextStream(`open${id}`, bytes);
      await this.call("open", { id, name, recent });
    } catch {
      this.state.docs.delete(id);
      throw new Error("Open");
    }
    return null;
  }

  // The native open flow: every path, "error" after each failure.
  async openPaths(paths) {
    for (const path of paths) {
      try {
        await this.openPath(path);
      } catch {
        await this.call("error", { key: "open_error", name: fileName(path) || path }).catch(() => {});
      }
    }
  }

  note(entry) {
    this.log.push(entry);
    if (this.onNote) this.onNote(entry);
  }

  async handleCall(method, value) {
    if (method === "$bytes") return this.receiveBytes(value);
    this.note(method);
    switch (method) {
      case "title":
        if (typeof value === "string") this.titles.push([...value].slice(0, 255).join(""));
        return null;
      case "settings": {
        const text = JSON.stringify(value);
        if (utf8(text) > 8192) throw new Error("Settings");
        this.prefs.set("editor.settings.v1", text);
        return null;
      }
      case "open": {
        const paths = this.openDialog();
        if (!paths) return null;
        for (const path of paths) await this.openPath(path);
        return null;
      }
      case "recent": {
        if (!Number.isSafeInteger(value) || value < 0 || value >= this.state.recent.length) throw new Error("Open");
        return this.openPath(this.state.recent[value]);
      }
      case "clear":
        this.state.recent = [];
        return null;
      case "forget":
        if (!Number.isSafeInteger(value) || value < 0) throw new Error("Invalid");
        this.state.docs.delete(value);
        return null;
      case "save":
        return this.save(value);
      default:
        throw new Error("UnknownMethod");
    }
  }

  receiveBytes(chunk) {
    const data = fromBase64(chunk.data);
    const block = { ...chunk, data };
    if (chunk.offset === 0) this.note(`stream:${chunk.method}`);
    if (chunk.method === "save") {
      if (!appendChunk(this.state.save, block, 33554432)) throw new Error("Invalid");
      return null;
    }
    if (chunk.method === "recovery") {
      if (!appendChunk(this.state.recovery, block, 262144)) throw new Error("Invalid");
      if (this.state.recovery.complete) {
        const text = new TextDecoder("utf-8", { fatal: true }).decode(joined(this.state.recovery));
        if (text) this.prefs.set("editor.recovery.v1", text);
        else this.prefs.delete("editor.recovery.v1");
        this.recoveries = (this.recoveries || 0) + 1;
      }
      return null;
    }
    throw new Error("Invalid");
  }

  async save(value) {
    const buffer = this.state.save;
    this.state.save = emptyBuffer();
    if (!buffer.complete) throw new Error("Save");
    const text = joined(buffer);
    const members = value && typeof value === "object" ? value : {};
    if (Number.isSafeInteger(members.id) && members.copy !== true) {
      const doc = this.state.docs.get(members.id);
      if (!doc) throw new Error("Save");
      const disk = this.files.get(doc.path);
      if (!disk || !sameBytes(disk, doc.content)) throw new Error("Conflict");
      this.files.set(doc.path, text);
      doc.content = text;
      this.rememberRecent(doc.path);
      return { id: members.id, recent: [...this.state.recent] };
    }
    const name = members.name;
    if (typeof name !== "string" || !name || name === "." || name === ".." || /[\0/\\]/.test(name)) throw new Error("Save");
    const path = this.saveDialog(name);
    if (!path) return null;
    this.files.set(path, text);
    if (Number.isSafeInteger(members.id)) this.state.docs.delete(members.id);
    const id = this.register(path, text);
    return { id, name: fileName(path), recent: [...this.state.recent] };
  }
}
