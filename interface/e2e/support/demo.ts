// The demo accounts that the server lists in <data folder>/demo-accounts.json when started
// with "--seed demo".
import { readFileSync } from "node:fs";
import { join } from "node:path";

export interface DemoAccount {
  email: string;
  password: string;
  name: string;
  role: "admin" | "user";
  recoveryEmail: string;
  /** Base32 TOTP secret when the account has a second factor. */
  totpSecret?: string;
  recoveryCodes?: string[];
}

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
  const account = demoListing(dataDir).accounts.find(
    (entry) =>
      (pick.secondFactor === undefined || Boolean(entry.totpSecret) === pick.secondFactor) &&
      (pick.admin === undefined || (entry.role === "admin") === pick.admin),
  );
  if (!account) throw new Error(`no demo account with ${JSON.stringify(pick)}`);
  return account;
}
