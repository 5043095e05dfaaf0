// Loaded into a browser page by the browser tests and the benchmark: the fake editor behind
// the page channel, and the start-up script assembled the way the editor assembles it.

import { FakeEditor } from "./fake-channel.js";

// "((config) => {", a line feed, the page script, a line feed, "})(", the configuration as
// compact JSON with its members in name order, and ")".
export function startupScript(files, labels, dark = false, cursor = undefined) {
  const config = {
    css: files["workspace.css"],
    cursor,
    dark,
    examples: [
      { name: "Blue Hour.md", text: files["field_notes.md"] },
      { name: "tide.rs", text: files["tide.rs"] },
      { name: "shots.json", text: files["shots.json"] },
    ],
    icons: JSON.parse(files["icons.json"]),
    labels,
    web: true,
  };
  return `((config) => {\n${files["workspace.js"]}\n})(${JSON.stringify(config)})`;
}

window.zunHarness = { FakeEditor, startupScript };
