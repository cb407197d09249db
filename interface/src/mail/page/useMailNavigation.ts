// Where the user goes on the mail screen: a folder, a category, the Flagged view, another account,
// a search, the folder drawer of the narrow layout, and a conversation a notification names.
import { useState } from "react";
import type { WorkspaceClient } from "../../api/client";
import type { Mailbox } from "../../api/mailboxes";
import type { EmailHeader } from "../../api/messages";
import type { RecordStore } from "../../api/recordStore";
import { EMAIL, MAILBOX } from "../state/mailData";
import { NO_SELECTION, type Selection } from "../state/selection";

/** The selection and its change, as `useSelection` gives them. */
interface Selected {
  selection: Selection;
  setSelection: (change: (old: Selection) => Selection) => void;
}

/** The open conversation's controls, as `useOpenThread` gives them. */
interface ThreadControls {
  closeThread: () => void;
  openThread: (threadId: string, unseen: string[], inAccount?: string | null) => void;
}

/** `markShownRead` shows messages as read at once, before the server says so. */
export function useMailNavigation(
  client: WorkspaceClient,
  store: RecordStore,
  ownId: string | null,
  { selection, setSelection }: Selected,
  { closeThread, openThread }: ThreadControls,
  markShownRead: (ids: readonly string[]) => void,
) {
  const [search, setSearch] = useState("");
  const [drawerOpen, setDrawerOpen] = useState(false);

  const chooseFolder = (mailboxId: string) => {
    setSearch("");
    setDrawerOpen(false);
    closeThread();
    setSelection((old) => ({
      ...old,
      mailbox: mailboxId,
      category: null,
      flagged: false,
      thread: null,
    }));
  };

  const chooseCategory = (id: string | null) => {
    setDrawerOpen(false);
    closeThread();
    setSelection((old) => ({ ...old, category: id, thread: null }));
  };

  const chooseFlagged = () => {
    setSearch("");
    setDrawerOpen(false);
    closeThread();
    setSelection((old) => ({ ...old, flagged: true, category: null, thread: null }));
  };

  const chooseAccount = (accountId: string, mailboxId: string) => {
    const target = accountId === ownId ? null : accountId;
    if (target === selection.account) {
      if (mailboxId) chooseFolder(mailboxId);
      return;
    }
    client.setActiveAccountId(target);
    setDrawerOpen(false);
    closeThread();
    setSearch("");
    setSelection(() => ({ ...NO_SELECTION, account: target, mailbox: mailboxId || null }));
  };

  // A click on a new-mail notification shows the Inbox of the user's own account with that
  // conversation open (a group of several opens the Inbox).
  const openFromNotification = (conversationId: string | null) => {
    if (ownId === null) return;
    const inbox = store.all<Mailbox>(ownId, MAILBOX).find((m) => m.role === "inbox");
    client.setActiveAccountId(null);
    setDrawerOpen(false);
    setSearch("");
    closeThread();
    setSelection(() => ({
      ...NO_SELECTION,
      mailbox: inbox?.id ?? null,
      thread: conversationId,
    }));
    if (conversationId === null) return;
    const unseen = store
      .all<EmailHeader>(ownId, EMAIL)
      .filter((m) => m.threadId === conversationId && m.keywords?.["$seen"] !== true)
      .map((m) => m.id);
    if (unseen.length > 0) markShownRead(unseen);
    openThread(conversationId, unseen, ownId);
  };

  return {
    search,
    setSearch,
    drawerOpen,
    setDrawerOpen,
    chooseFolder,
    chooseCategory,
    chooseFlagged,
    chooseAccount,
    openFromNotification,
  };
}
