// The editing surface: one CodeMirror view that shows the active document, each document's
// own editor state (with its history, selection and scroll position), and the extensions that
// the settings and the document's type choose.

import { EditorState, Compartment, Prec, EditorSelection, Text } from "@codemirror/state";
import {
  EditorView,
  keymap,
  lineNumbers,
  highlightActiveLineGutter,
  highlightSpecialChars,
  dropCursor,
  rectangularSelection,
  crosshairCursor,
  highlightActiveLine,
  MatchDecorator,
  ViewPlugin,
  Decoration,
} from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab, addCursorBelow, simplifySelection, copyLineDown, toggleComment, indentMore, indentLess, selectAll, undo, redo } from "@codemirror/commands";
import { indentOnInput, bracketMatching, syntaxHighlighting, HighlightStyle, indentUnit } from "@codemirror/language";
import { closeBrackets, closeBracketsKeymap } from "@codemirror/autocomplete";
import { search, searchKeymap, openSearchPanel } from "@codemirror/search";
import { tags as t } from "@lezer/highlight";
import { highlightNames } from "../core/settings.js";
import { markdownCommands } from "../core/markdown.js";
import { cursorBlink, CURSOR_DEFAULTS } from "./cursor-blink.js";

// The language packages load at the first document of their type: a require() here becomes a
// lazily run module in the bundle (build.mjs), so their grammars are not built while the page
// starts.
const supports = new Map();
const makers = {
  rust: () => require("@codemirror/lang-rust").rust(),
  javascript: () => require("@codemirror/lang-javascript").javascript({ jsx: true }),
  typescript: () => require("@codemirror/lang-javascript").javascript({ typescript: true, jsx: true }),
  html: () => require("@codemirror/lang-html").html(),
  css: () => require("@codemirror/lang-css").css(),
  python: () => require("@codemirror/lang-python").python(),
  json: () => require("@codemirror/lang-json").json(),
  sql: () => require("@codemirror/lang-sql").sql(),
  yaml: () => require("@codemirror/lang-yaml").yaml(),
  xml: () => require("@codemirror/lang-xml").xml(),
  go_lang: () => require("@codemirror/lang-go").go(),
  java: () => require("@codemirror/lang-java").java(),
  cpp: () => require("@codemirror/lang-cpp").cpp(),
  markdown: () => {
    const { markdown, markdownLanguage } = require("@codemirror/lang-markdown");
    return markdown({ base: markdownLanguage, codeLanguages: codeLanguage });
  },
};

// Above this many characters a document is shown without syntax highlighting: parsing a text
// that large would take frames away from scrolling and typing.
export const LARGE_DOCUMENT = 4 * 1024 * 1024;

// Language support is made once per type and shared by every document of that type.
function support(lang) {
  if (!makers[lang]) return [];
  if (!supports.has(lang)) supports.set(lang, makers[lang]());
  return supports.get(lang);
}

const FENCE_NAMES = { rs: "rust", js: "javascript", ts: "typescript", py: "python", go: "go_lang", golang: "go_lang", "c++": "cpp", c: "cpp", h: "cpp", yml: "yaml", sh: null };

// The language of a fenced code block in Markdown, from its info word.
function codeLanguage(info) {
  const word = info.trim().split(/\s/)[0].toLowerCase();
  const lang = word in FENCE_NAMES ? FENCE_NAMES[word] : word;
  if (!lang || lang === "markdown" || !makers[lang]) return null;
  const s = support(lang);
  return s.language || null;
}

// Syntax colours come from the appearance's variables, so one style serves all appearances.
const highlightStyle = HighlightStyle.define([
  { tag: [t.keyword, t.controlKeyword, t.operatorKeyword, t.modifier, t.definitionKeyword, t.moduleKeyword], color: "var(--syntax-keyword)" },
  { tag: [t.string, t.special(t.string), t.regexp, t.character, t.attributeValue], color: "var(--syntax-string)" },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: "var(--syntax-comment)", fontStyle: "italic" },
  { tag: [t.number, t.bool, t.null, t.atom, t.unit], color: "var(--syntax-number)" },
  { tag: [t.typeName, t.className, t.namespace, t.tagName, t.self], color: "var(--syntax-type)" },
  { tag: [t.function(t.variableName), t.function(t.propertyName), t.macroName, t.labelName], color: "var(--syntax-function)" },
  { tag: [t.propertyName, t.attributeName], color: "var(--syntax-property)" },
  { tag: [t.meta, t.annotation, t.processingInstruction, t.escape], color: "var(--syntax-meta)" },
  { tag: [t.heading, t.heading3, t.heading4, t.heading5, t.heading6], color: "var(--syntax-heading)", fontWeight: "700" },
  { tag: t.heading1, color: "var(--syntax-heading)", fontWeight: "700", fontSize: "1.3em" },
  { tag: t.heading2, color: "var(--syntax-heading)", fontWeight: "700", fontSize: "1.15em" },
  { tag: [t.link, t.url], color: "var(--syntax-link)", textDecoration: "underline" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strong, fontWeight: "700" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: [t.monospace], color: "var(--syntax-string)" },
  { tag: [t.quote, t.contentSeparator], color: "var(--syntax-comment)" },
  { tag: [t.invalid], color: "var(--error-color)" },
]);

const theme = EditorView.theme({
  "&": { height: "100%", color: "var(--view-fg)", backgroundColor: "var(--view-bg)" },
  ".cm-scroller": { fontFamily: "var(--editor-font)", fontSize: "var(--editor-size)", lineHeight: "1.6" },
  ".cm-content": { padding: "12px 0 40vh", caretColor: "var(--accent-color)" },
  ".cm-line": { padding: "0 24px 0 12px" },
  "&.cm-focused": { outline: "none" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--accent-color)", borderLeftWidth: "2px" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": {
    backgroundColor: "var(--selection-bg)",
  },
  ".cm-activeLine": { backgroundColor: "var(--current-line)" },
  ".cm-gutters": { backgroundColor: "var(--view-bg)", color: "var(--gutter-fg)", border: "none", fontFamily: "var(--editor-font)" },
  ".cm-lineNumbers .cm-gutterElement": { padding: "0 8px 0 16px", minWidth: "3ch" },
  ".cm-activeLineGutter": { backgroundColor: "transparent", color: "var(--view-fg)" },
  "&.cm-focused .cm-matchingBracket": { backgroundColor: "var(--bracket-bg)", outline: "1px solid var(--bracket-outline)" },
  ".cm-searchMatch": { backgroundColor: "var(--match-bg)", borderRadius: "3px" },
  ".cm-searchMatch.cm-searchMatch-selected": { backgroundColor: "var(--match-current-bg)" },
  ".cm-specialChar": { color: "var(--error-color)" },
  ".cm-panels": { backgroundColor: "transparent", color: "inherit" },
  ".cm-panels.cm-panels-top": { borderBottom: "none" },
  ".zun-ident": { backgroundColor: "var(--ident-bg)", borderRadius: "3px", boxShadow: "0 0 0 1px var(--ident-outline)" },
});

// Marks every listed identifier (whole words only) in the visible part of the document.
function identifierHighlights(text) {
  const names = highlightNames(text);
  if (!names.length) return [];
  const escaped = names.sort((a, b) => b.length - a.length).map((n) => n.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  const decorator = new MatchDecorator({
    regexp: new RegExp(`(?<![\\p{L}\\p{N}_])(?:${escaped.join("|")})(?![\\p{L}\\p{N}_])`, "gu"),
    decoration: Decoration.mark({ class: "zun-ident" }),
  });
  return ViewPlugin.define((view) => ({ decorations: decorator.createDeco(view), update(u) { this.decorations = decorator.updateDeco(u, this.decorations); } }), { decorations: (v) => v.decorations });
}

// Pasted or dropped line breaks become the document's own separator, so that a Windows file
// stays a Windows file (a typed Enter already inserts the document's separator).
function normalizeBreaks(separator) {
  return EditorView.clipboardInputFilter.of((text) => text.replace(/\r\n|\r|\n/g, separator));
}

// Whether a document indents with tabs: most indented lines among the first thousand begin
// with one.
function usesTabs(text) {
  let tabs = 0;
  let spaces = 0;
  let lines = 0;
  for (let i = 0; i < text.length && lines < 1000; lines++) {
    const c = text[i];
    if (c === "\t") tabs++;
    else if (c === " " && text[i + 1] === " ") spaces++;
    const next = text.indexOf("\n", i);
    if (next < 0) break;
    i = next + 1;
  }
  return tabs > spaces;
}

export class EditorPane {
  constructor(parent, { workspace, labels, commands, createPanel, cursor = CURSOR_DEFAULTS }) {
    this.workspace = workspace;
    this.cursor = cursorBlink(cursor);
    this.labels = labels;
    this.commands = commands;
    this.createPanel = createPanel;
    this.doc = null;
    this.listeners = new Set();
    this.c = {
      language: new Compartment(),
      syntax: new Compartment(),
      wrap: new Compartment(),
      numbers: new Compartment(),
      indent: new Compartment(),
      spell: new Compartment(),
      highlights: new Compartment(),
      keys: new Compartment(),
    };
    this.version = 0; // bumped by every change of the settings
    this.view = new EditorView({
      parent,
      state: EditorState.create({ doc: "" }),
      dispatchTransactions: (trs, view) => {
        view.update(trs);
        const changed = trs.some((tr) => tr.docChanged);
        if (this.doc) this.workspace.update(this.doc, view.state, changed);
        for (const fn of this.listeners) fn(view.state, changed, trs);
      },
    });
    this.view.contentDOM.setAttribute("aria-label", labels.editor || "editor");
  }

  onUpdate(fn) {
    this.listeners.add(fn);
  }

  settingsExtensions(doc) {
    const s = this.workspace.settings;
    return {
      language: doc.large ? [] : support(doc.lang),
      syntax: s.syntax && !doc.large ? syntaxHighlighting(highlightStyle) : [],
      wrap: s.wrap ? EditorView.lineWrapping : [],
      numbers: s.lineNumbers ? [lineNumbers(), highlightActiveLineGutter()] : [],
      indent: [EditorState.tabSize.of(s.tabSize), indentUnit.of(doc.indentTabs ? "\t" : " ".repeat(s.tabSize))],
      spell: EditorView.contentAttributes.of({ spellcheck: s.spellcheck ? "true" : "false", autocorrect: "off", autocapitalize: "off", translate: "no" }),
      highlights: identifierHighlights(s.highlights),
      keys: doc.lang === "markdown" ? keymap.of([
        { key: "Mod-b", run: markdownCommands.bold },
        { key: "Mod-i", run: markdownCommands.italic },
        { key: "Mod-k", run: markdownCommands.link },
        { key: "Mod-e", run: markdownCommands.code },
      ]) : [],
    };
  }

  // A new state for a document's text, with every extension the page uses.
  createState(text, { separator, explicit, doc }) {
    doc.indentTabs = usesTabs(text);
    doc.large = text.length > LARGE_DOCUMENT;
    doc.version = this.version;
    const parts = this.settingsExtensions(doc);
    return EditorState.create({
      // A text whose breaks are all "\n" splits faster on that string than on the default
      // pattern, which looks for "\r" too.
      doc: explicit ? text : Text.of(text.split("\n")),
      extensions: [
        explicit ? [EditorState.lineSeparator.of(separator), normalizeBreaks(separator)] : [],
        Object.entries(parts).map(([name, ext]) => this.c[name].of(ext)),
        highlightSpecialChars(),
        history(),
        this.cursor,
        dropCursor(),
        EditorState.allowMultipleSelections.of(true),
        indentOnInput(),
        bracketMatching(),
        closeBrackets(),
        rectangularSelection(),
        crosshairCursor(),
        highlightActiveLine(),
        search({ top: true, createPanel: this.createPanel }),
        Prec.high(keymap.of(this.commands)),
        keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, indentWithTab]),
        theme,
      ],
    });
  }

  // Brings a document's state up to date with the settings, when they changed since.
  refresh(doc) {
    if (doc.version === this.version) return;
    doc.version = this.version;
    const parts = this.settingsExtensions(doc);
    doc.state = doc.state.update({ effects: Object.entries(parts).map(([name, ext]) => this.c[name].reconfigure(ext)) }).state;
  }

  settingsChanged() {
    this.version++;
    if (!this.doc) return;
    this.doc.version = this.version;
    const parts = this.settingsExtensions(this.doc);
    this.view.dispatch({ effects: Object.entries(parts).map(([name, ext]) => this.c[name].reconfigure(ext)) });
  }

  languageChanged(doc) {
    if (doc !== this.doc) {
      doc.version = -1;
      return;
    }
    const parts = this.settingsExtensions(doc);
    this.view.dispatch({ effects: [this.c.language.reconfigure(parts.language), this.c.keys.reconfigure(parts.keys)] });
  }

  show(doc) {
    if (this.doc === doc) return;
    if (this.doc && this.workspace.docs.includes(this.doc)) {
      this.doc.state = this.view.state;
      this.doc.scroll = this.view.scrollSnapshot();
    }
    this.doc = doc;
    if (!doc) return;
    this.refresh(doc);
    this.view.setState(doc.state);
    if (doc.scroll) this.view.dispatch({ effects: doc.scroll });
    for (const fn of this.listeners) fn(this.view.state, true, []);
  }

  // Changes for the shown document go through the view, so that it and the history see them.
  dispatch(doc, spec) {
    if (doc !== this.doc) return false;
    this.view.dispatch(spec);
    return true;
  }

  focus() {
    this.view.focus();
  }

  goToLine(line, column = 1) {
    const doc = this.view.state.doc;
    const n = Math.min(Math.max(1, line), doc.lines);
    const l = doc.line(n);
    const pos = Math.min(l.from + Math.max(0, column - 1), l.to);
    this.view.dispatch({ selection: EditorSelection.cursor(pos), effects: EditorView.scrollIntoView(pos, { y: "center" }) });
    this.view.focus();
  }

  run(name) {
    const table = {
      undo,
      redo,
      select_all: selectAll,
      add_cursor: addCursorBelow,
      single_cursor: simplifySelection,
      duplicate_line: copyLineDown,
      toggle_comment: toggleComment,
      indent: indentMore,
      outdent: indentLess,
      find: openSearchPanel,
      ...markdownCommands,
    };
    const command = table[name];
    if (!command) return false;
    const done = command(this.view);
    this.view.focus();
    return done;
  }
}
