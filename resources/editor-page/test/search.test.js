// Find and replace: case, whole words and regular expressions, an invalid expression, match
// counts, and replacing with groups, over a real editor state.

import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState, EditorSelection } from "@codemirror/state";
import { search } from "@codemirror/search";
import { history, undo } from "@codemirror/commands";
import { makeQuery, isInvalid, countMatches, findNextMatch, findPreviousMatch, replaceNextMatch, replaceAllMatches } from "../src/core/search.js";

// Enough of an editor view for the search commands: a state and a dispatch.
function view(doc) {
  const v = {
    state: EditorState.create({ doc, extensions: [search(), history()] }),
    dispatch: (...specs) => {
      v.state = (specs[0] && specs[0].state ? specs[0] : v.state.update(...specs)).state;
    },
    plugin: () => null,
  };
  return v;
}

const TEXT = "Tide tide TIDE tides riptide\nlow tide at 06:40, high tide at 12:55";

test("matches follow case, whole words and regular expressions", () => {
  const state = EditorState.create({ doc: TEXT });
  const cases = [
    [{ search: "tide" }, 7],
    [{ search: "tide", caseSensitive: true }, 5],
    [{ search: "tide", wholeWord: true }, 5],
    [{ search: "tide", wholeWord: true, caseSensitive: true }, 3],
    [{ search: "\\d\\d:\\d\\d", regexp: true }, 2],
    [{ search: "\\d\\d:\\d\\d" }, 0],
    [{ search: "t(i)de", regexp: true, wholeWord: true }, 5],
    [{ search: "" }, 0],
  ];
  for (const [spec, count] of cases) {
    const query = makeQuery(spec);
    assert.equal(isInvalid(query), false);
    assert.equal(countMatches(state, query).count, count, JSON.stringify(spec));
  }
});

test("an invalid regular expression is reported and finds nothing", () => {
  const v = view(TEXT);
  for (const search of ["(tide", "[a-", "*x", "a{2,1}"]) {
    const query = makeQuery({ search, regexp: true });
    assert.equal(isInvalid(query), true, search);
    assert.deepEqual(countMatches(v.state, query), { count: 0, current: 0, capped: false });
    assert.equal(findNextMatch(v, query), false);
    assert.equal(replaceAllMatches(v, query), false);
  }
  assert.equal(v.state.doc.toString(), TEXT);
  assert.equal(isInvalid(makeQuery({ search: "(tide" })), false, "the same text is fine as plain text");
});

test("next and previous move through the matches, and the count tells which one is selected", () => {
  const v = view(TEXT);
  const query = makeQuery({ search: "tide", wholeWord: true });
  findNextMatch(v, query);
  assert.deepEqual(countMatches(v.state, query), { count: 5, current: 1, capped: false });
  findNextMatch(v, query);
  findNextMatch(v, query);
  assert.equal(countMatches(v.state, query).current, 3);
  findPreviousMatch(v, query);
  assert.equal(countMatches(v.state, query).current, 2);
  v.dispatch({ selection: EditorSelection.cursor(TEXT.length) });
  findNextMatch(v, query);
  assert.equal(countMatches(v.state, query).current, 1, "the search wraps around");
});

test("replace uses groups of a regular expression, replace all is one undoable step", () => {
  const v = view(TEXT);
  const query = makeQuery({ search: "(\\d\\d):(\\d\\d)", replace: "$2m past $1", regexp: true });
  replaceAllMatches(v, query);
  assert.equal(v.state.doc.line(2).text, "low tide at 40m past 06, high tide at 55m past 12");
  undo(v);
  assert.equal(v.state.doc.toString(), TEXT);

  const one = makeQuery({ search: "tide", replace: "TIDE", caseSensitive: true, wholeWord: true });
  findNextMatch(v, one);
  replaceNextMatch(v, one);
  assert.ok(v.state.doc.toString().startsWith("Tide TIDE TIDE tides"));
  const literal = makeQuery({ search: "06:40", replace: "$1" });
  replaceAllMatches(v, literal);
  assert.ok(v.state.doc.toString().includes("at $1,"), "a plain replacement is taken as it stands");
});

test("counting stops at the limit and says so", () => {
  const state = EditorState.create({ doc: "a".repeat(50) });
  assert.deepEqual(countMatches(state, makeQuery({ search: "a" }), { limit: 20 }), { count: 20, current: 0, capped: true });
});
