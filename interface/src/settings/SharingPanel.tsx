// The Sharing section: who may open the user's own mailbox, with which rights and folders.
// Every change is stored at once and the list is then read again from the server.
import { Folder, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import type { Mailbox } from "../api/mailboxes";
import type { Delegate, SendMode, ShareRequest } from "../api/mailSettings";
import { useTexts } from "../i18n/locale-store";
import { AccessControls } from "../kit/AccessControls";
import { Button } from "../kit/Button";
import { IconButton } from "../kit/IconButton";
import { Spinner } from "../kit/Spinner";

export interface SharingClient {
  myDelegates(): Promise<Delegate[]>;
  shareMyMailbox(request: ShareRequest): Promise<void>;
  unshareMyMailbox(delegateId: string): Promise<void>;
  ownAccountId(): Promise<string>;
  mailboxesFor(accountId: string): Promise<Mailbox[]>;
}

interface FolderRef {
  id: string;
  name: string;
}

interface AddForm {
  email: string;
  canWrite: boolean;
  sendMode: SendMode;
  limit: boolean;
  chosen: string[];
}

const EMPTY_FORM: AddForm = {
  email: "",
  canWrite: true,
  sendMode: "none",
  limit: false,
  chosen: [],
};

function toggled(list: string[], id: string, on: boolean): string[] {
  return on ? (list.includes(id) ? list : [...list, id]) : list.filter((x) => x !== id);
}

export function SharingPanel({ client }: { client: SharingClient }) {
  const t = useTexts();
  const [delegates, setDelegates] = useState<Delegate[] | null>(null);
  const [folders, setFolders] = useState<FolderRef[]>([]);
  const [form, setForm] = useState<AddForm>(EMPTY_FORM);
  const [openFor, setOpenFor] = useState<string | null>(null);
  const [folderDraft, setFolderDraft] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  const load = useCallback(() => {
    setError(null);
    client.myDelegates().then(
      (list) => {
        if (live.current) setDelegates(list);
      },
      () => {
        if (live.current) {
          setDelegates((current) => current ?? []);
          setError(t.delegateError);
        }
      },
    );
    client
      .ownAccountId()
      .then((id) => client.mailboxesFor(id))
      .then(
        (boxes) => {
          if (live.current) setFolders(boxes.map((b) => ({ id: b.id, name: b.name })));
        },
        () => {
          // the folder limit is then simply not offered
        },
      );
  }, [client, t]);

  useEffect(() => {
    live.current = true;
    load();
    return () => {
      live.current = false;
    };
  }, [load]);

  /** Runs one change; reloads after success, shows `failure` otherwise. */
  const change = async (work: () => Promise<void>, failure: string): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await work();
      if (live.current) load();
      return true;
    } catch {
      if (live.current) setError(failure);
      return false;
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const share = (request: ShareRequest) =>
    change(() => client.shareMyMailbox(request), t.sharingAddError);

  const email = form.email.trim();
  // A limit with no folder ticked would share the whole mailbox.
  const formReady = email !== "" && !(form.limit && form.chosen.length === 0);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!formReady || busy) return;
    const ok = await share({
      email,
      canWrite: form.canWrite,
      sendMode: form.sendMode,
      folders: form.limit ? form.chosen : [],
    });
    // A refused share keeps what was typed, so that it can be corrected.
    if (ok && live.current) setForm(EMPTY_FORM);
  };

  const folderName = (id: string) => folders.find((f) => f.id === id)?.name ?? id;

  return (
    <div className="settings-sharing">
      {delegates === null ? (
        <div className="settings-panel-loading">
          <Spinner size={18} label={t.mailLoading} />
        </div>
      ) : delegates.length === 0 ? (
        <p className="settings-muted">{t.sharingNone}</p>
      ) : (
        <ul className="settings-delegate-list">
          {delegates.map((d) => (
            <li key={d.id} className="settings-delegate">
              <div className="settings-delegate-row">
                <span className="settings-delegate-email" title={d.email}>
                  {d.email}
                </span>
                <AccessControls
                  canWrite={d.canWrite}
                  sendMode={d.sendMode}
                  disabled={busy}
                  onChange={(canWrite, sendMode) =>
                    void share({ email: d.email, canWrite, sendMode, folders: d.folders })
                  }
                />
                <IconButton
                  label={t.delegateFoldersLabel}
                  title={t.delegateFoldersLabel}
                  icon={Folder}
                  size="sm"
                  active={openFor === d.id}
                  onClick={() => {
                    if (openFor === d.id) return setOpenFor(null);
                    setFolderDraft(d.folders);
                    setOpenFor(d.id);
                  }}
                />
                <IconButton
                  label={t.delegateRemove}
                  icon={Trash2}
                  size="sm"
                  disabled={busy}
                  onClick={() => void change(() => client.unshareMyMailbox(d.id), t.delegateError)}
                />
              </div>
              <div className="settings-delegate-scope">
                {d.folders.length === 0
                  ? t.delegateWholeMailbox
                  : d.folders.map(folderName).join(", ")}
              </div>
              {openFor === d.id && (
                <div className="settings-folder-editor">
                  <FolderChecklist
                    folders={folders}
                    chosen={folderDraft}
                    onToggle={(id, on) => setFolderDraft((list) => toggled(list, id, on))}
                  />
                  <div className="settings-folder-editor-buttons">
                    <Button
                      size="sm"
                      disabled={busy || folderDraft.length === 0}
                      onClick={() => {
                        setOpenFor(null);
                        void share({
                          email: d.email,
                          canWrite: d.canWrite,
                          sendMode: d.sendMode,
                          folders: folderDraft,
                        });
                      }}
                    >
                      {t.delegateFoldersSave}
                    </Button>
                    <Button
                      variant="secondary"
                      size="sm"
                      disabled={busy || d.folders.length === 0}
                      onClick={() => {
                        setOpenFor(null);
                        void share({
                          email: d.email,
                          canWrite: d.canWrite,
                          sendMode: d.sendMode,
                          folders: [],
                        });
                      }}
                    >
                      {t.delegateWholeMailbox}
                    </Button>
                    <Button variant="ghost" size="sm" onClick={() => setOpenFor(null)}>
                      {t.delegateFoldersCancel}
                    </Button>
                  </div>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      <form className="settings-share-form" onSubmit={(e) => void submit(e)}>
        <div className="settings-share-row">
          <input
            type="email"
            className="settings-input"
            value={form.email}
            placeholder={t.sharingEmailPlaceholder}
            aria-label={t.sharingEmailPlaceholder}
            onChange={(e) => setForm({ ...form, email: e.target.value })}
          />
          <AccessControls
            canWrite={form.canWrite}
            sendMode={form.sendMode}
            disabled={busy}
            onChange={(canWrite, sendMode) => setForm({ ...form, canWrite, sendMode })}
          />
          <Button type="submit" size="sm" disabled={busy || !formReady}>
            {t.sharingAdd}
          </Button>
        </div>
        {folders.length > 0 && (
          <label className="settings-check">
            <input
              type="checkbox"
              checked={form.limit}
              onChange={(e) => setForm({ ...form, limit: e.target.checked })}
            />
            {t.delegateLimitFolders}
          </label>
        )}
        {form.limit && (
          <FolderChecklist
            folders={folders}
            chosen={form.chosen}
            onToggle={(id, on) => setForm({ ...form, chosen: toggled(form.chosen, id, on) })}
          />
        )}
      </form>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function FolderChecklist({
  folders,
  chosen,
  onToggle,
}: {
  folders: FolderRef[];
  chosen: string[];
  onToggle: (id: string, on: boolean) => void;
}) {
  return (
    <div className="settings-folder-grid">
      {folders.map((f) => (
        <label key={f.id} className="settings-check">
          <input
            type="checkbox"
            checked={chosen.includes(f.id)}
            onChange={(e) => onToggle(f.id, e.target.checked)}
          />
          {f.name}
        </label>
      ))}
    </div>
  );
}
