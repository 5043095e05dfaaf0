// The workspace: the open documents and everything the page asks of, or answers to, the native
// editor over the page channel. It holds no DOM: the user interface (or a test) is its host,
// which draws what changes, asks the user to confirm, and shows short notices.
//
// The channel (window.zunChannel) carries requests both ways and byte streams. The editor keeps
// one buffer for the text of a save, so a save is a "save" stream followed by a "save" request,
// and these pairs go strictly one at a time (saving.js). Unsaved text goes to the editor's
// recovery store through the "recovery" stream at most once a second while the user types
// (recovery-schedule.js).

import { EditorState } from "@codemirror/state";
import { detectLineEnding, splitBom, utf8Chunks, decodeUtf8, utf8Length, FILE_LIMIT } from "./text.js";
import { buildRecovery, RECOVERY_LIMIT } from "./recovery.js";
import { normalizeSettings, sameSettings, storableSettings, DEFAULT_SETTINGS } from "./settings.js";
import { languageForName, copyName, isLanguage } from "./languages.js";
import { IncomingStreams } from "./streams.js";
import { Saving, DIALOG_TIMEOUT } from "./saving.js";
import { RecoverySchedule, RECOVERY_INTERVAL } from "./recovery-schedule.js";

export { RECOVERY_INTERVAL, DIALOG_TIMEOUT };
export const SETTINGS_DELAY = 400;
// At the session's end, keys still on their way (the browser hands them over one at a time) are
// let in first: the text is taken once no edit came for this long, or after the limit.
export const SESSION_QUIET = 200;
export const SESSION_QUIET_LIMIT = 2000;
const CLOSED_LIMIT = 20;

const defaultClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

// A host without a user interface: states without extensions, every confirmation cancelled.
export const basicHost = {
  createState(text, { separator, explicit }) {
    return EditorState.create({ doc: text, extensions: explicit ? EditorState.lineSeparator.of(separator) : [] });
  },
  confirm: async () => "cancel",
  toast() {},
  command() {},
};

let nextKey = 1;

export class Workspace {
  constructor({ labels = {}, examples = [], host = basicHost, clock = defaultClock, channel = null, dark = false } = {}) {
    this.labels = labels;
    this.examples = Array.isArray(examples) ? examples.filter((e) => e && typeof e.name === "string" && typeof e.text === "string") : [];
    this.host = host;
    this.clock = clock;
    this.dark = dark === true;
    this.settings = { ...DEFAULT_SETTINGS };
    this.docs = [];
    this.active = null;
    this.recent = [];
    this.closed = [];
    this.listeners = new Map();
    this.channel = null;
    this.generation = null;
    this.incoming = new IncomingStreams((method) => (method === "recovery" ? RECOVERY_LIMIT : /^open\d+$/.test(method) ? FILE_LIMIT : undefined));
    this.pendingOpen = new Map();
    this.saveChain = Promise.resolve();
    this.recovery = { timer: null, sending: false, wanted: false, last: undefined, omitted: 0 };
    this.settingsTimer = null;
    this.lastTitle = null;
    this.started = false;
    this.quitting = null;
    this.lastEdit = -Infinity;
    if (channel) this.attach(channel);
  }

  // ---- events -------------------------------------------------------------------------------

  on(event, fn) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event).add(fn);
    return () => this.listeners.get(event).delete(fn);
  }

  emit(event, ...args) {
    for (const fn of this.listeners.get(event) || []) fn(...args);
  }

  label(key) {
    return typeof this.labels[key] === "string" ? this.labels[key] : key;
  }

  toast(key) {
    this.host.toast(key);
  }

  // ---- the channel --------------------------------------------------------------------------

  // Takes the page end of the channel. A new installation (another generation) means the
  // editor started afresh: the document ids and the recent list it gave are gone with it.
  attach(channel) {
    if (this.channel === channel) return;
    const generation = channel.generation;
    if (this.channel && generation !== this.generation) {
      for (const doc of this.docs) doc.fileId = null;
      this.recent = [];
      this.incoming.clear();
      this.pendingOpen.clear();
      this.recovery.last = undefined;
      this.lastTitle = null;
      this.emit("docs");
      this.emit("recent");
    }
    this.channel = channel;
    this.generation = generation;
    channel.onrequest = (method, value) => this.handleRequest(method, value);
    channel.onbytes = (method, bytes, info) => this.handleBytes(method, bytes, info);
    this.updateTitle();
  }

  get native() {
    return !!this.channel && !this.channel.closed;
  }

  async request(method, value, timeout) {
    if (!this.native) throw new Error("Disconnected");
    return this.channel.request(method, value, timeout ? { timeout } : undefined);
  }

  async handleRequest(method, value) {
    switch (method) {
      case "start":
        this.applySettings(normalizeSettings(value));
        this.started = true;
        this.emit("started");
        return true;
      case "theme":
        if (typeof value === "boolean" && value !== this.dark) {
          this.dark = value;
          this.emit("theme");
        }
        return null;
      case "quit":
        return this.quit();
      case "command":
        return this.command(value);
      case "activate":
        return this.activateFile(value);
      case "open":
        return this.openedFile(value);
      case "error":
        this.openFailed(value);
        return null;
      case "session_end":
        return this.endSession();
      default:
        throw new Error("UnknownMethod");
    }
  }

  handleBytes(method, bytes, info) {
    const whole = this.incoming.accept(method, bytes, info);
    if (whole === null) return null;
    if (method === "recovery") {
      this.restore(decodeUtf8(whole));
    } else {
      const id = Number(method.slice(4));
      this.pendingOpen.set(id, decodeUtf8(whole));
      // The editor sends "open" right after the stream; keep only a few that never got one.
      while (this.pendingOpen.size > 4) this.pendingOpen.delete(this.pendingOpen.keys().next().value);
    }
    return null;
  }

  // ---- documents ----------------------------------------------------------------------------

  untitledName() {
    const base = this.label("untitled");
    const names = new Set(this.docs.map((d) => d.name));
    if (!names.has(base)) return base;
    for (let n = 2; ; n++) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
  }

  // Makes a document from a file's text: the byte-order mark is taken off and written back on
  // save, and the line ending found is kept so that the bytes stay as they were.
  createDocument({ name, text = "", fileId = null, path = null, lang = null, saved = false, example = null, separator = null, bom = null, placeholder = false }) {
    let body = text;
    let hasBom = bom;
    if (hasBom === null) ({ bom: hasBom, text: body } = splitBom(text));
    // A document whose breaks are all "\n" splits as CodeMirror does by default (a pasted "\r\n"
    // becomes "\n"); any other keeps exactly its own separator, and stray breaks of another kind
    // stay in the text as they were.
    const found = detectLineEnding(body);
    const lineSeparator = separator || found.separator;
    const explicit = found.mixed || lineSeparator !== "\n" || found.kind !== "lf";
    const language = lang && isLanguage(lang) ? lang : languageForName(name);
    const doc = {
      key: nextKey++,
      name,
      fileId,
      path,
      lang: language,
      langAuto: !(lang && isLanguage(lang)),
      separator: lineSeparator,
      lineEnding: separatorKind(lineSeparator),
      mixedEndings: found.mixed,
      bom: hasBom,
      example,
      placeholder,
      state: null,
      saved: null,
      dirty: false,
    };
    doc.state = this.host.createState(body, { separator: lineSeparator, explicit, lang: language, doc });
    if (saved) doc.saved = doc.state.doc;
    doc.dirty = this.computeDirty(doc);
    return doc;
  }

  computeDirty(doc) {
    return doc.saved ? !doc.state.doc.eq(doc.saved) : doc.state.doc.length > 0;
  }

  // Adds a document after the active one and shows it. The empty document the page starts with
  // gives way to the first real one.
  addDocument(doc, { activate = true, after = this.active } = {}) {
    const placeholder = this.docs.find((d) => d.placeholder && !d.dirty && d.state.doc.length === 0);
    const at = after && this.docs.includes(after) ? this.docs.indexOf(after) + 1 : this.docs.length;
    this.docs.splice(at, 0, doc);
    if (placeholder && placeholder !== doc) this.docs.splice(this.docs.indexOf(placeholder), 1);
    this.emit("docs");
    if (activate || !this.active || this.active === placeholder) this.activate(doc);
    this.scheduleRecovery();
    return doc;
  }

  activate(doc) {
    if (!doc || !this.docs.includes(doc) || this.active === doc) return;
    const previous = this.active;
    this.active = doc;
    this.emit("active", doc, previous);
    this.updateTitle();
  }

  // A new empty document beside the others; the starting document, if still there, stays.
  newDocument() {
    for (const d of this.docs) d.placeholder = false;
    return this.addDocument(this.createDocument({ name: this.untitledName() }));
  }

  ensureDocument() {
    if (!this.docs.length) this.addDocument(this.createDocument({ name: this.untitledName(), placeholder: true }));
  }

  // The host reports every new state of a document (an edit, a selection, a reconfiguration).
  update(doc, state, docChanged = true) {
    doc.state = state;
    if (!docChanged) return;
    this.lastEdit = this.clock.now();
    if (doc.placeholder) doc.placeholder = false;
    const dirty = this.computeDirty(doc);
    if (dirty !== doc.dirty) {
      doc.dirty = dirty;
      this.emit("doc", doc);
      if (doc === this.active) this.updateTitle();
    }
    this.scheduleRecovery();
  }

  // Applies a change to a document through the host when it shows it, so that the view and the
  // undo history see it.
  dispatch(doc, spec) {
    if (this.host.dispatch && this.host.dispatch(doc, spec)) return;
    this.update(doc, doc.state.update(spec).state, true);
  }

  setLanguage(doc, lang) {
    if (!isLanguage(lang) || doc.lang === lang) return;
    doc.lang = lang;
    doc.langAuto = false;
    this.emit("language", doc);
    this.emit("doc", doc);
  }

  rename(doc, name) {
    doc.name = name;
    if (doc.langAuto) {
      const lang = languageForName(name);
      if (lang !== doc.lang) {
        doc.lang = lang;
        this.emit("language", doc);
      }
    }
    this.emit("doc", doc);
    if (doc === this.active) this.updateTitle();
  }

  duplicate(doc = this.active) {
    if (!doc) return null;
    const copy = this.createDocument({ name: copyName(doc.name, this.label("copy_name")), text: doc.state.doc.toString(), lang: doc.lang, separator: doc.separator, bom: doc.bom });
    copy.langAuto = doc.langAuto;
    return this.addDocument(copy);
  }

  openExamples() {
    let first = null;
    let last = this.active;
    for (const example of this.examples) {
      let doc = this.docs.find((d) => d.example === example.name);
      if (!doc) last = doc = this.addDocument(this.createDocument({ name: example.name, text: example.text, saved: true, example: example.name }), { activate: false, after: last });
      first = first || doc;
    }
    if (first) this.activate(first);
  }

  // ---- closing and reopening ----------------------------------------------------------------

  // Closes a document, asking first when it has unsaved changes. Answers whether it closed.
  async close(doc = this.active) {
    if (!doc || !this.docs.includes(doc)) return false;
    if (doc.dirty) {
      this.activate(doc);
      const answer = await this.host.confirm("close", doc);
      if (answer === "cancel") return false;
      if (answer === "save" && !(await this.save(doc))) return false;
      if (!this.docs.includes(doc)) return true;
    }
    this.remove(doc);
    return true;
  }

  remove(doc) {
    const at = this.docs.indexOf(doc);
    if (at < 0) return;
    if (!doc.placeholder || doc.state.doc.length) {
      this.closed.push({ name: doc.name, lang: doc.lang, langAuto: doc.langAuto, path: doc.path, doc: doc.state.doc, saved: doc.saved, clean: !doc.dirty, fileBacked: doc.fileId !== null, separator: doc.separator, bom: doc.bom, example: doc.example });
      if (this.closed.length > CLOSED_LIMIT) this.closed.shift();
    }
    this.docs.splice(at, 1);
    if (doc.fileId !== null && this.native) this.request("forget", doc.fileId).catch(() => {});
    if (this.active === doc) {
      this.active = null;
      const next = this.docs[Math.min(at, this.docs.length - 1)];
      if (next) this.activate(next);
    }
    this.emit("docs");
    if (!this.docs.length) this.ensureDocument();
    this.scheduleRecovery();
    this.emit("closed");
  }

  async closeAll() {
    for (const doc of [...this.docs]) {
      if (!(await this.close(doc))) return false;
    }
    return true;
  }

  // Brings back the last closed document: a file is read again from disk through the recent
  // list; anything else comes back with the text it had.
  async reopen() {
    const entry = this.closed.pop();
    if (!entry) return false;
    this.emit("closed");
    const index = entry.path && entry.fileBacked ? this.recent.indexOf(entry.path) : -1;
    if (index >= 0 && this.native) {
      return this.openRecent(index);
    }
    const doc = this.createDocument({ name: entry.name, text: "", lang: entry.lang, separator: entry.separator, bom: entry.bom, example: entry.example });
    doc.langAuto = entry.langAuto;
    doc.state = doc.state.update({ changes: { from: 0, insert: entry.doc } }).state;
    doc.saved = entry.saved && !entry.fileBacked ? entry.saved : null;
    doc.dirty = this.computeDirty(doc);
    this.addDocument(doc);
    return true;
  }

  // Puts the saved text back, after the user agreed; the change can be undone.
  async revert(doc = this.active) {
    if (!doc || !doc.saved || !doc.dirty) return false;
    const answer = await this.host.confirm("revert", doc);
    if (answer !== "discard" || !this.docs.includes(doc)) return false;
    this.dispatch(doc, { changes: { from: 0, to: doc.state.doc.length, insert: doc.saved }, userEvent: "revert" });
    return true;
  }

  // ---- opening ------------------------------------------------------------------------------

  // Asks the editor for its open dialog; the files come back as "open" calls (or "activate"
  // for one already open) before the answer.
  async openFiles() {
    if (!this.native) return this.host.command("pick_files");
    try {
      await this.request("open", null, DIALOG_TIMEOUT);
    } catch {
      this.toast("open_error");
    }
  }

  async openRecent(index) {
    try {
      await this.request("recent", index);
      return true;
    } catch {
      this.toast("open_error");
      return false;
    }
  }

  async clearRecent() {
    try {
      await this.request("clear", null);
      this.recent = [];
      this.emit("recent");
    } catch {
      // The list stays as the editor has it.
    }
  }

  setRecent(list) {
    if (Array.isArray(list) && list.every((p) => typeof p === "string")) {
      this.recent = list.slice(0, 10);
      this.emit("recent");
    }
  }

  // The editor sends a file as the stream "open{id}" and then the call "open".
  openedFile(value) {
    const id = value && value.id;
    if (!Number.isSafeInteger(id) || id < 0 || !this.pendingOpen.has(id)) throw new Error("Invalid");
    const text = this.pendingOpen.get(id);
    this.pendingOpen.delete(id);
    const recent = Array.isArray(value.recent) ? value.recent : [];
    const name = typeof value.name === "string" && value.name ? value.name : this.untitledName();
    const doc = this.createDocument({ name, text, fileId: id, path: typeof recent[0] === "string" ? recent[0] : null, saved: true });
    this.setRecent(recent);
    this.addDocument(doc);
    return true;
  }

  // The editor could not open a file it was asked to open (named on the command line, or
  // handed over by the desktop): the notice names it.
  openFailed(value) {
    const name = value && typeof value === "object" && typeof value.name === "string" ? value.name : "";
    this.host.toast("open_error", name || undefined);
  }

  activateFile(id) {
    const doc = this.docs.find((d) => d.fileId === id);
    if (!doc) throw new Error("Invalid");
    this.activate(doc);
    return true;
  }

  // Opens texts chosen in the page itself (when no editor is behind it).
  openText(name, text) {
    return this.addDocument(this.createDocument({ name, text }));
  }

  // ---- quitting -----------------------------------------------------------------------------

  // The window wants to close: answers whether it may. Unsaved work is saved or discarded as the
  // user chooses, and the recovery store is brought up to date before the answer.
  quit() {
    // A second close request while the first one still asks shares its answer.
    if (!this.quitting) this.quitting = this.confirmQuit().finally(() => (this.quitting = null));
    return this.quitting;
  }

  async confirmQuit() {
    const dirty = this.docs.filter((d) => d.dirty);
    if (dirty.length) {
      if (!dirty.includes(this.active)) this.activate(dirty[0]);
      const answer = await this.host.confirm("quit", dirty);
      if (answer === "cancel") return false;
      if (answer === "save") {
        for (const doc of dirty) {
          if (this.docs.includes(doc) && doc.dirty && !(await this.save(doc))) return false;
        }
      } else {
        this.recovery.discard = true;
      }
    }
    await this.finalRecovery();
    return true;
  }

  // The session ends (the editor got a signal to stop): the recovery store gets the unsaved text
  // as it is now, without asking anything; the editor exits once this answers.
  async endSession() {
    const asked = this.clock.now();
    for (;;) {
      const now = this.clock.now();
      const quiet = now - this.lastEdit;
      if (quiet >= SESSION_QUIET || now - asked >= SESSION_QUIET_LIMIT) break;
      await new Promise((resolve) => this.clock.setTimeout(resolve, Math.min(SESSION_QUIET - quiet, SESSION_QUIET_LIMIT - (now - asked))));
    }
    this.recovery.discard = false;
    await this.finalRecovery();
    return true;
  }

  async finalRecovery() {
    const r = this.recovery;
    if (r.sending) await r.sending;
    if (r.timer !== null) {
      this.clock.clearTimeout(r.timer);
      r.timer = null;
    }
    const text = r.discard ? "" : buildRecovery(this.recoveryEntries()).text;
    r.discard = false;
    if (text === r.last || !this.native) return;
    try {
      await this.channel.sendStream("recovery", text ? utf8Chunks([text]) : []);
      r.last = text;
    } catch {
      r.last = undefined;
    }
  }

  // ---- settings, title, commands ------------------------------------------------------------

  applySettings(settings) {
    if (sameSettings(settings, this.settings)) return;
    this.settings = settings;
    this.emit("settings");
  }

  // Changes settings and keeps them (a moment later, so that dragging a value sends once).
  setSettings(patch) {
    const next = normalizeSettings({ ...this.settings, ...patch });
    if (sameSettings(next, this.settings)) return;
    this.applySettings(next);
    if (this.settingsTimer !== null) this.clock.clearTimeout(this.settingsTimer);
    this.settingsTimer = this.clock.setTimeout(() => {
      this.settingsTimer = null;
      if (this.native) this.request("settings", storableSettings(this.settings, utf8Length)).catch(() => {});
    }, SETTINGS_DELAY);
  }

  resetSettings() {
    this.setSettings({ ...DEFAULT_SETTINGS });
  }

  updateTitle() {
    const doc = this.active;
    const app = this.label("app_title");
    const title = doc ? `${doc.dirty ? "• " : ""}${doc.name} — ${app}` : app;
    if (title === this.lastTitle || !this.native) return;
    this.lastTitle = title;
    this.request("title", title).catch(() => {});
  }

  // A word from the editor's menus. The reply goes back at once; the work (which may ask the
  // user something) goes on after it.
  command(word) {
    const actions = {
      new_doc: () => this.newDocument(),
      open: () => this.openFiles(),
      save: () => this.save(),
      save_as: () => this.saveAs(),
      close: () => this.close(),
      reopen: () => this.reopen(),
      sidebar: () => this.setSettings({ sidebar: !this.settings.sidebar }),
    };
    const hostWords = ["undo", "redo", "find", "go_to", "settings"];
    if (actions[word]) {
      Promise.resolve().then(actions[word]);
      return true;
    }
    if (hostWords.includes(word)) {
      Promise.resolve().then(() => this.host.command(word));
      return true;
    }
    throw new Error("Invalid");
  }
}

// Saving and the recovery schedule are written in files of their own; their methods are the
// workspace's.
for (const part of [Saving, RecoverySchedule]) {
  for (const name of Object.getOwnPropertyNames(part.prototype)) {
    if (name !== "constructor") Object.defineProperty(Workspace.prototype, name, Object.getOwnPropertyDescriptor(part.prototype, name));
  }
}

function separatorKind(separator) {
  return separator === "\r\n" ? "crlf" : separator === "\r" ? "cr" : "lf";
}
