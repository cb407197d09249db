import { describe, expect, it } from "vitest";
import { WorkspaceClient } from "../../api/client";
import { VENDOR_MAIL_CAPABILITY } from "../../api/core";
import { BASE, jmapTransport, sessionResource } from "../../api/testing/scriptedTransport";
import { emailHeaders, threadEmails } from "./messages";

function clientFor(vendor: boolean) {
  const base = sessionResource();
  const session = vendor
    ? { ...base, capabilities: { ...base.capabilities, [VENDOR_MAIL_CAPABILITY]: {} } }
    : base;
  const { transport, sent } = jmapTransport(session, (calls) =>
    calls.map(([name, , id]) => [name, { list: [], ids: [] }, id]),
  );
  return { client: new WorkspaceClient(transport, BASE), sent };
}

type Body = { using: string[]; methodCalls: [string, Record<string, unknown>, string][] };
const lastBody = (sent: { body: unknown }[]) => sent[sent.length - 1].body as Body;
const askedFor = (body: Body) =>
  body.methodCalls.flatMap(([, args]) => (args.properties as string[] | undefined) ?? []);

describe("the server's own mail extensions", () => {
  it.each([
    ["a standard server", false],
    ["a server that advertises them", true],
  ])(
    "with %s, vendor properties and the capability are asked for only when offered",
    async (_, vendor) => {
      const { client, sent } = clientFor(vendor);
      await emailHeaders(client, "inbox");
      const body = lastBody(sent);
      expect(askedFor(body).some((p) => p.startsWith("kiv:"))).toBe(vendor);
      expect(body.using.includes(VENDOR_MAIL_CAPABILITY)).toBe(vendor);
      await threadEmails(client, "t1");
      expect(askedFor(lastBody(sent)).includes("kiv:listUnsubscribe")).toBe(vendor);
      await expect(client.hasVendorMail()).resolves.toBe(vendor);
    },
  );
});
