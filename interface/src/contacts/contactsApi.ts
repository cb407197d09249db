// The address book's client operations: contacts over JMAP, vCard files over JSON endpoints.
import { entry, listOf, mentions, type JmapEngine } from "../api/core";
import { JmapError } from "../api/jmapError";

export type ContactKind = "work" | "home" | "mobile" | "other";

export interface ContactField {
  kind: ContactKind | null;
  value: string;
}

export interface Contact {
  id: string;
  name: string;
  firstName: string | null;
  lastName: string | null;
  emails: ContactField[];
  phones: ContactField[];
  organization: string | null;
  jobTitle: string | null;
  notes: string | null;
}

/** What the contacts manager writes: the whole record on create, the patch on update. */
export type ContactRecord = Partial<Omit<Contact, "id">>;

async function setContacts(
  engine: JmapEngine,
  change: Record<string, unknown>,
): Promise<Record<string, unknown>> {
  const accountId = await engine.ownAccountId();
  return engine.call([["Contact/set", { accountId, ...change }, "s"]], "s");
}

function description(map: unknown, key: string): string | undefined {
  const error = entry(map, key);
  return typeof error?.description === "string" ? error.description : undefined;
}

/** Contacts per request: the server's maxObjectsInGet. */
const PAGE = 1000;

/** The whole address book, a page of Contact/query at a time. */
export async function contacts(engine: JmapEngine): Promise<Contact[]> {
  const accountId = await engine.ownAccountId();
  const all: Contact[] = [];
  for (;;) {
    const args = await engine.call(
      [
        ["Contact/query", { accountId, position: all.length, limit: PAGE }, "q"],
        [
          "Contact/get",
          { accountId, "#ids": { resultOf: "q", name: "Contact/query", path: "/ids" } },
          "c",
        ],
      ],
      "c",
    );
    const page = listOf<Contact>(args);
    all.push(...page);
    if (page.length < PAGE) return all;
  }
}

export async function createContact(engine: JmapEngine, record: ContactRecord): Promise<string> {
  const result = await setContacts(engine, { create: { c: record } });
  const created = entry(result.created, "c");
  if (typeof created?.id === "string") return created.id;
  throw new JmapError(description(result.notCreated, "c") ?? "could not create the contact");
}

export async function updateContact(
  engine: JmapEngine,
  contactId: string,
  patch: ContactRecord,
): Promise<void> {
  const result = await setContacts(engine, { update: { [contactId]: patch } });
  if (mentions(result.notUpdated, contactId)) {
    throw new JmapError(
      description(result.notUpdated, contactId) ?? "could not update the contact",
    );
  }
}

export async function deleteContact(engine: JmapEngine, contactId: string): Promise<void> {
  const result = await setContacts(engine, { destroy: [contactId] });
  if (mentions(result.notDestroyed, contactId)) throw new JmapError("could not delete the contact");
}

export interface ImportCounts {
  imported: number;
  skipped: number;
}

export async function importContacts(engine: JmapEngine, vcard: string): Promise<ImportCounts> {
  const res = await engine.fetchPath("/contacts/import", {
    method: "POST",
    headers: { "content-type": "text/vcard" },
    body: vcard,
  });
  if (!res.ok) throw new JmapError(`import ${res.status}`);
  const body = (await res.json()) as Partial<ImportCounts>;
  return { imported: Number(body.imported ?? 0), skipped: Number(body.skipped ?? 0) };
}

export async function exportContacts(engine: JmapEngine): Promise<string> {
  const res = await engine.fetchPath("/contacts/export", { method: "GET" });
  if (!res.ok) throw new JmapError(`export ${res.status}`);
  return res.text();
}
