// The demo accounts that the server writes to <data folder>/demo-accounts.txt when started
// with "--seed demo".
import { readFileSync } from "node:fs";
import { join } from "node:path";

export interface DemoAccount {
  email: string;
  password: string;
  /** Base32 TOTP secret when the account has a second factor. */
  totpSecret?: string;
  isAdmin: boolean;
}

export function demoAccounts(dataDir: string): DemoAccount[] {
  const text = readFileSync(join(dataDir, "demo-accounts.txt"), "utf8");
  const accounts: DemoAccount[] = [];
  for (const line of text.split(/\r?\n/)) {
    const email = /[\w.+-]+@[\w-]+(?:\.[\w-]+)+/.exec(line)?.[0];
    if (!email) continue;
    const password = /password[:=\s]+(\S+)/i.exec(line)?.[1];
    if (!password) continue;
    const totpSecret = /(?:totp|secret|2fa)[^:=\s]*[:=\s]+([A-Z2-7]{16,})/i.exec(line)?.[1];
    accounts.push({ email, password, totpSecret, isAdmin: /admin/i.test(line) });
  }
  return accounts;
}

export function demoAccount(
  dataDir: string,
  pick: { secondFactor?: boolean; admin?: boolean } = {},
): DemoAccount {
  const account = demoAccounts(dataDir).find(
    (entry) =>
      (pick.secondFactor === undefined || Boolean(entry.totpSecret) === pick.secondFactor) &&
      (pick.admin === undefined || entry.isAdmin === pick.admin),
  );
  if (!account) throw new Error(`no demo account with ${JSON.stringify(pick)}`);
  return account;
}
