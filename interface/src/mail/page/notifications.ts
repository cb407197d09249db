// New-mail notifications on the mail screen: the switch, the announcement of new messages in the
// Inbox, and the opening of a conversation from a click on a notification.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Mailbox } from "../../api/mailboxes";
import type { EmailHeader } from "../../api/messages";
import type { RecordStore } from "../../api/recordStore";
import {
  buildNewMailNotification,
  notificationsActive,
  onNotificationClick,
  setNotificationsEnabled,
  showNewMailNotification,
} from "../../host/notifications";
import type { Texts } from "../../i18n/en";
import { MAILBOX } from "../state/mailData";
import { newMailArrivals } from "../state/newMail";

/** Whether notifications are on, and the switch the list offers. */
export function useNotificationSwitch() {
  const [on, setOn] = useState(() => {
    try {
      return notificationsActive();
    } catch {
      return false;
    }
  });
  const onToggle = useCallback(
    () => void setNotificationsEnabled(!on).then(setOn, () => setOn(false)),
    [on],
  );
  return { on, onToggle };
}

/** Announces the messages of `created` that arrived in the Inbox of `owner`. */
export function useNewMailAnnouncer(store: RecordStore, t: Texts) {
  return useCallback(
    (owner: string, created: readonly EmailHeader[]) => {
      const inbox = store.all<Mailbox>(owner, MAILBOX).find((m) => m.role === "inbox");
      if (!inbox) return;
      const notification = buildNewMailNotification(
        newMailArrivals(created, inbox.id, t.mailUnknownSender),
        { groupTitle: t.mailNewMessages, noSubject: t.mailNoSubject },
      );
      if (notification) void showNewMailNotification(notification);
    },
    [store, t],
  );
}

/**
 * Calls `open` with the conversation of a clicked notification (null for a group of several)
 * while the screen is shown.
 */
export function useNotificationOpening(open: (conversationId: string | null) => void): void {
  const latest = useRef(open);
  useLayoutEffect(() => {
    latest.current = open;
  });
  useEffect(() => onNotificationClick((id) => latest.current(id)), []);
}
