// A list on screen is a window of ids over a server query: the ids fetched so far, by position,
// patched from the server's query changes instead of being read again whole.

/** The ids of one query, by position; `undefined` where nothing has been fetched yet. */
export interface QueryWindow {
  ids: readonly (string | undefined)[];
  /** The number of results of the whole query, once known. */
  total: number | null;
  /** The server's state of the query that the ids belong to. */
  queryState: string | null;
  /** Ids from this position on may have moved since they were fetched; they stay shown until fetched again. */
  staleFrom: number | null;
}

export const EMPTY_WINDOW: QueryWindow = {
  ids: [],
  total: null,
  queryState: null,
  staleFrom: null,
};

/** A range of the query as the server answered it (Email/query with a position). */
export interface QueryRange {
  position: number;
  ids: readonly string[];
  total?: number | null;
  queryState: string;
}

/** The result of a queryChanges call (RFC 8620, section 5.6). */
export interface QueryChanges {
  oldQueryState: string;
  newQueryState: string;
  removed: readonly string[];
  added: readonly { id: string; index: number }[];
  total?: number | null;
}

/**
 * The window with one answered range placed in it. A range of another query state than the
 * window's makes everything outside it uncertain: those ids stay, but count as stale.
 */
export function placeRange(window: QueryWindow, range: QueryRange): QueryWindow {
  const ids = window.ids.slice();
  const total = range.total ?? window.total;
  for (let i = 0; i < range.ids.length; i++) ids[range.position + i] = range.ids[i];
  const end = range.position + range.ids.length;
  if (total !== null) ids.length = Math.min(ids.length, total);
  // A short answer ends the query.
  const ended = total === null && range.ids.length === 0 && range.position > 0;
  if (ended) ids.length = Math.min(ids.length, range.position);
  let staleFrom = window.staleFrom;
  if (window.queryState !== null && window.queryState !== range.queryState) {
    const outside = range.position > 0 ? 0 : end < ids.length ? end : null;
    staleFrom = minOf(staleFrom, outside);
  } else if (staleFrom !== null && range.position <= staleFrom && end > staleFrom) {
    // The stale part from `staleFrom` is fetched again up to `end`.
    staleFrom = end < ids.length ? end : null;
  }
  return { ids: fill(ids), total, queryState: range.queryState, staleFrom };
}

/**
 * The window after the server's query changes: removed ids leave (the rest moves up), then the
 * added ids go in at their indexes, in increasing order. A removed id that the window never
 * fetched may have stood in a gap, so everything after the first gap becomes stale.
 */
export function applyQueryChanges(window: QueryWindow, changes: QueryChanges): QueryWindow {
  const removed = new Set(changes.removed);
  const known = new Set(window.ids.filter((id): id is string => id !== undefined));
  const unknownRemoval = changes.removed.some((id) => !known.has(id));
  const ids: (string | undefined)[] = window.ids.filter(
    (id) => id === undefined || !removed.has(id),
  );
  for (const { id, index } of [...changes.added].sort((a, b) => a.index - b.index)) {
    if (index > ids.length) ids.length = index;
    ids.splice(index, 0, id);
  }
  const total =
    changes.total ??
    (window.total === null ? null : window.total - removed.size + changes.added.length);
  if (total !== null && ids.length > total) ids.length = total;
  let staleFrom = window.staleFrom;
  const firstGap = ids.findIndex((id) => id === undefined);
  if (unknownRemoval && firstGap >= 0 && firstGap < ids.length)
    staleFrom = minOf(staleFrom, firstGap);
  return { ids: fill(ids), total, queryState: changes.newQueryState, staleFrom };
}

/** The positions in [from, to) that have no id yet or are stale: what a view must fetch. */
export function missingRange(
  window: QueryWindow,
  from: number,
  to: number,
): [number, number] | null {
  const end = window.total === null ? to : Math.min(to, window.total);
  let first = -1;
  let last = -1;
  for (let i = Math.max(0, from); i < end; i++) {
    const stale = window.staleFrom !== null && i >= window.staleFrom;
    if (window.ids[i] === undefined || stale) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return first < 0 ? null : [first, last + 1];
}

function minOf(a: number | null, b: number | null): number | null {
  if (a === null) return b;
  if (b === null) return a;
  return Math.min(a, b);
}

/** Holes become explicit `undefined` entries, so that every position can be read. */
function fill(ids: (string | undefined)[]): (string | undefined)[] {
  return Array.from({ length: ids.length }, (_, i) => ids[i]);
}
