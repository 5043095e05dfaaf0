// The editing page: the window's content as the user sees it. A sidebar lists the open
// documents and the outline of the shown one; the content has a header bar with the title and
// the actions, the editor with its find bar, and a status bar. The workspace (../core) does the
// work; this file draws it and turns the user's actions into its calls.

import { Workspace } from "../core/workspace.js";
import { LANGUAGES } from "../core/languages.js";
import { outline } from "../core/outline.js";
import { countText, codePoints, decodeUtf8 } from "../core/text.js";
import { effectiveAppearance, DARK_APPEARANCES } from "../core/settings.js";
import { h, icon, setIcons, clear, runSliced } from "./dom.js";
import { showPopover, closePopover, menuContent } from "./popover.js";
import { alertDialog, toast } from "./dialogs.js";
import { EditorPane } from "./editor.js";
import { cursorSettings } from "./cursor-blink.js";
import { findBar } from "./findbar.js";
import { openSettings } from "./settings-view.js";
import { takeDrops } from "./drops.js";
import { openSearchPanel } from "@codemirror/search";

const SMALL_DOCUMENT = 200000; // characters counted at once; larger texts are counted in slices

export function startPage(config) {
  const existing = window.__zunWorkspace;
  if (existing) {
    // The script runs again when the channel is installed anew in the same page.
    if (window.zunChannel) existing.attach(window.zunChannel);
    return existing;
  }
  const app = new App(config || {});
  window.__zunWorkspace = app.ws;
  return app.ws;
}

class App {
  constructor(config) {
    this.labels = config.labels && typeof config.labels === "object" ? config.labels : {};
    this.native = config.web === true && !!window.zunChannel;
    setIcons(config.icons);
    this.installStyle(typeof config.css === "string" ? config.css : "");
    this.focusMode = false;
    this.findState = { replace: false, focusReplace: false };
    this.ws = new Workspace({
      labels: this.labels,
      examples: config.examples,
      dark: config.dark === true,
      host: this.host(),
    });
    this.build();
    this.pane = new EditorPane(this.editorHost, {
      workspace: this.ws,
      labels: this.labels,
      commands: this.keyCommands(),
      createPanel: findBar(this.labels, this.findState),
      cursor: cursorSettings(config.cursor),
    });
    this.pane.onUpdate((state, changed) => this.editorUpdated(state, changed));
    this.listen();
    this.applyAppearance();
    this.applySettings();
    this.ws.ensureDocument();
    if (this.native) {
      this.ws.attach(window.zunChannel);
      window.addEventListener("zunchannelready", (e) => e.detail && this.ws.attach(e.detail));
    }
    requestAnimationFrame(() => this.pane.focus());
  }

  L(key) {
    return typeof this.labels[key] === "string" ? this.labels[key] : key;
  }

  installStyle(css) {
    let style = document.getElementById("zun-workspace-style");
    if (!style) {
      style = document.createElement("style");
      style.id = "zun-workspace-style";
      document.head.append(style);
    }
    style.textContent = css;
    document.documentElement.lang = document.documentElement.lang || navigator.language || "en";
  }

  // ---- the host the workspace talks to ------------------------------------------------------

  host() {
    return {
      createState: (text, options) => this.pane.createState(text, options),
      dispatch: (doc, spec) => this.pane.dispatch(doc, spec),
      // A notice about one file names it first.
      toast: (key, name) => toast(name ? `${name}: ${this.L(key)}` : this.L(key)),
      confirm: (kind, subject) => this.confirm(kind, subject),
      command: (word, doc) => this.command(word, doc),
    };
  }

  confirm(kind, subject) {
    const L = (k) => this.L(k);
    if (kind === "revert") {
      return alertDialog({
        heading: L("confirm_revert"),
        body: subject.name,
        buttons: [
          { label: L("cancel"), value: "cancel" },
          { label: L("discard"), value: "discard", style: "destructive" },
        ],
      });
    }
    const docs = Array.isArray(subject) ? subject : [subject];
    const body = docs.length === 1 ? docs[0].name : h("ul.dialog-list", {}, docs.map((d) => h("li", {}, d.name)));
    return alertDialog({
      heading: L("confirm_close"),
      body,
      buttons: [
        { label: L("cancel"), value: "cancel" },
        { label: L("discard"), value: "discard", style: "destructive" },
        { label: L("save"), value: "save", style: "suggested" },
      ],
    });
  }

  command(word, doc) {
    switch (word) {
      case "undo":
      case "redo":
        return this.pane.run(word);
      case "find":
        return this.openFind(false);
      case "go_to":
        return this.openGoTo();
      case "settings":
        return openSettings(this.ws, this.labels);
      case "pick_files":
        return this.pickFiles();
      case "download":
        return this.download(doc || this.ws.active);
      default:
        return false;
    }
  }

  // ---- layout -------------------------------------------------------------------------------

  build() {
    const L = (k) => this.L(k);
    const root = h("div", { id: "zun-workspace", role: "application", "aria-label": L("workspace") });
    this.docList = h("div.doc-list", { role: "listbox", "aria-label": L("documents") });
    this.outlineList = h("div.outline-list", { role: "tree", "aria-label": L("outline") });
    this.outlineEmpty = h("div.placeholder-text", {}, L("no_outline"));
    this.sidebar = h(
      "aside.sidebar",
      { "aria-label": L("sidebar") },
      h("header.headerbar.sidebar-header", {}, h("button.icon-button.flat", { "aria-label": L("new_doc"), title: `${L("new_doc")} (Ctrl+N)`, onclick: () => this.ws.newDocument() }, icon("document-new")), h("h1.headerbar-title", {}, L("documents")), h("button.icon-button.flat", { "aria-label": L("examples"), title: L("examples"), onclick: () => this.ws.openExamples() }, icon("examples"))),
      h("div.sidebar-scroll", {}, this.docList, h("h2.sidebar-heading", {}, L("outline")), this.outlineList, this.outlineEmpty),
    );
    this.title = h("span.title", {});
    this.subtitle = h("span.subtitle", {});
    this.sidebarButton = h("button.icon-button.flat", { "aria-label": L("sidebar"), title: `${L("sidebar")} (Ctrl+Shift+B)`, onclick: () => this.ws.setSettings({ sidebar: !this.ws.settings.sidebar }) }, icon("sidebar-show"));
    const openButton = h("button.pill-button.open-button", { onclick: () => this.ws.openFiles(), title: `${L("open")} (Ctrl+O)` }, h("span", {}, L("open").replace(/…$/, "")));
    this.recentButton = h("button.icon-button.open-more", { "aria-label": L("recent"), title: L("recent"), "aria-haspopup": "menu", onclick: () => this.showRecent() }, icon("pan-down"));
    this.menuButton = h("button.icon-button.flat", { "aria-label": L("file_actions"), title: L("file_actions"), "aria-haspopup": "menu", onclick: () => this.showMenu() }, icon("open-menu"));
    this.saveButton = h("button.icon-button.flat", { "aria-label": L("save"), title: `${L("save")} (Ctrl+S)`, onclick: () => this.ws.save() }, icon("document-save"));
    const header = h(
      "header.headerbar.content-header",
      {},
      h("div.start", {}, this.sidebarButton, h("div.linked", {}, openButton, this.recentButton)),
      h("div.title-box", { title: L("file_name") }, this.title, this.subtitle),
      h("div.end", {}, this.saveButton, h("button.icon-button.flat", { "aria-label": L("find"), title: `${L("find")} (Ctrl+F)`, onclick: () => this.openFind(false) }, icon("system-search")), this.menuButton),
    );
    this.editorHost = h("div.editor-host", { role: "region", "aria-label": L("editor") });
    this.status = {
      position: h("button.status-item.flat", { title: L("go_to"), onclick: () => this.openGoTo() }),
      selection: h("span.status-item.dim"),
      cursors: h("span.status-item.dim"),
      counts: h("span.status-item.dim"),
      recovery: h("span.status-item.warning", { hidden: true, title: L("restore_error") }, icon("dialog-warning")),
      saved: h("span.status-item.dim"),
      ending: h("span.status-item.dim", { title: L("line_ending") }),
      encoding: h("span.status-item.dim", { title: L("encoding") }),
      language: h("button.status-item.flat", { title: L("source_files"), "aria-haspopup": "menu", onclick: () => this.showLanguages() }),
    };
    const s = this.status;
    this.statusBar = h("footer.statusbar", {}, h("div.status-start", {}, s.position, s.cursors, s.selection, s.counts), h("div.status-end", {}, s.recovery, s.saved, s.ending, s.encoding, s.language));
    this.exitFocus = h("button.pill.osd.exit-focus", { onclick: () => this.setFocusMode(false) }, icon("view-restore"), h("span", {}, L("exit_focus")));
    this.content = h("main.content", {}, header, this.editorHost, this.statusBar, this.exitFocus);
    root.append(this.sidebar, this.content);
    document.body.append(root);
    this.root = root;
  }

  listen() {
    const ws = this.ws;
    ws.on("docs", () => this.renderDocs());
    ws.on("doc", (doc) => {
      this.renderDocs();
      if (doc === ws.active) this.renderHeader();
    });
    ws.on("active", (doc) => {
      this.pane.show(doc);
      this.renderDocs();
      this.renderHeader();
      this.scheduleOutline(0);
      this.pane.focus();
    });
    ws.on("language", (doc) => {
      this.pane.languageChanged(doc);
      if (doc === ws.active) {
        this.renderHeader();
        this.scheduleOutline(0);
      }
    });
    ws.on("settings", () => {
      this.applySettings();
      this.pane.settingsChanged();
    });
    ws.on("theme", () => this.applyAppearance());
    ws.on("recovery", () => (this.status.recovery.hidden = !ws.recovery.omitted));
    window.addEventListener("keydown", (e) => {
      if (e.key === "Escape" && this.focusMode && !document.querySelector(".backdrop, .popover")) this.setFocusMode(false);
    });
    let idle = 0;
    this.content.addEventListener("pointermove", () => {
      if (!this.focusMode) return;
      this.exitFocus.classList.add("visible");
      clearTimeout(idle);
      idle = setTimeout(() => this.exitFocus.classList.remove("visible"), 1800);
    });
    takeDrops(document, { native: () => this.ws.native, openNative: () => this.ws.openFiles(), readFiles: (files) => this.readFiles(files) });
  }

  keyCommands() {
    const ws = this.ws;
    const run = (fn) => () => {
      fn();
      return true;
    };
    return [
      { key: "Mod-n", run: run(() => ws.newDocument()) },
      { key: "Mod-o", run: run(() => ws.openFiles()) },
      { key: "Mod-s", run: run(() => ws.save()) },
      { key: "Mod-Shift-s", run: run(() => ws.saveAs()) },
      { key: "Mod-w", run: run(() => ws.close()) },
      { key: "Mod-Shift-t", run: run(() => ws.reopen()) },
      { key: "Mod-f", run: run(() => this.openFind(false)) },
      { key: "Mod-h", run: run(() => this.openFind(true)) },
      { key: "Mod-l", run: run(() => this.openGoTo()) },
      { key: "Mod-Shift-b", run: run(() => ws.setSettings({ sidebar: !ws.settings.sidebar })) },
      { key: "Mod-,", run: run(() => openSettings(ws, this.labels)) },
      { key: "Mod-Shift-d", run: () => this.pane.run("duplicate_line") },
      { key: "Mod-Alt-ArrowDown", run: () => this.pane.run("add_cursor") },
      { key: "F11", run: run(() => this.setFocusMode(!this.focusMode)) },
    ];
  }

  // ---- appearance and settings --------------------------------------------------------------

  applyAppearance() {
    const appearance = effectiveAppearance(this.ws.settings, this.ws.dark);
    const root = document.documentElement;
    root.dataset.appearance = appearance;
    root.style.colorScheme = DARK_APPEARANCES.has(appearance) ? "dark" : "light";
  }

  applySettings() {
    const s = this.ws.settings;
    const style = document.documentElement.style;
    const fonts = { mono: "var(--font-mono)", sans: "var(--font-sans)", serif: "var(--font-serif)" };
    style.setProperty("--editor-font", fonts[s.font]);
    style.setProperty("--editor-size", `${s.fontSize}px`);
    const custom = (name, value, derived) => {
      if (value) {
        style.setProperty(name, value);
        for (const [n, v] of derived || []) style.setProperty(n, v(value));
      } else {
        style.removeProperty(name);
        for (const [n] of derived || []) style.removeProperty(n);
      }
    };
    custom("--syntax-keyword", s.keywordColor);
    custom("--syntax-string", s.stringColor);
    custom("--ident-base", s.highlightColor, [
      ["--ident-bg", (c) => `color-mix(in srgb, ${c} 32%, transparent)`],
      ["--ident-outline", (c) => `color-mix(in srgb, ${c} 70%, transparent)`],
    ]);
    this.root.classList.toggle("sidebar-hidden", !s.sidebar || this.focusMode);
    this.sidebarButton.setAttribute("aria-pressed", String(s.sidebar));
    this.applyAppearance();
  }

  setFocusMode(on) {
    this.focusMode = on;
    this.root.classList.toggle("focus-mode", on);
    this.applySettings();
    this.pane.focus();
  }

  // ---- the sidebar and the header -----------------------------------------------------------

  renderDocs() {
    const ws = this.ws;
    clear(this.docList);
    for (const doc of ws.docs) {
      const selected = doc === ws.active;
      const close = h("button.icon-button.flat.circular.row-close", { "aria-label": `${this.L("close")}: ${doc.name}`, title: this.L("close"), tabindex: "-1", onclick: (e) => { e.stopPropagation(); ws.close(doc); } }, icon("window-close"));
      const row = h(
        "div.doc-row",
        { role: "option", "aria-selected": String(selected), tabindex: selected ? "0" : "-1", title: doc.path || doc.name, onclick: () => ws.activate(doc), onauxclick: (e) => e.button === 1 && ws.close(doc) },
        icon(doc.lang === "markdown" ? "text-markdown" : doc.lang === "plain" ? "text-plain" : "text-code"),
        h("span.doc-name", {}, doc.name),
        doc.dirty ? h("span.dirty-dot", { title: this.L("unsaved"), "aria-label": this.L("unsaved") }) : null,
        close,
      );
      row.addEventListener("keydown", (e) => {
        const rows = [...this.docList.children];
        const at = rows.indexOf(row);
        if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          e.preventDefault();
          const next = rows[at + (e.key === "ArrowDown" ? 1 : -1)];
          if (next) next.focus();
        } else if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          ws.activate(doc);
        } else if (e.key === "Delete") ws.close(doc);
      });
      this.docList.append(row);
    }
  }

  renderHeader() {
    const doc = this.ws.active;
    if (!doc) return;
    this.title.textContent = doc.name;
    const where = doc.path ? doc.path.replace(/^file:\/\//, "").replace(/\/[^/]*$/, "") || "/" : null;
    this.subtitle.textContent = doc.dirty ? this.L("unsaved") : where || "";
    this.subtitle.hidden = !this.subtitle.textContent;
    this.status.saved.textContent = doc.dirty ? this.L("unsaved") : doc.fileId !== null ? this.L("saved") : "";
    this.status.ending.textContent = this.L(doc.lineEnding);
    this.status.encoding.textContent = doc.bom ? this.L("bom") : this.L("utf8");
    this.status.language.textContent = this.L(doc.lang);
    document.title = `${doc.name} — ${this.L("app_title")}`;
  }

  // ---- the outline --------------------------------------------------------------------------

  scheduleOutline(delay = 300) {
    clearTimeout(this.outlineTimer);
    if (this.stopOutline) this.stopOutline();
    this.outlineTimer = setTimeout(() => {
      const doc = this.ws.active;
      if (!doc) return;
      const text = doc.state.doc;
      this.stopOutline = runSliced(outline(text.iterLines(), doc.lang), (items) => {
        this.stopOutline = null;
        if (doc === this.ws.active) this.renderOutline(items);
      });
    }, delay);
  }

  renderOutline(items) {
    clear(this.outlineList);
    this.outlineItems = items;
    this.outlineEmpty.hidden = items.length > 0;
    for (const item of items.slice(0, 2000)) {
      const el = h(
        "button.outline-item",
        { role: "treeitem", "aria-level": String(item.level), style: `--level:${Math.min(item.level, 6) - 1}`, title: item.text, onclick: () => this.pane.goToLine(item.line) },
        icon(item.kind === "heading" ? "heading" : item.kind === "type" || item.kind === "impl" ? "symbol-type" : "symbol-function"),
        h("span", {}, item.text),
      );
      item.el = el;
      this.outlineList.append(el);
    }
    this.markOutline();
  }

  markOutline() {
    const items = this.outlineItems || [];
    if (!items.length) return;
    const line = this.pane.view.state.doc.lineAt(this.pane.view.state.selection.main.head).number;
    let current = null;
    for (const item of items) {
      if (item.line > line) break;
      current = item;
    }
    if (current === this.currentOutline) return;
    if (this.currentOutline && this.currentOutline.el) this.currentOutline.el.classList.remove("current");
    this.currentOutline = current;
    if (current && current.el) current.el.classList.add("current");
  }

  // ---- the status bar -----------------------------------------------------------------------

  editorUpdated(state, changed) {
    if (changed) {
      this.scheduleOutline();
      this.scheduleCounts();
    }
    if (this.statusFrame) return;
    this.statusFrame = requestAnimationFrame(() => {
      this.statusFrame = 0;
      const st = this.pane.view.state;
      const main = st.selection.main;
      const line = st.doc.lineAt(main.head);
      const col = codePoints(st.sliceDoc(line.from, main.head)) + 1;
      this.status.position.textContent = `${this.L("line")} ${line.number}, ${this.L("column")} ${col}`;
      const n = st.selection.ranges.length;
      this.status.cursors.textContent = n > 1 ? `${this.L("cursors")} ${n}` : "";
      this.status.cursors.hidden = n < 2;
      let selected = 0;
      for (const r of st.selection.ranges) selected += r.to - r.from;
      this.status.selection.hidden = selected === 0;
      if (selected) this.status.selection.textContent = `${this.L("selection")} ${selected <= SMALL_DOCUMENT ? st.selection.ranges.reduce((a, r) => a + codePoints(st.sliceDoc(r.from, r.to)), 0) : selected}`;
      this.markOutline();
    });
  }

  scheduleCounts() {
    clearTimeout(this.countTimer);
    if (this.stopCount) this.stopCount();
    const doc = this.ws.active;
    // Counts of another document never stand beside this one: none until this one's are known.
    if (this.countsOf !== doc) {
      this.countsOf = null;
      this.status.counts.textContent = "";
    }
    if (!doc) return;
    const start = () => {
      const text = doc.state.doc;
      const pieces = (function* () {
        for (const it = text.iter(); !it.next().done; ) yield it.value;
      })();
      this.stopCount = runSliced(countText(pieces), ({ words, characters }) => {
        this.stopCount = null;
        if (doc !== this.ws.active) return;
        this.countsOf = doc;
        const f = new Intl.NumberFormat();
        this.status.counts.textContent = `${this.L("words")} ${f.format(words)} · ${this.L("characters")} ${f.format(characters)}`;
      });
    };
    if (doc.state.doc.length <= SMALL_DOCUMENT) start();
    else this.countTimer = setTimeout(start, 400);
  }

  // ---- menus and small dialogs --------------------------------------------------------------

  showMenu() {
    const ws = this.ws;
    const L = (k) => this.L(k);
    const doc = ws.active;
    const markdownOnly = !doc || doc.lang !== "markdown";
    const p = (name) => () => this.pane.run(name);
    const sections = [
      [
        { label: L("new_doc"), shortcut: "Mod-n", action: () => ws.newDocument() },
        { label: L("open"), shortcut: "Mod-o", action: () => ws.openFiles() },
        { label: L("recent"), submenu: { label: L("recent"), sections: this.recentSections() } },
        { label: L("examples"), action: () => ws.openExamples() },
      ],
      [
        { label: L("save"), shortcut: "Mod-s", action: () => ws.save() },
        { label: L("save_as"), shortcut: "Mod-Shift-s", action: () => ws.saveAs() },
        { label: L("save_all"), action: () => ws.saveAll(), disabled: !ws.docs.some((d) => d.dirty) },
        { label: L("restore"), action: () => ws.revert(), disabled: !doc || !doc.saved || !doc.dirty },
        { label: L("download"), action: () => ws.saveCopy(doc) },
      ],
      [
        { label: L("duplicate_doc"), action: () => ws.duplicate() },
        { label: L("close"), shortcut: "Mod-w", action: () => ws.close() },
        { label: L("close_all"), action: () => ws.closeAll() },
        { label: L("reopen"), shortcut: "Mod-Shift-t", action: () => ws.reopen(), disabled: !ws.closed.length },
      ],
      [
        {
          label: L("edit_menu"),
          submenu: {
            label: L("edit_menu"),
            sections: [
              [
                { label: L("undo"), shortcut: "Mod-z", action: p("undo") },
                { label: L("redo"), shortcut: "Mod-Shift-z", action: p("redo") },
                { label: L("select_all"), shortcut: "Mod-a", action: p("select_all") },
              ],
              [
                { label: L("find"), shortcut: "Mod-f", action: () => this.openFind(false) },
                { label: L("replace"), shortcut: "Mod-h", action: () => this.openFind(true) },
                { label: L("go_to"), shortcut: "Mod-l", action: () => this.openGoTo() },
              ],
              [
                { label: L("add_cursor"), shortcut: "Mod-Alt-↓", action: p("add_cursor") },
                { label: L("single_cursor"), action: p("single_cursor") },
              ],
              [
                { label: L("duplicate_line"), shortcut: "Mod-Shift-d", action: p("duplicate_line") },
                { label: L("toggle_comment"), shortcut: "Mod-/", action: p("toggle_comment") },
                { label: L("indent"), shortcut: "Mod-]", action: p("indent") },
                { label: L("outdent"), shortcut: "Mod-[", action: p("outdent") },
              ],
            ],
          },
        },
        {
          label: L("markdown"),
          disabled: markdownOnly,
          submenu: {
            label: L("markdown"),
            sections: [
              [
                { label: L("bold"), shortcut: "Mod-b", action: p("bold") },
                { label: L("italic"), shortcut: "Mod-i", action: p("italic") },
                { label: L("link"), shortcut: "Mod-k", action: p("link") },
                { label: L("code"), shortcut: "Mod-e", action: p("code") },
                { label: L("heading"), action: p("heading") },
              ],
            ],
          },
        },
      ],
      [
        { label: L("focus"), shortcut: "F11", action: () => this.setFocusMode(true) },
        { label: L("sidebar"), shortcut: "Mod-Shift-b", action: () => ws.setSettings({ sidebar: !ws.settings.sidebar }) },
        { label: L("settings"), shortcut: "Mod-,", action: () => openSettings(ws, this.labels) },
      ],
    ];
    const file = L("file_menu");
    const groups = [file, file, file, L("edit_menu"), L("view_menu")];
    showPopover(this.menuButton, menuContent(sections, { groups }), { align: "end", className: "main-menu" });
  }

  recentSections() {
    const ws = this.ws;
    const items = ws.recent.map((path, i) => {
      const name = path.replace(/[/\\]+$/, "").split(/[/\\]/).pop();
      const dir = path.slice(0, path.length - name.length).replace(/^file:\/\//, "").replace(/\/$/, "");
      return { label: name, detail: dir, hint: path, action: () => ws.openRecent(i) };
    });
    return [items.length ? items : [{ label: this.L("recent"), disabled: true, action: () => {} }], [{ label: this.L("clear_recent"), disabled: !ws.recent.length, action: () => ws.clearRecent() }]];
  }

  showRecent() {
    showPopover(this.recentButton, menuContent(this.recentSections(), { title: this.L("recent") }), { className: "recent-menu" });
  }

  showLanguages() {
    const doc = this.ws.active;
    if (!doc) return;
    const items = LANGUAGES.map((l) => ({ label: this.L(l.key), checked: doc.lang === l.key, action: () => this.ws.setLanguage(doc, l.key) }));
    showPopover(this.status.language, menuContent([items]), { above: true, align: "end", className: "language-menu" });
  }

  openFind(replace) {
    this.findState.replace = replace || this.findState.replace;
    this.findState.focusReplace = replace;
    closePopover({ restoreFocus: false });
    openSearchPanel(this.pane.view);
    const input = this.editorHost.querySelector(replace ? ".replace-row input" : ".search-entry input");
    const row = this.editorHost.querySelector(".replace-row");
    if (row && replace) row.hidden = false;
    if (input) input.select();
  }

  openGoTo() {
    const st = this.pane.view.state;
    const line = st.doc.lineAt(st.selection.main.head).number;
    const input = h("input.entry-input", { type: "text", inputmode: "numeric", value: String(line), "aria-label": this.L("go_to"), autofocus: true, spellcheck: "false" });
    const entry = h("div.entry", {}, input);
    const go = () => {
      const m = /^\s*(\d+)\s*(?:[:,.]\s*(\d+))?\s*$/.exec(input.value);
      if (!m) {
        entry.classList.add("error");
        return;
      }
      closePopover({ restoreFocus: false });
      this.pane.goToLine(Number(m[1]), m[2] ? Number(m[2]) : 1);
    };
    input.addEventListener("keydown", (e) => e.key === "Enter" && (e.preventDefault(), go()));
    input.addEventListener("input", () => entry.classList.remove("error"));
    const content = h("div.goto", {}, h("label.goto-label", {}, this.L("go_to")), h("div.goto-row", {}, entry, h("button.pill.suggested", { onclick: go }, this.L("go"))));
    showPopover(this.status.position, content, { above: true, className: "goto-popover" });
    input.select();
  }

  // ---- files without the editor -------------------------------------------------------------

  pickFiles() {
    const input = h("input", { type: "file", multiple: true, accept: LANGUAGES.flatMap((l) => l.endings).join(","), hidden: true });
    input.addEventListener("change", () => {
      this.readFiles(input.files);
      input.remove();
    });
    document.body.append(input);
    input.click();
  }

  async readFiles(files) {
    for (const file of files) {
      if (file.size > 33554432) {
        toast(this.L("open_error"));
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (bytes.includes(0)) {
        toast(this.L("open_error"));
        continue;
      }
      this.ws.openText(file.name, decodeUtf8(bytes));
    }
  }

  download(doc) {
    if (!doc) return;
    const text = (doc.bom ? "\uFEFF" : "") + doc.state.sliceDoc();
    const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
    const a = h("a", { href: url, download: doc.name, hidden: true });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    toast(this.L("download_started"));
  }
}
