// The actions of the reading pane that the list does not share: spam, categories on the whole
// conversation, follow-up date, unsubscribe, block, cancelling a scheduled send, and the
// contexts that open the compose window.
import type { Mailbox } from "../../api/mailboxes";
import { unsubscribePageUrl, type EmailHeader, type FullEmail } from "../../api/messages";
import { parseMailto } from "../../host/mailto";
import { openOutside } from "../../host/open-outside";
import { senderLabel } from "../../kit/senderLabel";
import type { ActionContext } from "../actions/mailActions";
import type { ComposeContext } from "../compose/composeContext";
import { EMAIL, MAILBOX } from "../state/mailData";
import { forwardedFileName } from "./files";
import * as mailOps from "../api/messages";
import * as categoryOps from "../api/categories";

/** What the reading pane's actions need beyond the shared action context. */
export interface ReadingContext extends ActionContext {
  /** Opens the compose window with this context (replacing an open one). */
  openCompose: (context: ComposeContext) => void;
  /** Reads the open conversation again. */
  reloadThread: () => void;
}

function boxWithRole(ctx: ActionContext, role: string): Mailbox | undefined {
  return ctx.data.store.all<Mailbox>(ctx.account, MAILBOX).find((m) => m.role === role);
}

/**
 * Report spam, or, in the Junk folder, Not spam: the conversation's messages in view move to
 * Junk (or back to the inbox) and carry the keyword that says what the user decided, so that a
 * spam filter can learn from it.
 */
export async function reportSpam(ctx: ActionContext): Promise<void> {
  const ids = ctx.threadIdsInView;
  if (ids.length === 0) return;
  const current = ctx.flaggedView
    ? undefined
    : ctx.data.store.all<Mailbox>(ctx.account, MAILBOX).find((m) => m.id === ctx.selectedMailbox);
  const notSpam = current?.role === "junk";
  const target = boxWithRole(ctx, notSpam ? "inbox" : "junk");
  if (!target) {
    if (!notSpam) ctx.toast(ctx.texts.junkUnavailable);
    return;
  }
  const from = ctx.selectedMailbox;
  if (!ctx.flaggedView && (from === null || from === target.id)) return;
  ctx.closeThread();
  const shown = ctx.data.removeFromLists(ctx.account, ids);
  const keywords = notSpam
    ? { "keywords/$junk": null, "keywords/$notjunk": true }
    : { "keywords/$junk": true, "keywords/$notjunk": null };
  try {
    await ctx.data.updateEmails(
      ctx.account,
      ids,
      ctx.flaggedView
        ? { mailboxIds: { [target.id]: true }, ...keywords }
        : { [`mailboxIds/${from}`]: null, [`mailboxIds/${target.id}`]: true, ...keywords },
    );
    ctx.data.store.batch(() => {
      for (const id of ids)
        ctx.data.store.patch<EmailHeader>(ctx.account, EMAIL, id, (e) => {
          const mailboxIds = ctx.flaggedView ? {} : { ...e.mailboxIds };
          if (from !== null) delete mailboxIds[from];
          mailboxIds[target.id] = true;
          return { ...e, mailboxIds };
        });
    });
    ctx.toast(ctx.texts.mailMoved);
  } catch {
    ctx.data.restoreLists(shown);
    ctx.toast(ctx.texts.mailActionFailed);
  }
}

/** Puts a category on every message of the conversation, in every folder, or takes it off. */
export async function toggleCategory(
  ctx: ReadingContext,
  thread: readonly FullEmail[],
  categoryId: string,
  on: boolean,
): Promise<void> {
  const ids = thread.map((m) => m.id);
  if (ids.length === 0) return;
  try {
    await categoryOps.setCategoryMany(ctx.client, ids, categoryId, on);
  } catch {
    ctx.toast(ctx.texts.mailActionFailed);
    return;
  }
  ctx.reloadThread();
}

export async function setFlagDue(
  ctx: ReadingContext,
  latest: FullEmail | undefined,
  due: number | null,
): Promise<void> {
  if (!latest) return;
  try {
    await mailOps.setFlagDue(ctx.client, latest.id, due);
  } catch {
    ctx.toast(ctx.texts.mailActionFailed);
    return;
  }
  ctx.reloadThread();
}

export async function blockSender(ctx: ActionContext, address: string): Promise<void> {
  try {
    await mailOps.blockSender(ctx.client, address);
    ctx.toast(ctx.texts.senderBlocked(address), () => void unblockSender(ctx, address));
  } catch {
    ctx.toast(ctx.texts.mailActionFailed);
  }
}

/** Takes a block back: mail from the address is delivered as before. */
export async function unblockSender(ctx: ActionContext, address: string): Promise<void> {
  try {
    await mailOps.unblockSender(ctx.client, address);
    ctx.toast(ctx.texts.mailUndone);
  } catch {
    ctx.toast(ctx.texts.mailActionFailed);
  }
}

/** Asks the server to drop a scheduled send; the message goes back to Drafts. */
export async function cancelSend(ctx: ActionContext, latest: FullEmail | undefined): Promise<void> {
  if (!latest) return;
  try {
    await ctx.client.sendJson(
      "POST",
      "/send-later/cancel",
      { emailId: latest.id },
      "send-later/cancel",
    );
  } catch {
    ctx.toast(ctx.texts.mailActionFailed);
    return;
  }
  ctx.closeThread();
  ctx.data.removeFromLists(ctx.account, [latest.id]);
  ctx.toast(ctx.texts.sendCancelled);
  await ctx.data.reloadMailboxes(ctx.account).catch(() => undefined);
}

/**
 * Unsubscribe as the message offers it: the one-click request through the server (after a
 * question), else a message to the list's address, else its web page opened outside. The
 * header comes from the sender, so only http and https pages open.
 */
export async function unsubscribe(ctx: ReadingContext, latest: FullEmail | undefined) {
  const info = latest?.["kiv:listUnsubscribe"];
  if (!latest || !info) return;
  if (info.oneClick) {
    if (!ctx.confirm(ctx.texts.unsubscribeConfirm(senderLabel(latest)))) return;
    try {
      await mailOps.unsubscribe(ctx.client, latest.id);
      ctx.toast(ctx.texts.unsubscribed);
    } catch {
      ctx.toast(ctx.texts.unsubscribeFailed);
    }
    return;
  }
  if (info.mailto) {
    const fields = parseMailto(
      /^mailto:/i.test(info.mailto) ? info.mailto : `mailto:${info.mailto}`,
    );
    if (!fields) return;
    ctx.openCompose({
      mode: "new",
      to: fields.to.map((email) => ({ name: null, email })),
      subject: fields.subject || ctx.texts.unsubscribe,
      ...(fields.body ? { body: fields.body } : {}),
    });
    return;
  }
  const page = unsubscribePageUrl(info);
  if (!page) return;
  try {
    await openOutside(page);
    ctx.toast(ctx.texts.unsubscribeOpened);
  } catch {
    ctx.toast(ctx.texts.unsubscribeFailed);
  }
}

/** The compose context that forwards the newest message as an attached .eml file. */
export function forwardAsAttachment(ctx: ReadingContext, latest: FullEmail | undefined): void {
  if (!latest) return;
  ctx.openCompose({
    mode: "new",
    subject: `${ctx.texts.composeForwardPrefix}${latest.subject ?? ""}`,
    attachments: [
      {
        blobId: latest.blobId,
        type: "message/rfc822",
        name: forwardedFileName(latest),
        size: latest.size,
      },
    ],
  });
}
