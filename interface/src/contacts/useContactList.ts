// The address book in the session's record store: read whole from the server each time the
// dialog opens and after each change, and shown from the store.
import { useCallback, useEffect, useState } from "react";
import type { JmapEngine } from "../api/core";
import type { RecordStore } from "../api/recordStore";
import { useStoreMemo } from "../api/useStoreMemo";
import { contacts, type Contact } from "./contactsApi";

export const CONTACT = "Contact";

/** Reads the whole address book into the store, under the own account; returns what it read. */
export async function loadContactList(
  engine: JmapEngine,
  store: RecordStore,
): Promise<{ account: string; list: Contact[] }> {
  const account = await engine.ownAccountId();
  const list = await contacts(engine);
  store.replaceAll(account, CONTACT, list);
  return { account, list };
}

/**
 * The address book as the store holds it (null until it was read once), whether the last read
 * failed, and `reload`, which reads it again and gives what it read (null on a failure).
 */
export function useContactList(engine: JmapEngine, store: RecordStore) {
  const [account, setAccount] = useState<string | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);

  const reload = useCallback(async (): Promise<Contact[] | null> => {
    setLoadFailed(false);
    try {
      const loaded = await loadContactList(engine, store);
      setAccount(loaded.account);
      return loaded.list;
    } catch {
      setLoadFailed(true);
      return null;
    }
  }, [engine, store]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const list = useStoreMemo(
    store,
    () =>
      account !== null && store.has(account, CONTACT) ? store.all<Contact>(account, CONTACT) : null,
    [account],
  );
  return { list, loadFailed, reload };
}
