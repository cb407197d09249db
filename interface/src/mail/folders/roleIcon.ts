import {
  Archive,
  CalendarClock,
  Clock,
  FileText,
  Hash,
  Inbox,
  Send,
  ShieldAlert,
  Trash2,
} from "lucide-react";
import type { Icon } from "../../kit/Icon";

const ROLE_ICONS: Readonly<Record<string, Icon>> = {
  inbox: Inbox,
  snoozed: Clock,
  drafts: FileText,
  scheduled: CalendarClock,
  sent: Send,
  archive: Archive,
  junk: ShieldAlert,
  trash: Trash2,
};

/** The icon of a system folder's role; a hash sign for roles without one of their own. */
export function roleIcon(role: string): Icon {
  return ROLE_ICONS[role] ?? Hash;
}
