// The mail screen: the route entry of the mail feature. It assembles the folder pane, the message
// list and the reading pane from the hooks that hold the state of one visit (selection, accounts,
// list rows, the open conversation, live changes, keyboard, notifications) and reports what the
// user does in the panes to the mail actions.
import { useEffect, useMemo, useRef, useState } from "react";
import type { Category } from "./api/categories";
import type { Mailbox } from "../api/mailboxes";
import type { EmailHeader } from "../api/messages";
import { useStoreMemo } from "../api/useStoreMemo";
import { useWorkspace } from "../api/WorkspaceProvider";
import { useLocale, useTexts } from "../i18n/locale-store";
import { folderLabel } from "../kit/folderLabel";
import { useIsNarrow } from "../kit/isNarrow";
import { ResizeHandle } from "../kit/ResizeHandle";
import { useStoredWidth } from "../kit/useStoredWidth";
import { useAuth } from "../session/AuthProvider";
import * as actions from "./actions/mailActions";
import { MailCompose } from "./compose/MailCompose";
import { useMailSending } from "./compose/useMailSending";
import { CategorySection } from "./folders/CategorySection";
import { FolderPane, type OtherAccount } from "./folders/FolderPane";
import { MessageList } from "./list/MessageList";
import type { ThreadGroup } from "./list/threadGroups";
import type { ComposeContext } from "./compose/composeContext";
import { AiPanel } from "./reading/AiPanel";
import { ReadingPane } from "./reading/ReadingPane";
import * as reading from "./reading/readingActions";
import { ShortcutsHelp } from "./shortcuts/ShortcutsHelp";
import {
  useNewMailAnnouncer,
  useNotificationOpening,
  useNotificationSwitch,
} from "./page/notifications";
import { useStoredFlag } from "./page/storedFlag";
import { useMailKeyboard } from "./page/useMailKeyboard";
import { useMailNavigation } from "./page/useMailNavigation";
import { useToast } from "./page/useToast";
import { CATEGORY, EMAIL, MAILBOX } from "./state/mailData";
import { useSelection } from "./state/selection";
import { useMailAccounts } from "./state/useMailAccounts";
import { useMailData } from "./state/useMailData";
import { useMailLive } from "./state/useMailLive";
import { useMessageRows } from "./state/useMessageRows";
import { useOpenThread } from "./state/useOpenThread";
import { useWaitTimes } from "./state/useWaitTimes";
import "./MailPage.css";
import { downloadAttachment, draftEmail } from "./api/messages";

export { CHANGE_FOLD_MS } from "../api/liveChanges";
export { TOAST_MS, UNDO_TOAST_MS } from "./page/useToast";

export default function MailPage() {
  const t = useTexts();
  const { identity, addBeforeSignOut } = useAuth();
  const { language } = useLocale();
  const { client, store, views } = useWorkspace();
  const data = useMailData();
  const narrow = useIsNarrow();

  // ---- what is shown ---------------------------------------------------------------------------
  const selected = useSelection(views);
  const { selection, setSelection } = selected;
  const accounts = useMailAccounts(client, data, selection.account);
  const { ownId, shared, account, accountIds, activeShared, hasVendorMail } = accounts;
  const [flat, toggleFlat] = useStoredFlag("kiv.mail.flat");
  const [collapsed, toggleCollapsed] = useStoredFlag("kiv.mail.foldersCollapsed");
  const [helpOpen, setHelpOpen] = useState(false);
  const [readIds, setReadIds] = useState<Set<string>>(() => new Set());
  const [flagOverrides, setFlagOverrides] = useState<Map<string, boolean>>(() => new Map());
  const markShownRead = (ids: readonly string[]) => setReadIds((old) => new Set([...old, ...ids]));
  const notify = useNotificationSwitch();
  const toast = useToast();
  const foldersWidth = useStoredWidth("kiv.mail.foldersWidth", 232, 176, 420);
  const listWidth = useStoredWidth("kiv.mail.listWidth", 372, 300, 640);

  const mailboxes = useStoreMemo(
    store,
    () => (account === null ? [] : store.all<Mailbox>(account, MAILBOX)),
    [account],
  );
  const mailboxStatus = data.mailboxStatus(accountIds);
  const categories = account === null ? [] : store.all<Category>(account, CATEGORY);
  const ownLabel = identity?.email || t.sharedMyMailbox;
  const activeLabel = activeShared?.name ?? ownLabel;
  const canManage = !activeShared?.readOnly;

  // Default folder: the inbox, or else the first folder.
  const mailboxesReady = mailboxStatus.status === "ready";
  useEffect(() => {
    if (selection.mailbox !== null || !mailboxesReady || mailboxes.length === 0) return;
    const inbox = mailboxes.find((m) => m.role === "inbox") ?? mailboxes[0];
    setSelection((old) => ({ ...old, mailbox: inbox.id }));
  }, [selection.mailbox, mailboxesReady, mailboxes, setSelection]);

  const open = useOpenThread(data, account, selection, setSelection);
  const { thread, openThread, closeThread, reloadThread, showRefreshed, threadIdsInView } = open;
  const nav = useMailNavigation(client, store, ownId, selected, open, markShownRead);
  const { search, drawerOpen, setDrawerOpen } = nav;
  useNotificationOpening(nav.openFromNotification);

  const local = useMemo(() => ({ readIds, flagOverrides }), [readIds, flagOverrides]);
  const { listKey, rows, onRangeChange } = useMessageRows(data, account, selection, {
    search,
    flat,
    local,
  });

  const refresh = useMailLive({
    source: client,
    data,
    accounts,
    listKey,
    threadId: selection.thread,
    onThread: showRefreshed,
    announce: useNewMailAnnouncer(store, t),
  });

  // ---- writing and sending -------------------------------------------------------------------
  const sending = useMailSending({
    client,
    texts: t,
    language,
    toast: toast.toast,
    addBeforeSignOut,
    reload: refresh,
    reloadThread,
  });
  const onCompose = () => {
    if (activeShared && !activeShared.canSend) toast.toast(t.sharedNoSend);
    else sending.open({ mode: "new" });
  };

  // A draft opens in the compose window with all its fields, where the user may write.
  const mayWrite = !activeShared || (activeShared.canSend && !activeShared.readOnly);
  const openDraft = (emailId: string) => {
    draftEmail(client, emailId).then(
      (draft) => (draft ? sending.open({ mode: "draft", draft }) : toast.toast(t.mailActionFailed)),
      () => toast.toast(t.mailActionFailed),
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
    if (unseen.length > 0) markShownRead(unseen);
    setSelection((old) => ({ ...old, thread: group.threadId }));
    openThread(group.threadId, unseen);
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
          toast: toast.toast,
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
  const readingCtx: reading.ReadingContext | null = ctx && {
    ...ctx,
    openCompose: sending.open,
    reloadThread,
  };
  const actOnReading = (run: (c: reading.ReadingContext) => unknown) => {
    if (readingCtx) void run(readingCtx);
  };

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
    if (narrow) setDrawerOpen((open) => !open);
    else toggleCollapsed();
  };

  // ---- keyboard ------------------------------------------------------------------------------
  const listRegion = useRef<HTMLDivElement>(null);
  const readingRegion = useRef<HTMLDivElement>(null);
  useMailKeyboard({
    regions: [listRegion, readingRegion],
    rows,
    openThreadId: selection.thread,
    onSelectGroup,
    act,
    closeThread,
    undoLast: toast.undoLast,
    openHelp: () => setHelpOpen(true),
  });

  // ---- the reading pane ----------------------------------------------------------------------
  const latest = thread.messages[thread.messages.length - 1];
  const currentRole = selection.flagged
    ? undefined
    : mailboxes.find((m) => m.id === selection.mailbox)?.role;
  const { waitLabel, waitNote } = useWaitTimes({
    client,
    role: currentRole,
    rows,
    messages: thread.messages,
    inView: threadIdsInView,
    texts: t,
    language,
  });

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
    download: (blobId: string, name: string) => downloadAttachment(client, blobId, name),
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
          onSelect={nav.chooseCategory}
          onCreate={(name, color) => act((c) => actions.createCategory(c, name, color))}
          onUpdate={(id, name, color) => act((c) => actions.updateCategory(c, id, name, color))}
          onDelete={(category) => act((c) => actions.deleteCategory(c, category))}
        />
      }
      onSelect={nav.chooseFolder}
      onSelectFlagged={nav.chooseFlagged}
      onSelectAccount={nav.chooseAccount}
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
            waitLabel={waitLabel}
            onToggleFolders={toggleFolders}
            onToggleView={() => {
              closeThread();
              toggleFlat();
            }}
            notifications={notify}
            onSearch={nav.setSearch}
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
      {toast.text !== null && !sending.pending && (
        <div className="mail-page__toast" role="status">
          <span>{toast.text}</span>
          {toast.canUndo && (
            <button type="button" className="mail-page__toast-undo" onClick={toast.undoLast}>
              {t.mailUndo}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
