// Small helpers for building the page's elements.

// h("button.flat", {onclick, "aria-label": ...}, child, ...): an element with classes from the
// tag text, attributes and event handlers ("on..." members), and children (strings, nodes,
// arrays, or null to leave out).
export function h(tag, attrs = {}, ...children) {
  const [name, ...classes] = tag.split(".");
  const el = document.createElement(name || "div");
  if (classes.length) el.className = classes.join(" ");
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key.startsWith("on") && typeof value === "function") el.addEventListener(key.slice(2), value);
    else if (key === "class") el.className += (el.className ? " " : "") + value;
    else if (key === "dataset") Object.assign(el.dataset, value);
    else if (key === "text") el.textContent = value;
    else if (value === true) el.setAttribute(key, "");
    else el.setAttribute(key, String(value));
  }
  append(el, children);
  return el;
}

function append(el, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(el, child);
    else el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

const SVG = "http://www.w3.org/2000/svg";
let iconTable = {};

export function setIcons(table) {
  iconTable = table && typeof table === "object" && !Array.isArray(table) ? table : {};
}

// A 16-pixel symbolic icon from the packaged icon table: each entry is the path data of a
// 16×16 drawing filled with the current text colour. An unknown name draws nothing.
export function icon(name) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("width", "16");
  svg.setAttribute("height", "16");
  svg.setAttribute("aria-hidden", "true");
  svg.classList.add("icon");
  const data = iconTable[name];
  for (const d of Array.isArray(data) ? data : typeof data === "string" ? [data] : []) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    path.setAttribute("fill-rule", "evenodd");
    svg.append(path);
  }
  return svg;
}

export function clear(el) {
  while (el.firstChild) el.firstChild.remove();
}

// Runs a generator in slices of a few milliseconds between frames; answers a function that
// stops it. `done` gets the generator's value.
export function runSliced(generator, done, budget = 6) {
  let stopped = false;
  const step = () => {
    if (stopped) return;
    const until = performance.now() + budget;
    for (;;) {
      const r = generator.next();
      if (r.done) {
        done(r.value);
        return;
      }
      if (performance.now() > until) break;
    }
    setTimeout(step, 0);
  };
  step();
  return () => {
    stopped = true;
  };
}

// The shortcut as GNOME writes it: "Ctrl+Shift+S".
export function shortcutText(keys) {
  return keys
    .split("-")
    .map((k) => ({ Mod: "Ctrl", Shift: "Shift", Alt: "Alt" })[k] || (k.length === 1 ? k.toUpperCase() : k))
    .join("+");
}
