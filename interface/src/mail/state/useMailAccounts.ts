// The accounts the mail screen shows: the user's own, those shared with the user, and which one
// is active; their folder trees and the active account's categories are loaded as they change.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { WorkspaceClient } from "../../api/client";
import type { SharedMailbox } from "../../api/core";
import type { MailData } from "./mailData";

export interface MailAccounts {
  /** The user's own account, once the session is read. */
  ownId: string | null;
  shared: SharedMailbox[];
  /** The account shown: the chosen shared one, else the own one. */
  account: string | null;
  /** The own account first, then the shared ones. */
  accountIds: string[];
  activeShared: SharedMailbox | undefined;
  hasVendorMail: boolean;
  /** Reads the shared accounts again (a grant changed) and with them the folder trees. */
  rereadShared: () => void;
}

/** `chosen` is the shared account the user chose, or null for the own one. */
export function useMailAccounts(
  client: WorkspaceClient,
  data: MailData,
  chosen: string | null,
): MailAccounts {
  const [ownId, setOwnId] = useState<string | null>(null);
  const [shared, setShared] = useState<SharedMailbox[]>([]);
  const [hasVendorMail, setHasVendorMail] = useState(false);

  useEffect(() => {
    let live = true;
    void client.ownAccountId().then(
      (id) => live && setOwnId(id),
      () => undefined,
    );
    void client.sharedMailboxes().then(
      (list) => live && setShared(list),
      () => undefined,
    );
    void client.hasVendorMail().then(
      (on) => live && setHasVendorMail(on),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [client]);

  // Account-scoped calls address the chosen account while the screen is shown; other screens
  // address the user's own.
  useEffect(() => {
    client.setActiveAccountId(chosen);
    return () => client.setActiveAccountId(null);
  }, [client, chosen]);

  const account = chosen ?? ownId;
  // A new list of shared accounts (each grant change brings one) reads the folders again: a
  // narrowed or widened grant changes which folders of a listed mailbox may be seen.
  const accountIds = useMemo(
    () => (ownId === null ? [] : [ownId, ...shared.map((s) => s.id)]),
    [ownId, shared],
  );
  useEffect(() => {
    if (accountIds.length > 0) void data.loadMailboxes(accountIds);
  }, [data, accountIds]);

  useEffect(() => {
    if (account !== null) void data.loadCategories(account);
  }, [data, account]);

  const rereadShared = useCallback(
    () =>
      void client.sharedMailboxes().then(
        (list) => setShared(list),
        () => undefined,
      ),
    [client],
  );

  return {
    ownId,
    shared,
    account,
    accountIds,
    activeShared: shared.find((s) => s.id === chosen),
    hasVendorMail,
    rereadShared,
  };
}
