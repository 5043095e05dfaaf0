// Markdown formatting commands as CodeMirror commands: emphasis, inline code and links wrap the
// selection (or the word at the cursor) and take the markup off again when it is already
// there; the heading command steps a line through the heading levels.

import { EditorSelection } from "@codemirror/state";

function wordAt(state, pos) {
  const word = state.wordAt(pos);
  return word ? { from: word.from, to: word.to } : { from: pos, to: pos };
}

// Wraps every selection range in `before` and `after`, or unwraps it when the markup is there.
export function toggleWrap(state, before, after = before) {
  return state.changeByRange((range) => {
    const { from, to } = range.empty ? wordAt(state, range.from) : range;
    const outside = state.sliceDoc(from - before.length, from) === before && state.sliceDoc(to, to + after.length) === after;
    if (outside) {
      return {
        changes: [
          { from: from - before.length, to: from },
          { from: to, to: to + after.length },
        ],
        range: EditorSelection.range(from - before.length, to - before.length),
      };
    }
    const text = state.sliceDoc(from, to);
    if (text.length >= before.length + after.length && text.startsWith(before) && text.endsWith(after)) {
      return {
        changes: { from, to, insert: text.slice(before.length, text.length - after.length) },
        range: EditorSelection.range(from, to - before.length - after.length),
      };
    }
    return {
      changes: [
        { from, insert: before },
        { from: to, insert: after },
      ],
      range: from === to ? EditorSelection.cursor(from + before.length) : EditorSelection.range(from + before.length, to + before.length),
    };
  });
}

// Turns the selection into a link's text and selects the address part for typing.
export function insertLink(state) {
  return state.changeByRange((range) => {
    const { from, to } = range.empty ? wordAt(state, range.from) : range;
    const text = state.sliceDoc(from, to);
    const url = "https://";
    const insert = `[${text}](${url})`;
    const start = from + text.length + 3;
    return { changes: { from, to, insert }, range: EditorSelection.range(start, start + url.length) };
  });
}

// Steps each selected line through the levels: text → # → ## → ### → text.
export function cycleHeading(state) {
  const lines = new Set();
  for (const range of state.selection.ranges) {
    for (let n = state.doc.lineAt(range.from).number; n <= state.doc.lineAt(range.to).number; n++) lines.add(n);
  }
  const changes = [];
  for (const n of lines) {
    const line = state.doc.line(n);
    const m = /^(#{1,6})[ \t]+/.exec(line.text);
    if (!m) changes.push({ from: line.from, insert: "# " });
    else if (m[1].length >= 3) changes.push({ from: line.from, to: line.from + m[0].length });
    else changes.push({ from: line.from, insert: "#" });
  }
  return { changes };
}

function command(build) {
  return (view) => {
    if (view.state.readOnly) return false;
    view.dispatch(view.state.update(build(view.state), { scrollIntoView: true, userEvent: "input.format" }));
    return true;
  };
}

export const markdownCommands = {
  bold: command((s) => toggleWrap(s, "**")),
  italic: command((s) => toggleWrap(s, "*")),
  code: command((s) => toggleWrap(s, "`")),
  link: command(insertLink),
  heading: command(cycleHeading),
};
