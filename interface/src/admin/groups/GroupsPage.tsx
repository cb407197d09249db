// The groups page: a card per group or distribution list, the dialog to create one and the
// dialog to manage one. Every change is followed by a reload, so the cards show what was stored.
import { AtSign, Plus, Trash2, Users } from "lucide-react";
import { useCallback, useState } from "react";
import { useTexts } from "../../i18n/locale-store";
import { Button } from "../../kit/Button";
import { ConsolePage, type ConsolePageState } from "../../kit/ConsolePage";
import { FailureNote } from "../../kit/FailureNote";
import { IconButton } from "../../kit/IconButton";
import { detailOf, type AdminApi, type AdminGroup } from "../adminApi";
import type { Confirm } from "../AdminConsole";
import { useServerList } from "../useServerList";
import { GroupDialog, NewGroupDialog } from "./GroupDialogs";

export type GroupsApi = Pick<
  AdminApi,
  | "listGroups"
  | "createGroup"
  | "renameGroup"
  | "setGroupAddress"
  | "addGroupMember"
  | "removeGroupMember"
  | "deleteGroup"
  | "listUsers"
>;

export interface GroupsPageProps {
  api: GroupsApi;
  domain: string;
  confirm: Confirm;
}

type Open = { kind: "new" } | { kind: "manage"; id: string };

export function GroupsPage({ api, domain, confirm }: GroupsPageProps) {
  const t = useTexts();
  const load = useCallback(() => api.listGroups(), [api]);
  const groups = useServerList(load);
  const [open, setOpen] = useState<Open | null>(null);
  const [notice, setNotice] = useState<{ text: string; detail?: string } | null>(null);

  const deleteCard = async (group: AdminGroup) => {
    if (!confirm(t.groupDeleteConfirm(group.name))) return;
    setNotice(null);
    try {
      await api.deleteGroup(group.id);
    } catch (error) {
      setNotice({ text: t.groupDeleteFailed(group.name), detail: detailOf(error) });
    }
    await groups.reload();
  };

  const list = groups.data;
  const state: ConsolePageState =
    list === null
      ? groups.failure
        ? {
            kind: "failed",
            text: t.adminGroupsError,
            detail: groups.failure.detail,
            onRetry: () => void groups.reload(),
          }
        : { kind: "loading" }
      : list.length === 0
        ? { kind: "empty" }
        : { kind: "ready" };
  const managed = open?.kind === "manage" ? list?.find((g) => g.id === open.id) : undefined;

  // The dialogs live beside the page: the page shows no content while the list is empty, and the
  // first group is created from exactly that state.
  return (
    <>
      <ConsolePage
        title={t.adminGroups}
        intro={t.adminGroupsIntro}
        action={
          <Button icon={Plus} onClick={() => setOpen({ kind: "new" })}>
            {t.adminNewGroup}
          </Button>
        }
        state={state}
        notice={
          <>
            {notice && <FailureNote text={notice.text} detail={notice.detail} />}
            {list !== null && groups.failure && (
              <div className="admin-reload-failed">
                <FailureNote text={t.adminGroupsError} detail={groups.failure.detail} />
                <Button variant="ghost" size="sm" onClick={() => void groups.reload()}>
                  {t.adminTryAgain}
                </Button>
              </div>
            )}
          </>
        }
      >
        <ul className="admin-rows" aria-label={t.adminGroups}>
          {(list ?? []).map((group) => {
            const isList = group.address !== null;
            const Glyph = isList ? AtSign : Users;
            const count = t.groupMemberCount(group.memberCount);
            return (
              <li key={group.id} className={`admin-row${isList ? " admin-row--list" : ""}`}>
                <span className="admin-row-icon">
                  <Glyph size={18} aria-hidden />
                </span>
                <div className="admin-row-main">
                  <div className="admin-row-title">
                    <strong className="admin-row-name" title={group.name}>
                      {group.name}
                    </strong>
                    {isList && <span className="admin-badge">{t.groupListBadge}</span>}
                  </div>
                  <div className="admin-row-sub">
                    {isList ? `${count} · ${group.address}` : count}
                  </div>
                </div>
                <div className="admin-row-actions">
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={`${t.adminManage} ${group.name}`}
                    onClick={() => setOpen({ kind: "manage", id: group.id })}
                  >
                    {t.adminManage}
                  </Button>
                  <IconButton
                    label={`${t.groupDelete} ${group.name}`}
                    icon={Trash2}
                    size="sm"
                    onClick={() => void deleteCard(group)}
                  />
                </div>
              </li>
            );
          })}
        </ul>
      </ConsolePage>
      {open?.kind === "new" && (
        <NewGroupDialog
          api={api}
          onClose={() => setOpen(null)}
          onCreated={() => {
            setOpen(null);
            void groups.reload();
          }}
        />
      )}
      {managed && (
        <GroupDialog
          api={api}
          group={managed}
          domain={domain}
          confirm={confirm}
          onClose={() => setOpen(null)}
          onClosingChange={() => {
            setOpen(null);
            void groups.reload();
          }}
          onStored={(change) => {
            groups.patch((all) => all.map((g) => (g.id === managed.id ? change(g) : g)));
            return groups.reload();
          }}
        />
      )}
    </>
  );
}
