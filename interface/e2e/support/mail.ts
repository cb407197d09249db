// What the mail screen's browser flows share: signing in to the mail screen, a signed-in JMAP
// session, and a plain message sent by one demo user to another as another client would send it.
import type { Browser, BrowserContext, BrowserContextOptions, Page } from "playwright-core";
import type { DemoAccount } from "../../test-support/server";
import { signIn } from "../../src/api/testing/signIn";
import { submitSignIn } from "./browser";

export const mailRows = (page: Page) => page.locator(".mail-row:not(.mail-row--placeholder)");

/**
 * A new browser context signed in as `user`, on the mail screen with its first rows shown; made
 * by `browser`, a flow file's `browserForFile()` closes it after the test.
 */
export async function openMailAs(
  browser: Pick<Browser, "newContext">,
  baseUrl: string,
  user: DemoAccount,
  options: BrowserContextOptions = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 820 },
    locale: "en-US",
    ...options,
  });
  const page = await context.newPage();
  await submitSignIn(page, baseUrl, user);
  await page.waitForURL((url) => url.pathname === "/mail");
  await mailRows(page).first().waitFor();
  return { context, page };
}

export type MethodResponse = [string, Record<string, unknown>, string];

/** A signed-in JMAP session of `user`: method calls and plain JSON requests to the server. */
export async function jmapSession(baseUrl: string, user: DemoAccount) {
  const { transport } = await signIn(baseUrl, user.email, user.password);
  const session = (await (await transport(`${baseUrl}/.well-known/jmap`)).json()) as {
    apiUrl: string;
    primaryAccounts: Record<string, string>;
  };
  const accountId = session.primaryAccounts["urn:ietf:params:jmap:mail"];
  const call = async (methodCalls: unknown[]): Promise<MethodResponse[]> => {
    const res = await transport(new URL(session.apiUrl, baseUrl).href, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        using: [
          "urn:ietf:params:jmap:core",
          "urn:ietf:params:jmap:mail",
          "urn:ietf:params:jmap:submission",
        ],
        methodCalls,
      }),
    });
    return ((await res.json()) as { methodResponses: MethodResponse[] }).methodResponses;
  };
  const json = async (method: string, path: string, body?: unknown) => {
    const res = await transport(`${baseUrl}${path}`, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path} ${res.status}`);
    return res.json() as Promise<Record<string, unknown>>;
  };
  return { accountId, call, json };
}

/** Sends a plain message from `from` to `to` through the server's own submission. */
export async function deliver(
  baseUrl: string,
  from: DemoAccount,
  to: string,
  subject: string,
  text = "Hello from the other side.",
): Promise<void> {
  const { accountId, call } = await jmapSession(baseUrl, from);
  const boxes = await call([["Mailbox/get", { accountId, ids: null }, "m"]]);
  const drafts = (boxes[0][1].list as { id: string; role: string }[]).find(
    (m) => m.role === "drafts",
  )!.id;
  const sent = await call([
    [
      "Email/set",
      {
        accountId,
        create: {
          d: {
            mailboxIds: { [drafts]: true },
            keywords: { $draft: true },
            from: [{ email: from.email }],
            to: [{ email: to }],
            subject,
            textBody: [{ partId: "1", type: "text/plain" }],
            bodyValues: { "1": { value: text } },
          },
        },
      },
      "c",
    ],
    [
      "EmailSubmission/set",
      {
        accountId,
        create: {
          s: {
            emailId: "#d",
            envelope: { mailFrom: { email: from.email }, rcptTo: [{ email: to }] },
          },
        },
      },
      "s",
    ],
  ]);
  if (!sent[1][1].created) throw new Error(`submission failed: ${JSON.stringify(sent)}`);
}
