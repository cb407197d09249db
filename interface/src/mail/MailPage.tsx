// The mail screen's controller: the route entry of the mail feature. It holds the state of one
// visit (account, folder, category, Flagged view, open conversation, list mode, local read and
// flag states, pane sizes), reads the session's record store for what the panes show and keeps
// it fresh from the change stream; the panes report what the user does.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Category } from "../api/categories";
import { followChanges } from "../api/changeStream";
import type { SharedMailbox } from "../api/core";
import type { Mailbox } from "../api/mailboxes";
import type { EmailHeader } from "../api/messages";
import { useStoreVersion, useWorkspace } from "../api/WorkspaceProvider";
import { useLocale, useTexts } from "../i18n/locale-store";
import { folderLabel } from "../kit/folderLabel";
import { useIsNarrow } from "../kit/isNarrow";
import { ResizeHandle } from "../kit/ResizeHandle";
import { useStoredWidth } from "../kit/useStoredWidth";
import {
  buildNewMailNotification,
  notificationsActive,
  onNotificationClick,
  setNotificationsEnabled,
  showNewMailNotification,
} from "../host/notifications";
import { useAuth } from "../session/AuthProvider";
import * as actions from "./actions/mailActions";
import { MailCompose } from "./compose/MailCompose";
import { fullDateTime, scheduleLabel } from "./compose/composeRules";
import { useMailSending } from "./compose/useMailSending";
import { CategorySection } from "./folders/CategorySection";
import { FolderPane, type OtherAccount } from "./folders/FolderPane";
import { MessageList, type MessageRows } from "./list/MessageList";
import { listRows, threadGroup, type ThreadGroup } from "./list/threadGroups";
import type { ComposeContext } from "./compose/composeContext";
import { AiPanel } from "./reading/AiPanel";
import { ReadingPane, type ThreadState } from "./reading/ReadingPane";
import * as reading from "./reading/readingActions";
import { ShortcutsHelp } from "./shortcuts/ShortcutsHelp";
import { inShortcutRegion, shortcutAction } from "./shortcuts/keyboardShortcuts";
import {
  CATEGORY,
  EMAIL,
  MAILBOX,
  MailData,
  PAGE_SIZE,
  listKeyOf,
  type ListFilter,
} from "./state/mailData";
import { newMailArrivals } from "./state/newMail";
import "./MailPage.css";

/** A change report starts a refresh this long after the last one of a burst. */
export const CHANGE_FOLD_MS = 400;
export const TOAST_MS = 3500;
/** A toast that offers Undo stays up longer, time enough to reach the button. */
export const UNDO_TOAST_MS = 8000;

const FLAT_KEY = "kiv.mail.flat";
const COLLAPSED_KEY = "kiv.mail.foldersCollapsed";

function readFlag(key: string): boolean {
  try {
    return localStorage.getItem(key) === "1";
  } catch {
    return false;
  }
}

function writeFlag(key: string, on: boolean): void {
  try {
    localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // The choice holds for this visit.
  }
}

/** The selection of the screen, kept in the session so that a rebuilt screen finds it again. */
interface Selection {
  account: string | null;
  mailbox: string | null;
  category: string | null;
  flagged: boolean;
  thread: string | null;
}

const NO_SELECTION: Selection = {
  account: null,
  mailbox: null,
  category: null,
  flagged: false,
  thread: null,
};

function useMailData(): MailData {
  const { client, store, views } = useWorkspace();
  let data = views.get("mail.data") as MailData | undefined;
  if (!data) {
    data = new MailData(client, store);
    views.set("mail.data", data);
  }
  return data;
}

export default function MailPage() {
  const t = useTexts();
  const { identity, addBeforeSignOut } = useAuth();
  const { language } = useLocale();
  const { client, store, views } = useWorkspace();
  const data = useMailData();
  const version = useStoreVersion(store);
  const narrow = useIsNarrow();

  const [ownId, setOwnId] = useState<string | null>(null);
  const [shared, setShared] = useState<SharedMailbox[]>([]);
  // Counts the grant changes heard: a narrowed or widened grant changes which folders of an
  // already listed mailbox may be seen, so the folders are read again on each.
  const [grantChanges, setGrantChanges] = useState(0);
  const [hasVendorMail, setHasVendorMail] = useState(false);
  const [selection, setSelectionState] = useState<Selection>(
    () => (views.get("mail.selection") as Selection | undefined) ?? NO_SELECTION,
  );
  const setSelection = useCallback(
    (change: (old: Selection) => Selection) =>
      setSelectionState((old) => {
        const next = change(old);
        views.set("mail.selection", next);
        return next;
      }),
    [views],
  );
  const [flat, setFlat] = useState(() => readFlag(FLAT_KEY));
  const [collapsed, setCollapsed] = useState(() => readFlag(COLLAPSED_KEY));
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [readIds, setReadIds] = useState<Set<string>>(() => new Set());
  const [flagOverrides, setFlagOverrides] = useState<Map<string, boolean>>(() => new Map());
  const [search, setSearch] = useState("");
  const [thread, setThread] = useState<Omit<ThreadState, "reload">>({
    status: "idle",
    messages: [],
  });
  const [toastText, setToastText] = useState<string | null>(null);
  const [toastUndo, setToastUndo] = useState<(() => void) | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const [notifyOn, setNotifyOn] = useState(() => {
    try {
      return notificationsActive();
    } catch {
      return false;
    }
  });
  const foldersWidth = useStoredWidth("kiv.mail.foldersWidth", 232, 176, 420);
  const listWidth = useStoredWidth("kiv.mail.listWidth", 372, 300, 640);

  const account = selection.account ?? ownId;
  const accountIds = useMemo(
    () => (ownId === null ? [] : [ownId, ...shared.map((s) => s.id)]),
    [ownId, shared],
  );

  // ---- opening the page ----------------------------------------------------------------------
  useEffect(() => {
    let live = true;
    client.setActiveAccountId(selection.account);
    void client.ownAccountId().then(
      (id) => live && setOwnId(id),
      () => undefined,
    );
    void client.sharedMailboxes().then(
      (list) => live && setShared(list),
      () => undefined,
    );
    void client.hasVendorMail().then(
      (on) => live && setHasVendorMail(on),
      () => undefined,
    );
    return () => {
      live = false;
      // Other screens address the user's own account.
      client.setActiveAccountId(null);
    };
    // Once per visit; the active account is set again on each switch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client]);

  const accountKey = accountIds.join(",");
  useEffect(() => {
    if (accountIds.length > 0) void data.loadMailboxes(accountIds);
    // The ids' text stands for the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data, accountKey, grantChanges]);

  useEffect(() => {
    if (account !== null) void data.loadCategories(account);
  }, [data, account]);

  // ---- derived values ------------------------------------------------------------------------
  const mailboxes = useMemo(
    () => (account === null ? [] : store.all<Mailbox>(account, MAILBOX)),
    // The store's version stands for its content.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [account, store, version],
  );
  const mailboxStatus = data.mailboxStatus(accountIds);
  const categories = account === null ? [] : store.all<Category>(account, CATEGORY);
  const activeShared = shared.find((s) => s.id === selection.account);
  const ownLabel = identity?.email || t.sharedMyMailbox;
  const activeLabel = activeShared?.name ?? ownLabel;
  const canManage = !activeShared?.readOnly;

  // Default folder: the inbox, or else the first folder.
  useEffect(() => {
    if (selection.mailbox !== null || mailboxStatus.status !== "ready" || mailboxes.length === 0)
      return;
    const inbox = mailboxes.find((m) => m.role === "inbox") ?? mailboxes[0];
    setSelection((old) => ({ ...old, mailbox: inbox.id }));
  }, [selection.mailbox, mailboxStatus.status, mailboxes, setSelection]);

  // Folders and Flagged list conversations as the server collapses them, so that any position
  // of a long folder can be read alone; search results are grouped as they arrive.
  const conversations = flat ? {} : { conversations: true };
  const filter: ListFilter | null =
    search !== ""
      ? { kind: "search", text: search }
      : selection.flagged
        ? { kind: "flagged", ...conversations }
        : selection.mailbox !== null
          ? {
              kind: "mailbox",
              mailboxId: selection.mailbox,
              categoryId: selection.category,
              ...conversations,
            }
          : null;
  const windowed = flat || filter?.conversations === true;
  const listKey = account !== null && filter !== null ? listKeyOf(account, filter) : null;
  const listWindow = listKey === null ? null : store.window(listKey);

  // Opening a list reads its first rows again (rows already stored show meanwhile).
  const filterText = JSON.stringify(filter);
  useEffect(() => {
    if (account === null || filter === null) return;
    void data.ensureRange(account, filter, 0, PAGE_SIZE, true).catch(() => undefined);
    // The filter's text stands for the filter.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data, account, filterText]);

  const local = useMemo(() => ({ readIds, flagOverrides }), [readIds, flagOverrides]);
  const rows: MessageRows = useMemo(() => {
    const status = listKey === null ? "loading" : data.status(listKey).status;
    const reload = () => {
      if (account !== null && filter !== null)
        void data.ensureRange(account, filter, 0, PAGE_SIZE, true).catch(() => undefined);
    };
    if (listWindow === null || account === null)
      return { status: "loading", total: 0, offset: 0, groups: [], query: search, reload };
    const recordAt = (id: string | undefined) =>
      id === undefined ? undefined : store.get<EmailHeader>(account, EMAIL, id);
    if (windowed && filter !== null) {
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
    // The store's version re-renders the page; the listWindow object changes with every change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [listWindow, flat, windowed, local, account, listKey, search, store, data, version]);

  const onRangeChange = useCallback(
    (start: number, end: number) => {
      if (account === null || filter === null || listWindow === null) return;
      if (windowed) {
        void data.ensureRange(account, filter, start, end).catch(() => undefined);
        return;
      }
      // Conversations: fetch past the messages loaded so far when the end comes near.
      if (end + PAGE_SIZE / 2 >= rows.groups.length) {
        const loaded = listWindow.ids.findIndex((id) => id === undefined);
        const from = loaded < 0 ? listWindow.ids.length : loaded;
        if (listWindow.total === null || from < listWindow.total)
          void data.ensureRange(account, filter, from, from + PAGE_SIZE).catch(() => undefined);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [account, filterText, listWindow, windowed, rows.groups.length, data],
  );

  // ---- the open conversation -----------------------------------------------------------------
  const openThread = useCallback(
    (threadId: string, unseen: string[], inAccount: string | null = account) => {
      if (inAccount === null) return;
      setThread((old) => ({
        status: "loading",
        messages: old.messages[0]?.threadId === threadId ? old.messages : [],
      }));
      data.openThread(inAccount, threadId, unseen).then(
        (messages) =>
          setThread((old) => (old.status === "idle" ? old : { status: "ready", messages })),
        () => setThread({ status: "error", messages: [] }),
      );
    },
    [account, data],
  );
  const threadIdsInView = useMemo(() => {
    if (selection.flagged) return thread.messages.map((m) => m.id);
    if (selection.mailbox === null) return [];
    return thread.messages
      .filter((m) => m.mailboxIds?.[selection.mailbox as string])
      .map((m) => m.id);
  }, [thread.messages, selection.flagged, selection.mailbox]);

  const closeThread = useCallback(() => {
    setSelection((old) => ({ ...old, thread: null }));
    setThread({ status: "idle", messages: [] });
  }, [setSelection]);

  // A conversation left open when the screen was rebuilt is shown again.
  useEffect(() => {
    if (selection.thread !== null && thread.status === "idle" && account !== null)
      openThread(selection.thread, []);
    // Only on arrival.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [account]);

  // A draft opens in the compose window with all its fields, where the user may write.
  const mayWrite = !activeShared || (activeShared.canSend && !activeShared.readOnly);
  const openDraft = (emailId: string) => {
    client.draftEmail(emailId).then(
      (draft) => (draft ? sending.open({ mode: "draft", draft }) : toast(t.mailActionFailed)),
      () => toast(t.mailActionFailed),
    );
  };
  const onSelectGroup = (group: ThreadGroup) => {
    // A draft waiting for its scheduled send is read in the pane, where it can be cancelled.
    const scheduled = mailboxes.find((m) => m.role === "scheduled")?.id;
    const boxes =
      account === null
        ? undefined
        : store.get<EmailHeader>(account, EMAIL, group.latest.id)?.mailboxIds;
    const waiting = scheduled !== undefined && boxes?.[scheduled] === true;
    if (group.latest.keywords?.["$draft"] === true && mayWrite && !waiting) {
      openDraft(group.latest.id);
      return;
    }
    const unseen = group.hasUnread ? group.memberIds : [];
    if (unseen.length > 0) setReadIds((old) => new Set([...old, ...unseen]));
    setSelection((old) => ({ ...old, thread: group.threadId }));
    openThread(group.threadId, unseen);
  };

  // ---- live changes --------------------------------------------------------------------------
  const refreshRef = useRef<() => void>(() => undefined);
  const announce = (owner: string, created: readonly EmailHeader[]) => {
    const inbox = store.all<Mailbox>(owner, MAILBOX).find((m) => m.role === "inbox");
    if (!inbox) return;
    const notification = buildNewMailNotification(
      newMailArrivals(created, inbox.id, t.mailUnknownSender),
      { groupTitle: t.mailNewMessages, noSubject: t.mailNoSubject },
    );
    if (notification) void showNewMailNotification(notification);
  };
  refreshRef.current = () => {
    if (account === null) return;
    const threadId = selection.thread;
    data.refresh(account, accountIds, listKey, threadId).then(
      ({ thread: messages, created }) => {
        if (account === ownId) announce(account, created);
        if (messages === undefined) return;
        setThread((old) =>
          old.status !== "idle" && old.messages[0]?.threadId === threadId
            ? { status: "ready", messages }
            : old,
        );
      },
      () => undefined,
    );
  };
  // New mail of the user's own account is announced also while a shared mailbox is shown.
  const ownRefreshRef = useRef<() => void>(() => undefined);
  ownRefreshRef.current = () => {
    if (ownId === null || account === ownId) return;
    data.refresh(ownId, [], null, null, { lists: false }).then(
      ({ created }) => announce(ownId, created),
      () => undefined,
    );
  };
  const ownRef = useRef<string | null>(null);
  ownRef.current = ownId;
  const relevantRef = useRef<string | null>(null);
  relevantRef.current = account;
  useEffect(() => {
    const stop = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let ownTimer: ReturnType<typeof setTimeout> | undefined;
    const onChange = (ids: string[], delegation: boolean) => {
      if (delegation) {
        void client.sharedMailboxes().then(
          (list) => {
            if (stop.signal.aborted) return;
            setShared(list);
            setGrantChanges((n) => n + 1);
          },
          () => undefined,
        );
      }
      const relevant = relevantRef.current;
      const own = ownRef.current;
      if (own !== null && own !== relevant && ids.includes(own)) {
        clearTimeout(ownTimer);
        ownTimer = setTimeout(() => ownRefreshRef.current(), CHANGE_FOLD_MS);
      }
      if (relevant === null || !ids.includes(relevant)) return;
      clearTimeout(timer);
      timer = setTimeout(() => refreshRef.current(), CHANGE_FOLD_MS);
    };
    followChanges(() => client.subscribeChanges(onChange, stop.signal), stop.signal);
    return () => {
      stop.abort();
      clearTimeout(timer);
      clearTimeout(ownTimer);
    };
  }, [client]);

  // ---- toast ---------------------------------------------------------------------------------
  const toastSerial = useRef(0);
  const toast = useCallback((text: string, undo?: () => void) => {
    const mine = ++toastSerial.current;
    setToastText(text);
    setToastUndo(() => undo ?? null);
    setTimeout(
      () => {
        if (toastSerial.current !== mine) return;
        setToastText(null);
        setToastUndo(null);
      },
      undo ? UNDO_TOAST_MS : TOAST_MS,
    );
  }, []);
  /** Takes back the change the toast offers to undo, once. */
  const undoLast = useCallback(() => {
    if (!toastUndo) return;
    ++toastSerial.current;
    setToastText(null);
    setToastUndo(null);
    toastUndo();
  }, [toastUndo]);

  // ---- writing and sending -------------------------------------------------------------------
  const sending = useMailSending({
    client,
    texts: t,
    language,
    toast,
    addBeforeSignOut,
    reload: () => refreshRef.current(),
    reloadThread: () => selection.thread !== null && openThread(selection.thread, []),
  });
  const onCompose = () => {
    if (activeShared && !activeShared.canSend) toast(t.sharedNoSend);
    else sending.open({ mode: "new" });
  };

  // ---- actions -------------------------------------------------------------------------------
  const ctx: actions.ActionContext | null =
    account === null
      ? null
      : {
          client,
          data,
          texts: t,
          account,
          selectedMailbox: selection.mailbox,
          flaggedView: selection.flagged,
          threadIdsInView,
          hasVendorMail,
          setFlagOverrides,
          setReadIds,
          closeThread,
          toast,
          confirm: (question) => globalThis.confirm(question),
          clearSelectedMailbox: () => setSelection((old) => ({ ...old, mailbox: null })),
          clearSelectedCategory: (id) =>
            setSelection((old) =>
              old.category === id ? { ...old, category: null, thread: null } : old,
            ),
        };
  const act = (run: (c: actions.ActionContext) => unknown) => {
    if (ctx) void run(ctx);
  };
  const reloadThread = () => selection.thread !== null && openThread(selection.thread, []);
  const readingCtx: reading.ReadingContext | null = ctx && {
    ...ctx,
    openCompose: sending.open,
    reloadThread: () => void reloadThread(),
  };
  const actOnReading = (run: (c: reading.ReadingContext) => unknown) => {
    if (readingCtx) void run(readingCtx);
  };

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
  const notificationClickRef = useRef<(conversationId: string | null) => void>(() => undefined);
  notificationClickRef.current = (conversationId) => {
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
    if (unseen.length > 0) setReadIds((old) => new Set([...old, ...unseen]));
    openThread(conversationId, unseen, ownId);
  };
  useEffect(() => onNotificationClick((id) => notificationClickRef.current(id)), []);

  const otherAccounts: OtherAccount[] = [];
  if (selection.account !== null && ownId !== null)
    otherAccounts.push({
      id: ownId,
      name: ownLabel,
      boxes: store.all<Mailbox>(ownId, MAILBOX),
      readOnly: false,
    });
  for (const s of shared)
    if (s.id !== selection.account)
      otherAccounts.push({
        id: s.id,
        name: s.name,
        boxes: store.all<Mailbox>(s.id, MAILBOX),
        readOnly: s.readOnly,
      });

  const shownBox = mailboxes.find((m) => m.id === selection.mailbox);
  const title = selection.flagged
    ? t.flaggedView
    : shownBox
      ? folderLabel(shownBox, t)
      : t.moduleMail;

  const toggleFolders = () => {
    if (narrow) {
      setDrawerOpen((open) => !open);
      return;
    }
    setCollapsed((old) => {
      writeFlag(COLLAPSED_KEY, !old);
      return !old;
    });
  };

  // ---- keyboard ------------------------------------------------------------------------------
  const listRegion = useRef<HTMLDivElement>(null);
  const readingRegion = useRef<HTMLDivElement>(null);
  const keyState = useRef({ rows, selection, onSelectGroup, act, closeThread, undoLast });
  keyState.current = { rows, selection, onSelectGroup, act, closeThread, undoLast };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Only the list and the reading pane (or no focus at all) take shortcuts.
      if (!inShortcutRegion(event.target, [listRegion.current, readingRegion.current])) return;
      const action = shortcutAction(event);
      if (action === null) return;
      const {
        rows: current,
        selection: sel,
        onSelectGroup: open,
        act: run,
        closeThread: back,
        undoLast: undo,
      } = keyState.current;
      const groups = current.groups.filter((g): g is ThreadGroup => g !== undefined);
      const index = groups.findIndex((g) => g.threadId === sel.thread);
      const group = index >= 0 ? groups[index] : undefined;
      const step = (delta: number) => {
        const next =
          groups[Math.max(0, Math.min(groups.length - 1, index < 0 ? 0 : index + delta))];
        if (next) open(next);
      };
      switch (action) {
        case "next":
          step(1);
          break;
        case "previous":
          step(-1);
          break;
        case "open":
          if (!group && groups[0]) open(groups[0]);
          break;
        case "back":
          back();
          break;
        case "archive":
          if (group) run((c) => actions.archive(c, group.memberIds));
          break;
        case "delete":
          if (group) run((c) => actions.remove(c, group.memberIds));
          break;
        case "star":
          if (group)
            run((c) =>
              group.hasFlagged
                ? actions.toggleFlag(c, group.flaggedIds, false)
                : actions.toggleFlag(c, [group.latest.id], true),
            );
          break;
        case "markRead":
          if (group) run((c) => actions.markRead(c, group.memberIds, true));
          break;
        case "markUnread":
          if (group) run((c) => actions.markRead(c, group.memberIds, false));
          break;
        case "search":
          document.querySelector<HTMLInputElement>(".mail-page input[type='search']")?.focus();
          break;
        case "help":
          setHelpOpen(true);
          break;
        case "undo":
          undo();
          break;
        case "select":
          document.querySelector<HTMLElement>(".mail-row--current [role='checkbox']")?.click();
          break;
      }
      event.preventDefault();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  // ---- the reading pane ----------------------------------------------------------------------
  const latest = thread.messages[thread.messages.length - 1];
  const currentRole = selection.flagged
    ? undefined
    : mailboxes.find((m) => m.id === selection.mailbox)?.role;

  // Snoozed and Scheduled say when each message comes back or goes out.
  const waitRole = currentRole === "snoozed" || currentRole === "scheduled" ? currentRole : null;
  const [waitTimes, setWaitTimes] = useState<ReadonlyMap<string, number>>(() => new Map());
  const waitIds =
    waitRole === null
      ? ""
      : [
          ...new Set([
            ...rows.groups.flatMap((g) => (g ? g.memberIds : [])),
            ...thread.messages.map((m) => m.id),
          ]),
        ]
          .slice(0, 500)
          .join(",");
  useEffect(() => {
    if (waitRole === null || waitIds === "") return;
    let live = true;
    const ids = waitIds.split(",");
    (waitRole === "snoozed" ? client.snoozeTimes(ids) : client.sendTimes(ids)).then(
      (times) => live && setWaitTimes(times),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [client, waitRole, waitIds]);
  const waitOf = (ids: readonly string[]): number | undefined => {
    if (waitRole === null) return undefined;
    const known = ids.map((id) => waitTimes.get(id)).filter((at) => at !== undefined);
    return known.length > 0 ? Math.min(...known) : undefined;
  };
  const waitLabel = (group: ThreadGroup): string | undefined => {
    const at = waitOf(group.memberIds);
    if (at === undefined) return undefined;
    const when = scheduleLabel(new Date(at * 1000), language);
    return waitRole === "snoozed" ? t.mailBackAt(when) : t.mailSendsAt(when);
  };
  const readingWait = waitOf(threadIdsInView);
  const waitNote =
    readingWait === undefined
      ? undefined
      : (waitRole === "snoozed" ? t.mailSnoozedNote : t.mailScheduledNote)(
          fullDateTime(new Date(readingWait * 1000).toISOString(), { locale: language }),
        );

  const openWith = (mode: ComposeContext["mode"]) => () =>
    latest && sending.open({ mode, replyTo: latest });
  const readingProps = {
    mailboxes,
    currentMailboxId: selection.flagged ? null : selection.mailbox,
    flagOverrides,
    isScheduled: currentRole === "scheduled",
    isJunk: currentRole === "junk",
    waitNote,
    readOnly: activeShared?.readOnly === true,
    categories,
    canSnooze: !selection.flagged && hasVendorMail,
    me: identity?.email ? identity.email.toLowerCase() : null,
    download: (blobId: string, name: string) => client.downloadAttachment(blobId, name),
    aiPanel: (
      <AiPanel
        client={client}
        messages={thread.status === "ready" ? thread.messages : null}
        me={identity?.email ? identity.email.toLowerCase() : null}
        onSmartReply={(body) => latest && sending.open({ mode: "reply", replyTo: latest, body })}
      />
    ),
    onReply: openWith("reply"),
    onReplyAll: openWith("replyAll"),
    onForward: openWith("forward"),
    onEditDraft: mayWrite ? (emailId: string) => openDraft(emailId) : undefined,
    onToggleFlag: () => {
      if (!latest) return;
      const current = flagOverrides.get(latest.id) ?? latest.keywords?.$flagged === true;
      act((c) => actions.toggleFlag(c, [latest.id], !current));
    },
    onArchive: () => act((c) => actions.archive(c, threadIdsInView)),
    onDelete: () => act((c) => actions.remove(c, threadIdsInView)),
    onMove: (target: string) => act((c) => actions.move(c, threadIdsInView, target)),
    onMarkUnread: () => act((c) => actions.markRead(c, threadIdsInView, false)),
    onSnooze: (until: number) => act((c) => actions.snooze(c, threadIdsInView, until)),
    onReportSpam: () => act((c) => reading.reportSpam(c)),
    onForwardAttachment: () => actOnReading((c) => reading.forwardAsAttachment(c, latest)),
    onCancelSend: () => act((c) => reading.cancelSend(c, latest)),
    onBlockSender: (address: string) => act((c) => reading.blockSender(c, address)),
    onToggleCategory: (id: string, on: boolean) =>
      actOnReading((c) => reading.toggleCategory(c, thread.messages, id, on)),
    onUnsubscribe: () => actOnReading((c) => reading.unsubscribe(c, latest)),
    onSetFlagDue: (due: number | null) => actOnReading((c) => reading.setFlagDue(c, latest, due)),
  };

  // ---- layout --------------------------------------------------------------------------------
  const showFolders = !narrow || drawerOpen;
  const showList = !narrow || selection.thread === null;
  const showReading = !narrow || selection.thread !== null;
  const folderPane = (
    <FolderPane
      mailboxes={{
        status: mailboxStatus.status,
        data: mailboxStatus.status === "ready" ? mailboxes : undefined,
        reload: () => void data.loadMailboxes(accountIds),
      }}
      selectedId={selection.flagged ? null : selection.mailbox}
      collapsed={collapsed && !narrow}
      flaggedActive={selection.flagged}
      activeLabel={activeLabel}
      showAccountHeader={shared.length > 0}
      otherAccounts={otherAccounts}
      canManage={canManage}
      className={narrow ? "mail-page__drawer" : undefined}
      extraSection={
        <CategorySection
          categories={categories}
          selectedId={selection.category}
          canManage={canManage}
          onSelect={(id) => {
            setDrawerOpen(false);
            closeThread();
            setSelection((old) => ({ ...old, category: id, thread: null }));
          }}
          onCreate={(name, color) => act((c) => actions.createCategory(c, name, color))}
          onUpdate={(id, name, color) => act((c) => actions.updateCategory(c, id, name, color))}
          onDelete={(category) => act((c) => actions.deleteCategory(c, category))}
        />
      }
      onSelect={chooseFolder}
      onSelectFlagged={() => {
        setSearch("");
        setDrawerOpen(false);
        closeThread();
        setSelection((old) => ({ ...old, flagged: true, category: null, thread: null }));
      }}
      onSelectAccount={chooseAccount}
      onCompose={onCompose}
      onDropMessage={(ids, target) => act((c) => actions.move(c, ids, target))}
      onSetColor={(id, color) => act((c) => actions.setFolderColor(c, id, color))}
      onCreateFolder={(name, parent) => act((c) => actions.createFolder(c, name, parent))}
      onRenameFolder={(id, name) => act((c) => actions.renameFolder(c, id, name))}
      onDeleteFolder={(mailbox) => act((c) => actions.deleteFolder(c, mailbox))}
    />
  );

  return (
    <div className={`mail-page${narrow ? " mail-page--narrow" : ""}`}>
      {narrow && drawerOpen && (
        <div className="mail-page__overlay" aria-hidden onClick={() => setDrawerOpen(false)} />
      )}
      {showFolders && (
        <div
          className="mail-page__folders"
          style={narrow ? undefined : { width: collapsed ? 56 : foldersWidth.width }}
        >
          {folderPane}
        </div>
      )}
      {!narrow && !collapsed && (
        <ResizeHandle
          label={t.resizeFolders}
          onResize={foldersWidth.applyDelta}
          onCommit={foldersWidth.commit}
          onReset={foldersWidth.reset}
        />
      )}
      {showList && (
        <div
          ref={listRegion}
          className="mail-page__list"
          style={narrow ? undefined : { width: listWidth.width }}
        >
          <MessageList
            folderName={title}
            listKey={listKey ?? ""}
            rows={rows}
            selectedThreadId={selection.thread}
            foldersCollapsed={narrow ? false : collapsed}
            flat={flat}
            categories={categories}
            canSnooze={!selection.flagged && hasVendorMail}
            waitLabel={waitRole === null ? undefined : waitLabel}
            onToggleFolders={toggleFolders}
            onToggleView={() => {
              closeThread();
              setFlat((old) => {
                writeFlag(FLAT_KEY, !old);
                return !old;
              });
            }}
            notifications={{
              on: notifyOn,
              onToggle: () =>
                void setNotificationsEnabled(!notifyOn).then(setNotifyOn, () => setNotifyOn(false)),
            }}
            onSearch={setSearch}
            onRangeChange={onRangeChange}
            onSelect={onSelectGroup}
            onArchive={(groups) => act((c) => actions.archive(c, actions.memberIds(groups)))}
            onDelete={(groups) => act((c) => actions.remove(c, actions.memberIds(groups)))}
            onMarkRead={(groups, seen) =>
              act((c) => actions.markRead(c, actions.memberIds(groups), seen))
            }
            onSnooze={(groups, until) =>
              act((c) => actions.snooze(c, actions.memberIds(groups), until))
            }
            onToggleFlag={(_, change) =>
              act((c) => actions.toggleFlag(c, change.ids, change.flagged))
            }
          />
        </div>
      )}
      {!narrow && (
        <ResizeHandle
          label={t.resizeMessages}
          onResize={listWidth.applyDelta}
          onCommit={listWidth.commit}
          onReset={listWidth.reset}
        />
      )}
      {showReading && (
        <div ref={readingRegion} className="mail-page__reading">
          <ReadingPane
            thread={{ ...thread, reload: () => void reloadThread() }}
            {...readingProps}
            onBack={narrow ? closeThread : undefined}
          />
        </div>
      )}
      {helpOpen && <ShortcutsHelp onClose={() => setHelpOpen(false)} />}
      <MailCompose
        client={client}
        sending={sending}
        sharedAddress={activeShared?.name ?? null}
        userEmail={identity?.email ?? ""}
        userName={identity?.name ?? ""}
        mailboxes={mailboxes}
        selectedMailbox={selection.mailbox}
      />
      {sending.undoToast}
      {toastText !== null && !sending.pending && (
        <div className="mail-page__toast" role="status">
          <span>{toastText}</span>
          {toastUndo && (
            <button type="button" className="mail-page__toast-undo" onClick={undoLast}>
              {t.mailUndo}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
