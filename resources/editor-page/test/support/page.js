// A workspace connected through the fake channel to a fake editor, with a host that records
// what the page shows and answers confirmations from a script.

import { Workspace, basicHost } from "../../src/core/workspace.js";
import { FakeEditor } from "./fake-channel.js";
import { ManualClock } from "./clock.js";

export const labels = new Proxy({ app_title: "Zun Editor", untitled: "Untitled", copy_name: "copy" }, { get: (t, k) => (k in t ? t[k] : String(k)) });

export async function connectedPage({ files, prefs, answers = [], examples = [] } = {}) {
  const editor = new FakeEditor({ files, prefs });
  const win = {};
  const channel = editor.install(win);
  const clock = new ManualClock();
  const toasts = [];
  const confirms = [];
  const commands = [];
  const host = {
    ...basicHost,
    // A notice about one file is recorded with its name: "key: name".
    toast: (key, name) => toasts.push(name ? `${key}: ${name}` : key),
    confirm: async (kind, doc) => {
      confirms.push(kind);
      return answers.length ? answers.shift() : "cancel";
    },
    command: (word) => commands.push(word),
  };
  const ws = new Workspace({ labels, examples, host, clock, channel });
  ws.ensureDocument();
  await editor.start();
  await editor.settle();
  const settle = () => editor.settle();
  return { ws, editor, clock, toasts, confirms, commands, answers, settle, win };
}

export function type(ws, doc, text, at = doc.state.doc.length) {
  ws.dispatch(doc, { changes: { from: at, insert: text } });
}
