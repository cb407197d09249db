// The contacts manager's form: filled from a contact, turned into the record sent to the server,
// and the search over the list.
import type { Contact, ContactField, ContactRecord } from "./contactsApi";

export interface ContactForm {
  firstName: string;
  lastName: string;
  displayName: string;
  organization: string;
  jobTitle: string;
  notes: string;
  emails: ContactField[];
  phones: ContactField[];
}

export function emptyForm(): ContactForm {
  return {
    firstName: "",
    lastName: "",
    displayName: "",
    organization: "",
    jobTitle: "",
    notes: "",
    emails: [{ kind: null, value: "" }],
    phones: [],
  };
}

export function formFrom(contact: Contact): ContactForm {
  return {
    firstName: contact.firstName ?? "",
    lastName: contact.lastName ?? "",
    displayName: contact.name ?? "",
    organization: contact.organization ?? "",
    jobTitle: contact.jobTitle ?? "",
    notes: contact.notes ?? "",
    emails:
      contact.emails?.length > 0
        ? contact.emails.map((e) => ({ ...e }))
        : [{ kind: null, value: "" }],
    phones: (contact.phones ?? []).map((p) => ({ ...p })),
  };
}

const textOrNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());

const fields = (list: ContactField[]): ContactField[] =>
  list.map((f) => ({ kind: f.kind, value: f.value.trim() })).filter((f) => f.value !== "");

/** The record written to the server: blanks as null, empty entries dropped, a name only when typed. */
export function recordFrom(form: ContactForm): ContactRecord {
  const record: ContactRecord = {
    firstName: textOrNull(form.firstName),
    lastName: textOrNull(form.lastName),
    organization: textOrNull(form.organization),
    jobTitle: textOrNull(form.jobTitle),
    notes: textOrNull(form.notes),
    emails: fields(form.emails),
    phones: fields(form.phones),
  };
  const name = form.displayName.trim();
  if (name !== "") record.name = name;
  return record;
}

/** Whether the record names someone: a name, an e-mail, or a first or last name. */
export function namesSomeone(record: ContactRecord): boolean {
  return (
    record.name !== undefined ||
    (record.emails?.length ?? 0) > 0 ||
    record.firstName != null ||
    record.lastName != null
  );
}

export function matches(contact: Contact, search: string): boolean {
  const text = search.trim().toLowerCase();
  if (text === "") return true;
  return (
    (contact.name ?? "").toLowerCase().includes(text) ||
    (contact.emails ?? []).some((e) => e.value.toLowerCase().includes(text)) ||
    (contact.organization ?? "").toLowerCase().includes(text)
  );
}

/** The line under a contact's name in the list: its first e-mail, else its organisation. */
export function subtitle(contact: Contact): string | null {
  return contact.emails?.[0]?.value ?? contact.organization ?? null;
}
