// The right pane of the mail screen: the open conversation as a column of message cards under
// a toolbar of actions. Every action is reported to the mail page; the pane itself only fetches
// the raw message for its print, original and download views.
import {
  ArrowLeft,
  Archive,
  Ban,
  CalendarClock,
  Code,
  Download as DownloadIcon,
  Ellipsis,
  FolderInput,
  Forward,
  MailOpen,
  Paperclip,
  PenLine,
  Printer,
  Reply,
  ReplyAll,
  ShieldAlert,
  Star,
  Trash2,
} from "lucide-react";
import { useState, type ReactNode } from "react";
import type { Category } from "../api/categories";
import type { Mailbox } from "../../api/mailboxes";
import type { FullEmail } from "../../api/messages";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { folderLabel } from "../../kit/folderLabel";
import { Button } from "../../kit/Button";
import { IconButton } from "../../kit/IconButton";
import { MenuButton, type MenuItem } from "../../kit/MenuButton";
import { Spinner } from "../../kit/Spinner";
import { subjectLabel } from "../../kit/subjectLabel";
import { DueDateChip } from "../followup/DueDateChip";
import { SnoozePicker } from "../followup/SnoozePicker";
import { CategoryChips, categoriesOf } from "../list/CategoryChips";
import { CategoryMenu } from "./CategoryMenu";
import { MessageCard } from "./MessageCard";
import { SpamBanner } from "./SpamBanner";
import { downloadEml, printConversation, showOriginal, type Download } from "./views";
import "./reading.css";

export interface ThreadState {
  status: "idle" | "loading" | "ready" | "error";
  /** Oldest first. */
  messages: FullEmail[];
  reload: () => void;
}

export interface ReadingPaneProps {
  thread: ThreadState;
  mailboxes: readonly Mailbox[];
  currentMailboxId: string | null;
  flagOverrides: ReadonlyMap<string, boolean>;
  /** Present in the narrow layout only. */
  onBack?: () => void;
  isScheduled: boolean;
  isJunk: boolean;
  /** In Snoozed and Scheduled: when the conversation comes back or goes out, in words. */
  waitNote?: string;
  /** A shared mailbox the user may only read: nothing that changes it is offered. */
  readOnly?: boolean;
  categories: readonly Category[];
  canSnooze: boolean;
  /** The signed-in user's address, lower-cased. */
  me: string | null;
  download: Download;
  /** The place of the AI summary and suggested replies, when the session offers AI. */
  aiPanel?: ReactNode;
  onReply: () => void;
  onReplyAll: () => void;
  onForward: () => void;
  /** Opens a draft of the conversation in the compose window; absent where the user may not write. */
  onEditDraft?: (emailId: string) => void;
  onToggleFlag: () => void;
  onArchive: () => void;
  onDelete: () => void;
  onMove: (mailboxId: string) => void;
  onMarkUnread: () => void;
  onSnooze: (until: number) => void;
  onReportSpam: () => void;
  onForwardAttachment: () => void;
  onCancelSend: () => void;
  onBlockSender: (address: string) => void;
  onToggleCategory: (categoryId: string, on: boolean) => void;
  onUnsubscribe: () => void;
  onSetFlagDue: (due: number | null) => void;
}

const ROLE_RANK: Record<string, number> = {
  inbox: 0,
  drafts: 1,
  sent: 2,
  archive: 3,
  junk: 4,
  trash: 5,
};

/** The folders of the move menu: not the current one, not Snoozed or Scheduled, by role then name. */
export function moveTargets(
  mailboxes: readonly Mailbox[],
  currentId: string | null,
  locale?: string,
): Mailbox[] {
  const rank = (m: Mailbox) =>
    m.role && Object.hasOwn(ROLE_RANK, m.role) ? ROLE_RANK[m.role] : 50;
  const collator = new Intl.Collator(locale);
  return mailboxes
    .filter((m) => m.id !== currentId && m.role !== "snoozed" && m.role !== "scheduled")
    .sort((a, b) => rank(a) - rank(b) || collator.compare(a.name, b.name));
}

export function ReadingPane(props: ReadingPaneProps) {
  const { thread } = props;
  const t = useTexts();
  const latest = thread.messages[thread.messages.length - 1];
  if (thread.status === "loading" && !latest)
    return (
      <section className="mail-reading mail-reading--center">
        <Spinner size={24} label={t.mailLoading} />
      </section>
    );
  if (thread.status === "error")
    return (
      <section className="mail-reading mail-reading--center" role="alert">
        <p>{t.mailListError}</p>
        <Button variant="secondary" onClick={thread.reload}>
          {t.mailRetry}
        </Button>
      </section>
    );
  if (!latest)
    return (
      <section className="mail-reading mail-reading--center">
        <p className="mail-reading__prompt">{t.mailSelectPrompt}</p>
      </section>
    );
  return <Conversation {...props} latest={latest} />;
}

function Conversation(props: ReadingPaneProps & { latest: FullEmail }) {
  const { thread, latest, me, readOnly = false, download } = props;
  const t = useTexts();
  const { language } = useLocale();
  const [expanded, setExpanded] = useState<{ latestId: string; ids: ReadonlySet<string> }>(() => ({
    latestId: latest.id,
    ids: new Set([latest.id]),
  }));
  const [rawFallback, setRawFallback] = useState<string | null>(null);
  // A new newest message (another conversation, or a reload) unfolds only that one.
  const open = expanded.latestId === latest.id ? expanded.ids : new Set<string>([latest.id]);
  const toggle = (id: string) => {
    const next = new Set(open);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setExpanded({ latestId: latest.id, ids: next });
  };

  const flagged = props.flagOverrides.get(latest.id) ?? latest.keywords?.$flagged === true;
  const threadCategories = props.categories.filter((c) =>
    thread.messages.some((m) => categoriesOf(m, [c]).length > 0),
  );
  const sender = latest.from?.[0]?.email;
  const blockable = sender && sender.toLowerCase() !== me ? sender : null;
  const title = subjectLabel(latest);
  // A draft of the conversation, unless it waits for its scheduled send.
  const draft = props.isScheduled
    ? undefined
    : [...thread.messages].reverse().find((m) => m.keywords?.["$draft"] === true);
  const original = (message: FullEmail) =>
    void showOriginal(message, download, t.showOriginal, (text) => setRawFallback(text));

  const moreItems: MenuItem[] = [];
  if (props.isScheduled && !readOnly)
    moreItems.push({
      key: "cancel",
      label: t.cancelSend,
      icon: CalendarClock,
      onSelect: props.onCancelSend,
    });
  if (!readOnly) {
    moreItems.push({
      key: "unread",
      label: t.markUnread,
      icon: MailOpen,
      onSelect: props.onMarkUnread,
    });
    moreItems.push({
      key: "spam",
      label: props.isJunk ? t.notSpam : t.reportSpam,
      icon: ShieldAlert,
      onSelect: props.onReportSpam,
    });
  }
  moreItems.push({
    key: "fwd-att",
    label: t.forwardAsAttachment,
    icon: Paperclip,
    onSelect: props.onForwardAttachment,
  });
  if (blockable)
    moreItems.push({
      key: "block",
      label: t.blockSenderNamed(blockable),
      icon: Ban,
      onSelect: () => props.onBlockSender(blockable),
    });
  moreItems.push(
    {
      key: "print",
      label: t.print,
      icon: Printer,
      onSelect: () => printConversation(thread.messages, language),
    },
    { key: "original", label: t.showOriginal, icon: Code, onSelect: () => original(latest) },
    {
      key: "eml",
      label: t.downloadEml,
      icon: DownloadIcon,
      onSelect: () => void downloadEml(latest, download),
    },
  );
  if (!readOnly)
    moreItems.push({
      key: "delete",
      label: t.delete,
      icon: Trash2,
      danger: true,
      onSelect: props.onDelete,
    });

  const moveItems: MenuItem[] = moveTargets(props.mailboxes, props.currentMailboxId, language).map(
    (m) => ({ key: m.id, label: folderLabel(m, t), onSelect: () => props.onMove(m.id) }),
  );

  return (
    <section className="mail-reading" aria-label={title}>
      <div className="mail-reading__toolbar" role="toolbar" aria-label={title}>
        {props.onBack && (
          <IconButton icon={ArrowLeft} label={t.composeBack} size="sm" onClick={props.onBack} />
        )}
        {draft && props.onEditDraft ? (
          <Button size="sm" icon={PenLine} onClick={() => props.onEditDraft?.(draft.id)}>
            {t.mailEditDraft}
          </Button>
        ) : (
          <Button size="sm" icon={Reply} onClick={props.onReply}>
            {t.reply}
          </Button>
        )}
        <Button size="sm" variant="ghost" icon={ReplyAll} onClick={props.onReplyAll}>
          {t.replyAll}
        </Button>
        <Button size="sm" variant="ghost" icon={Forward} onClick={props.onForward}>
          {t.forward}
        </Button>
        <span className="mail-reading__spacer" />
        {props.canSnooze && !readOnly && <SnoozePicker onPick={props.onSnooze} />}
        {!readOnly && (
          <>
            <IconButton icon={Archive} label={t.archive} size="sm" onClick={props.onArchive} />
            <MenuButton label={t.moveTo} icon={FolderInput} items={moveItems} />
            <IconButton
              icon={Star}
              label={flagged ? t.unflag : t.flag}
              size="sm"
              active={flagged}
              className={flagged ? "mail-reading__flag--on" : undefined}
              onClick={props.onToggleFlag}
            />
            <CategoryMenu
              categories={props.categories}
              checked={new Set(threadCategories.map((c) => c.id))}
              onToggle={props.onToggleCategory}
            />
            <IconButton icon={Trash2} label={t.delete} size="sm" onClick={props.onDelete} />
          </>
        )}
        <MenuButton label={t.moreActions} icon={Ellipsis} items={moreItems} />
      </div>
      <div className="mail-reading__body">
        {props.isJunk && (
          <SpamBanner
            auth={latest["kiv:authentication"]}
            from={latest.from}
            onNotSpam={props.onReportSpam}
          />
        )}
        <div className="mail-reading__subject-row">
          <h2 className="mail-reading__subject">{title}</h2>
          {latest["kiv:listUnsubscribe"] && (
            <button type="button" className="mail-card__link" onClick={props.onUnsubscribe}>
              {t.unsubscribe}
            </button>
          )}
          {thread.messages.length > 1 && (
            <span className="mail-reading__count">
              {thread.messages.length} {t.threadMessages}
            </span>
          )}
        </div>
        {props.waitNote && (
          <p className="mail-reading__wait" role="note">
            <CalendarClock size={14} aria-hidden />
            <span>{props.waitNote}</span>
          </p>
        )}
        {(threadCategories.length > 0 || flagged) && (
          <div className="mail-reading__labels">
            <CategoryChips categories={threadCategories} variant="pills" />
            {flagged && !readOnly && (
              <DueDateChip due={latest["kiv:flagDue"]} onSet={props.onSetFlagDue} />
            )}
          </div>
        )}
        {props.aiPanel}
        {thread.messages.map((message) => (
          <MessageCard
            key={message.id}
            email={message}
            expanded={open.has(message.id)}
            me={me}
            onToggle={() => toggle(message.id)}
            download={download}
            onShowOriginal={() => original(message)}
          />
        ))}
      </div>
      {rawFallback !== null && (
        <div className="mail-raw" role="dialog" aria-label={t.showOriginal}>
          <div className="mail-raw__bar">
            <strong>{t.showOriginal}</strong>
            <Button size="sm" variant="ghost" onClick={() => setRawFallback(null)}>
              {t.mailShortcutsClose}
            </Button>
          </div>
          <pre className="mail-raw__text">{rawFallback}</pre>
        </div>
      )}
    </section>
  );
}
