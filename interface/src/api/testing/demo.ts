// The demo accounts that the server lists in <data folder>/demo-accounts.json when started with
// "--seed demo".
import { readFileSync } from "node:fs";
import { join } from "node:path";

export interface DemoAccount {
  email: string;
  password: string;
  totpSecret?: string;
}

export function demoAccount(dataDir: string, email: string): DemoAccount {
  const listing = JSON.parse(readFileSync(join(dataDir, "demo-accounts.json"), "utf8")) as {
    accounts: DemoAccount[];
  };
  const account = listing.accounts.find((entry) => entry.email === email);
  if (!account) throw new Error(`no demo account ${email}`);
  return account;
}
