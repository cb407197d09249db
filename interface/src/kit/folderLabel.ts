import type { Texts } from "../i18n/en";

const ROLE_TEXT: Readonly<Record<string, (t: Texts) => string>> = {
  inbox: (t) => t.folderRoleInbox,
  snoozed: (t) => t.folderRoleSnoozed,
  drafts: (t) => t.folderRoleDrafts,
  scheduled: (t) => t.folderRoleScheduled,
  sent: (t) => t.folderRoleSent,
  archive: (t) => t.folderRoleArchive,
  junk: (t) => t.folderRoleJunk,
  trash: (t) => t.folderRoleTrash,
};

/**
 * The name a folder is shown by: a system folder by its role, in the interface's language (the
 * server names them in English whatever the user reads); any other folder by its own name.
 */
export function folderLabel(folder: { name: string; role?: string | null }, texts: Texts): string {
  const text = folder.role ? ROLE_TEXT[folder.role] : undefined;
  return text ? text(texts) : folder.name;
}
