// The recovery text: the unsaved documents, kept by the editor so that a crash or a power cut
// loses nothing that fits. The editor keeps at most 262,144 bytes; documents that do not fit
// are left out and the caller tells the user to save them.

import { utf8Length, filePieces } from "./text.js";

export const RECOVERY_LIMIT = 262144;
const VERSION = 1;

// entries: [{name, lang, path, doc (a CodeMirror text), separator, bom}] in the order they
// should be restored. Answers {text, omitted}: the JSON text ("" when there is nothing to keep)
// and how many documents did not fit.
export function buildRecovery(entries, limit = RECOVERY_LIMIT) {
  const head = `{"version":${VERSION},"documents":[`;
  const tail = "]}";
  let size = head.length + tail.length;
  const parts = [];
  let omitted = 0;
  for (const entry of entries) {
    // Every UTF-16 unit takes at least one byte, so a longer text cannot fit: leave it out
    // without building its copy.
    if (entry.doc.length > limit - size) {
      omitted++;
      continue;
    }
    const text = Array.from(filePieces(entry.doc, entry.separator, false)).join("");
    const record = { name: entry.name, lang: entry.lang, text };
    if (entry.path) record.path = entry.path;
    if (entry.bom) record.bom = true;
    if (entry.separator !== "\n") record.separator = entry.separator;
    const json = JSON.stringify(record);
    const bytes = utf8Length(json) + (parts.length ? 1 : 0);
    if (size + bytes > limit) {
      omitted++;
      continue;
    }
    size += bytes;
    parts.push(json);
  }
  return { text: parts.length ? head + parts.join(",") + tail : "", omitted };
}

// The documents of a recovery text, each {name, lang, path, text, bom, separator}; anything
// that does not read as such is skipped, so a damaged text restores what it can.
export function parseRecovery(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!value || value.version !== VERSION || !Array.isArray(value.documents)) return [];
  const docs = [];
  for (const d of value.documents) {
    if (!d || typeof d.name !== "string" || typeof d.text !== "string" || !d.name) continue;
    docs.push({
      name: d.name,
      lang: typeof d.lang === "string" ? d.lang : null,
      path: typeof d.path === "string" ? d.path : null,
      text: d.text,
      bom: d.bom === true,
      separator: ["\n", "\r\n", "\r"].includes(d.separator) ? d.separator : "\n",
    });
  }
  return docs;
}
