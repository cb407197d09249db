import { Archive, Check, Mail, MailOpen, Paperclip, Star, Trash2 } from "lucide-react";
import { memo, type DragEvent } from "react";
import type { Category } from "../api/categories";
import type { Texts } from "../../i18n/en";
import { formatShortDate } from "../../kit/formatShortDate";
import { IconButton } from "../../kit/IconButton";
import { senderLabel } from "../../kit/senderLabel";
import { subjectLabel } from "../../kit/subjectLabel";
import { DueBadge } from "../followup/DueBadge";
import { MESSAGE_DRAG_TYPE, encodeDraggedIds } from "./dragFormat";
import { CategoryChips, categoriesOf } from "./CategoryChips";
import { starToggle, type FlagChange, type ThreadGroup } from "./threadGroups";

export interface MessageRowProps {
  group: ThreadGroup;
  texts: Texts;
  categories: readonly Category[];
  /** The conversation is open in the reading pane. */
  current: boolean;
  /** The row is ticked for a bulk action. */
  selected: boolean;
  now: Date;
  /** When a snoozed message comes back or a scheduled one goes out, shown instead of its date. */
  waitLabel?: string;
  onToggleSelected: (threadId: string) => void;
  onSelect: (group: ThreadGroup) => void;
  onToggleFlag: (group: ThreadGroup, change: FlagChange) => void;
  onArchive: (groups: ThreadGroup[]) => void;
  onDelete: (groups: ThreadGroup[]) => void;
  onMarkRead: (groups: ThreadGroup[], seen: boolean) => void;
}

/**
 * One conversation (or message) of the list. Memoised: while the list scrolls, rows already
 * drawn are not drawn again.
 */
export const MessageRow = memo(function MessageRow({
  group,
  texts,
  categories,
  current,
  selected,
  now,
  waitLabel,
  onToggleSelected,
  onSelect,
  onToggleFlag,
  onArchive,
  onDelete,
  onMarkRead,
}: MessageRowProps) {
  const { latest } = group;
  const classes = [
    "mail-row",
    current ? "mail-row--current" : "",
    selected ? "mail-row--selected" : "",
    group.hasUnread ? "mail-row--unread" : "",
  ]
    .filter(Boolean)
    .join(" ");

  const onDragStart = (event: DragEvent<HTMLButtonElement>) => {
    event.dataTransfer.setData(MESSAGE_DRAG_TYPE, encodeDraggedIds(group.memberIds));
    event.dataTransfer.effectAllowed = "move";
  };

  return (
    <div className={classes}>
      <button
        type="button"
        role="checkbox"
        aria-checked={selected}
        aria-label={subjectLabel(latest)}
        className="mail-row__check"
        onClick={() => onToggleSelected(group.threadId)}
      >
        {selected && <Check size={12} aria-hidden />}
      </button>
      <button
        type="button"
        className={group.hasFlagged ? "mail-row__star mail-row__star--on" : "mail-row__star"}
        aria-label={group.hasFlagged ? texts.unflag : texts.flag}
        title={group.hasFlagged ? texts.unflag : texts.flag}
        aria-pressed={group.hasFlagged}
        onClick={() => onToggleFlag(group, starToggle(group))}
      >
        <Star size={16} aria-hidden fill={group.hasFlagged ? "currentColor" : "none"} />
      </button>
      <button
        type="button"
        className="mail-row__open"
        aria-current={current ? "true" : undefined}
        draggable
        onDragStart={onDragStart}
        onClick={() => onSelect(group)}
      >
        <span className="mail-row__sender">
          {group.count > 1 ? `${senderLabel(latest)} (${group.count})` : senderLabel(latest)}
        </span>
        <span className="mail-row__line">
          <CategoryChips categories={categoriesOf(latest, categories)} variant="dots" />
          <span className="mail-row__subject">{subjectLabel(latest)}</span>
          {latest.preview && <span className="mail-row__preview">{` — ${latest.preview}`}</span>}
        </span>
      </button>
      <div className="mail-row__side">
        <DueBadge email={latest} now={now} />
        {waitLabel ? (
          <span className="mail-row__date mail-row__wait">{waitLabel}</span>
        ) : (
          <span className="mail-row__date">{formatShortDate(latest.receivedAt, now)}</span>
        )}
        {group.hasAttachment && (
          <span
            className="mail-row__clip"
            role="img"
            aria-label={texts.attachments}
            title={texts.attachments}
          >
            <Paperclip size={14} aria-hidden />
          </span>
        )}
        <div className="mail-row__actions">
          <IconButton
            size="sm"
            icon={Archive}
            label={texts.archive}
            aria-pressed={undefined}
            onClick={() => onArchive([group])}
          />
          <IconButton
            size="sm"
            icon={Trash2}
            label={texts.delete}
            aria-pressed={undefined}
            onClick={() => onDelete([group])}
          />
          <IconButton
            size="sm"
            icon={group.hasUnread ? MailOpen : Mail}
            label={group.hasUnread ? texts.markRead : texts.markUnread}
            aria-pressed={undefined}
            onClick={() => onMarkRead([group], group.hasUnread)}
          />
        </div>
      </div>
    </div>
  );
});

/** A row whose data has not arrived yet. */
export function PlaceholderRow() {
  return (
    <div className="mail-row mail-row--placeholder" aria-hidden="true">
      <span className="mail-row__bar mail-row__bar--short" />
      <span className="mail-row__bar" />
    </div>
  );
}
