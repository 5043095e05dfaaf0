// When the unsaved text goes to the editor's recovery store, as the workspace does it (these are
// Workspace methods): at most once a second while the user types, at once after a save, and a
// last time when the window closes or the session ends.

import { buildRecovery, parseRecovery } from "./recovery.js";
import { utf8Chunks } from "./text.js";

export const RECOVERY_INTERVAL = 1000;

export class RecoverySchedule {
  // Notes that the unsaved text changed. The first change after a send starts a one-second
  // wait; changes during the wait join it, so typing sends once a second at most.
  scheduleRecovery() {
    const r = this.recovery;
    if (!this.native || !this.started) return;
    r.wanted = true;
    if (r.timer !== null || r.sending) return;
    r.timer = this.clock.setTimeout(() => {
      r.timer = null;
      this.flushRecovery();
    }, RECOVERY_INTERVAL);
  }

  recoveryEntries() {
    const dirty = this.docs.filter((d) => d.dirty);
    return dirty.map((d) => ({ name: d.name, lang: d.lang, path: d.path, doc: d.state.doc, separator: d.separator, bom: d.bom }));
  }

  // Sends the recovery text now (when it changed since the last send).
  async flushRecovery() {
    const r = this.recovery;
    if (r.timer !== null) {
      this.clock.clearTimeout(r.timer);
      r.timer = null;
    }
    if (r.sending) {
      r.wanted = true;
      return r.sending;
    }
    r.wanted = false;
    const { text, omitted } = buildRecovery(this.recoveryEntries());
    if (omitted && !r.omitted) this.toast("restore_error");
    if (omitted !== r.omitted) {
      r.omitted = omitted;
      this.emit("recovery");
    }
    if (text === r.last || !this.native) return;
    r.sending = (async () => {
      try {
        await this.channel.sendStream("recovery", text ? utf8Chunks([text]) : []);
        r.last = text;
      } catch {
        r.last = undefined;
      }
    })();
    await r.sending;
    r.sending = false;
    if (r.wanted) {
      r.wanted = false;
      this.scheduleRecovery();
    }
  }

  // Brings back the documents of the recovery text the editor kept.
  restore(text) {
    const docs = parseRecovery(text);
    let first = null;
    let last = this.active;
    for (const entry of docs) {
      let doc = this.recoverOpenFile(entry);
      if (!doc) {
        doc = this.createDocument({ name: entry.name, text: entry.text, lang: entry.lang, path: entry.path, separator: entry.separator, bom: entry.bom });
        last = this.addDocument(doc, { activate: false, after: last });
      }
      first = first || doc;
    }
    if (first) {
      this.activate(first);
      this.toast("recovered");
    }
    this.recovery.last = docs.length ? undefined : "";
    this.scheduleRecovery();
  }

  // The editor opens the file of a recovered document from disk before it hands over the
  // recovery text: the text comes back as that file's unsaved changes, in the file's own tab,
  // so that a save goes back to the file (with the editor's check that it did not change).
  recoverOpenFile(entry) {
    if (!entry.path) return null;
    const doc = this.docs.find((d) => d.fileId !== null && d.path === entry.path && !d.dirty);
    if (!doc) return null;
    if (doc.state.sliceDoc() !== entry.text) this.dispatch(doc, { changes: { from: 0, to: doc.state.doc.length, insert: entry.text }, userEvent: "recover" });
    return doc;
  }
}
