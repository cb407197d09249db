import { useVirtualizer } from "@tanstack/react-virtual";
import {
  AlignJustify,
  Archive,
  Bell,
  BellOff,
  Check,
  Mail,
  MailOpen,
  MessagesSquare,
  PanelLeft,
  Search,
  Trash2,
  X,
} from "lucide-react";
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type Ref } from "react";
import type { Category } from "../api/categories";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { IconButton } from "../../kit/IconButton";
import { Spinner } from "../../kit/Spinner";
import { SnoozePicker } from "../followup/SnoozePicker";
import { MessageRow, PlaceholderRow } from "./MessageRow";
import type { FlagChange, ThreadGroup } from "./threadGroups";
import "./MessageList.css";

/** Pause after the last key stroke before the search runs. */
export const SEARCH_DEBOUNCE_MS = 250;
/** Height of one row in px; rows have a fixed height so that a long list needs no measuring. */
export const ROW_HEIGHT = 64;
/** Rows drawn beyond each edge of the visible part. */
export const OVERSCAN_ROWS = 12;

/** A window of list rows over the whole list. */
export interface MessageRows {
  status: "loading" | "ready" | "error";
  /** The number of rows of the whole list (known once the first window has arrived). */
  total: number;
  /** The list position of the first row of `groups`. */
  offset: number;
  /**
   * The rows from `offset` on; positions outside them, and holes (`undefined`) in them, are not
   * loaded yet and show placeholders.
   */
  groups: readonly (ThreadGroup | undefined)[];
  /** The search text these rows answer; empty or left out for the folder's own rows. */
  query?: string;
  /** Loads the rows again ("Try again"). */
  reload: () => void;
}

/** What the page's keyboard shortcuts may do to the list. */
export interface MessageListHandle {
  /** Puts the focus in the search field ("/"). */
  focusSearch: () => void;
  /** Ticks or unticks a conversation for a bulk action ("x"). */
  toggleSelected: (threadId: string) => void;
}

export interface MessageListProps {
  ref?: Ref<MessageListHandle>;
  /** The pane's heading. */
  folderName: string;
  /** What is listed (account, folder, category, Flagged); the selection clears when it changes. Defaults to `folderName`. */
  listKey?: string;
  rows: MessageRows;
  /** The conversation open in the reading pane. */
  selectedThreadId: string | null;
  foldersCollapsed: boolean;
  /** One row per message instead of one per conversation. */
  flat: boolean;
  categories: readonly Category[];
  canSnooze: boolean;
  onToggleFolders: () => void;
  onToggleView: () => void;
  /**
   * The trimmed search text, 250 ms after the last change; "" at once when the field is
   * cleared. The page answers with rows whose `query` is that text.
   */
  onSearch: (query: string) => void;
  /** The switch of new-mail notifications, where the page offers one. */
  notifications?: { on: boolean; onToggle: () => void };
  /** The positions [start, end) that are drawn, so that the page can fetch those rows. */
  onRangeChange: (start: number, end: number) => void;
  onSelect: (group: ThreadGroup) => void;
  onArchive: (groups: ThreadGroup[]) => void;
  onDelete: (groups: ThreadGroup[]) => void;
  onMarkRead: (groups: ThreadGroup[], seen: boolean) => void;
  onSnooze: (groups: ThreadGroup[], until: number) => void;
  /** The star of a row: which messages to flag or unflag. */
  onToggleFlag: (group: ThreadGroup, change: FlagChange) => void;
  /** What a row shows instead of its date in Snoozed and Scheduled: when it comes back or goes out. */
  waitLabel?: (group: ThreadGroup) => string | undefined;
  /** The current moment, for dates and due badges; the clock when left out. */
  now?: () => Date;
}

const NO_SELECTION: ReadonlySet<string> = new Set();

/** The middle pane: a long list of conversations or messages with search and bulk actions. */
export function MessageList(props: MessageListProps) {
  const {
    folderName,
    listKey = folderName,
    rows,
    selectedThreadId,
    foldersCollapsed,
    flat,
    categories,
    canSnooze,
    onToggleFolders,
    onToggleView,
    notifications,
    onSearch,
    onRangeChange,
    onSelect,
    onArchive,
    onDelete,
    onMarkRead,
    onSnooze,
    onToggleFlag,
    now = () => new Date(),
    ref,
  } = props;
  const texts = useTexts();
  const [queryText, setQueryText] = useState("");
  const query = queryText.trim();
  const searchMode = query !== "";

  // The selection belongs to one listing: a new folder, or entering or leaving search, clears it.
  const selectionKey = `${listKey}\u0000${searchMode ? "search" : "folder"}`;
  const [selection, setSelection] = useState<{ key: string; ids: ReadonlySet<string> }>({
    key: selectionKey,
    ids: NO_SELECTION,
  });
  const selected = selection.key === selectionKey ? selection.ids : NO_SELECTION;
  const setSelected = (ids: ReadonlySet<string>) => setSelection({ key: selectionKey, ids });

  useSearchReport(query, onSearch);

  // Rows that answer another query (a search still running, or folder rows while searching) are
  // not shown: the list waits for its own answer.
  const current = (rows.query ?? "").trim() === query;
  const loading = !current || rows.status === "loading";
  const failed = current && rows.status === "error";
  const total = loading || failed ? 0 : rows.total;
  const groups = loading || failed ? [] : rows.groups;
  const loaded = groups.filter((group): group is ThreadGroup => group !== undefined);

  const toggleSelected = (threadId: string) => {
    const next = new Set(selected);
    if (next.has(threadId)) next.delete(threadId);
    else next.add(threadId);
    setSelected(next);
  };
  const selectedGroups = loaded.filter((group) => selected.has(group.threadId));
  const allSelected = total > 0 && selected.size === total;
  const bulk = (act: (groups: ThreadGroup[]) => void) => {
    act(selectedGroups);
    setSelected(NO_SELECTION);
  };
  const searchRef = useRef<HTMLInputElement>(null);
  useImperativeHandle(ref, () => ({
    focusSearch: () => searchRef.current?.focus(),
    toggleSelected,
  }));

  const anyUnread = selectedGroups.some((group) => group.hasUnread);

  return (
    <section className="mail-list" aria-label={folderName}>
      {selected.size > 0 ? (
        <div className="mail-list__bulk">
          <button
            type="button"
            role="checkbox"
            aria-checked={allSelected}
            aria-label={allSelected ? texts.selectNone : texts.selectAll}
            title={allSelected ? texts.selectNone : texts.selectAll}
            className="mail-row__check"
            onClick={() =>
              setSelected(
                allSelected ? NO_SELECTION : new Set(loaded.map((group) => group.threadId)),
              )
            }
          >
            {allSelected && <Check size={12} aria-hidden />}
          </button>
          <span className="mail-list__count">{texts.selectedCount(selected.size)}</span>
          <span className="mail-list__spacer" />
          <IconButton
            size="sm"
            icon={Archive}
            label={texts.archive}
            aria-pressed={undefined}
            onClick={() => bulk(onArchive)}
          />
          <IconButton
            size="sm"
            icon={Trash2}
            label={texts.delete}
            aria-pressed={undefined}
            onClick={() => bulk(onDelete)}
          />
          <IconButton
            size="sm"
            icon={anyUnread ? MailOpen : Mail}
            label={anyUnread ? texts.markRead : texts.markUnread}
            aria-pressed={undefined}
            onClick={() => bulk((chosen) => onMarkRead(chosen, anyUnread))}
          />
          {canSnooze && (
            <SnoozePicker
              compact
              now={now}
              onPick={(until) => bulk((chosen) => onSnooze(chosen, until))}
            />
          )}
          <IconButton
            size="sm"
            icon={X}
            label={texts.selectNone}
            aria-pressed={undefined}
            onClick={() => setSelected(NO_SELECTION)}
          />
        </div>
      ) : (
        <div className="mail-list__header">
          <div className="mail-list__title-row">
            <IconButton
              size="sm"
              icon={PanelLeft}
              label={foldersCollapsed ? texts.expandFolders : texts.collapseFolders}
              aria-pressed={undefined}
              onClick={onToggleFolders}
            />
            <h2 className="mail-list__title">{folderName}</h2>
            <span className="mail-list__spacer" />
            {notifications && (
              <IconButton
                size="sm"
                icon={notifications.on ? Bell : BellOff}
                label={texts.mailNotifyNewMail}
                active={notifications.on}
                onClick={notifications.onToggle}
              />
            )}
            <IconButton
              size="sm"
              icon={flat ? MessagesSquare : AlignJustify}
              label={flat ? texts.viewAsConversations : texts.viewAsMessages}
              aria-pressed={undefined}
              onClick={onToggleView}
            />
          </div>
        </div>
      )}
      <label className="mail-list__search">
        <Search size={16} aria-hidden />
        <input
          ref={searchRef}
          type="search"
          data-mail-search=""
          placeholder={texts.mailSearchPlaceholder}
          aria-label={texts.mailSearchPlaceholder}
          value={queryText}
          onChange={(event) => setQueryText(event.target.value)}
        />
      </label>
      {loading ? (
        <div className="mail-list__state">
          <Spinner label={searchMode ? texts.mailSearching : texts.mailLoading} />
          <span>{searchMode ? texts.mailSearching : texts.mailLoading}</span>
        </div>
      ) : failed && !searchMode ? (
        <div className="mail-list__state" role="alert">
          <span>{texts.mailListError}</span>
          <Button variant="ghost" size="sm" onClick={rows.reload}>
            {texts.mailRetry}
          </Button>
        </div>
      ) : total === 0 ? (
        <div className="mail-list__state">
          {searchMode ? texts.mailSearchEmpty : texts.mailEmpty}
        </div>
      ) : (
        <VirtualRows
          key={selectionKey}
          label={folderName}
          total={total}
          offset={rows.offset}
          groups={groups}
          categories={categories}
          selected={selected}
          selectedThreadId={selectedThreadId}
          now={now()}
          waitLabel={props.waitLabel}
          onRangeChange={onRangeChange}
          onToggleSelected={toggleSelected}
          onSelect={onSelect}
          onToggleFlag={onToggleFlag}
          onArchive={onArchive}
          onDelete={onDelete}
          onMarkRead={onMarkRead}
        />
      )}
    </section>
  );
}

/** Reports the search text once typing pauses; a cleared field is reported at once. */
function useSearchReport(query: string, onSearch: (query: string) => void): void {
  const report = useRef(onSearch);
  useLayoutEffect(() => {
    report.current = onSearch;
  });
  // Whether the folder has been left for a search, so that only a real return is reported.
  const searching = useRef(false);
  useEffect(() => {
    if (query === "") {
      if (searching.current) {
        searching.current = false;
        report.current("");
      }
      return;
    }
    searching.current = true;
    const timer = setTimeout(() => report.current(query), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [query]);
}

interface VirtualRowsProps {
  label: string;
  total: number;
  offset: number;
  groups: readonly (ThreadGroup | undefined)[];
  categories: readonly Category[];
  selected: ReadonlySet<string>;
  selectedThreadId: string | null;
  now: Date;
  waitLabel?: (group: ThreadGroup) => string | undefined;
  onRangeChange: (start: number, end: number) => void;
  onToggleSelected: (threadId: string) => void;
  onSelect: (group: ThreadGroup) => void;
  onToggleFlag: (group: ThreadGroup, change: FlagChange) => void;
  onArchive: (groups: ThreadGroup[]) => void;
  onDelete: (groups: ThreadGroup[]) => void;
  onMarkRead: (groups: ThreadGroup[], seen: boolean) => void;
}

/** The scrolling rows; only those near the visible part are in the page. */
function VirtualRows(props: VirtualRowsProps) {
  const { total, offset, groups, selected, selectedThreadId, onRangeChange } = props;
  const texts = useTexts();
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: total,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN_ROWS,
  });
  const items = virtualizer.getVirtualItems();
  const start = items.length > 0 ? items[0].index : 0;
  const end = items.length > 0 ? items[items.length - 1].index + 1 : 0;

  const reportRange = useRef(onRangeChange);
  useLayoutEffect(() => {
    reportRange.current = onRangeChange;
  });
  useEffect(() => {
    if (end > start) reportRange.current(start, end);
  }, [start, end]);

  // Keeps the open conversation in view when it changes (keyboard navigation moves it).
  const openIndex = groups.findIndex((group) => group?.threadId === selectedThreadId);
  const openPosition = openIndex < 0 ? -1 : offset + openIndex;
  useEffect(() => {
    if (openPosition >= 0) virtualizer.scrollToIndex(openPosition, { align: "auto" });
    // Only a change of the open conversation scrolls; the virtualizer object is stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedThreadId]);

  return (
    <div ref={scrollRef} className="mail-list__scroll" data-testid="mail-list-scroll">
      <div
        role="list"
        aria-label={props.label}
        className="mail-list__rows"
        style={{ height: virtualizer.getTotalSize() }}
      >
        {items.map((item) => {
          const group = groups[item.index - offset];
          return (
            <div
              key={
                group ? `${group.threadId}\u0000${group.latest.id}` : `placeholder-${item.index}`
              }
              role="listitem"
              aria-setsize={total}
              aria-posinset={item.index + 1}
              aria-busy={group ? undefined : true}
              className="mail-list__slot"
              style={{ height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}
            >
              {group ? (
                <MessageRow
                  group={group}
                  texts={texts}
                  categories={props.categories}
                  current={group.threadId === selectedThreadId}
                  selected={selected.has(group.threadId)}
                  now={props.now}
                  waitLabel={props.waitLabel?.(group)}
                  onToggleSelected={props.onToggleSelected}
                  onSelect={props.onSelect}
                  onToggleFlag={props.onToggleFlag}
                  onArchive={props.onArchive}
                  onDelete={props.onDelete}
                  onMarkRead={props.onMarkRead}
                />
              ) : (
                <PlaceholderRow />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
