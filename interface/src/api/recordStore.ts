// The record store of a signed-in session: every record the screens show, normalised and keyed
// by account, type and id, and the windows of ids that lists show. It lives outside React and
// outlives the screens; components read it through `useSyncExternalStore`.
import { EMPTY_WINDOW, type QueryWindow } from "./queryWindow";

export interface Identified {
  id: string;
}

type Listener = () => void;

const bucketKey = (account: string, type: string) => `${account}\u0000${type}`;

export class RecordStore {
  readonly #buckets = new Map<string, Map<string, Identified>>();
  readonly #states = new Map<string, string>();
  readonly #windows = new Map<string, QueryWindow>();
  readonly #notes = new Map<string, unknown>();
  readonly #listeners = new Set<Listener>();
  #version = 0;
  #batching = 0;
  #changed = false;

  /** Registers a listener called after each change; returns its removal. */
  subscribe = (listener: Listener): (() => void) => {
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  };

  /** A number that changes with every change: the snapshot for `useSyncExternalStore`. */
  version = (): number => this.#version;

  get<T extends Identified>(account: string, type: string, id: string): T | undefined {
    return this.#buckets.get(bucketKey(account, type))?.get(id) as T | undefined;
  }

  /** Every record of a type in an account, in the order they were first stored. */
  all<T extends Identified>(account: string, type: string): T[] {
    return [...(this.#buckets.get(bucketKey(account, type))?.values() ?? [])] as T[];
  }

  has(account: string, type: string): boolean {
    return this.#buckets.has(bucketKey(account, type));
  }

  /** Stores the records, each over what was stored under its id (fields read again win). */
  put<T extends Identified>(account: string, type: string, records: readonly T[]): void {
    const bucket = this.#bucket(account, type);
    for (const record of records) {
      const old = bucket.get(record.id);
      bucket.set(record.id, old ? { ...old, ...record } : record);
    }
    this.#touch();
  }

  /** Replaces every record of a type in an account: for types that are always read whole. */
  replaceAll<T extends Identified>(account: string, type: string, records: readonly T[]): void {
    this.#buckets.set(bucketKey(account, type), new Map(records.map((r) => [r.id, r])));
    this.#touch();
  }

  /** Changes one stored record; nothing when it is not stored. */
  patch<T extends Identified>(
    account: string,
    type: string,
    id: string,
    change: (record: T) => T,
  ): void {
    const bucket = this.#buckets.get(bucketKey(account, type));
    const old = bucket?.get(id) as T | undefined;
    if (!bucket || !old) return;
    bucket.set(id, change(old));
    this.#touch();
  }

  remove(account: string, type: string, ids: readonly string[]): void {
    const bucket = this.#buckets.get(bucketKey(account, type));
    if (!bucket || ids.length === 0) return;
    for (const id of ids) bucket.delete(id);
    this.#touch();
  }

  /** The server state that the stored records of a type are at, for its /changes. */
  typeState(account: string, type: string): string | undefined {
    return this.#states.get(bucketKey(account, type));
  }

  setTypeState(account: string, type: string, state: string | undefined): void {
    const key = bucketKey(account, type);
    if (state === undefined) this.#states.delete(key);
    else this.#states.set(key, state);
  }

  /** The window of a query, by the key its owner gives it. */
  window(key: string): QueryWindow {
    return this.#windows.get(key) ?? EMPTY_WINDOW;
  }

  hasWindow(key: string): boolean {
    return this.#windows.has(key);
  }

  setWindow(key: string, window: QueryWindow): void {
    this.#windows.set(key, window);
    this.#touch();
  }

  /** The keys of the stored windows. */
  windowKeys(): string[] {
    return [...this.#windows.keys()];
  }

  /** A small value kept beside the records, such as the load status of a window. */
  note<T>(key: string): T | undefined {
    return this.#notes.get(key) as T | undefined;
  }

  setNote(key: string, value: unknown): void {
    if (this.#notes.get(key) === value) return;
    this.#notes.set(key, value);
    this.#touch();
  }

  /** Runs `work`, telling the listeners once at the end about all it changed. */
  batch<T>(work: () => T): T {
    this.#batching++;
    try {
      return work();
    } finally {
      this.#batching--;
      if (this.#batching === 0 && this.#changed) this.#emit();
    }
  }

  #bucket(account: string, type: string): Map<string, Identified> {
    const key = bucketKey(account, type);
    let bucket = this.#buckets.get(key);
    if (!bucket) {
      bucket = new Map();
      this.#buckets.set(key, bucket);
    }
    return bucket;
  }

  #touch(): void {
    this.#version++;
    if (this.#batching > 0) this.#changed = true;
    else this.#emit();
  }

  #emit(): void {
    this.#changed = false;
    for (const listener of [...this.#listeners]) listener();
  }
}
