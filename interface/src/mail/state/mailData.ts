// The mail screen's data: mailboxes, categories, message windows and threads in the session's
// record store, read and kept fresh with as few requests as one user action needs.
import type { WorkspaceClient } from "../../api/client";
import type { Category } from "../api/categories";
import {
  advertises,
  CATEGORIES_CAPABILITY,
  type MethodCall,
  type JmapResponse,
} from "../../api/core";
import type { Mailbox } from "../../api/mailboxes";
import {
  fullPropertiesFor,
  headerPropertiesFor,
  type EmailHeader,
  type FullEmail,
} from "../../api/messages";
import {
  applyQueryChanges,
  missingRange,
  placeRange,
  type QueryChanges,
  type QueryWindow,
} from "../../api/queryWindow";
import type { RecordStore } from "../../api/recordStore";

export const EMAIL = "Email";
export const MAILBOX = "Mailbox";
export const CATEGORY = "Category";
export const THREAD = "Thread";

/** Rows fetched in one go, and the most the server answers in one query. */
export const PAGE_SIZE = 100;
export const MAX_RANGE = 1000;
/** The most conversations read in one go: their members share the server's per-get limit. */
export const MAX_CONVERSATION_RANGE = 200;
/** Rows fetched beyond each edge of what is drawn. */
export const FETCH_MARGIN = 40;
/**
 * Bytes of each body value fetched for the reading view. A longer body arrives cut (the server
 * says so) and the card offers the raw message; this keeps a huge message from stalling the page.
 */
export const READING_BODY_BYTES = 512_000;

/**
 * What a list shows. With `conversations` the server collapses the query to one message per
 * conversation (its newest match), so that a position is a row; the other members of each
 * conversation come with the same request.
 */
export type ListFilter = (
  | { kind: "mailbox"; mailboxId: string; categoryId: string | null }
  | { kind: "flagged" }
  | { kind: "search"; text: string }
) & { conversations?: boolean };

/** A conversation's members as the server lists them, oldest first. */
export interface ThreadRecord {
  id: string;
  emailIds: string[];
}

export type LoadStatus = { status: "loading" | "ready" | "error"; error?: string };

export function listKeyOf(account: string, filter: ListFilter): string {
  return `${account}|${JSON.stringify(filter)}`;
}

function jmapFilter(filter: ListFilter): Record<string, unknown> {
  switch (filter.kind) {
    case "mailbox":
      return filter.categoryId === null
        ? { inMailbox: filter.mailboxId }
        : { inMailbox: filter.mailboxId, hasKeyword: `$category_${filter.categoryId}` };
    case "flagged":
      return { hasKeyword: "$flagged" };
    case "search":
      return { text: filter.text };
  }
}

const SORT = [{ property: "receivedAt", isAscending: false }];

/** Whether a member of a conversation belongs in the list that `filter` describes. */
export function memberMatches(filter: ListFilter, email: EmailHeader): boolean {
  switch (filter.kind) {
    case "mailbox":
      return (
        email.mailboxIds?.[filter.mailboxId] === true &&
        (filter.categoryId === null || email.keywords?.[`$category_${filter.categoryId}`] === true)
      );
    case "flagged":
      return email.keywords?.["$flagged"] === true;
    case "search":
      return true;
  }
}

/** A response's arguments by call id; error responses come back as `{ error: type }`. */
function byCallId(response: JmapResponse): Map<string, Record<string, unknown>> {
  const map = new Map<string, Record<string, unknown>>();
  for (const triple of Array.isArray(response.methodResponses) ? response.methodResponses : []) {
    if (!Array.isArray(triple)) continue;
    const [name, args, id] = triple;
    map.set(id, name === "error" ? { error: String(args?.type ?? "unknown") } : (args ?? {}));
  }
  return map;
}

function list<T>(args: Record<string, unknown> | undefined): T[] {
  return Array.isArray(args?.list) ? (args.list as T[]) : [];
}

function stringOr(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

/** A thread as the reading view shows it. */
export type ThreadMessage = FullEmail;

/** What a refresh brought: the open thread read again, and the messages new since the last. */
export interface Refreshed {
  thread?: ThreadMessage[];
  created: EmailHeader[];
}

interface OpenList {
  account: string;
  filter: ListFilter;
  /** The positions drawn last, so that a refresh fetches them again first. */
  shown: [number, number];
  canCalculateChanges: boolean;
}

/**
 * The loads and refreshes of the mail screen over the session's store. One instance per session
 * (kept in the workspace), so that leaving and reopening the screen finds everything loaded.
 */
export class MailData {
  readonly #client: WorkspaceClient;
  readonly #store: RecordStore;
  readonly #lists = new Map<string, OpenList>();
  readonly #inFlight = new Set<string>();
  /** Counts the requests made, for tests and benchmarks. */
  requests = 0;

  constructor(client: WorkspaceClient, store: RecordStore) {
    this.#client = client;
    this.#store = store;
  }

  get store(): RecordStore {
    return this.#store;
  }

  async #send(calls: MethodCall[]): Promise<Map<string, Record<string, unknown>>> {
    this.requests++;
    return byCallId(await this.#client.request(calls));
  }

  status(key: string): LoadStatus {
    return this.#store.note<LoadStatus>(`status:${key}`) ?? { status: "loading" };
  }

  #setStatus(key: string, status: LoadStatus): void {
    this.#store.setNote(`status:${key}`, status);
  }

  // ---- mailboxes and categories ------------------------------------------------------------

  /** The folders of every account, in one request; any failing account fails the whole. */
  async loadMailboxes(accounts: readonly string[]): Promise<void> {
    if (accounts.length === 0) return;
    const key = `mailboxes:${accounts.join(",")}`;
    if (!this.#store.has(accounts[0], MAILBOX)) this.#setStatus(key, { status: "loading" });
    try {
      const answers = await this.#send(
        accounts.map((accountId, i): MethodCall => [
          "Mailbox/get",
          { accountId, ids: null },
          `m${i}`,
        ]),
      );
      this.#store.batch(() => {
        accounts.forEach((account, i) => this.#applyMailboxes(account, answers.get(`m${i}`)));
        this.#setStatus(key, { status: "ready" });
      });
    } catch (failure) {
      this.#setStatus(key, { status: "error", error: messageOf(failure) });
    }
  }

  #applyMailboxes(account: string, args: Record<string, unknown> | undefined): void {
    if (!args || args.error) throw new Error(`JMAP error: ${String(args?.error ?? "missing")}`);
    this.#store.replaceAll(account, MAILBOX, list<Mailbox>(args));
    this.#store.setTypeState(account, MAILBOX, stringOr(args.state) ?? undefined);
  }

  mailboxStatus(accounts: readonly string[]): LoadStatus {
    if (accounts.length > 0 && accounts.every((a) => this.#store.has(a, MAILBOX)))
      return { status: "ready" };
    return this.status(`mailboxes:${accounts.join(",")}`);
  }

  async loadCategories(account: string): Promise<void> {
    const session = await this.#client.session();
    if (!advertises(session, CATEGORIES_CAPABILITY)) {
      this.#store.replaceAll(account, CATEGORY, []);
      return;
    }
    try {
      const answers = await this.#send([["Category/get", { accountId: account, ids: null }, "c"]]);
      const args = answers.get("c");
      if (!args || args.error) throw new Error("categories");
      this.#store.replaceAll(account, CATEGORY, list<Category>(args));
    } catch {
      // The category section stays empty.
    }
  }

  // ---- message windows ---------------------------------------------------------------------

  window(account: string, filter: ListFilter): QueryWindow {
    return this.#store.window(listKeyOf(account, filter));
  }

  /**
   * Makes sure the positions [start, end) of the list are fetched (with a margin), in one
   * request of the query range and its list-row properties. Rows already shown stay shown.
   */
  async ensureRange(
    account: string,
    filter: ListFilter,
    start: number,
    end: number,
    force = false,
  ): Promise<void> {
    const key = listKeyOf(account, filter);
    const open = this.#lists.get(key) ?? {
      account,
      filter,
      shown: [0, PAGE_SIZE],
      canCalculateChanges: false,
    };
    open.shown = [start, end];
    this.#lists.set(key, open);
    const window = this.#store.window(key);
    let range: [number, number] | null;
    if (force || !this.#store.hasWindow(key)) {
      range = [Math.max(0, start - FETCH_MARGIN), Math.max(end + FETCH_MARGIN, PAGE_SIZE)];
    } else {
      range = missingRange(window, Math.max(0, start - FETCH_MARGIN), end + FETCH_MARGIN);
      if (range) range = [range[0], Math.max(range[1], range[0] + PAGE_SIZE)];
    }
    if (!range) return;
    const flight = `${key}@${range[0]}-${range[1]}`;
    if (this.#inFlight.has(flight)) return;
    this.#inFlight.add(flight);
    if (!this.#store.hasWindow(key)) this.#setStatus(key, { status: "loading" });
    try {
      const calls = await this.#rangeCalls(account, filter, range[0], range[1] - range[0], "r");
      const answers = await this.#send(calls);
      this.#store.batch(() => this.#applyRange(key, answers, "r"));
    } catch (failure) {
      // A failure with rows on screen keeps them; only an empty list shows the error.
      if (!this.#store.hasWindow(key))
        this.#setStatus(key, { status: "error", error: messageOf(failure) });
      else throw failure;
    } finally {
      this.#inFlight.delete(flight);
    }
  }

  async #rangeCalls(
    account: string,
    filter: ListFilter,
    position: number,
    limit: number,
    id: string,
  ): Promise<MethodCall[]> {
    const properties = headerPropertiesFor(await this.#client.session());
    const calls: MethodCall[] = [
      [
        "Email/query",
        {
          accountId: account,
          filter: jmapFilter(filter),
          sort: SORT,
          ...(filter.conversations ? { collapseThreads: true } : {}),
          position,
          limit: Math.min(limit, filter.conversations ? MAX_CONVERSATION_RANGE : MAX_RANGE),
          calculateTotal: true,
        },
        `${id}q`,
      ],
      [
        "Email/get",
        {
          accountId: account,
          "#ids": { resultOf: `${id}q`, name: "Email/query", path: "/ids" },
          properties,
        },
        `${id}g`,
      ],
    ];
    if (filter.conversations) {
      // The members of the rows' conversations, so that a row acts on all of them.
      calls.push(
        [
          "Thread/get",
          {
            accountId: account,
            "#ids": { resultOf: `${id}g`, name: "Email/get", path: "/list/*/threadId" },
          },
          `${id}t`,
        ],
        [
          "Email/get",
          {
            accountId: account,
            "#ids": { resultOf: `${id}t`, name: "Thread/get", path: "/list/*/emailIds" },
            properties,
          },
          `${id}m`,
        ],
      );
    }
    return calls;
  }

  #applyRange(key: string, answers: Map<string, Record<string, unknown>>, id: string): void {
    const query = answers.get(`${id}q`);
    const got = answers.get(`${id}g`);
    if (!query || query.error) throw new Error(`JMAP error: ${String(query?.error ?? "missing")}`);
    if (!got || got.error) throw new Error(`JMAP error: ${String(got?.error ?? "missing")}`);
    const open = this.#lists.get(key);
    const account = String(query.accountId ?? open?.account ?? "");
    this.#store.put(account, EMAIL, list<EmailHeader>(got));
    // Members of conversations: an answer without them (a conversation too long for one get)
    // still shows each row with the message the query found.
    const threads = answers.get(`${id}t`);
    const members = answers.get(`${id}m`);
    if (threads && !threads.error && members && !members.error) {
      this.#store.put(account, EMAIL, list<EmailHeader>(members));
      this.#store.put(account, THREAD, list<ThreadRecord>(threads));
    }
    if (this.#store.typeState(account, EMAIL) === undefined)
      this.#store.setTypeState(account, EMAIL, stringOr(got.state) ?? undefined);
    if (open) open.canCalculateChanges = query.canCalculateChanges === true;
    const ids = Array.isArray(query.ids) ? (query.ids as string[]) : [];
    this.#store.setWindow(
      key,
      placeRange(this.#store.window(key), {
        position: typeof query.position === "number" ? query.position : 0,
        ids,
        total: typeof query.total === "number" ? query.total : null,
        queryState: stringOr(query.queryState) ?? "",
      }),
    );
    this.#setStatus(key, { status: "ready" });
  }

  /** Takes ids out of every window of the account at once (a move, a delete, a snooze). */
  removeFromLists(account: string, ids: readonly string[]): Map<string, QueryWindow> {
    const before = new Map<string, QueryWindow>();
    this.#store.batch(() => {
      for (const [key, open] of this.#lists) {
        if (open.account !== account) continue;
        const window = this.#store.window(key);
        if (!window.ids.some((id) => id !== undefined && ids.includes(id))) continue;
        before.set(key, window);
        this.#store.setWindow(
          key,
          applyQueryChanges(window, {
            oldQueryState: window.queryState ?? "",
            newQueryState: window.queryState ?? "",
            removed: ids,
            added: [],
          }),
        );
      }
    });
    return before;
  }

  restoreLists(before: Map<string, QueryWindow>): void {
    this.#store.batch(() => {
      for (const [key, window] of before) this.#store.setWindow(key, window);
    });
  }

  // ---- live changes ------------------------------------------------------------------------

  /**
   * Brings the account up to date in one request: its folders, the messages that changed since
   * the stored state, and each open list of the account (its query changes, or the range on
   * screen read again where the server cannot calculate them). Rows stay shown meanwhile.
   */
  async refresh(
    account: string,
    mailboxAccounts: readonly string[],
    focusKey: string | null,
    openThreadId: string | null = null,
    { lists: withLists = true }: { lists?: boolean } = {},
  ): Promise<Refreshed> {
    const calls: MethodCall[] = mailboxAccounts.map((accountId, i) => [
      "Mailbox/get",
      { accountId, ids: null },
      `m${i}`,
    ]);
    const properties = headerPropertiesFor(await this.#client.session());
    const sinceState = this.#store.typeState(account, EMAIL);
    if (sinceState !== undefined) {
      calls.push(
        ["Email/changes", { accountId: account, sinceState, maxChanges: 500 }, "ec"],
        [
          "Email/get",
          {
            accountId: account,
            "#ids": { resultOf: "ec", name: "Email/changes", path: "/created" },
            properties,
          },
          "ecg",
        ],
        [
          "Email/get",
          {
            accountId: account,
            "#ids": { resultOf: "ec", name: "Email/changes", path: "/updated" },
            properties,
          },
          "eug",
        ],
      );
    }
    const lists = [...this.#lists.entries()].filter(
      ([key, open]) =>
        withLists && open.account === account && (focusKey === null || key === focusKey),
    );
    const reread: string[] = [];
    for (const [i, [key, open]] of lists.entries()) {
      const window = this.#store.window(key);
      if (open.canCalculateChanges && window.queryState) {
        calls.push([
          "Email/queryChanges",
          {
            accountId: account,
            filter: jmapFilter(open.filter),
            sort: SORT,
            ...(open.filter.conversations ? { collapseThreads: true } : {}),
            sinceQueryState: window.queryState,
            calculateTotal: true,
          },
          `l${i}c`,
        ]);
      } else {
        reread.push(key);
        calls.push(
          ...(await this.#rangeCalls(account, open.filter, ...this.#rereadSpan(open), `l${i}`)),
        );
      }
    }
    if (openThreadId !== null) calls.push(...(await this.#threadCalls(account, openThreadId)));
    if (calls.length === 0) return { created: [] };
    const answers = await this.#send(calls);
    const again: string[] = [];
    this.#store.batch(() => {
      mailboxAccounts.forEach((a, i) => {
        const args = answers.get(`m${i}`);
        if (args && !args.error) this.#applyMailboxes(a, args);
      });
      if (sinceState !== undefined) {
        const changes = answers.get("ec");
        if (changes && !changes.error) {
          const created = list<EmailHeader>(answers.get("ecg"));
          this.#store.put(account, EMAIL, [...created, ...list<EmailHeader>(answers.get("eug"))]);
          // A new message of a stored conversation joins it at once.
          for (const email of created)
            this.#store.patch<ThreadRecord>(account, THREAD, email.threadId, (thread) =>
              thread.emailIds.includes(email.id)
                ? thread
                : { ...thread, emailIds: [...thread.emailIds, email.id] },
            );
          const destroyed = Array.isArray(changes.destroyed) ? (changes.destroyed as string[]) : [];
          this.#store.remove(account, EMAIL, destroyed);
          this.#store.setTypeState(account, EMAIL, stringOr(changes.newState) ?? undefined);
          if (changes.hasMoreChanges === true) again.push("emails");
        } else {
          // The stored messages may be out of date: take the state of this answer, and read
          // again every list when it is next shown.
          this.#store.setTypeState(account, EMAIL, undefined);
          for (const [key, open] of this.#lists) {
            if (open.account !== account || reread.includes(key)) continue;
            const window = this.#store.window(key);
            this.#store.setWindow(key, { ...window, staleFrom: 0 });
          }
        }
      }
      for (const [i, [key]] of lists.entries()) {
        if (reread.includes(key)) {
          try {
            this.#applyRange(key, answers, `l${i}`);
          } catch {
            // The rows on screen stay; the next change tries again.
          }
          continue;
        }
        const changes = answers.get(`l${i}c`);
        if (!changes || changes.error) {
          again.push(key);
          continue;
        }
        const window = this.#store.window(key);
        this.#store.setWindow(key, applyQueryChanges(window, changes as unknown as QueryChanges));
      }
    });
    // Lists whose changes the server could not calculate are read again, still keeping their
    // rows until that answer arrives; added ids without records are fetched the same way.
    for (const [key, open] of this.#lists) {
      if (!withLists || open.account !== account) continue;
      const window = this.#store.window(key);
      const [start, end] = open.shown;
      const missing = window.ids
        .slice(start, end)
        .some((id) => id !== undefined && !this.#store.get(account, EMAIL, id));
      if (again.includes(key) || missing) {
        if (again.includes(key)) this.#lists.set(key, { ...open, canCalculateChanges: false });
        await this.ensureRange(account, open.filter, start, end, true).catch(() => undefined);
      }
    }
    return {
      thread: openThreadId === null ? undefined : this.#threadOf(account, answers, new Set()),
      created: sinceState === undefined ? [] : list<EmailHeader>(answers.get("ecg")),
    };
  }

  #rereadSpan(open: OpenList): [number, number] {
    const [start, end] = open.shown;
    const from = Math.max(0, start - FETCH_MARGIN);
    return [from, Math.min(MAX_RANGE, Math.max(end + FETCH_MARGIN, PAGE_SIZE) - from)];
  }

  /**
   * The members of the conversation that the list row with `emailId` stands for, among those
   * the list shows: the stored members of its conversation that match the list, or the
   * message alone while its conversation is not stored.
   */
  conversationMembers(account: string, filter: ListFilter, emailId: string): EmailHeader[] {
    const first = this.#store.get<EmailHeader>(account, EMAIL, emailId);
    if (!first) return [];
    const thread = this.#store.get<ThreadRecord>(account, THREAD, first.threadId);
    const members = (thread?.emailIds ?? [])
      .map((id) => this.#store.get<EmailHeader>(account, EMAIL, id))
      .filter((m): m is EmailHeader => m !== undefined && memberMatches(filter, m));
    return members.some((m) => m.id === emailId) ? members : [...members, first];
  }

  // ---- threads -------------------------------------------------------------------------------

  /**
   * Reads a thread for the reading view, marking `unseen` read in the same request: opening a
   * conversation is one request.
   */
  async openThread(
    account: string,
    threadId: string,
    unseen: readonly string[],
  ): Promise<ThreadMessage[]> {
    const calls: MethodCall[] = [];
    if (unseen.length > 0) {
      calls.push([
        "Email/set",
        {
          accountId: account,
          update: Object.fromEntries(unseen.map((id) => [id, { "keywords/$seen": true }])),
        },
        "s",
      ]);
    }
    calls.push(...(await this.#threadCalls(account, threadId)));
    return this.#threadOf(account, await this.#send(calls), new Set(unseen));
  }

  async #threadCalls(account: string, threadId: string): Promise<MethodCall[]> {
    // Bodies and attachment metadata in the same request; bytes come only when shown.
    const properties = fullPropertiesFor(await this.#client.session());
    return [
      ["Thread/get", { accountId: account, ids: [threadId] }, "t"],
      [
        "Email/get",
        {
          accountId: account,
          "#ids": { resultOf: "t", name: "Thread/get", path: "/list/0/emailIds" },
          properties,
          fetchTextBodyValues: true,
          fetchHTMLBodyValues: true,
          maxBodyValueBytes: READING_BODY_BYTES,
        },
        "e",
      ],
    ];
  }

  /** The thread's messages from an answer, oldest first; their list fields go to the store. */
  #threadOf(
    account: string,
    answers: Map<string, Record<string, unknown>>,
    seen: Set<string>,
  ): ThreadMessage[] {
    const got = answers.get("e");
    if (!got || got.error) throw new Error(`JMAP error: ${String(got?.error ?? "missing")}`);
    const messages = list<ThreadMessage>(got).sort((a, b) =>
      a.receivedAt < b.receivedAt ? -1 : a.receivedAt > b.receivedAt ? 1 : 0,
    );
    this.#store.batch(() => {
      this.#store.put(
        account,
        EMAIL,
        messages.map((m) => {
          const {
            textBody: _t,
            htmlBody: _h,
            bodyValues: _b,
            attachments: _a,
            "kiv:listUnsubscribe": _u,
            ...header
          } = m;
          void [_t, _h, _b, _a, _u];
          return seen.has(m.id)
            ? { ...header, keywords: { ...header.keywords, $seen: true } }
            : header;
        }),
      );
    });
    return messages;
  }

  // ---- writes ------------------------------------------------------------------------------

  /**
   * One `Email/set` with the same patch for every id, followed in the same request by the
   * account's folders so that their counts follow. Fails when the server refuses any id.
   */
  async updateEmails(
    account: string,
    ids: readonly string[],
    patch: Record<string, unknown>,
  ): Promise<void> {
    await this.#setAndRead(
      account,
      { update: Object.fromEntries(ids.map((id) => [id, patch])) },
      ids,
    );
  }

  /** One `Email/set` with a patch of its own for each message. */
  async updateEach(
    account: string,
    patches: Readonly<Record<string, Record<string, unknown>>>,
  ): Promise<void> {
    await this.#setAndRead(account, { update: patches }, Object.keys(patches));
  }

  async destroyEmails(account: string, ids: readonly string[]): Promise<void> {
    await this.#setAndRead(account, { destroy: ids }, ids);
    this.#store.remove(account, EMAIL, ids);
  }

  async #setAndRead(
    account: string,
    change: Record<string, unknown>,
    ids: readonly string[],
  ): Promise<void> {
    if (ids.length === 0) return;
    const answers = await this.#send([
      ["Email/set", { accountId: account, ...change }, "s"],
      ["Mailbox/get", { accountId: account, ids: null }, "m"],
    ]);
    const set = answers.get("s");
    if (!set || set.error) throw new Error(`JMAP error: ${String(set?.error ?? "missing")}`);
    for (const refused of [set.notUpdated, set.notDestroyed]) {
      if (refused && typeof refused === "object" && Object.keys(refused).length > 0)
        throw new Error("the server refused the change");
    }
    const boxes = answers.get("m");
    if (boxes && !boxes.error) this.#applyMailboxes(account, boxes);
  }

  /** Reads the folders of the account again (after a folder change or a snooze). */
  async reloadMailboxes(account: string): Promise<void> {
    const answers = await this.#send([["Mailbox/get", { accountId: account, ids: null }, "m"]]);
    this.#applyMailboxes(account, answers.get("m"));
  }
}

function messageOf(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : "error";
}
