// The contacts manager: the user's address book in a modal dialog, with search, an edit form,
// and vCard import and export.
import { Download, Mail, Phone, Plus, Search, Trash2, Upload, UserPlus, X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useWorkspace } from "../api/WorkspaceProvider";
import { useTexts } from "../i18n/locale-store";
import { Button } from "../kit/Button";
import { DialogFrame } from "../kit/DialogFrame";
import { IconButton } from "../kit/IconButton";
import { Spinner } from "../kit/Spinner";
import {
  emptyForm,
  formFrom,
  matches,
  namesSomeone,
  recordFrom,
  subtitle,
  type ContactForm,
} from "./contactForm";
import {
  createContact,
  deleteContact,
  exportContacts,
  importContacts,
  updateContact,
  type Contact,
  type ContactField,
  type ContactKind,
} from "./contactsApi";
import { useContactList } from "./useContactList";
import "../kit/Form.css";
import "./contacts.css";

export interface ContactsDialogProps {
  onClose: () => void;
  /** Asks a yes-or-no question (the browser's confirm unless a test gives another). */
  confirm?: (question: string) => boolean;
}

type Selection = null | "new" | string;

const KINDS: (ContactKind | null)[] = [null, "work", "home", "mobile", "other"];

function saveDownload(text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: "text/vcard" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = "contacts.vcf";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export function ContactsDialog({
  onClose,
  confirm = (q) => globalThis.confirm(q),
}: ContactsDialogProps) {
  const t = useTexts();
  const { client, store } = useWorkspace();
  const { list, loadFailed, reload: load } = useContactList(client, store);
  const [search, setSearch] = useState("");
  const [selection, setSelection] = useState<Selection>(null);
  const [form, setForm] = useState<ContactForm>(emptyForm);
  const [busy, setBusy] = useState(false);
  const [importing, setImporting] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const firstName = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  useEffect(() => {
    if (selection === "new") firstName.current?.focus();
  }, [selection]);

  const shown = (list ?? []).filter((c) => matches(c, search));

  const open = (contact: Contact) => {
    setSelection(contact.id);
    setForm(formFrom(contact));
    setFormError(null);
  };
  const openNew = () => {
    setSelection("new");
    setForm(emptyForm());
    setFormError(null);
  };

  const save = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy || selection === null) return;
    const record = recordFrom(form);
    if (!namesSomeone(record)) {
      setFormError(t.contactNeedsName);
      return;
    }
    setBusy(true);
    setFormError(null);
    try {
      if (selection === "new") {
        const id = await createContact(client, record);
        const loaded = await load();
        setSelection(id);
        const created = loaded?.find((c) => c.id === id);
        if (created) setForm(formFrom(created));
      } else {
        await updateContact(client, selection, record);
        await load();
      }
    } catch {
      setFormError(t.contactSaveError);
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (selection === null || selection === "new") return;
    const name = list?.find((c) => c.id === selection)?.name ?? "";
    if (!confirm(t.contactDeleteConfirm(name))) return;
    setBusy(true);
    try {
      await deleteContact(client, selection);
      await load();
      setSelection(null);
    } catch {
      setFormError(t.contactDeleteError);
    } finally {
      setBusy(false);
    }
  };

  const importFile = async (file: File) => {
    setBusy(true);
    setImporting(true);
    setNotice(null);
    try {
      const counts = await importContacts(client, await file.text());
      await load();
      setNotice(t.contactsImported(counts.imported, counts.skipped));
    } catch {
      setNotice(t.contactsImportError);
    } finally {
      setBusy(false);
      setImporting(false);
      if (fileInput.current) fileInput.current.value = "";
    }
  };

  const exportAll = async () => {
    if (!list || list.length === 0) {
      setNotice(t.contactsExportEmpty);
      return;
    }
    setBusy(true);
    setNotice(null);
    try {
      saveDownload(await exportContacts(client));
    } catch {
      setNotice(t.contactsExportError);
    } finally {
      setBusy(false);
    }
  };

  const kindLabel = (kind: ContactKind | null) =>
    kind === null
      ? "—"
      : {
          work: t.contactKindWork,
          home: t.contactKindHome,
          mobile: t.contactKindMobile,
          other: t.contactKindOther,
        }[kind];

  const entries = (key: "emails" | "phones") => {
    const isEmail = key === "emails";
    const Glyph = isEmail ? Mail : Phone;
    const label = isEmail ? t.contactEmail : t.contactPhone;
    const update = (index: number, change: Partial<ContactField>) =>
      setForm((f) => ({
        ...f,
        [key]: f[key].map((e, i) => (i === index ? { ...e, ...change } : e)),
      }));
    return (
      <fieldset className="contacts-group">
        <legend>{label}</legend>
        {form[key].map((field, index) => (
          <div className="contacts-entry" key={index}>
            <Glyph size={16} aria-hidden />
            <input
              className="kit-input"
              type={isEmail ? "email" : "tel"}
              placeholder={label}
              aria-label={label}
              value={field.value}
              onChange={(e) => update(index, { value: e.target.value })}
            />
            <select
              className="kit-input"
              aria-label={t.contactKindLabel}
              value={field.kind ?? ""}
              onChange={(e) =>
                update(index, {
                  kind: e.target.value === "" ? null : (e.target.value as ContactKind),
                })
              }
            >
              {KINDS.map((kind) => (
                <option key={kind ?? "none"} value={kind ?? ""}>
                  {kindLabel(kind)}
                </option>
              ))}
            </select>
            <IconButton
              label={t.contactRemoveField}
              icon={X}
              size="sm"
              onClick={() =>
                setForm((f) => ({ ...f, [key]: f[key].filter((_, i) => i !== index) }))
              }
            />
          </div>
        ))}
        <Button
          variant="ghost"
          size="sm"
          icon={Plus}
          onClick={() => setForm((f) => ({ ...f, [key]: [...f[key], { kind: null, value: "" }] }))}
        >
          {isEmail ? t.contactAddEmail : t.contactAddPhone}
        </Button>
      </fieldset>
    );
  };

  const text = (key: keyof Omit<ContactForm, "emails" | "phones">, label: string) => (
    <label className="kit-field">
      <span>{label}</span>
      <input
        ref={key === "firstName" ? firstName : undefined}
        value={form[key]}
        onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))}
      />
    </label>
  );

  return (
    <DialogFrame
      title={t.contactsTitle}
      className="contacts-dialog"
      onClose={onClose}
      actions={
        <div className="contacts-header-actions">
          <Button
            variant="ghost"
            size="sm"
            icon={Upload}
            disabled={busy}
            onClick={() => fileInput.current?.click()}
          >
            {importing ? t.contactsImporting : t.contactsImport}
          </Button>
          <Button variant="ghost" size="sm" icon={Download} disabled={busy} onClick={exportAll}>
            {t.contactsExport}
          </Button>
          <IconButton label={t.contactCancel} icon={X} size="sm" onClick={onClose} />
        </div>
      }
    >
      <input
        ref={fileInput}
        type="file"
        accept=".vcf,text/vcard"
        hidden
        data-testid="contacts-file"
        onChange={(e) => {
          const file = e.target.files?.[0];
          if (file) void importFile(file);
        }}
      />
      {notice && (
        <p className="contacts-notice" role="status">
          {notice}
        </p>
      )}
      <div className="contacts-body">
        <div className="contacts-list-column">
          <label className="contacts-search">
            <Search size={16} aria-hidden />
            <input
              type="search"
              placeholder={t.contactsSearchPlaceholder}
              aria-label={t.contactsSearchPlaceholder}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </label>
          <button type="button" className="contacts-row contacts-row--new" onClick={openNew}>
            <UserPlus size={16} aria-hidden />
            {t.contactsNew}
          </button>
          {list === null && !loadFailed && <Spinner />}
          {loadFailed && (
            <div className="contacts-empty">
              <p>{t.contactsLoadError}</p>
              <Button variant="secondary" size="sm" onClick={() => void load()}>
                {t.contactsRetry}
              </Button>
            </div>
          )}
          {list !== null && shown.length === 0 && (
            <p className="contacts-empty">
              {search.trim() === "" ? t.contactsEmpty : t.contactsSearchEmpty}
            </p>
          )}
          <ul className="contacts-list" aria-label={t.contactsTitle}>
            {shown.map((contact) => (
              <li key={contact.id}>
                <button
                  type="button"
                  className={`contacts-row${selection === contact.id ? " contacts-row--selected" : ""}`}
                  aria-current={selection === contact.id ? "true" : undefined}
                  onClick={() => open(contact)}
                >
                  <span className="contacts-row-name">{contact.name}</span>
                  <span className="contacts-row-sub">{subtitle(contact) ?? t.contactNoEmail}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
        <div className="contacts-detail">
          {selection === null ? (
            <div className="contacts-placeholder">
              <Mail size={40} aria-hidden />
              <p>{t.contactsEmpty}</p>
            </div>
          ) : (
            <form className="kit-form" onSubmit={save} aria-label={t.contactEdit}>
              <div className="contacts-pair">
                {text("firstName", t.contactFirstName)}
                {text("lastName", t.contactLastName)}
              </div>
              {text("displayName", t.contactDisplayName)}
              {entries("emails")}
              {entries("phones")}
              <div className="contacts-pair">
                {text("organization", t.contactOrganization)}
                {text("jobTitle", t.contactJobTitle)}
              </div>
              <label className="kit-field">
                <span>{t.contactNotes}</span>
                <textarea
                  rows={3}
                  value={form.notes}
                  onChange={(e) => setForm((f) => ({ ...f, notes: e.target.value }))}
                />
              </label>
              {formError && (
                <p className="kit-form-error" role="alert">
                  {formError}
                </p>
              )}
              <div className="kit-form-actions">
                {selection !== "new" && (
                  <Button variant="danger" size="sm" icon={Trash2} disabled={busy} onClick={remove}>
                    {t.contactDelete}
                  </Button>
                )}
                <span className="kit-form-actions-gap" />
                <Button
                  variant="ghost"
                  size="sm"
                  disabled={busy}
                  onClick={() => setSelection(null)}
                >
                  {t.contactCancel}
                </Button>
                <Button variant="primary" size="sm" type="submit" disabled={busy}>
                  {t.contactSave}
                </Button>
              </div>
            </form>
          )}
        </div>
      </div>
    </DialogFrame>
  );
}

export default ContactsDialog;
