// WorkspaceClient: the one object through which screens reach the workspace server.
import * as aiOps from "./ai";
import * as calendarOps from "./calendar";
import type { CalendarEvent, CalendarEventBody, OccurrenceBody } from "./calendar";
import * as categoryOps from "./categories";
import * as composeOps from "./compose";
import type {
  DraftInput,
  RecentContact,
  TransferLink,
  UploadedBlob,
  UploadProgress,
  UploadSource,
} from "./compose";
import type { Category } from "./categories";
import { JmapEngine } from "./core";
import * as mailboxOps from "./mailboxes";
import type { Mailbox } from "./mailboxes";
import * as messageOps from "./messages";
import type { EmailHeader, FullEmail } from "./messages";
import * as settingsOps from "./mailSettings";
import type { Delegate, FilterRule, MailSettings, ShareRequest } from "./mailSettings";

/**
 * The JMAP engine with every domain's operations as methods. Made over the session's
 * `authorizedFetch` and the server base URL; the session resource is read on first use.
 */
export class WorkspaceClient extends JmapEngine {
  // Calendar
  calendarEvents(from: string, to: string): Promise<CalendarEvent[]> {
    return calendarOps.calendarEvents(this, from, to);
  }
  getEvent(id: string): Promise<CalendarEvent> {
    return calendarOps.getEvent(this, id);
  }
  createEvent(body: CalendarEventBody): Promise<unknown> {
    return calendarOps.createEvent(this, body);
  }
  updateEvent(id: string, body: CalendarEventBody): Promise<void> {
    return calendarOps.updateEvent(this, id, body);
  }
  deleteEvent(id: string): Promise<void> {
    return calendarOps.deleteEvent(this, id);
  }
  changeOccurrence(id: string, recurrenceId: string, body: OccurrenceBody): Promise<void> {
    return calendarOps.changeOccurrence(this, id, recurrenceId, body);
  }
  removeOccurrence(id: string, recurrenceId: string): Promise<void> {
    return calendarOps.removeOccurrence(this, id, recurrenceId);
  }
  answerInvitation(
    emailId: string,
    answer: "accept" | "decline",
    timeZone: string,
    partId?: string,
  ): Promise<void> {
    return calendarOps.answerInvitation(this, emailId, answer, timeZone, partId);
  }
  addEventsFromMessage(emailId: string, timeZone: string, partId?: string): Promise<number> {
    return calendarOps.addEventsFromMessage(this, emailId, timeZone, partId);
  }

  // Mailboxes
  mailboxes(): Promise<Mailbox[]> {
    return mailboxOps.mailboxes(this);
  }
  mailboxesFor(accountId: string): Promise<Mailbox[]> {
    return mailboxOps.mailboxesFor(this, accountId);
  }
  mailboxListsFor(accountIds: string[]): Promise<Record<string, Mailbox[]>> {
    return mailboxOps.mailboxListsFor(this, accountIds);
  }
  setMailboxColor(mailboxId: string, color: string | null): Promise<void> {
    return mailboxOps.setMailboxColor(this, mailboxId, color);
  }
  createMailbox(name: string, parentId?: string | null): Promise<string> {
    return mailboxOps.createMailbox(this, name, parentId);
  }
  renameMailbox(mailboxId: string, name: string): Promise<void> {
    return mailboxOps.renameMailbox(this, mailboxId, name);
  }
  moveMailbox(mailboxId: string, parentId: string | null): Promise<void> {
    return mailboxOps.moveMailbox(this, mailboxId, parentId);
  }
  deleteMailbox(mailboxId: string): Promise<void> {
    return mailboxOps.deleteMailbox(this, mailboxId);
  }

  // Categories
  categories(): Promise<Category[]> {
    return categoryOps.categories(this);
  }
  createCategory(name: string, color: string | null): Promise<Category> {
    return categoryOps.createCategory(this, name, color);
  }
  updateCategory(categoryId: string, name: string, color: string | null): Promise<void> {
    return categoryOps.updateCategory(this, categoryId, name, color);
  }
  deleteCategory(categoryId: string): Promise<void> {
    return categoryOps.deleteCategory(this, categoryId);
  }
  setCategory(emailId: string, categoryId: string, on: boolean): Promise<void> {
    return categoryOps.setCategory(this, emailId, categoryId, on);
  }
  setCategoryMany(emailIds: string[], categoryId: string, on: boolean): Promise<void> {
    return categoryOps.setCategoryMany(this, emailIds, categoryId, on);
  }

  // Messages
  emailHeaders(
    mailboxId: string,
    limit?: number,
    categoryId?: string | null,
  ): Promise<EmailHeader[]> {
    return messageOps.emailHeaders(this, mailboxId, limit, categoryId);
  }
  searchEmails(text: string, limit?: number): Promise<EmailHeader[]> {
    return messageOps.searchEmails(this, text, limit);
  }
  flaggedHeaders(limit?: number): Promise<EmailHeader[]> {
    return messageOps.flaggedHeaders(this, limit);
  }
  threadEmails(threadId: string): Promise<FullEmail[]> {
    return messageOps.threadEmails(this, threadId);
  }
  email(emailId: string): Promise<FullEmail | undefined> {
    return messageOps.email(this, emailId);
  }
  draftEmail(emailId: string): Promise<FullEmail | undefined> {
    return messageOps.draftEmail(this, emailId);
  }
  setSeen(emailId: string, seen: boolean): Promise<void> {
    return messageOps.setSeen(this, emailId, seen);
  }
  setSeenMany(emailIds: string[], seen: boolean): Promise<void> {
    return messageOps.setSeenMany(this, emailIds, seen);
  }
  setFlagged(emailId: string, flagged: boolean): Promise<void> {
    return messageOps.setFlagged(this, emailId, flagged);
  }
  move(emailId: string, from: string, to: string): Promise<void> {
    return messageOps.move(this, emailId, from, to);
  }
  moveMany(emailIds: string[], from: string, to: string): Promise<void> {
    return messageOps.moveMany(this, emailIds, from, to);
  }
  moveToFolder(emailIds: string[], to: string): Promise<void> {
    return messageOps.moveToFolder(this, emailIds, to);
  }
  destroy(emailId: string): Promise<void> {
    return messageOps.destroy(this, emailId);
  }
  destroyMany(emailIds: string[]): Promise<void> {
    return messageOps.destroyMany(this, emailIds);
  }
  downloadAttachment(blobId: string, name: string): Promise<Blob> {
    return messageOps.downloadAttachment(this, blobId, name);
  }
  setFlagDue(emailId: string, dueAt: number | null): Promise<void> {
    return messageOps.setFlagDue(this, emailId, dueAt);
  }
  snooze(ids: string[], mailboxId: string, until: number): Promise<void> {
    return messageOps.snooze(this, ids, mailboxId, until);
  }
  unsubscribe(emailId: string): Promise<void> {
    return messageOps.unsubscribe(this, emailId);
  }
  blockSender(address: string): Promise<void> {
    return messageOps.blockSender(this, address);
  }
  unblockSender(address: string): Promise<void> {
    return messageOps.unblockSender(this, address);
  }
  snoozeTimes(ids: readonly string[]): Promise<Map<string, number>> {
    return messageOps.snoozeTimes(this, ids);
  }
  sendTimes(ids: readonly string[]): Promise<Map<string, number>> {
    return messageOps.sendTimes(this, ids);
  }

  // Mail settings, filter rules and sharing of the own mailbox
  mailSettings(): Promise<MailSettings> {
    return settingsOps.mailSettings(this);
  }
  setSignature(signature: string): Promise<void> {
    return settingsOps.setSignature(this, signature);
  }
  setOutOfOffice(enabled: boolean, subject: string, message: string): Promise<void> {
    return settingsOps.setOutOfOffice(this, enabled, subject, message);
  }
  setOrgFooter(footer: string): Promise<void> {
    return settingsOps.setOrgFooter(this, footer);
  }
  setMailLanguage(language: string): Promise<void> {
    return settingsOps.setMailLanguage(this, language);
  }
  filters(): Promise<FilterRule[]> {
    return settingsOps.filters(this);
  }
  saveFilters(rules: FilterRule[]): Promise<FilterRule[]> {
    return settingsOps.saveFilters(this, rules);
  }
  myDelegates(): Promise<Delegate[]> {
    return settingsOps.myDelegates(this);
  }
  shareMyMailbox(request: ShareRequest): Promise<void> {
    return settingsOps.shareMyMailbox(this, request);
  }
  unshareMyMailbox(delegateId: string): Promise<void> {
    return settingsOps.unshareMyMailbox(this, delegateId);
  }

  // Writing and sending
  uploadFile(file: UploadSource, onProgress?: UploadProgress): Promise<UploadedBlob> {
    return composeOps.uploadFile(this, file, onProgress);
  }
  uploadShare(
    file: UploadSource,
    days: number,
    onProgress?: UploadProgress,
  ): Promise<TransferLink> {
    return composeOps.uploadShare(this, file, days, onProgress);
  }
  createDraft(input: DraftInput, replaces?: string): Promise<string> {
    return composeOps.createDraft(this, input, replaces);
  }
  submitEmail(emailId: string, fromEmail: string, rcpts: readonly string[]): Promise<void> {
    return composeOps.submitEmail(this, emailId, fromEmail, rcpts);
  }
  scheduleSend(
    emailId: string,
    fromEmail: string,
    rcpts: readonly string[],
    sendAt: number,
  ): Promise<void> {
    return composeOps.scheduleSend(this, emailId, fromEmail, rcpts, sendAt);
  }
  cancelScheduledSend(emailId: string): Promise<void> {
    return composeOps.cancelScheduledSend(this, emailId);
  }
  recentContacts(): Promise<RecentContact[]> {
    return composeOps.recentContacts(this);
  }

  // AI features (offered while aiEnabled() is true)
  improveDraft(text: string): Promise<string> {
    return aiOps.improveDraft(this, text);
  }
  summarizeThread(text: string): Promise<string> {
    return aiOps.summarizeThread(this, text);
  }
  smartReplies(text: string): Promise<string[]> {
    return aiOps.smartReplies(this, text);
  }
}
