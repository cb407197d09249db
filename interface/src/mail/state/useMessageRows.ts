// The rows of the message list: the query the selection asks for, its window in the store read
// into conversation rows, and the fetches as the list scrolls.
import { useCallback, useEffect, useMemo } from "react";
import type { EmailHeader } from "../../api/messages";
import { useStoreMemo } from "../../api/useStoreMemo";
import type { MessageRows } from "../list/MessageList";
import { listRows, threadGroup, type LocalStates, type ThreadGroup } from "../list/threadGroups";
import { EMAIL, listKeyOf, PAGE_SIZE, type ListFilter, type MailData } from "./mailData";
import type { Selection } from "./selection";

/** How the list is read: the search text (empty for the folder or view selected), one row per
 * message instead of one per conversation, and the read and flag states shown before the server
 * confirms them. */
export interface ListView {
  search: string;
  flat: boolean;
  local: LocalStates;
}

/** The query the list shows: the search, else Flagged, else the folder (and category). */
export function useListFilter(selection: Selection, search: string, flat: boolean) {
  const { flagged, mailbox, category } = selection;
  return useMemo((): ListFilter | null => {
    // Folders and Flagged list conversations as the server collapses them, so that any position
    // of a long folder can be read alone; search results are grouped as they arrive.
    const conversations = flat ? {} : { conversations: true };
    if (search !== "") return { kind: "search", text: search };
    if (flagged) return { kind: "flagged", ...conversations };
    if (mailbox !== null)
      return { kind: "mailbox", mailboxId: mailbox, categoryId: category, ...conversations };
    return null;
  }, [search, flagged, mailbox, category, flat]);
}

export function useMessageRows(
  data: MailData,
  account: string | null,
  selection: Selection,
  { search, flat, local }: ListView,
) {
  const store = data.store;
  const filter = useListFilter(selection, search, flat);
  const windowed = flat || filter?.conversations === true;
  const listKey = account !== null && filter !== null ? listKeyOf(account, filter) : null;

  // Opening a list reads its first rows again (rows already stored show meanwhile).
  useEffect(() => {
    if (account === null || filter === null) return;
    void data.ensureRange(account, filter, 0, PAGE_SIZE, true).catch(() => undefined);
  }, [data, account, filter]);

  const rows: MessageRows = useStoreMemo(store, () => {
    const status = listKey === null ? "loading" : data.status(listKey).status;
    const reload = () => {
      if (account !== null && filter !== null)
        void data.ensureRange(account, filter, 0, PAGE_SIZE, true).catch(() => undefined);
    };
    if (listKey === null || account === null || filter === null)
      return { status: "loading", total: 0, offset: 0, groups: [], query: search, reload };
    const listWindow = store.window(listKey);
    const recordAt = (id: string | undefined) =>
      id === undefined ? undefined : store.get<EmailHeader>(account, EMAIL, id);
    if (windowed) {
      // One row per position of the query (a message, or a conversation collapsed by the
      // server), fetched as it is drawn.
      const groups = listWindow.ids.map((id) => {
        if (!recordAt(id)) return undefined;
        if (flat) return listRows([recordAt(id) as EmailHeader], true, local)[0];
        return threadGroup(data.conversationMembers(account, filter, id as string), local);
      });
      return {
        status,
        total: listWindow.total ?? listWindow.ids.length,
        offset: 0,
        groups: groups as ThreadGroup[],
        query: search,
        reload,
      };
    }
    // Search results: grouped over the messages fetched from the top, more as the list scrolls.
    const prefix: EmailHeader[] = [];
    for (const id of listWindow.ids) {
      const record = recordAt(id);
      if (!record) break;
      prefix.push(record);
    }
    const groups = listRows(prefix, false, local);
    const rest = Math.max(0, (listWindow.total ?? prefix.length) - prefix.length);
    return { status, total: groups.length + rest, offset: 0, groups, query: search, reload };
  }, [data, account, filter, listKey, windowed, flat, search, local]);

  const shownRows = rows.groups.length;
  const onRangeChange = useCallback(
    (start: number, end: number) => {
      if (account === null || filter === null || listKey === null) return;
      if (windowed) {
        void data.ensureRange(account, filter, start, end).catch(() => undefined);
        return;
      }
      // Conversations: fetch past the messages loaded so far when the end comes near.
      if (end + PAGE_SIZE / 2 >= shownRows) {
        const listWindow = store.window(listKey);
        const loaded = listWindow.ids.findIndex((id) => id === undefined);
        const from = loaded < 0 ? listWindow.ids.length : loaded;
        if (listWindow.total === null || from < listWindow.total)
          void data.ensureRange(account, filter, from, from + PAGE_SIZE).catch(() => undefined);
      }
    },
    [data, store, account, filter, listKey, windowed, shownRows],
  );

  return { filter, listKey, rows, onRangeChange };
}
