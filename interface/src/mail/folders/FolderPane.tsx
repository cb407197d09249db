import {
  ChevronDown,
  ChevronRight,
  Ellipsis,
  FolderPlus,
  Lock,
  Mailbox as MailboxIcon,
  Pencil,
  Plus,
  SquarePen,
  Star,
  Trash2,
} from "lucide-react";
import { useState, type DragEvent, type MouseEvent, type ReactNode } from "react";
import type { Mailbox } from "../../api/mailboxes";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { folderLabel } from "../../kit/folderLabel";
import { Spinner } from "../../kit/Spinner";
import { MESSAGE_DRAG_TYPE, decodeDraggedIds } from "../list/dragFormat";
import { folderTree, systemFolders, treeIndent } from "./folderOrder";
import { InlineEditor } from "./InlineEditor";
import { LabelMenu } from "./LabelMenu";
import { roleIcon } from "./roleIcon";
import "./FolderPane.css";

/** The folders of an account, as a loader hands them over. */
export interface FolderSource {
  status: "loading" | "ready" | "error";
  data?: readonly Mailbox[];
  reload: () => void;
}

/** Another account whose folders the user may open: a shared mailbox, or the own one. */
export interface OtherAccount {
  id: string;
  name: string;
  boxes: readonly Mailbox[];
  readOnly: boolean;
}

export interface FolderPaneProps {
  /** The active account's folders. */
  mailboxes: FolderSource;
  /** The folder whose list is shown; none in the Flagged view. */
  selectedId: string | null;
  /** Drawn as a narrow strip of icons. */
  collapsed: boolean;
  flaggedActive: boolean;
  /** The name of the active account, shown in the account header. */
  activeLabel: string;
  showAccountHeader: boolean;
  otherAccounts: readonly OtherAccount[];
  /** False for a read-only shared mailbox: no folder or category management. */
  canManage: boolean;
  /** The categories section. */
  extraSection?: ReactNode;
  className?: string;
  onSelect: (mailboxId: string) => void;
  onSelectFlagged: () => void;
  onSelectAccount: (accountId: string, mailboxId: string) => void;
  onCompose: () => void;
  /** Messages (their ids) were dropped on a folder of the active account. */
  onDropMessage: (emailIds: string[], mailboxId: string) => void;
  onSetColor: (mailboxId: string, color: string | null) => void;
  onCreateFolder: (name: string, parentId: string | null) => void;
  onRenameFolder: (mailboxId: string, name: string) => void;
  /** The page asks for confirmation. */
  onDeleteFolder: (mailbox: Mailbox) => void;
}

interface MenuState {
  mailbox: Mailbox;
  x: number;
  y: number;
}

function hasMessageData(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes(MESSAGE_DRAG_TYPE);
}

/** The left pane: compose, the folders of the active account, categories and shared mailboxes. */
export function FolderPane(props: FolderPaneProps) {
  const {
    mailboxes,
    selectedId,
    collapsed,
    flaggedActive,
    activeLabel,
    showAccountHeader,
    otherAccounts,
    canManage,
    extraSection,
    className,
    onSelect,
    onSelectFlagged,
    onCompose,
  } = props;
  const texts = useTexts();
  const { language } = useLocale();
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [rename, setRename] = useState<{ id: string; text: string } | null>(null);
  const [creating, setCreating] = useState<{ parentId: string | null; text: string } | null>(null);
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());

  const boxes = mailboxes.status === "ready" ? (mailboxes.data ?? []) : [];
  const system = systemFolders(boxes);
  const tree = folderTree(boxes, language);
  const manage = canManage;

  const dropHandlers = (mailboxId: string) => ({
    onDragEnter: (event: DragEvent) => {
      if (!hasMessageData(event)) return;
      event.preventDefault();
      setDropTarget(mailboxId);
    },
    onDragOver: (event: DragEvent) => {
      if (!hasMessageData(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      if (dropTarget !== mailboxId) setDropTarget(mailboxId);
    },
    onDragLeave: (event: DragEvent) => {
      const next = event.relatedTarget as Node | null;
      if (next && event.currentTarget.contains(next)) return;
      setDropTarget((was) => (was === mailboxId ? null : was));
    },
    onDrop: (event: DragEvent) => {
      setDropTarget(null);
      if (!hasMessageData(event)) return;
      event.preventDefault();
      const ids = decodeDraggedIds(event.dataTransfer.getData(MESSAGE_DRAG_TYPE));
      if (ids.length > 0) props.onDropMessage(ids, mailboxId);
    },
  });

  const openMenuAt = (mailbox: Mailbox, x: number, y: number) => setMenu({ mailbox, x, y });

  const folderRow = (mailbox: Mailbox, options: { depth?: number; user: boolean }) => {
    const current = mailbox.id === selectedId;
    const RowIcon = mailbox.role !== null ? roleIcon(mailbox.role) : null;
    const label = folderLabel(mailbox, texts);
    const editing = rename?.id === mailbox.id;
    const classes = [
      "mail-folder",
      current ? "mail-folder--current" : "",
      dropTarget === mailbox.id ? "mail-folder--drop" : "",
      options.user ? "mail-folder--user" : "",
    ]
      .filter(Boolean)
      .join(" ");
    const style =
      options.user && !collapsed ? { paddingLeft: treeIndent(options.depth ?? 0) } : undefined;
    if (editing && !collapsed) {
      return (
        <li key={mailbox.id} className="mail-folder mail-folder--editing" style={style}>
          <Dot color={mailbox.color} />
          <InlineEditor
            initial={rename.text}
            label={texts.folderRename}
            onChange={(text) => setRename({ id: mailbox.id, text })}
            onCommit={(name) => props.onRenameFolder(mailbox.id, name)}
            onClose={() => setRename(null)}
          />
        </li>
      );
    }
    return (
      <li
        key={mailbox.id}
        className={classes}
        style={style}
        data-drop-target={dropTarget === mailbox.id || undefined}
        {...dropHandlers(mailbox.id)}
        onContextMenu={
          options.user && manage
            ? (event: MouseEvent) => {
                event.preventDefault();
                openMenuAt(mailbox, event.clientX, event.clientY);
              }
            : undefined
        }
      >
        <button
          type="button"
          className="mail-folder__open"
          aria-current={current ? "page" : undefined}
          aria-label={collapsed ? label : undefined}
          title={label}
          onClick={() => onSelect(mailbox.id)}
        >
          {RowIcon ? <RowIcon size={18} aria-hidden /> : <Dot color={mailbox.color} />}
          {!collapsed && <span className="mail-folder__name">{label}</span>}
          {!collapsed && mailbox.unreadEmails > 0 && (
            <span className="mail-folder__count">{mailbox.unreadEmails}</span>
          )}
        </button>
        {options.user && manage && !collapsed && (
          <button
            type="button"
            className="mail-folder__options"
            aria-label={texts.folderActions(mailbox.name)}
            title={texts.folderActions(mailbox.name)}
            onClick={(event) => {
              const rect = event.currentTarget.getBoundingClientRect();
              openMenuAt(mailbox, rect.right, rect.bottom);
            }}
          >
            <Ellipsis size={16} aria-hidden />
          </button>
        )}
      </li>
    );
  };

  const newFolderEditor = (depth: number) =>
    creating && (
      <li
        key="new-folder"
        className="mail-folder mail-folder--editing"
        style={{ paddingLeft: treeIndent(depth) }}
      >
        <Dot color={null} />
        <InlineEditor
          initial={creating.text}
          label={texts.folderNew}
          placeholder={texts.folderNamePlaceholder}
          onChange={(text) => setCreating((was) => (was ? { ...was, text } : was))}
          onCommit={(name) => props.onCreateFolder(name, creating.parentId)}
          onClose={() => setCreating(null)}
        />
      </li>
    );

  const treeRows: ReactNode[] = [];
  for (const row of tree) {
    treeRows.push(folderRow(row.mailbox, { depth: row.depth, user: true }));
    if (!collapsed && creating && creating.parentId === row.mailbox.id)
      treeRows.push(newFolderEditor(row.depth + 1));
  }
  const parentShown =
    creating?.parentId != null && tree.some((row) => row.mailbox.id === creating.parentId);
  if (!collapsed && creating && !parentShown) treeRows.push(newFolderEditor(0));

  return (
    <nav
      aria-label={texts.mailFolders}
      className={["mail-folders", collapsed ? "mail-folders--collapsed" : "", className ?? ""]
        .filter(Boolean)
        .join(" ")}
    >
      <div className="mail-folders__compose">
        <Button
          icon={SquarePen}
          block
          title={texts.compose}
          aria-label={collapsed ? texts.compose : undefined}
          onClick={onCompose}
        >
          {!collapsed && texts.compose}
        </Button>
      </div>
      {mailboxes.status === "loading" ? (
        <div className="mail-folders__state">
          <Spinner size={16} label={texts.mailLoading} />
        </div>
      ) : mailboxes.status === "error" ? (
        <div className="mail-folders__state" role="alert">
          {!collapsed && <span>{texts.mailFolderError}</span>}
          <Button variant="ghost" size="sm" onClick={mailboxes.reload}>
            {texts.mailRetry}
          </Button>
        </div>
      ) : (
        <div className="mail-folders__scroll">
          {!collapsed && showAccountHeader && (
            <div className="mail-folders__account" title={activeLabel}>
              <MailboxIcon size={16} aria-hidden />
              <span>{activeLabel}</span>
            </div>
          )}
          <ul className="mail-folders__group">
            {system.map((mailbox) => folderRow(mailbox, { user: false }))}
            <li className={flaggedActive ? "mail-folder mail-folder--current" : "mail-folder"}>
              <button
                type="button"
                className="mail-folder__open"
                aria-current={flaggedActive ? "page" : undefined}
                aria-label={collapsed ? texts.flaggedView : undefined}
                title={texts.flaggedView}
                onClick={onSelectFlagged}
              >
                <Star size={18} aria-hidden />
                {!collapsed && <span className="mail-folder__name">{texts.flaggedView}</span>}
              </button>
            </li>
          </ul>
          {!collapsed && (
            <div className="mail-folders__heading">
              <span>{texts.mailFolders}</span>
              {manage && (
                <button
                  type="button"
                  className="mail-folders__add"
                  aria-label={texts.folderNew}
                  title={texts.folderNew}
                  onClick={() => setCreating({ parentId: null, text: "" })}
                >
                  <FolderPlus size={16} aria-hidden />
                </button>
              )}
            </div>
          )}
          <ul className="mail-folders__group">{treeRows}</ul>
          {!collapsed && extraSection}
          {!collapsed && otherAccounts.length > 0 && (
            <SharedAccounts
              accounts={otherAccounts}
              folded={folded}
              onFold={(id) =>
                setFolded((was) => {
                  const next = new Set(was);
                  if (next.has(id)) next.delete(id);
                  else next.add(id);
                  return next;
                })
              }
              onSelectAccount={props.onSelectAccount}
            />
          )}
        </div>
      )}
      {menu && (
        <LabelMenu
          x={menu.x}
          y={menu.y}
          label={texts.folderActions(menu.mailbox.name)}
          onClose={() => setMenu(null)}
          onColor={(color) => {
            setMenu(null);
            props.onSetColor(menu.mailbox.id, color);
          }}
          before={
            <>
              <MenuItem
                icon={<Plus size={16} aria-hidden />}
                label={texts.folderNewSub}
                onClick={() => {
                  setMenu(null);
                  setCreating({ parentId: menu.mailbox.id, text: "" });
                }}
              />
              <MenuItem
                icon={<Pencil size={16} aria-hidden />}
                label={texts.folderRename}
                onClick={() => {
                  setMenu(null);
                  setRename({ id: menu.mailbox.id, text: menu.mailbox.name });
                }}
              />
            </>
          }
          after={
            <MenuItem
              danger
              icon={<Trash2 size={16} aria-hidden />}
              label={texts.folderDelete}
              onClick={() => {
                setMenu(null);
                props.onDeleteFolder(menu.mailbox);
              }}
            />
          }
        />
      )}
    </nav>
  );
}

/** A colour dot of a user folder or a category; neutral grey without a colour. */
export function Dot({ color }: { color: string | null }) {
  return (
    <span
      className="mail-dot"
      aria-hidden="true"
      style={color ? { background: color } : undefined}
    />
  );
}

export function MenuItem({
  icon,
  label,
  danger = false,
  onClick,
}: {
  icon: ReactNode;
  label: string;
  danger?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={
        danger ? "mail-label-menu__item mail-label-menu__item--danger" : "mail-label-menu__item"
      }
      onClick={onClick}
    >
      {icon}
      {label}
    </button>
  );
}

function SharedAccounts({
  accounts,
  folded,
  onFold,
  onSelectAccount,
}: {
  accounts: readonly OtherAccount[];
  folded: ReadonlySet<string>;
  onFold: (accountId: string) => void;
  onSelectAccount: (accountId: string, mailboxId: string) => void;
}) {
  const texts = useTexts();
  const { language } = useLocale();
  return (
    <section className="mail-folders__shared" aria-label={texts.sharedMailboxesHeading}>
      <div className="mail-folders__heading">
        <span>{texts.sharedMailboxesHeading}</span>
      </div>
      {accounts.map((account) => {
        const open = !folded.has(account.id);
        const rows = [
          ...systemFolders(account.boxes).map((box) => ({ box, depth: 0, user: false })),
          ...folderTree(account.boxes, language).map((row) => ({
            box: row.mailbox,
            depth: row.depth,
            user: true,
          })),
        ];
        return (
          <div key={account.id} className="mail-folders__other">
            <button
              type="button"
              className="mail-folders__fold"
              aria-expanded={open}
              title={account.name}
              onClick={() => onFold(account.id)}
            >
              {open ? (
                <ChevronDown size={14} aria-hidden />
              ) : (
                <ChevronRight size={14} aria-hidden />
              )}
              <MailboxIcon size={16} aria-hidden />
              <span className="mail-folder__name">{account.name}</span>
              {account.readOnly && (
                <span role="img" aria-label={texts.sharedReadOnly} title={texts.sharedReadOnly}>
                  <Lock size={12} aria-hidden />
                </span>
              )}
            </button>
            {open && (
              <ul className="mail-folders__group">
                {rows.map(({ box, depth, user }) => {
                  const RowIcon = box.role !== null ? roleIcon(box.role) : null;
                  return (
                    <li
                      key={box.id}
                      className="mail-folder"
                      style={user ? { paddingLeft: treeIndent(depth) } : undefined}
                    >
                      <button
                        type="button"
                        className="mail-folder__open"
                        title={folderLabel(box, texts)}
                        onClick={() => onSelectAccount(account.id, box.id)}
                      >
                        {RowIcon ? <RowIcon size={18} aria-hidden /> : <Dot color={box.color} />}
                        <span className="mail-folder__name">{folderLabel(box, texts)}</span>
                        {box.unreadEmails > 0 && (
                          <span className="mail-folder__count">{box.unreadEmails}</span>
                        )}
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        );
      })}
    </section>
  );
}
