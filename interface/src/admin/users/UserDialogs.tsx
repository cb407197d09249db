// The user dialogs: adding a user, and managing one (password, aliases, deletion). A refused
// action keeps what was typed and says why, with the server's explanation when it gave one.
import { UserPlus, UserRound } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsoleDialog } from "../../kit/ConsoleDialog";
import { Spinner } from "../../kit/Spinner";
import { ValueChips } from "../../kit/ValueChips";
import { detailOf, type AdminApi, type AdminUser } from "../adminApi";
import type { Confirm } from "../AdminConsole";
import { aliasToAdd, MIN_PASSWORD, validNewUser } from "./userRules";

type DialogError = { text: string; detail?: string } | null;

export interface NewUserDialogProps {
  api: Pick<AdminApi, "createUser">;
  domain: string;
  onClose: () => void;
  onCreated: () => void;
}

export function NewUserDialog({ api, domain, onClose, onCreated }: NewUserDialogProps) {
  const t = useTexts();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<DialogError>(null);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    if (!validNewUser(email, password)) {
      setError({ text: t.userInvalid });
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await api.createUser(email.trim(), password);
      onCreated();
    } catch (failure) {
      setError({ text: t.userCreateError, detail: detailOf(failure) });
      setBusy(false);
    }
  };

  return (
    <ConsoleDialog
      title={t.adminAddUser}
      icon={UserPlus}
      onClose={onClose}
      error={error}
      onCancel={onClose}
      primary={
        <Button type="submit" form="admin-new-user" disabled={busy}>
          {busy && (
            <span aria-hidden className="admin-button-spinner">
              <Spinner size={14} />
            </span>
          )}
          {t.userCreate}
        </Button>
      }
    >
      <form id="admin-new-user" className="kit-form" onSubmit={(e) => void submit(e)}>
        <label className="kit-field">
          {t.userEmail}
          <input
            type="email"
            autoFocus
            autoComplete="off"
            value={email}
            placeholder={t.userEmailExample(domain || "example.com")}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <label className="kit-field">
          {t.userPassword}
          <input
            type="password"
            autoComplete="new-password"
            value={password}
            placeholder={t.userPasswordHint}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {/* Enter in a field submits. */}
        <button type="submit" hidden tabIndex={-1} aria-hidden />
      </form>
    </ConsoleDialog>
  );
}

export interface UserDialogProps {
  api: Pick<AdminApi, "resetPassword" | "addAlias" | "removeAlias" | "deleteUser">;
  /** The user as the page last read it. */
  user: AdminUser;
  isSelf: boolean;
  domain: string;
  confirm: Confirm;
  onClose: () => void;
  /** After a stored change: shows it at once and reads the list again. */
  onStored: (change: (user: AdminUser) => AdminUser) => Promise<unknown>;
  onDeleted: () => void;
}

export function UserDialog({
  api,
  user,
  isSelf,
  domain,
  confirm,
  onClose,
  onStored,
  onDeleted,
}: UserDialogProps) {
  const t = useTexts();
  const [password, setPassword] = useState("");
  const [resetDone, setResetDone] = useState(false);
  const [alias, setAlias] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<DialogError>(null);

  /** Runs one change: busy meanwhile, the error cleared first and set on failure. */
  const run = async (work: () => Promise<void>): Promise<boolean> => {
    setBusy(true);
    setError(null);
    try {
      await work();
      return true;
    } catch (failure) {
      setError({ text: t.userActionError, detail: detailOf(failure) });
      return false;
    } finally {
      setBusy(false);
    }
  };

  const reset = async () => {
    if (busy || password.length < MIN_PASSWORD) return;
    setResetDone(false);
    if (await run(() => api.resetPassword(user.id, password))) {
      setPassword("");
      setResetDone(true);
    }
  };

  const addAlias = async () => {
    if (busy) return;
    const address = aliasToAdd(alias, user.aliases);
    if (address === null) return;
    await run(async () => {
      await api.addAlias(user.id, address);
      setAlias("");
      await onStored((u) => ({ ...u, aliases: [...u.aliases, address] }));
    });
  };

  const removeAlias = async (address: string) => {
    if (busy) return;
    await run(async () => {
      await api.removeAlias(address);
      await onStored((u) => ({ ...u, aliases: u.aliases.filter((a) => a !== address) }));
    });
  };

  const remove = async () => {
    if (busy || isSelf || !confirm(t.userDeleteConfirm(user.email))) return;
    if (await run(() => api.deleteUser(user.id))) onDeleted();
  };

  return (
    <ConsoleDialog
      title={user.email}
      icon={UserRound}
      onClose={onClose}
      error={error}
      start={
        <Button variant="danger" disabled={busy || isSelf} onClick={() => void remove()}>
          {t.userDelete}
        </Button>
      }
      primary={<Button onClick={onClose}>{t.userClose}</Button>}
    >
      <div className="kit-field">
        <label htmlFor="admin-user-password">{t.userNewPassword}</label>
        <div className="kit-console-inline">
          <input
            id="admin-user-password"
            type="password"
            autoComplete="new-password"
            value={password}
            placeholder={t.userPasswordHint}
            onChange={(e) => {
              setPassword(e.target.value);
              setResetDone(false);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") void reset();
            }}
          />
          <Button
            variant="ghost"
            size="sm"
            disabled={busy || password.length < MIN_PASSWORD}
            onClick={() => void reset()}
          >
            {t.userReset}
          </Button>
        </div>
        {resetDone && (
          <p className="kit-console-note" role="status">
            {t.userResetDone}
          </p>
        )}
      </div>
      <div className="kit-field" role="group" aria-labelledby="admin-user-aliases">
        <span id="admin-user-aliases">{t.userAliases}</span>
        <ValueChips
          chips={user.aliases.map((a) => ({ key: a, label: a }))}
          disabled={busy}
          onRemove={(chip) => void removeAlias(chip.key)}
          typing={{
            value: alias,
            onChange: setAlias,
            onAdd: () => void addAlias(),
            placeholder: domain ? t.userAliasExample(domain) : t.userAliasPlaceholder,
            label: t.userAliases,
          }}
        />
      </div>
    </ConsoleDialog>
  );
}
