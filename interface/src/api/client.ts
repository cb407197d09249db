// WorkspaceClient: the one object through which screens reach the workspace server: the engine
// with the operations more than one feature uses as methods. An operation that one feature alone
// uses lives in that feature's api file as a function of the engine (mail/api, contacts/contactsApi).
import * as aiOps from "./ai";
import * as calendarOps from "./calendar";
import type { CalendarEvent, CalendarEventBody, OccurrenceBody } from "./calendar";
import * as composeOps from "./compose";
import type {
  DraftInput,
  RecentContact,
  TransferLink,
  UploadedBlob,
  UploadProgress,
  UploadSource,
} from "./compose";
import { JmapEngine } from "./core";
import * as mailboxOps from "./mailboxes";
import type { Mailbox } from "./mailboxes";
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
  /** Deletes a draft the compose window kept. */
  destroy(emailId: string): Promise<void> {
    return composeOps.destroyDraft(this, emailId);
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
