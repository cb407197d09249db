// The compose window: recipients, subject, the formatted body, attachments and transfer links.
// It keeps the text as a draft while the user writes, and on Send stores the final draft and
// hands it to the mail page, which submits it after the undo window or schedules it.
import { ChevronDown, Maximize2, Minimize2, Minus, Paperclip, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import type { WorkspaceClient } from "../../api/client";
import {
  MAX_ATTACHMENT_BYTES,
  TRANSFER_EXPIRY_DAYS,
  type DraftInput,
  type RecentContact,
} from "../../api/compose";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { RichTextEditor } from "../../kit/editor/RichTextEditor";
import { formatSize } from "../../kit/formatSize";
import { IconButton } from "../../kit/IconButton";
import { Spinner } from "../../kit/Spinner";
import type { ComposeAttachment, ComposeContext, QueuedSend } from "./composeContext";
import {
  envelopeRecipients,
  initialContent,
  initialEditorHtml,
  linkEntryOf,
  localInputValue,
  messageBodies,
  nextFullHour,
  recipientCount,
  scheduleLabel,
  schedulePresets,
  unixSeconds,
  type LinkEntry,
  type Recipient,
} from "./composeRules";
import { ImproveControls } from "./ImproveControls";
import { RecipientField } from "./RecipientField";
import { useImprove } from "./useImprove";
import "./ComposeWindow.css";

/** A draft is saved this long after the last change. */
export const AUTOSAVE_MS = 3000;
/** The largest file a transfer link takes. */
export const MAX_TRANSFER_BYTES = 2 * 1024 * 1024 * 1024;

export interface ComposeWindowProps {
  client: WorkspaceClient;
  context: ComposeContext;
  fromEmail: string;
  fromName: string;
  fromOptions: string[];
  draftsMailboxId: string | null;
  signature: string;
  orgFooter: string;
  onClose: () => void;
  onQueueSend: (q: QueuedSend) => void;
  onScheduleSend: (q: QueuedSend & { sendAt: number }) => void;
  /** A modal yes/no question. */
  confirm?: (question: string) => boolean;
  /** The clock of the schedule menu. */
  now?: () => Date;
}

type Size = "normal" | "min" | "full";

interface Upload {
  id: number;
  name: string;
  sent: number;
  total: number;
}

let uploadSerial = 0;

export function ComposeWindow(props: ComposeWindowProps) {
  const {
    client,
    context,
    fromEmail,
    fromName,
    fromOptions,
    draftsMailboxId,
    signature,
    orgFooter,
    onClose,
    onQueueSend,
    onScheduleSend,
    confirm = (q) => globalThis.confirm(q),
    now = () => new Date(),
  } = props;
  const t = useTexts();
  const locale = useLocale().language;
  const first = useMemo(
    () => initialContent(context, [fromEmail, ...fromOptions], t, { locale }),
    // The first content is computed once, when the window opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const [from, setFrom] = useState(() =>
    first.from !== undefined && fromOptions.includes(first.from) ? first.from : fromEmail,
  );
  const [to, setTo] = useState<Recipient[]>(first.to);
  const [cc, setCc] = useState<Recipient[]>(first.cc);
  const [bcc, setBcc] = useState<Recipient[]>(first.bcc);
  const [showCc, setShowCc] = useState(first.showCc);
  const [showBcc, setShowBcc] = useState(first.showBcc);
  const [subject, setSubject] = useState(first.subject);
  const [editorHtml] = useState(
    () => first.editorHtml ?? initialEditorHtml(first.body, signature, orgFooter),
  );
  const [bodyHtml, setBodyHtml] = useState(editorHtml);
  const improve = useImprove(client, editorHtml, bodyHtml, setBodyHtml, (failed) =>
    setError(failed ? t.aiImproveFailed : null),
  );
  const [attachments, setAttachments] = useState<ComposeAttachment[]>(first.attachments);
  const [links, setLinks] = useState<LinkEntry[]>([]);
  const [expiryDays, setExpiryDays] = useState(7);
  const [uploads, setUploads] = useState<Upload[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [pickTime, setPickTime] = useState("");
  const [quoteShown, setQuoteShown] = useState(false);
  const [size, setSize] = useState<Size>("normal");
  const [contacts, setContacts] = useState<RecentContact[]>([]);
  const [savedNote, setSavedNote] = useState(false);
  const toInput = useRef<HTMLInputElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  // The last stored version of this draft, and the save running now.
  const draftId = useRef<string | null>(first.draftId ?? null);
  const saving = useRef<Promise<void>>(Promise.resolve());
  const closed = useRef(false);

  useEffect(() => {
    let live = true;
    client.recentContacts().then(
      (list) => live && setContacts(list),
      () => undefined,
    );
    if (context.mode !== "reply" && context.mode !== "replyAll") toInput.current?.focus();
    return () => {
      live = false;
    };
    // Once per window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [menuOpen]);

  const draftInput = (): DraftInput | null => {
    if (draftsMailboxId === null) return null;
    const bodies = messageBodies(bodyHtml, first.quote, links, t, { locale });
    return {
      mailboxId: draftsMailboxId,
      from: { name: fromName !== "" ? fromName : null, email: from },
      to: to.map(plain),
      cc: cc.map(plain),
      bcc: bcc.map(plain),
      subject,
      bodyText: bodies.text,
      bodyHtml: bodies.html,
      inReplyTo: first.inReplyTo,
      references: first.references,
      attachments: attachments.map((a) => ({ blobId: a.blobId, type: a.type, name: a.name })),
    };
  };

  const written =
    JSON.stringify([to, cc, bcc]) !== JSON.stringify([first.to, first.cc, first.bcc]) ||
    subject.trim() !== first.subject.trim() ||
    bodyHtml !== editorHtml ||
    attachments.length !== first.attachments.length ||
    links.length > 0;

  /** Stores the current content as the draft, replacing the version stored before. */
  const saveDraft = (): Promise<void> => {
    const input = draftInput();
    if (!input) return saving.current;
    const run = saving.current.then(async () => {
      if (closed.current) return;
      try {
        const id = await client.createDraft(input, draftId.current ?? undefined);
        draftId.current = id;
        setSavedNote(true);
      } catch {
        // The next change tries again; Send reports its own failure.
      }
    });
    saving.current = run;
    return run;
  };

  // Autosave: a few seconds after the last change.
  const saveRef = useRef(saveDraft);
  saveRef.current = saveDraft;
  const changeKey = JSON.stringify([from, to, cc, bcc, subject, bodyHtml, attachments, links]);
  const firstKey = useRef(changeKey);
  useEffect(() => {
    if (changeKey === firstKey.current || sending) return;
    setSavedNote(false);
    const timer = setTimeout(() => void saveRef.current(), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [changeKey, sending]);

  useEffect(
    () => () => {
      closed.current = true;
    },
    [],
  );

  /** Closes the window; what was written stays in Drafts. */
  const keepAndClose = () => {
    if (!written) {
      onClose();
      return;
    }
    if (!confirm(t.composeCloseConfirm)) return;
    const input = draftInput();
    closed.current = true;
    if (input) {
      const replaces = () => draftId.current ?? undefined;
      void saving.current.then(() => client.createDraft(input, replaces())).catch(() => undefined);
    }
    onClose();
  };

  const discard = () => {
    if ((written || draftId.current !== null) && !confirm(t.composeDiscardConfirm)) return;
    closed.current = true;
    void saving.current.then(() => {
      if (draftId.current !== null) void client.destroy(draftId.current).catch(() => undefined);
    });
    onClose();
  };

  // ---- attachments ---------------------------------------------------------------------------
  const addFiles = async (files: File[]) => {
    for (const file of files) {
      setError(null);
      if (file.size > MAX_TRANSFER_BYTES) {
        setError(t.composeTooLarge(file.name));
        continue;
      }
      const id = ++uploadSerial;
      setUploads((old) => [...old, { id, name: file.name, sent: 0, total: file.size }]);
      const progress = (sent: number, total: number) =>
        setUploads((old) => old.map((u) => (u.id === id ? { ...u, sent, total } : u)));
      const source = { bytes: file, type: file.type, name: file.name };
      try {
        if (file.size > MAX_ATTACHMENT_BYTES) {
          const link = await client.uploadShare(source, expiryDays, progress);
          setLinks((old) => [...old, linkEntryOf(link)]);
        } else {
          const blob = await client.uploadFile(source, progress);
          setAttachments((old) => [
            ...old,
            { blobId: blob.blobId, name: file.name, type: blob.type, size: blob.size },
          ]);
        }
      } catch {
        setError(t.attachmentUploadFailed);
      } finally {
        setUploads((old) => old.filter((u) => u.id !== id));
      }
    }
  };

  // ---- sending -------------------------------------------------------------------------------
  const busy = sending || uploads.length > 0;

  const send = async (sendAt?: number) => {
    if (busy) return;
    if (to.length + cc.length + bcc.length === 0) {
      setError(t.composeNoRecipients);
      return;
    }
    if ([...to, ...cc, ...bcc].some((r) => r.invalid)) {
      setError(t.composeInvalidRecipients);
      return;
    }
    const input = draftInput();
    if (!input) {
      setError(t.composeSendError);
      return;
    }
    setSending(true);
    setError(null);
    try {
      await saving.current;
      const emailId = await client.createDraft(input, draftId.current ?? undefined);
      draftId.current = emailId;
      closed.current = true;
      const q: QueuedSend = { emailId, fromEmail: from, rcpts: envelopeRecipients(to, cc, bcc) };
      if (sendAt === undefined) onQueueSend(q);
      else onScheduleSend({ ...q, sendAt });
    } catch {
      setError(t.composeSendError);
      setSending(false);
    }
  };

  // The window's own keys; they never reach the mail screen's shortcuts.
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !event.altKey) {
      event.preventDefault();
      void send();
      return;
    }
    if (event.key !== "Escape" || event.defaultPrevented) return;
    event.preventDefault();
    if (menuOpen) setMenuOpen(false);
    else keepAndClose();
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void send();
  };

  const schedule = (at: Date) => {
    setMenuOpen(false);
    void send(unixSeconds(at));
  };

  const title =
    context.mode === "reply"
      ? t.composeReplyTitle
      : context.mode === "replyAll"
        ? t.composeReplyAllTitle
        : context.mode === "forward"
          ? t.composeForwardTitle
          : context.mode === "draft"
            ? t.composeDraftTitle
            : t.composeTitle;
  const count = recipientCount(to, cc, bcc);
  const sent = uploads.reduce((s, u) => s + u.sent, 0);
  const total = uploads.reduce((s, u) => s + u.total, 0);
  const percent = total > 0 ? Math.min(100, Math.floor((sent / total) * 100)) : 0;

  const header = (
    <div className="compose__header" onClick={size === "min" ? () => setSize("normal") : undefined}>
      <span className="compose__title">{title}</span>
      {count > 0 && <span className="compose__count">{t.recipientCount(count)}</span>}
      {savedNote && size !== "min" && <span className="compose__saved">{t.composeDraftSaved}</span>}
      <span className="compose__header-tools" onClick={(event) => event.stopPropagation()}>
        <IconButton
          size="sm"
          label={size === "min" ? t.composeRestore : t.composeMinimize}
          icon={Minus}
          onClick={() => setSize((s) => (s === "min" ? "normal" : "min"))}
        />
        <IconButton
          size="sm"
          label={size === "full" ? t.composeCollapse : t.composeExpand}
          icon={size === "full" ? Minimize2 : Maximize2}
          onClick={() => setSize((s) => (s === "full" ? "normal" : "full"))}
        />
        <IconButton size="sm" label={t.composeDiscard} icon={X} onClick={discard} />
      </span>
    </div>
  );

  const presets = schedulePresets(now());
  const presetText = {
    tomorrowMorning: t.scheduleTomorrowMorning,
    tomorrowAfternoon: t.scheduleTomorrowAfternoon,
    mondayMorning: t.scheduleMondayMorning,
  };

  return (
    <>
      {size === "full" && <div className="compose__backdrop" aria-hidden />}
      <section
        className={`compose compose--${size}`}
        role="dialog"
        aria-modal={size === "full"}
        aria-label={title}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {header}
        <form className="compose__form" onSubmit={onSubmit} hidden={size === "min"}>
          {fromOptions.length > 1 ? (
            <label className="compose__row">
              <span className="compose__row-label">{t.composeFrom}</span>
              <select value={from} onChange={(event) => setFrom(event.target.value)}>
                {fromOptions.map((address) => (
                  <option key={address} value={address}>
                    {address}
                  </option>
                ))}
              </select>
            </label>
          ) : (
            <div className="compose__row">
              <span className="compose__row-label">{t.composeFrom}</span>
              <span className="compose__from" data-testid="compose-from">
                {from}
              </span>
            </div>
          )}
          <RecipientField
            label={t.composeTo}
            value={to}
            onChange={setTo}
            contacts={contacts}
            onSubmit={() => void send()}
            inputRef={toInput}
          >
            <span className="compose__cc-buttons">
              {!showCc && (
                <button type="button" onClick={() => setShowCc(true)}>
                  {t.composeCc}
                </button>
              )}
              {!showBcc && (
                <button type="button" onClick={() => setShowBcc(true)}>
                  {t.composeBcc}
                </button>
              )}
            </span>
          </RecipientField>
          {showCc && (
            <RecipientField
              label={t.composeCc}
              value={cc}
              onChange={setCc}
              contacts={contacts}
              onSubmit={() => void send()}
            />
          )}
          {showBcc && (
            <RecipientField
              label={t.composeBcc}
              value={bcc}
              onChange={setBcc}
              contacts={contacts}
              onSubmit={() => void send()}
            />
          )}
          <label className="compose__row">
            <span className="compose__row-label">{t.composeSubject}</span>
            <input
              className="compose__subject"
              aria-label={t.composeSubject}
              placeholder={t.composeSubjectPlaceholder}
              value={subject}
              onChange={(event) => setSubject(event.target.value)}
            />
          </label>
          <RichTextEditor
            key={improve.editorKey}
            initialHtml={improve.editorHtml}
            onChange={setBodyHtml}
            placeholder={t.composeBodyPlaceholder}
            autoFocus={context.mode === "reply" || context.mode === "replyAll"}
          />
          {first.quote !== "" && (
            <div className="compose__quote">
              <button type="button" onClick={() => setQuoteShown((s) => !s)}>
                {quoteShown ? t.hideQuoted : t.showQuoted}
              </button>
              {quoteShown && <pre>{first.quote}</pre>}
            </div>
          )}
          {(attachments.length > 0 || uploads.length > 0) && (
            <div className="compose__files" aria-label={t.attachments}>
              {attachments.map((a) => (
                <span key={a.blobId} className="compose__file">
                  <Paperclip size={12} aria-hidden />
                  <span className="compose__file-name" title={a.name}>
                    {a.name}
                  </span>
                  <span className="compose__file-size">{formatSize(a.size, locale)}</span>
                  <button
                    type="button"
                    aria-label={t.removeRecipient(a.name)}
                    onClick={() =>
                      setAttachments((old) => old.filter((x) => x.blobId !== a.blobId))
                    }
                  >
                    <X size={12} aria-hidden />
                  </button>
                </span>
              ))}
              {uploads.length > 0 && (
                <span className="compose__file compose__file--busy">
                  <Spinner size={12} label={t.attachmentUploading} />
                  <span>{t.composeUploadProgress(percent)}</span>
                  <progress max={100} value={percent} aria-label={t.attachmentUploading} />
                </span>
              )}
            </div>
          )}
          {links.length > 0 && (
            <div className="compose__files">
              {links.map((l) => (
                <span key={l.url} className="compose__file compose__file--link">
                  <span className="compose__file-name" title={l.name}>
                    {l.name}
                  </span>
                  <span className="compose__file-size">
                    {formatSize(l.size, locale)} · {t.transferLink}
                  </span>
                  <button
                    type="button"
                    aria-label={t.removeRecipient(l.name)}
                    onClick={() => setLinks((old) => old.filter((x) => x.url !== l.url))}
                  >
                    <X size={12} aria-hidden />
                  </button>
                </span>
              ))}
            </div>
          )}
          {error !== null && (
            <div className="compose__error" role="alert">
              {error}
            </div>
          )}
          <div className="compose__footer">
            <IconButton size="sm" label={t.composeDiscard} icon={Trash2} onClick={discard} />
            <IconButton
              size="sm"
              label={t.attach}
              icon={Paperclip}
              onClick={() => fileInput.current?.click()}
            />
            <input
              ref={fileInput}
              type="file"
              multiple
              hidden
              data-testid="compose-file-input"
              onChange={(event) => {
                const files = [...(event.target.files ?? [])];
                event.target.value = "";
                void addFiles(files);
              }}
            />
            <select
              className="compose__expiry"
              aria-label={t.transferExpiryTitle}
              title={t.transferExpiryTitle}
              value={expiryDays}
              onChange={(event) => setExpiryDays(Number(event.target.value))}
            >
              {TRANSFER_EXPIRY_DAYS.map((days) => (
                <option key={days} value={days}>
                  {t.transferExpiryOption(days)}
                </option>
              ))}
            </select>
            <span className="compose__spacer" />
            <ImproveControls improve={improve} />
            <div className="compose__send" ref={menuRef}>
              <button type="submit" className="compose__send-button" disabled={busy}>
                {busy && <Spinner size={14} label={t.composeSending} />}
                {t.composeSend}
              </button>
              <button
                type="button"
                className="compose__send-caret"
                aria-label={t.scheduleSend}
                aria-haspopup="menu"
                aria-expanded={menuOpen}
                disabled={busy}
                onClick={() => setMenuOpen((o) => !o)}
              >
                <ChevronDown size={14} aria-hidden />
              </button>
              {menuOpen && (
                <div className="compose__menu" role="menu" aria-label={t.scheduleSend}>
                  <div className="compose__menu-title">{t.scheduleSend}</div>
                  {presets.map((p) => (
                    <button type="button" role="menuitem" key={p.id} onClick={() => schedule(p.at)}>
                      <span>{presetText[p.id]}</span>
                      <span className="compose__menu-time">{scheduleLabel(p.at, locale)}</span>
                    </button>
                  ))}
                  <label className="compose__menu-pick">
                    <span>{t.schedulePickTime}</span>
                    <input
                      type="datetime-local"
                      aria-label={t.schedulePickTime}
                      min={nextFullHour(now())}
                      value={pickTime || nextFullHour(now())}
                      onChange={(event) => setPickTime(event.target.value)}
                    />
                  </label>
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      const at = new Date(pickTime || nextFullHour(now()));
                      if (!Number.isNaN(at.getTime()) && localInputValue(at) >= nextFullHour(now()))
                        schedule(at);
                    }}
                  >
                    {t.scheduleSend}
                  </button>
                </div>
              )}
            </div>
          </div>
        </form>
      </section>
    </>
  );
}

function plain(r: Recipient) {
  return { name: r.name ?? null, email: r.email };
}
