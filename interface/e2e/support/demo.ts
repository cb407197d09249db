// The demo data that the server lists in <data folder>/demo-accounts.json when started
// with "--seed demo".
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { readDemoAccounts, type DemoAccount } from "../../test-support/server";

export interface DemoListing {
  accounts: DemoAccount[];
  signupDomains: string[];
  tenantDomain: string;
}

export function demoListing(dataDir: string): DemoListing {
  return JSON.parse(readFileSync(join(dataDir, "demo-accounts.json"), "utf8")) as DemoListing;
}

export function demoAccount(
  dataDir: string,
  pick: { secondFactor?: boolean; admin?: boolean } = {},
): DemoAccount {
  const account = readDemoAccounts(dataDir).find(
    (entry) =>
      (pick.secondFactor === undefined || Boolean(entry.totpSecret) === pick.secondFactor) &&
      (pick.admin === undefined || (entry.role === "admin") === pick.admin),
  );
  if (!account) throw new Error(`no demo account with ${JSON.stringify(pick)}`);
  return account;
}
