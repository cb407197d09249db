// Who may open a user's mailbox: the delegates with their access, send permission and folder
// scope, and a select of colleagues to add. Every change is stored at once and the list is then
// read again from the server; every failure says so.
import { Folder, KeyRound, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { Delegate } from "../../api/mailSettings";
import { useTexts } from "../../i18n/locale-store";
import { AccessControls } from "../../kit/AccessControls";
import { Button } from "../../kit/Button";
import { ConsoleDialog } from "../../kit/ConsoleDialog";
import { folderLabel } from "../../kit/folderLabel";
import { IconButton } from "../../kit/IconButton";
import { Spinner } from "../../kit/Spinner";
import { detailOf, type AdminApi, type AdminUser, type MailboxRef } from "../adminApi";

export type DelegationApi = Pick<
  AdminApi,
  "listDelegates" | "grantDelegate" | "revokeDelegate" | "adminUserMailboxes"
>;

export interface DelegationDialogProps {
  api: DelegationApi;
  owner: AdminUser;
  /** The users page's current list: the candidates come from it. */
  users: AdminUser[];
  onClose: () => void;
}

function toggled(list: string[], id: string, on: boolean): string[] {
  return on ? (list.includes(id) ? list : [...list, id]) : list.filter((x) => x !== id);
}

export function DelegationDialog({ api, owner, users, onClose }: DelegationDialogProps) {
  const t = useTexts();
  const [delegates, setDelegates] = useState<Delegate[] | null>(null);
  const [folders, setFolders] = useState<MailboxRef[]>([]);
  const [chosen, setChosen] = useState("");
  const [openFor, setOpenFor] = useState<string | null>(null);
  const [folderDraft, setFolderDraft] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ text: string; detail?: string } | null>(null);
  const live = useRef(true);

  const load = useCallback(async () => {
    setError(null);
    const [list, boxes] = await Promise.allSettled([
      api.listDelegates(owner.id),
      api.adminUserMailboxes(owner.id),
    ]);
    if (!live.current) return;
    if (list.status === "fulfilled") setDelegates(list.value);
    else setError({ text: t.delegateError, detail: detailOf(list.reason) });
    // Without the owner's folders the folder limit is simply not offered.
    if (boxes.status === "fulfilled") setFolders(boxes.value);
  }, [api, owner.id, t]);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  /** One change: busy meanwhile, a reload after success, the failure said otherwise. */
  const change = async (work: () => Promise<void>): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await work();
      await load();
      return true;
    } catch (failure) {
      if (live.current) setError({ text: t.delegateError, detail: detailOf(failure) });
      return false;
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const grant = (d: Pick<Delegate, "id" | "canWrite" | "sendMode" | "folders">) =>
    change(() =>
      api.grantDelegate({
        ownerId: owner.id,
        delegateId: d.id,
        // a send permission always comes with managing access
        canWrite: d.canWrite || d.sendMode !== "none",
        sendMode: d.sendMode,
        folders: d.folders,
      }),
    );

  const taken = new Set((delegates ?? []).map((d) => d.id));
  const candidates = users.filter((u) => u.id !== owner.id && !taken.has(u.id));
  const folderName = (id: string) => {
    const folder = folders.find((f) => f.id === id);
    return folder ? folderLabel(folder, t) : id;
  };

  const add = async () => {
    const user = candidates.find((u) => u.id === chosen);
    if (!user || busy) return;
    // A refused grant keeps the choice, so that it can be tried again.
    if (await grant({ id: user.id, canWrite: true, sendMode: "none", folders: [] })) {
      if (live.current) setChosen("");
    }
  };

  return (
    <ConsoleDialog
      title={t.delegateTitle(owner.email)}
      icon={KeyRound}
      onClose={onClose}
      error={error}
      primary={<Button onClick={onClose}>{t.delegateClose}</Button>}
    >
      <p className="admin-dialog-intro">{t.delegateIntro}</p>
      {delegates === null ? (
        error ? null : (
          <div className="admin-dialog-loading">
            <Spinner size={18} label={t.adminLoading} />
          </div>
        )
      ) : delegates.length === 0 ? (
        <p className="admin-muted">{t.delegateNone}</p>
      ) : (
        <ul className="admin-delegates">
          {delegates.map((d) => (
            <li key={d.id} className="admin-delegate">
              <div className="admin-delegate-row">
                <span className="admin-delegate-email" title={d.email}>
                  {d.email}
                </span>
                <AccessControls
                  canWrite={d.canWrite}
                  sendMode={d.sendMode}
                  disabled={busy}
                  onChange={(canWrite, sendMode) =>
                    void grant({ id: d.id, canWrite, sendMode, folders: d.folders })
                  }
                />
                {folders.length > 0 && (
                  <IconButton
                    label={t.delegateFoldersLabel}
                    icon={Folder}
                    size="sm"
                    active={openFor === d.id}
                    onClick={() => {
                      if (openFor === d.id) return setOpenFor(null);
                      setFolderDraft(d.folders);
                      setOpenFor(d.id);
                    }}
                  />
                )}
                <IconButton
                  label={t.delegateRemove}
                  icon={X}
                  size="sm"
                  disabled={busy}
                  onClick={() => void change(() => api.revokeDelegate(owner.id, d.id))}
                />
              </div>
              <div className="admin-delegate-scope">
                {d.folders.length === 0
                  ? t.delegateWholeMailbox
                  : d.folders.map(folderName).join(", ")}
              </div>
              {openFor === d.id && (
                <div className="admin-folder-editor">
                  <div className="admin-folder-grid">
                    {folders.map((f) => (
                      <label key={f.id} className="admin-check">
                        <input
                          type="checkbox"
                          checked={folderDraft.includes(f.id)}
                          onChange={(e) =>
                            setFolderDraft((list) => toggled(list, f.id, e.target.checked))
                          }
                        />
                        <span>{folderLabel(f, t)}</span>
                      </label>
                    ))}
                  </div>
                  <div className="admin-folder-buttons">
                    {/* Nothing ticked would widen the grant to the whole mailbox: that has its
                        own button, so a narrowing never becomes a widening by accident. */}
                    <Button
                      variant="ghost"
                      size="sm"
                      disabled={busy || folderDraft.length === 0}
                      onClick={() => {
                        setOpenFor(null);
                        void grant({ ...d, folders: folderDraft });
                      }}
                    >
                      {t.delegateFoldersSave}
                    </Button>
                    <Button
                      variant="ghost"
                      size="sm"
                      disabled={busy || d.folders.length === 0}
                      onClick={() => {
                        setOpenFor(null);
                        void grant({ ...d, folders: [] });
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
      <div className="kit-console-inline admin-delegate-add">
        <select
          aria-label={t.delegatePeople}
          value={chosen}
          disabled={candidates.length === 0}
          onChange={(e) => setChosen(e.target.value)}
        >
          <option value="">{t.delegatePeople}</option>
          {candidates.map((u) => (
            <option key={u.id} value={u.id}>
              {u.email}
            </option>
          ))}
        </select>
        <Button
          variant="ghost"
          size="sm"
          disabled={busy || chosen === ""}
          onClick={() => void add()}
        >
          {t.delegateAdd}
        </Button>
      </div>
    </ConsoleDialog>
  );
}
