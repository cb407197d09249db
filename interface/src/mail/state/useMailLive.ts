// Keeps the mail screen live: a change of the account shown refreshes its lists, folders and the
// open conversation; new mail of the user's own account is announced, also while a shared mailbox
// is shown; a changed grant reads the shared accounts again.
import { useCallback, useMemo } from "react";
import {
  CHANGE_FOLD_MS,
  useLiveChanges,
  type ChangeHandler,
  type ChangeSource,
} from "../../api/liveChanges";
import type { EmailHeader, FullEmail } from "../../api/messages";
import type { MailData } from "./mailData";
import type { MailAccounts } from "./useMailAccounts";

export interface MailLiveInput {
  source: ChangeSource;
  data: MailData;
  accounts: MailAccounts;
  /** The list shown, read again first. */
  listKey: string | null;
  /** The conversation open, read again with the rest. */
  threadId: string | null;
  /** Shows what a refresh read of the open conversation. */
  onThread: (threadId: string | null, messages: FullEmail[]) => void;
  /** Tells the user of messages new in the own account. */
  announce: (owner: string, created: readonly EmailHeader[]) => void;
}

/** Returns the refresh of the account shown, for those that change it in other ways (sending). */
export function useMailLive({
  source,
  data,
  accounts,
  listKey,
  threadId,
  onThread,
  announce,
}: MailLiveInput): () => void {
  const { account, ownId, accountIds, rereadShared } = accounts;

  const refresh = useCallback(() => {
    if (account === null) return;
    data.refresh(account, accountIds, listKey, threadId).then(
      ({ thread: messages, created }) => {
        if (account === ownId) announce(account, created);
        if (messages !== undefined) onThread(threadId, messages);
      },
      () => undefined,
    );
  }, [data, account, ownId, accountIds, listKey, threadId, onThread, announce]);

  const refreshOwn = useCallback(() => {
    if (ownId === null || account === ownId) return;
    data.refresh(ownId, [], null, null, { lists: false }).then(
      ({ created }) => announce(ownId, created),
      () => undefined,
    );
  }, [data, account, ownId, announce]);

  useLiveChanges(
    source,
    useMemo(
      (): Record<string, ChangeHandler> => ({
        grants: { foldMs: 0, wants: (r) => r.delegation, run: rereadShared },
        own: {
          foldMs: CHANGE_FOLD_MS,
          wants: (r) => ownId !== null && ownId !== account && r.accounts.includes(ownId),
          run: refreshOwn,
        },
        shown: {
          foldMs: CHANGE_FOLD_MS,
          wants: (r) => account !== null && r.accounts.includes(account),
          run: refresh,
        },
      }),
      [account, ownId, rereadShared, refresh, refreshOwn],
    ),
  );

  return refresh;
}
