// The find and replace bar at the top of the editor (CodeMirror's search panel, drawn by the
// page): the search entry with its match count, previous and next, the case, whole-word and
// regular-expression toggles, and the replace row.

import { getSearchQuery, setSearchQuery, closeSearchPanel } from "@codemirror/search";
import { h, icon } from "./dom.js";
import { makeQuery, isInvalid, countMatches, findNextMatch, findPreviousMatch, replaceNextMatch, replaceAllMatches } from "../core/search.js";

export function findBar(labels, state) {
  return (view) => {
    const initial = getSearchQuery(view.state);
    const options = { caseSensitive: initial.caseSensitive, wholeWord: initial.wholeWord, regexp: initial.regexp };
    const searchInput = h("input.entry-input", { type: "search", placeholder: labels.find, "aria-label": labels.find, value: initial.search, spellcheck: "false", "main-field": "true" });
    const replaceInput = h("input.entry-input", { type: "text", placeholder: labels.replace, "aria-label": labels.replace, value: initial.replace, spellcheck: "false" });
    const count = h("span.match-count", { "aria-live": "polite" });
    const toggle = (key, name, label) => {
      const b = h("button.icon-button.flat.toggle", { "aria-label": label, title: label, "aria-pressed": String(!!options[key]), onclick: () => {
        options[key] = !options[key];
        b.setAttribute("aria-pressed", String(options[key]));
        changed();
      } }, icon(name));
      return b;
    };
    const query = () => makeQuery({ search: searchInput.value, replace: replaceInput.value, ...options });
    let frame = 0;
    const recount = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const q = query();
        const bad = isInvalid(q);
        searchEntry.classList.toggle("error", bad);
        if (bad) {
          count.textContent = labels.invalid;
          count.title = labels.invalid;
          return;
        }
        if (!q.search) {
          count.textContent = "";
          return;
        }
        const { count: n, current, capped } = countMatches(view.state, q);
        count.textContent = `${current}/${n}${capped ? "+" : ""}`;
        count.title = `${labels.matches}: ${n}${capped ? "+" : ""}`;
        searchEntry.classList.toggle("no-match", n === 0);
      });
    };
    // Typing in the entry selects the first match from where the search began.
    let origin = view.state.selection.main.from;
    const changed = () => {
      const q = query();
      view.dispatch({ effects: setSearchQuery.of(q) });
      if (q.search && q.valid) {
        let found = q.getCursor(view.state, origin).next();
        if (found.done) found = q.getCursor(view.state, 0).next();
        if (!found.done) view.dispatch({ selection: { anchor: found.value.from, head: found.value.to }, scrollIntoView: true, userEvent: "select.search" });
      }
      recount();
    };
    const next = () => {
      findNextMatch(view, query());
      origin = view.state.selection.main.from;
      recount();
    };
    const previous = () => {
      findPreviousMatch(view, query());
      origin = view.state.selection.main.from;
      recount();
    };
    const replaceRow = h(
      "div.find-row.replace-row",
      { hidden: !state.replace },
      h("div.entry", {}, icon("edit-find-replace"), replaceInput),
      h("button.pill.small", { onclick: () => { replaceNextMatch(view, query()); recount(); } }, labels.replace),
      h("button.pill.small", { onclick: () => { replaceAllMatches(view, query()); recount(); } }, labels.replace_all),
    );
    const showReplace = h("button.icon-button.flat.toggle", { "aria-label": labels.replace, title: labels.replace, "aria-pressed": String(!!state.replace), onclick: () => {
      state.replace = !state.replace;
      replaceRow.hidden = !state.replace;
      showReplace.setAttribute("aria-pressed", String(state.replace));
      if (state.replace) replaceInput.focus();
    } }, icon("edit-find-replace"));
    const searchEntry = h("div.entry.search-entry", {}, icon("system-search"), searchInput, count);
    const dom = h(
      "div.find-bar",
      { role: "search" },
      h(
        "div.find-row",
        {},
        showReplace,
        searchEntry,
        h("div.linked", {}, h("button.icon-button", { "aria-label": labels.previous, title: labels.previous, onclick: previous }, icon("go-up")), h("button.icon-button", { "aria-label": labels.next, title: labels.next, onclick: next }, icon("go-down"))),
        toggle("caseSensitive", "match-case", labels.match_case),
        toggle("wholeWord", "whole-word", labels.whole_word),
        toggle("regexp", "regex", labels.regex),
        h("button.icon-button.flat.circular", { "aria-label": labels.cancel, title: labels.cancel, onclick: () => { closeSearchPanel(view); view.focus(); } }, icon("window-close")),
      ),
      replaceRow,
    );
    searchInput.addEventListener("input", changed);
    replaceInput.addEventListener("input", recount);
    dom.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && (e.target === searchInput || e.target === replaceInput)) {
        e.preventDefault();
        if (e.target === replaceInput) {
          if (e.ctrlKey || e.metaKey) replaceAllMatches(view, query());
          else replaceNextMatch(view, query());
          recount();
        } else if (e.shiftKey) previous();
        else next();
      } else if (e.key === "Escape") {
        e.preventDefault();
        closeSearchPanel(view);
        view.focus();
      }
    });
    return {
      dom,
      top: true,
      mount() {
        (state.replace && state.focusReplace ? replaceInput : searchInput).select();
        state.focusReplace = false;
        recount();
      },
      update(update) {
        if (update.docChanged || update.selectionSet) recount();
      },
    };
  };
}

