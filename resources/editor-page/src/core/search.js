// Find and replace over CodeMirror's search: the query the find bar describes, whether it is
// valid, how many matches there are and which one is selected, and the steps the bar's
// buttons take. The steps take anything with `state` and `dispatch`, as an editor view has.

import { SearchQuery, setSearchQuery, getSearchQuery, findNext, findPrevious, replaceNext, replaceAll } from "@codemirror/search";

export const COUNT_LIMIT = 9999;

export function makeQuery({ search = "", replace = "", caseSensitive = false, wholeWord = false, regexp = false }) {
  return new SearchQuery({ search, replace, caseSensitive, wholeWord, regexp, literal: !regexp });
}

// True when the query has text that cannot be searched for (an invalid regular expression).
export function isInvalid(query) {
  return query.search !== "" && !query.valid;
}

// The number of matches (counting stops at COUNT_LIMIT, and after `budget` milliseconds) and
// the 1-based position of the one that the main selection covers, 0 when none does.
export function countMatches(state, query, { limit = COUNT_LIMIT, budget = 30, now = () => Date.now() } = {}) {
  if (!query.search || !query.valid) return { count: 0, current: 0, capped: false };
  const { from, to } = state.selection.main;
  const started = now();
  const cursor = query.getCursor(state);
  let count = 0;
  let current = 0;
  for (let step = cursor.next(); !step.done; step = cursor.next()) {
    count++;
    if (step.value.from === from && step.value.to === to) current = count;
    if (count >= limit || ((count & 255) === 0 && now() - started > budget)) return { count, current, capped: true };
  }
  return { count, current, capped: false };
}

function withQuery(view, query) {
  if (!getSearchQuery(view.state).eq(query)) view.dispatch({ effects: setSearchQuery.of(query) });
}

export function findNextMatch(view, query) {
  withQuery(view, query);
  return query.valid && findNext(view);
}

export function findPreviousMatch(view, query) {
  withQuery(view, query);
  return query.valid && findPrevious(view);
}

export function replaceNextMatch(view, query) {
  withQuery(view, query);
  return query.valid && replaceNext(view);
}

export function replaceAllMatches(view, query) {
  withQuery(view, query);
  return query.valid && replaceAll(view);
}
