// The group dialogs: creating a group, and managing one (name, list address, members, deletion).
// A refused action keeps what was typed and says why.
import { AtSign, Users } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsoleDialog } from "../../kit/ConsoleDialog";
import { Spinner } from "../../kit/Spinner";
import { ValueChips } from "../../kit/ValueChips";
import { detailOf, type AdminApi, type AdminGroup, type AdminUser } from "../adminApi";
import type { Confirm } from "../AdminConsole";

type DialogError = { text: string; detail?: string } | null;

export interface NewGroupDialogProps {
  api: Pick<AdminApi, "createGroup">;
  onClose: () => void;
  onCreated: () => void;
}

export function NewGroupDialog({ api, onClose, onCreated }: NewGroupDialogProps) {
  const t = useTexts();
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<DialogError>(null);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    const trimmed = name.trim();
    if (busy || trimmed === "") return;
    setBusy(true);
    setError(null);
    try {
      await api.createGroup(trimmed);
      onCreated();
    } catch (failure) {
      setError({ text: t.groupCreateError, detail: detailOf(failure) });
      setBusy(false);
    }
  };

  return (
    <ConsoleDialog
      title={t.adminNewGroup}
      icon={Users}
      onClose={onClose}
      error={error}
      onCancel={onClose}
      primary={
        <Button type="submit" form="admin-new-group" disabled={busy}>
          {busy && (
            <span aria-hidden className="admin-button-spinner">
              <Spinner size={14} />
            </span>
          )}
          {t.groupCreate}
        </Button>
      }
    >
      <form id="admin-new-group" className="kit-form" onSubmit={(e) => void submit(e)}>
        <label className="kit-field">
          {t.groupName}
          <input
            autoFocus
            value={name}
            placeholder={t.groupNamePlaceholder}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
      </form>
    </ConsoleDialog>
  );
}

export interface GroupDialogProps {
  api: Pick<
    AdminApi,
    | "renameGroup"
    | "setGroupAddress"
    | "addGroupMember"
    | "removeGroupMember"
    | "deleteGroup"
    | "listUsers"
  >;
  /** The group as the page last read it. */
  group: AdminGroup;
  domain: string;
  confirm: Confirm;
  onClose: () => void;
  /** After a change that closes the dialog (rename, address, deletion). */
  onClosingChange: () => void;
  /** After a membership change: shows it at once and reads the list again. */
  onStored: (change: (group: AdminGroup) => AdminGroup) => Promise<unknown>;
}

export function GroupDialog({
  api,
  group,
  domain,
  confirm,
  onClose,
  onClosingChange,
  onStored,
}: GroupDialogProps) {
  const t = useTexts();
  const [name, setName] = useState(group.name);
  const [address, setAddress] = useState(group.address ?? "");
  const [users, setUsers] = useState<AdminUser[]>([]);
  const [chosen, setChosen] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<DialogError>(null);

  // The candidates are read once per opening; without them the select stays disabled.
  useEffect(() => {
    let live = true;
    api.listUsers().then(
      (list) => {
        if (live) setUsers(list);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [api]);

  const run = async (work: () => Promise<void>, failureText: string): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await work();
      return true;
    } catch (failure) {
      setError({ text: failureText, detail: detailOf(failure) });
      return false;
    } finally {
      setBusy(false);
    }
  };

  const closingChange = async (work: () => Promise<void>, failureText: string) => {
    if (busy) return;
    if (await run(work, failureText)) onClosingChange();
  };

  const memberIds = new Set(group.members.map((m) => m.id));
  const candidates = users.filter((u) => !memberIds.has(u.id));
  const trimmedName = name.trim();
  const trimmedAddress = address.trim();

  const addMember = async () => {
    const user = candidates.find((u) => u.id === chosen);
    if (!user || busy) return;
    await run(async () => {
      await api.addGroupMember(group.id, user.id);
      setChosen("");
      await onStored((g) => ({
        ...g,
        members: [...g.members, { id: user.id, email: user.email }],
        memberCount: g.memberCount + 1,
      }));
    }, t.groupActionError);
  };

  const removeMember = async (userId: string) => {
    if (busy) return;
    await run(async () => {
      await api.removeGroupMember(group.id, userId);
      await onStored((g) => ({
        ...g,
        members: g.members.filter((m) => m.id !== userId),
        memberCount: Math.max(0, g.memberCount - 1),
      }));
    }, t.groupActionError);
  };

  const remove = () => {
    if (busy || !confirm(t.groupDeleteConfirm(group.name))) return;
    void closingChange(() => api.deleteGroup(group.id), t.groupActionError);
  };

  return (
    <ConsoleDialog
      title={group.name}
      icon={group.address ? AtSign : Users}
      onClose={onClose}
      error={error}
      start={
        <Button variant="danger" disabled={busy} onClick={remove}>
          {t.groupDelete}
        </Button>
      }
      primary={<Button onClick={onClose}>{t.groupClose}</Button>}
    >
      <div className="kit-field">
        <label htmlFor="admin-group-name">{t.groupName}</label>
        <div className="kit-console-inline">
          <input
            id="admin-group-name"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && trimmedName !== "" && trimmedName !== group.name)
                void closingChange(
                  () => api.renameGroup(group.id, trimmedName),
                  t.groupActionError,
                );
            }}
          />
          <Button
            variant="ghost"
            size="sm"
            disabled={busy || trimmedName === "" || trimmedName === group.name}
            onClick={() =>
              void closingChange(() => api.renameGroup(group.id, trimmedName), t.groupActionError)
            }
          >
            {t.groupRename}
          </Button>
        </div>
      </div>
      <div className="kit-field">
        <label htmlFor="admin-group-address">{t.groupListAddress}</label>
        <div className="kit-console-inline">
          <input
            id="admin-group-address"
            type="email"
            value={address}
            placeholder={t.groupAddressExample(domain || "example.com")}
            onChange={(e) => setAddress(e.target.value)}
          />
          <Button
            variant="ghost"
            size="sm"
            disabled={busy || trimmedAddress === ""}
            onClick={() =>
              void closingChange(
                () => api.setGroupAddress(group.id, trimmedAddress),
                t.groupAddressError,
              )
            }
          >
            {t.groupAddressSave}
          </Button>
          {group.address && (
            <Button
              variant="ghost"
              size="sm"
              disabled={busy}
              onClick={() =>
                void closingChange(() => api.setGroupAddress(group.id), t.groupActionError)
              }
            >
              {t.groupAddressClear}
            </Button>
          )}
        </div>
        <p className="kit-console-hint">{t.groupListAddressHint}</p>
      </div>
      <div className="kit-field" role="group" aria-labelledby="admin-group-members">
        <span id="admin-group-members">{t.groupMembers}</span>
        {group.members.length === 0 ? (
          <p className="admin-muted">{t.groupNoMembers}</p>
        ) : (
          <ValueChips
            chips={group.members.map((m) => ({ key: m.id, label: m.email }))}
            disabled={busy}
            onRemove={(chip) => void removeMember(chip.key)}
          />
        )}
        <div className="kit-console-inline">
          <select
            aria-label={t.groupMemberPick}
            value={chosen}
            disabled={candidates.length === 0}
            onChange={(e) => setChosen(e.target.value)}
          >
            <option value="">{t.groupMemberPick}</option>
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
            onClick={() => void addMember()}
          >
            {t.groupAddMember}
          </Button>
        </div>
      </div>
    </ConsoleDialog>
  );
}
