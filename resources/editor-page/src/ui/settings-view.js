// The settings dialog: appearance, text, editing and highlighting, as grouped rows in the
// manner of a GNOME preferences window. Every change applies at once and is kept.

import { h, icon } from "./dom.js";
import { floatingDialog } from "./dialogs.js";
import { APPEARANCES, FONTS, FONT_SIZE, TAB_SIZE } from "../core/settings.js";

let closeOpen = null;

export function openSettings(ws, labels) {
  if (closeOpen) return;
  const L = (k) => labels[k] || k;
  const rows = [];
  const set = (patch) => ws.setSettings(patch);
  const s = () => ws.settings;

  const row = (title, subtitle, control, { id } = {}) => {
    const labelId = `set-${id || title}`.replace(/\W/g, "-");
    const el = h("div.row", {}, h("div.row-text", {}, h("span.row-title", { id: labelId }, title), subtitle ? h("span.row-subtitle", {}, subtitle) : null), control);
    const focusable = control.querySelector ? control.matches("input,button") ? control : control.querySelector("input,button") : null;
    if (focusable && !focusable.hasAttribute("aria-label")) focusable.setAttribute("aria-labelledby", labelId);
    return el;
  };
  const group = (title, ...children) => h("section.group", {}, title ? h("h3.group-title", {}, title) : null, h("div.boxed-list", {}, children));

  const switchControl = (key) => {
    const input = h("input.switch", { type: "checkbox", role: "switch" });
    const sync = () => (input.checked = !!s()[key]);
    input.addEventListener("change", () => set({ [key]: input.checked }));
    rows.push(sync);
    return input;
  };
  const spin = (key, range) => {
    const value = h("span.spin-value", { "aria-live": "polite" });
    const minus = h("button.icon-button.flat.circular", { "aria-label": "−", onclick: () => set({ [key]: s()[key] - 1 }) }, icon("list-remove"));
    const plus = h("button.icon-button.flat.circular", { "aria-label": "+", onclick: () => set({ [key]: s()[key] + 1 }) }, icon("list-add"));
    rows.push(() => {
      value.textContent = String(s()[key]);
      minus.disabled = s()[key] <= range.min;
      plus.disabled = s()[key] >= range.max;
    });
    return h("div.spin", { role: "group" }, minus, value, plus);
  };
  const color = (key, fallbackVar) => {
    const input = h("input.color-input", { type: "color" });
    const swatch = h("label.color-swatch", {}, input);
    const reset = h("button.icon-button.flat.circular", { "aria-label": L("reset"), title: L("reset"), onclick: () => set({ [key]: null }) }, icon("edit-undo"));
    input.addEventListener("input", () => set({ [key]: input.value }));
    rows.push(() => {
      const current = s()[key] || toHex(getComputedStyle(document.documentElement).getPropertyValue(fallbackVar).trim());
      input.value = current;
      swatch.style.setProperty("--swatch", current);
      reset.hidden = s()[key] === null;
    });
    return h("div.color-control", {}, reset, swatch);
  };

  const schemes = h(
    "div.schemes",
    { role: "radiogroup", "aria-label": L("appearance") },
    APPEARANCES.map((name) => {
      const preview = name === "system" ? h("span.scheme-preview.split", {}, h("span", { "data-appearance": "zunlight" }), h("span", { "data-appearance": "midnight" })) : h("span.scheme-preview", { "data-appearance": name }, h("span.scheme-lines", {}, h("i"), h("i"), h("i")));
      const b = h("button.scheme", { role: "radio", onclick: () => set({ appearance: name }) }, preview, h("span.scheme-name", {}, L(name)), h("span.scheme-check", {}, icon("check")));
      rows.push(() => b.setAttribute("aria-checked", String(s().appearance === name)));
      return b;
    }),
  );
  const fonts = h(
    "div.linked.font-choice",
    { role: "radiogroup", "aria-label": L("font") },
    FONTS.map((f) => {
      const b = h(`button.toggle-button.font-${f}`, { role: "radio", onclick: () => set({ font: f }) }, L(f));
      rows.push(() => b.setAttribute("aria-checked", String(s().font === f)));
      return b;
    }),
  );
  const names = h("input.entry-input", { type: "text", spellcheck: "false", "aria-label": L("highlights") });
  names.addEventListener("input", () => set({ highlights: names.value }));
  rows.push(() => {
    if (document.activeElement !== names) names.value = s().highlights;
  });

  const content = h(
    "div.preferences",
    {},
    group(L("appearance"), h("div.row.schemes-row", {}, schemes)),
    group(
      null,
      row(L("font"), null, fonts),
      row(L("font_size"), null, spin("fontSize", FONT_SIZE)),
    ),
    group(
      L("editor"),
      row(L("wrap"), null, switchControl("wrap")),
      row(L("numbers"), null, switchControl("lineNumbers")),
      row(L("tab_size"), null, spin("tabSize", TAB_SIZE)),
      row(L("spelling"), L("spell_hint"), switchControl("spellcheck")),
    ),
    group(
      L("syntax"),
      row(L("syntax"), null, switchControl("syntax")),
      row(L("keyword"), null, color("keywordColor", "--syntax-keyword")),
      row(L("string_color"), null, color("stringColor", "--syntax-string")),
    ),
    group(
      L("highlights"),
      h("div.row.entry-row", {}, h("div.row-text", {}, h("div.entry", {}, names), h("span.row-subtitle.entry-help", {}, L("highlight_help")))),
      row(L("highlight_color"), null, color("highlightColor", "--ident-base")),
    ),
    h("div.preferences-footer", {}, h("button.pill.destructive-text", { onclick: () => ws.resetSettings() }, L("reset"))),
  );
  const refresh = () => {
    for (const sync of rows) sync();
  };
  const off = [ws.on("settings", () => requestAnimationFrame(refresh)), ws.on("theme", () => requestAnimationFrame(refresh))];
  closeOpen = floatingDialog({
    title: L("settings"),
    content,
    closeLabel: L("cancel"),
    className: "settings-dialog",
    onClose: () => {
      off.forEach((f) => f());
      closeOpen = null;
    },
  });
  refresh();
}

export function closeSettings() {
  if (closeOpen) closeOpen();
}

function toHex(color) {
  const m = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(color);
  if (m) return "#" + m.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, "0")).join("");
  return /^#[0-9a-f]{6}$/i.test(color) ? color.toLowerCase() : "#808080";
}
