// Snoozed and Scheduled say when each message comes back or goes out: the times of the messages
// shown, read from the server, in the words of the list rows and of the reading pane.
import { useEffect, useState } from "react";
import type { WorkspaceClient } from "../../api/client";
import type { FullEmail } from "../../api/messages";
import type { Texts } from "../../i18n/en";
import { fullDateTime, scheduleLabel } from "../compose/composeRules";
import type { MessageRows } from "../list/MessageList";
import type { ThreadGroup } from "../list/threadGroups";
import { sendTimes, snoozeTimes } from "../api/messages";

/** The most messages whose times are read at once. */
const MAX_TIMES = 500;

export interface WaitTimesInput {
  client: WorkspaceClient;
  /** The role of the folder shown. */
  role: string | null | undefined;
  rows: MessageRows;
  /** The open conversation, and its messages in the folder shown. */
  messages: readonly FullEmail[];
  inView: readonly string[];
  texts: Texts;
  language: string;
}

export function useWaitTimes({
  client,
  role,
  rows,
  messages,
  inView,
  texts: t,
  language,
}: WaitTimesInput) {
  const waitRole = role === "snoozed" || role === "scheduled" ? role : null;
  const [waitTimes, setWaitTimes] = useState<ReadonlyMap<string, number>>(() => new Map());
  const waitIds =
    waitRole === null
      ? ""
      : [
          ...new Set([
            ...rows.groups.flatMap((g) => (g ? g.memberIds : [])),
            ...messages.map((m) => m.id),
          ]),
        ]
          .slice(0, MAX_TIMES)
          .join(",");
  useEffect(() => {
    if (waitRole === null || waitIds === "") return;
    let live = true;
    const ids = waitIds.split(",");
    (waitRole === "snoozed" ? snoozeTimes(client, ids) : sendTimes(client, ids)).then(
      (times) => live && setWaitTimes(times),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [client, waitRole, waitIds]);

  const waitOf = (ids: readonly string[]): number | undefined => {
    if (waitRole === null) return undefined;
    const known = ids.map((id) => waitTimes.get(id)).filter((at) => at !== undefined);
    return known.length > 0 ? Math.min(...known) : undefined;
  };
  /** What a row says instead of its date. */
  const waitLabel = (group: ThreadGroup): string | undefined => {
    const at = waitOf(group.memberIds);
    if (at === undefined) return undefined;
    const when = scheduleLabel(new Date(at * 1000), language);
    return waitRole === "snoozed" ? t.mailBackAt(when) : t.mailSendsAt(when);
  };
  const readingWait = waitOf(inView);
  /** What the reading pane says above the conversation. */
  const waitNote =
    readingWait === undefined
      ? undefined
      : (waitRole === "snoozed" ? t.mailSnoozedNote : t.mailScheduledNote)(
          fullDateTime(new Date(readingWait * 1000).toISOString(), { locale: language }),
        );
  return { waitLabel: waitRole === null ? undefined : waitLabel, waitNote };
}
