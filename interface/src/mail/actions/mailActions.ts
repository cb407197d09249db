// The mail actions: what the panes report, carried out on the page's state through the mail
// data. Each action is one request; a failed one undoes what it showed and says so.
import type { Category } from "../api/categories";
import type { WorkspaceClient } from "../../api/client";
import type { Mailbox } from "../../api/mailboxes";
import type { Texts } from "../../i18n/en";
import type { ThreadGroup } from "../list/threadGroups";
import { EMAIL, MAILBOX, type MailData } from "../state/mailData";
import type { EmailHeader } from "../../api/messages";
import * as mailOps from "../api/messages";
import * as categoryOps from "../api/categories";

/** What the actions read of the page and how they change it. */
export interface ActionContext {
  client: WorkspaceClient;
  data: MailData;
  texts: Texts;
  account: string;
  selectedMailbox: string | null;
  flaggedView: boolean;
  /** The ids of the open conversation's messages that actions on it apply to. */
  threadIdsInView: readonly string[];
  hasVendorMail: boolean;
  setFlagOverrides: (change: (old: Map<string, boolean>) => Map<string, boolean>) => void;
  setReadIds: (change: (old: Set<string>) => Set<string>) => void;
  closeThread: () => void;
  /** Shows a line in the page's toast; with `undo`, the toast offers to take the change back. */
  toast: (text: string, undo?: () => void) => void;
  /** A modal yes/no question. */
  confirm: (question: string) => boolean;
  clearSelectedMailbox: () => void;
  clearSelectedCategory: (categoryId: string) => void;
}

export const memberIds = (groups: readonly ThreadGroup[]) => groups.flatMap((g) => g.memberIds);

function boxWithRole(ctx: ActionContext, role: string): Mailbox | undefined {
  return ctx.data.store.all<Mailbox>(ctx.account, MAILBOX).find((m) => m.role === role);
}

function closeIfShown(ctx: ActionContext, ids: readonly string[]): void {
  if (ids.some((id) => ctx.threadIdsInView.includes(id))) ctx.closeThread();
}

/** Stores the new mailbox memberships of moved messages. */
function patchMailboxes(
  ctx: ActionContext,
  ids: readonly string[],
  change: (boxes: Record<string, boolean>) => Record<string, boolean>,
) {
  ctx.data.store.batch(() => {
    for (const id of ids)
      ctx.data.store.patch<EmailHeader>(ctx.account, EMAIL, id, (e) => ({
        ...e,
        mailboxIds: change(e.mailboxIds),
      }));
  });
}

/** The folders of each message as the store holds them now, before a change. */
function foldersBefore(
  ctx: ActionContext,
  ids: readonly string[],
): Map<string, Record<string, boolean>> {
  const before = new Map<string, Record<string, boolean>>();
  for (const id of ids) {
    const record = ctx.data.store.get<EmailHeader>(ctx.account, EMAIL, id);
    if (record?.mailboxIds) before.set(id, { ...record.mailboxIds });
  }
  return before;
}

/**
 * Takes a move back: each message gets again exactly the folders it had, or, where they were
 * not known here, leaves `target` for `from`. The rows come back at once.
 */
async function undoMove(
  ctx: ActionContext,
  ids: readonly string[],
  before: ReadonlyMap<string, Record<string, boolean>>,
  from: string | null,
  target: string,
  shown: ReturnType<MailData["removeFromLists"]>,
): Promise<void> {
  const patches: Record<string, Record<string, unknown>> = {};
  for (const id of ids) {
    const boxes = before.get(id);
    if (boxes) patches[id] = { mailboxIds: boxes };
    else if (from !== null)
      patches[id] = { [`mailboxIds/${target}`]: null, [`mailboxIds/${from}`]: true };
  }
  try {
    await ctx.data.updateEach(ctx.account, patches);
  } catch {
    ctx.toast(ctx.texts.mailActionFailed);
    return;
  }
  ctx.data.store.batch(() => {
    for (const [id, boxes] of before)
      ctx.data.store.patch<EmailHeader>(ctx.account, EMAIL, id, (e) => ({
        ...e,
        mailboxIds: boxes,
      }));
  });
  ctx.data.restoreLists(shown);
  ctx.toast(ctx.texts.mailUndone);
}

export async function toggleFlag(
  ctx: ActionContext,
  ids: readonly string[],
  flagged: boolean,
): Promise<void> {
  const before = new Map<string, boolean | undefined>();
  ctx.setFlagOverrides((old) => {
    const next = new Map(old);
    for (const id of ids) {
      before.set(id, old.get(id));
      next.set(id, flagged);
    }
    return next;
  });
  try {
    await ctx.data.updateEmails(ctx.account, ids, { "keywords/$flagged": flagged ? true : null });
  } catch {
    ctx.setFlagOverrides((old) => {
      const next = new Map(old);
      for (const [id, value] of before) {
        if (value === undefined) next.delete(id);
        else next.set(id, value);
      }
      return next;
    });
    ctx.toast(ctx.texts.mailActionFailed);
    return;
  }
  if (!flagged && ctx.hasVendorMail) {
    // A follow-up date goes with the flag; only messages that have one need the call.
    for (const id of ids) {
      const due = ctx.data.store.get<EmailHeader>(ctx.account, EMAIL, id)?.["kiv:flagDue"];
      if (due) void mailOps.setFlagDue(ctx.client, id, null).catch(() => undefined);
    }
  }
}

export async function markRead(
  ctx: ActionContext,
  ids: readonly string[],
  seen: boolean,
): Promise<void> {
  if (ids.length === 0) return;
  ctx.setReadIds((old) => {
    const next = new Set(old);
    for (const id of ids) {
      if (seen) next.add(id);
      else next.delete(id);
    }
    return next;
  });
  try {
    await ctx.data.updateEmails(ctx.account, ids, { "keywords/$seen": seen ? true : null });
    ctx.data.store.batch(() => {
      for (const id of ids)
        ctx.data.store.patch<EmailHeader>(ctx.account, EMAIL, id, (e) => {
          const keywords = { ...e.keywords };
          if (seen) keywords.$seen = true;
          else delete keywords.$seen;
          return { ...e, keywords };
        });
    });
  } catch {
    ctx.toast(ctx.texts.mailActionFailed);
  }
}

/** Moves messages; the rows leave the list at once and come back if the server refuses. */
export async function move(
  ctx: ActionContext,
  ids: readonly string[],
  target: string,
): Promise<void> {
  if (ids.length === 0) return;
  closeIfShown(ctx, ids);
  const from = ctx.selectedMailbox;
  if (!ctx.flaggedView && (from === null || from === target)) return;
  const before = foldersBefore(ctx, ids);
  const shown = ctx.flaggedView ? new Map() : ctx.data.removeFromLists(ctx.account, ids);
  try {
    if (ctx.flaggedView) {
      await ctx.data.updateEmails(ctx.account, ids, { mailboxIds: { [target]: true } });
      patchMailboxes(ctx, ids, () => ({ [target]: true }));
    } else {
      await ctx.data.updateEmails(ctx.account, ids, {
        [`mailboxIds/${from}`]: null,
        [`mailboxIds/${target}`]: true,
      });
      patchMailboxes(ctx, ids, (boxes) => {
        const next = { ...boxes, [target]: true };
        delete next[from as string];
        return next;
      });
    }
    ctx.toast(
      ctx.texts.mailMoved,
      () => void undoMove(ctx, ids, before, ctx.flaggedView ? null : from, target, shown),
    );
  } catch {
    ctx.data.restoreLists(shown);
    ctx.toast(ctx.texts.mailActionFailed);
  }
}

export function archive(ctx: ActionContext, ids: readonly string[]): Promise<void> {
  const archiveBox = boxWithRole(ctx, "archive");
  if (!archiveBox || ids.length === 0 || (!ctx.flaggedView && ctx.selectedMailbox === null)) {
    ctx.toast(ctx.texts.archiveUnavailable);
    return Promise.resolve();
  }
  return move(ctx, ids, archiveBox.id);
}

/**
 * Deletes messages: into the trash, or, in the trash or in an account without one, for good —
 * and that asks first, since it cannot be undone.
 */
export async function remove(ctx: ActionContext, ids: readonly string[]): Promise<void> {
  if (ids.length === 0 || (!ctx.flaggedView && ctx.selectedMailbox === null)) return;
  const trash = boxWithRole(ctx, "trash");
  const forGood = !trash || (!ctx.flaggedView && ctx.selectedMailbox === trash.id);
  if (forGood && !ctx.confirm(ctx.texts.mailDeleteForeverConfirm(ids.length))) return;
  closeIfShown(ctx, ids);
  const before = foldersBefore(ctx, ids);
  const shown = ctx.data.removeFromLists(ctx.account, ids);
  try {
    if (forGood) await ctx.data.destroyEmails(ctx.account, ids);
    else if (ctx.flaggedView)
      await ctx.data.updateEmails(ctx.account, ids, { mailboxIds: { [trash.id]: true } });
    else
      await ctx.data.updateEmails(ctx.account, ids, {
        [`mailboxIds/${ctx.selectedMailbox}`]: null,
        [`mailboxIds/${trash.id}`]: true,
      });
    // What went to the trash can come back; a deletion for good was asked about first.
    if (forGood || !trash) ctx.toast(ctx.texts.mailDeleted);
    else {
      const from = ctx.flaggedView ? null : ctx.selectedMailbox;
      ctx.toast(
        ctx.texts.mailDeleted,
        () => void undoMove(ctx, ids, before, from, trash.id, shown),
      );
    }
  } catch {
    ctx.data.restoreLists(shown);
    ctx.toast(ctx.texts.mailActionFailed);
  }
}

export async function snooze(
  ctx: ActionContext,
  ids: readonly string[],
  until: number,
): Promise<void> {
  const from = ctx.selectedMailbox;
  if (ctx.flaggedView || from === null || ids.length === 0 || !ctx.hasVendorMail) return;
  closeIfShown(ctx, ids);
  const shown = ctx.data.removeFromLists(ctx.account, ids);
  try {
    await mailOps.snooze(ctx.client, [...ids], from, until);
    const snoozed = boxWithRole(ctx, "snoozed");
    if (snoozed)
      patchMailboxes(ctx, ids, (boxes) => {
        const next = { ...boxes, [snoozed.id]: true };
        delete next[from];
        return next;
      });
    ctx.toast(ctx.texts.mailSnoozed);
  } catch {
    ctx.data.restoreLists(shown);
    ctx.toast(ctx.texts.mailActionFailed);
  }
}

// ---- folders and categories -----------------------------------------------------------------

async function folderChange(
  ctx: ActionContext,
  work: () => Promise<unknown>,
  failure: string,
): Promise<void> {
  try {
    await work();
  } catch {
    ctx.toast(failure);
    return;
  }
  await ctx.data.reloadMailboxes(ctx.account).catch(() => undefined);
}

export const setFolderColor = (ctx: ActionContext, id: string, color: string | null) =>
  folderChange(ctx, () => ctx.client.setMailboxColor(id, color), ctx.texts.mailActionFailed);
export const createFolder = (ctx: ActionContext, name: string, parentId: string | null) =>
  folderChange(ctx, () => ctx.client.createMailbox(name, parentId), ctx.texts.folderActionFailed);
export const renameFolder = (ctx: ActionContext, id: string, name: string) =>
  folderChange(ctx, () => ctx.client.renameMailbox(id, name), ctx.texts.folderActionFailed);

export async function deleteFolder(ctx: ActionContext, mailbox: Mailbox): Promise<void> {
  if (!ctx.confirm(ctx.texts.folderDeleteConfirm(mailbox.name))) return;
  await folderChange(
    ctx,
    async () => {
      await ctx.client.deleteMailbox(mailbox.id);
      if (ctx.selectedMailbox === mailbox.id) ctx.clearSelectedMailbox();
    },
    ctx.texts.folderActionFailed,
  );
}

async function categoryChange(ctx: ActionContext, work: () => Promise<unknown>): Promise<boolean> {
  try {
    await work();
  } catch {
    ctx.toast(ctx.texts.categoryActionFailed);
    return false;
  }
  await ctx.data.loadCategories(ctx.account);
  return true;
}

export const createCategory = (ctx: ActionContext, name: string, color: string | null) =>
  categoryChange(ctx, () => categoryOps.createCategory(ctx.client, name, color));
export const updateCategory = (
  ctx: ActionContext,
  id: string,
  name: string,
  color: string | null,
) => categoryChange(ctx, () => categoryOps.updateCategory(ctx.client, id, name, color));

export async function deleteCategory(ctx: ActionContext, category: Category): Promise<void> {
  if (!ctx.confirm(ctx.texts.categoryDeleteConfirm(category.name))) return;
  if (await categoryChange(ctx, () => categoryOps.deleteCategory(ctx.client, category.id)))
    ctx.clearSelectedCategory(category.id);
}
