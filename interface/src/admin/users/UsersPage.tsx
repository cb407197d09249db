// The users page: one row per user with usage, aliases and actions; the dialogs to add a user,
// manage one, and decide who may open a user's mailbox. Every change is followed by a reload, so
// the rows show what the server stored.
import { Plus, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useLocale, useTexts } from "../../i18n/locale-store";
import { Avatar } from "../../kit/Avatar";
import { Button } from "../../kit/Button";
import { ConsolePage, type ConsolePageState } from "../../kit/ConsolePage";
import { FailureNote } from "../../kit/FailureNote";
import { formatSize } from "../../kit/formatSize";
import { IconButton } from "../../kit/IconButton";
import { Switch } from "../../kit/Switch";
import { detailOf, type AdminApi, type AdminUser } from "../adminApi";
import type { Confirm } from "../AdminConsole";
import { DelegationDialog } from "../delegation/DelegationDialog";
import { useServerList } from "../useServerList";
import { NewUserDialog, UserDialog } from "./UserDialogs";

export type UsersApi = Pick<
  AdminApi,
  | "listUsers"
  | "ownAccountId"
  | "createUser"
  | "resetPassword"
  | "setUserAdmin"
  | "deleteUser"
  | "addAlias"
  | "removeAlias"
  | "listDelegates"
  | "grantDelegate"
  | "revokeDelegate"
  | "adminUserMailboxes"
>;

type Open = { kind: "new" } | { kind: "manage"; id: string } | { kind: "access"; id: string };

export interface UsersPageProps {
  api: UsersApi;
  /** The organisation's domain, for the example addresses. */
  domain: string;
  confirm: Confirm;
}

export function UsersPage({ api, domain, confirm }: UsersPageProps) {
  const t = useTexts();
  const { language } = useLocale();
  const load = useCallback(() => api.listUsers(), [api]);
  const users = useServerList(load);
  const [self, setSelf] = useState<string | null>(null);
  const [open, setOpen] = useState<Open | null>(null);
  const [notice, setNotice] = useState<{ text: string; detail?: string } | null>(null);

  useEffect(() => {
    let live = true;
    api.ownAccountId().then(
      (id) => {
        if (live) setSelf(id);
      },
      () => {
        // self stays unknown: no row is locked, and the server still refuses what it must
      },
    );
    return () => {
      live = false;
    };
  }, [api]);

  const toggleAdmin = async (user: AdminUser, isAdmin: boolean) => {
    setNotice(null);
    users.patch((list) => list.map((u) => (u.id === user.id ? { ...u, isAdmin } : u)));
    try {
      await api.setUserAdmin(user.id, isAdmin);
    } catch (error) {
      setNotice({ text: t.userAdminFailed(user.email), detail: detailOf(error) });
    }
    await users.reload();
  };

  const deleteRow = async (user: AdminUser) => {
    if (!confirm(t.userDeleteConfirm(user.email))) return;
    setNotice(null);
    try {
      await api.deleteUser(user.id);
    } catch (error) {
      setNotice({ text: t.userDeleteFailed(user.email), detail: detailOf(error) });
    }
    await users.reload();
  };

  const list = users.data;
  const state: ConsolePageState =
    list === null
      ? users.failure
        ? {
            kind: "failed",
            text: t.adminUsersError,
            detail: users.failure.detail,
            onRetry: () => void users.reload(),
          }
        : { kind: "loading" }
      : { kind: "ready" };
  const shown = (id: string) => list?.find((u) => u.id === id);
  const manage = open?.kind === "manage" ? shown(open.id) : undefined;
  const access = open?.kind === "access" ? shown(open.id) : undefined;

  return (
    <ConsolePage
      title={t.adminUsers}
      intro={t.adminUsersIntro}
      action={
        <Button icon={Plus} onClick={() => setOpen({ kind: "new" })}>
          {t.adminAddUser}
        </Button>
      }
      state={state}
      notice={
        <>
          {notice && <FailureNote text={notice.text} detail={notice.detail} />}
          {list !== null && users.failure && (
            <div className="admin-reload-failed">
              <FailureNote text={t.adminUsersError} detail={users.failure.detail} />
              <Button variant="ghost" size="sm" onClick={() => void users.reload()}>
                {t.adminTryAgain}
              </Button>
            </div>
          )}
        </>
      }
    >
      <ul className="admin-rows" aria-label={t.adminUsers}>
        {(list ?? []).map((user) => {
          const isSelf = user.id === self;
          const usage = t.userUsage(user.messageCount, formatSize(user.storageBytes, language));
          return (
            <li key={user.id} className="admin-row">
              <Avatar name={user.email} email={user.email} size="md" />
              <div className="admin-row-main">
                <div className="admin-row-title">
                  <strong className="admin-row-name" title={user.email}>
                    {user.email}
                  </strong>
                  {user.isAdmin && <span className="admin-badge">{t.userAdminBadge}</span>}
                </div>
                <div className="admin-row-sub">
                  {user.aliases.length > 0 ? `${usage} · ${user.aliases.join(", ")}` : usage}
                </div>
              </div>
              <div className="admin-row-actions">
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label={`${t.userManage} ${user.email}`}
                  onClick={() => setOpen({ kind: "manage", id: user.id })}
                >
                  {t.userManage}
                </Button>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label={`${t.userShareAccess} ${user.email}`}
                  onClick={() => setOpen({ kind: "access", id: user.id })}
                >
                  {t.userShareAccess}
                </Button>
                <Switch
                  checked={user.isAdmin}
                  label={`${t.userAdminRole} ${user.email}`}
                  disabled={isSelf}
                  onChange={(on) => void toggleAdmin(user, on)}
                />
                <IconButton
                  label={`${t.userDelete} ${user.email}`}
                  icon={Trash2}
                  size="sm"
                  disabled={isSelf}
                  onClick={() => void deleteRow(user)}
                />
              </div>
            </li>
          );
        })}
      </ul>
      {open?.kind === "new" && (
        <NewUserDialog
          api={api}
          domain={domain}
          onClose={() => setOpen(null)}
          onCreated={() => {
            setOpen(null);
            void users.reload();
          }}
        />
      )}
      {manage && (
        <UserDialog
          api={api}
          user={manage}
          isSelf={manage.id === self}
          domain={domain}
          confirm={confirm}
          onClose={() => setOpen(null)}
          onStored={(change) => {
            users.patch((all) => all.map((u) => (u.id === manage.id ? change(u) : u)));
            return users.reload();
          }}
          onDeleted={() => {
            setOpen(null);
            void users.reload();
          }}
        />
      )}
      {access && list && (
        <DelegationDialog api={api} owner={access} users={list} onClose={() => setOpen(null)} />
      )}
    </ConsolePage>
  );
}
