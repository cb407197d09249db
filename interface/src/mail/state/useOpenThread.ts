// The conversation open in the reading pane: read when opened, shown again when the screen is
// rebuilt with one open, replaced by what a refresh read of it.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { FullEmail } from "../../api/messages";
import type { ThreadState } from "../reading/ReadingPane";
import type { MailData } from "./mailData";
import type { Selection } from "./selection";

export type OpenThread = Omit<ThreadState, "reload">;

const IDLE: OpenThread = { status: "idle", messages: [] };

export function useOpenThread(
  data: MailData,
  account: string | null,
  selection: Selection,
  setSelection: (change: (old: Selection) => Selection) => void,
) {
  const [thread, setThread] = useState<OpenThread>(IDLE);

  const openThread = useCallback(
    (threadId: string, unseen: string[], inAccount: string | null = account) => {
      if (inAccount === null) return;
      setThread((old) => ({
        status: "loading",
        messages: old.messages[0]?.threadId === threadId ? old.messages : [],
      }));
      data.openThread(inAccount, threadId, unseen).then(
        (messages) =>
          setThread((old) => (old.status === "idle" ? old : { status: "ready", messages })),
        () => setThread({ status: "error", messages: [] }),
      );
    },
    [account, data],
  );

  const closeThread = useCallback(() => {
    setSelection((old) => ({ ...old, thread: null }));
    setThread(IDLE);
  }, [setSelection]);

  const selectedThread = selection.thread;
  const reloadThread = useCallback(() => {
    if (selectedThread !== null) openThread(selectedThread, []);
  }, [selectedThread, openThread]);

  /** Shows what a refresh read of the conversation, if it is still the one open. */
  const showRefreshed = useCallback((threadId: string | null, messages: FullEmail[]) => {
    setThread((old) =>
      old.status !== "idle" && old.messages[0]?.threadId === threadId
        ? { status: "ready", messages }
        : old,
    );
  }, []);

  // A conversation left open when the screen was rebuilt is shown again once the account is known.
  useEffect(() => {
    if (selectedThread !== null && thread.status === "idle" && account !== null)
      openThread(selectedThread, []);
  }, [account, selectedThread, thread.status, openThread]);

  // The messages of the conversation that are in the folder shown: those the actions address.
  const threadIdsInView = useMemo(() => {
    if (selection.flagged) return thread.messages.map((m) => m.id);
    if (selection.mailbox === null) return [];
    return thread.messages
      .filter((m) => m.mailboxIds?.[selection.mailbox as string])
      .map((m) => m.id);
  }, [thread.messages, selection.flagged, selection.mailbox]);

  return { thread, openThread, closeThread, reloadThread, showRefreshed, threadIdsInView };
}
