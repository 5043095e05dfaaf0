// Saving, as the workspace does it (these are Workspace methods): the text of a document goes to
// the editor as the "save" stream, then a "save" request names where it goes. The editor keeps
// one buffer for that text, so the pairs go strictly one at a time, in the order they were asked.

import { filePieces, piecesUtf8Length, utf8Chunks, madeAhead, FILE_LIMIT } from "./text.js";
import { suggestedFileName } from "./languages.js";

// Requests that show a native dialog wait as long as the user takes.
export const DIALOG_TIMEOUT = 600000;

export class Saving {
  // Runs one stream-and-request pair after the ones before it have finished.
  enqueueSave(job) {
    const run = this.saveChain.then(job, job);
    this.saveChain = run.catch(() => {});
    return run;
  }

  async save(doc = this.active) {
    if (!doc) return false;
    if (!this.native) {
      this.host.command("download", doc);
      return false;
    }
    if (doc.fileId === null) return this.saveAs(doc);
    // A file without changes is left alone (by the time its turn comes).
    return this.enqueueSave(() => {
      if (doc.fileId === null) return this.saveWith(doc, this.dialogSave(doc));
      return doc.dirty ? this.saveWith(doc, { id: doc.fileId }) : true;
    });
  }

  async saveAs(doc = this.active) {
    if (!doc) return false;
    if (!this.native) {
      this.host.command("download", doc);
      return false;
    }
    return this.enqueueSave(() => this.saveWith(doc, this.dialogSave(doc)));
  }

  // Writes a copy of the document where the user chooses, through the editor's save dialog;
  // the document itself stays as it is (its file, its unsaved state). Answers whether a copy
  // was written.
  async saveCopy(doc = this.active) {
    if (!doc) return false;
    if (!this.native) {
      this.host.command("download", doc);
      return false;
    }
    return this.enqueueSave(() => this.writeCopy(doc));
  }

  // The document's text (as it was in `text`) as the "save" stream; false, after the notice, when
  // it is over the limit. A failed send throws, as the request after it would.
  async streamSaveText(doc, text) {
    const pieces = () => filePieces(text, doc.separator, doc.bom);
    if (piecesUtf8Length(pieces()) > FILE_LIMIT) {
      this.toast("save_limit");
      return false;
    }
    await this.channel.sendStream("save", madeAhead(utf8Chunks(pieces())));
    return true;
  }

  async writeCopy(doc) {
    let reply;
    try {
      if (!(await this.streamSaveText(doc, doc.state.doc))) return false;
      reply = await this.request("save", { name: suggestedFileName(doc.name, doc.lang, this.label("untitled")) }, DIALOG_TIMEOUT);
    } catch {
      this.toast("save_error");
      return false;
    }
    if (reply === null || typeof reply !== "object") return false;
    // The editor took the copy's file as a new document; this page keeps showing the original.
    if (Number.isSafeInteger(reply.id)) this.request("forget", reply.id).catch(() => {});
    this.setRecent(reply.recent);
    this.toast("saved");
    return true;
  }

  dialogSave(doc) {
    const name = suggestedFileName(doc.name, doc.lang, this.label("untitled"));
    return doc.fileId !== null ? { id: doc.fileId, copy: true, name } : { name };
  }

  async saveAll() {
    for (const doc of [...this.docs]) {
      if (doc.dirty && this.docs.includes(doc) && !(await this.save(doc))) return false;
    }
    return true;
  }

  // One save: the text as it is now goes out as the "save" stream, then the request names where
  // it goes. Edits made meanwhile stay unsaved.
  async saveWith(doc, value) {
    const snapshot = doc.state.doc;
    let reply;
    try {
      if (!(await this.streamSaveText(doc, snapshot))) return false;
      const inPlace = value.id !== undefined && !value.copy;
      reply = await this.request("save", value, inPlace ? undefined : DIALOG_TIMEOUT);
    } catch (error) {
      this.toast(error && error.message === "Conflict" ? "conflict" : "save_error");
      return false;
    }
    if (reply === null || typeof reply !== "object") return false;
    if (Number.isSafeInteger(reply.id)) doc.fileId = reply.id;
    this.setRecent(reply.recent);
    if (Array.isArray(reply.recent) && typeof reply.recent[0] === "string") doc.path = reply.recent[0];
    doc.saved = snapshot;
    doc.example = null;
    doc.placeholder = false;
    if (typeof reply.name === "string" && reply.name && reply.name !== doc.name) this.rename(doc, reply.name);
    doc.dirty = this.computeDirty(doc);
    this.emit("doc", doc);
    this.emit("saved", doc);
    if (doc === this.active) this.updateTitle();
    // The saved text leaves the recovery store at once, so that a crash right after the save
    // does not bring it back as unsaved.
    this.flushRecovery();
    return true;
  }
}
