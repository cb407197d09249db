// The domains page over a fake server: registration (trimmed, lower case, refused without a dot),
// the record each row shows, verification and its two outcomes, DKIM rotation and removal.
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { en } from "../../i18n/en";
import { demoState, fakeAdminServer } from "../testing/fakeAdminServer";
import { renderConsole } from "../testing/renderConsole";

afterEach(cleanup);

function row(domain: string): HTMLElement {
  const found = screen
    .queryAllByRole("listitem")
    .find((li) => li.classList.contains("admin-domain-row") && li.textContent?.includes(domain));
  if (!found) throw new Error(`no row for ${domain}`);
  return found;
}

describe("domains page", () => {
  test("registers a domain trimmed and in lower case, and shows its ownership record", async () => {
    const server = fakeAdminServer();
    const { user } = renderConsole(server, "/admin/domains");
    expect(await screen.findByText(en.adminDomainsEmpty)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: en.adminAddDomain }));
    await user.type(screen.getByLabelText(en.domainName), "localhost{Enter}");
    expect(screen.getByText(en.domainInvalid)).toBeTruthy();
    expect(server.sent.some((r) => r.method === "POST")).toBe(false);

    await user.clear(screen.getByLabelText(en.domainName));
    await user.type(screen.getByLabelText(en.domainName), "  Example.ORG {Enter}");
    const added = await waitFor(() => row("example.org"));
    const sent = server.sent.find((r) => r.method === "POST" && r.url.endsWith("/admin/domains"));
    expect(sent?.body).toEqual({ domain: "example.org" });
    expect(within(added).getByText(en.domainUnverified)).toBeTruthy();
    expect(added.textContent).toContain(en.domainPublishIntro("example.org"));
    expect(added.textContent).toContain("_corvane-verify.example.org TXT = corvane-verify=");
    expect(within(added).queryByRole("button", { name: /Rotate/ })).toBeNull();
    expect(screen.queryByLabelText(en.domainName)).toBeNull();
  });

  test("verify says whether the record was found; a verified domain shows its DKIM record", async () => {
    const state = demoState();
    state.domains = [
      {
        domain: "pending.test",
        verified: false,
        verifyRecord: { name: "_corvane-verify.pending.test", value: "corvane-verify=abc" },
        dkim: null,
      },
    ];
    const server = fakeAdminServer(state);
    const { user } = renderConsole(server, "/admin/domains");
    await user.click(
      await screen.findByRole("button", { name: `${en.domainVerify} pending.test` }),
    );
    expect(await screen.findByText(en.domainVerifyPending("pending.test"))).toBeTruthy();

    state.publishedRecords.push("_corvane-verify.pending.test");
    await user.click(screen.getByRole("button", { name: `${en.domainVerify} pending.test` }));
    expect(await screen.findByText(en.domainVerifiedOk("pending.test"))).toBeTruthy();
    const verified = await waitFor(() => {
      const r = row("pending.test");
      expect(within(r).getByText(en.domainVerified)).toBeTruthy();
      return r;
    });
    expect(verified.textContent).toContain(en.dkimPublish);
    expect(verified.textContent).toContain("._domainkey.pending.test TXT = v=DKIM1; k=rsa; p=AAA");
    expect(within(verified).queryByRole("button", { name: /^Verify/ })).toBeNull();

    await user.click(
      within(verified).getByRole("button", { name: `${en.dkimRotate} pending.test` }),
    );
    expect(await screen.findByText(en.dkimRotated("pending.test"))).toBeTruthy();
    await waitFor(() => expect(row("pending.test").textContent).toContain("p=BBB"));
  });

  test("a verified domain without a DKIM record shows no record; removal asks first", async () => {
    const state = demoState();
    state.domains = [
      {
        domain: "kiv.test",
        verified: true,
        verifyRecord: { name: "_corvane-verify.kiv.test", value: "corvane-verify=x" },
        dkim: null,
      },
    ];
    const server = fakeAdminServer(state);
    let answer = false;
    const { user } = renderConsole(server, "/admin/domains", () => answer);
    const shown = await waitFor(() => row("kiv.test"));
    expect(shown.querySelector(".admin-domain-record")).toBeNull();
    expect(within(shown).getAllByRole("button")).toHaveLength(1);
    await user.click(within(shown).getByRole("button", { name: `${en.domainDelete} kiv.test` }));
    expect(state.domains).toHaveLength(1);
    answer = true;
    await user.click(within(shown).getByRole("button", { name: `${en.domainDelete} kiv.test` }));
    expect(await screen.findByText(en.adminDomainsEmpty)).toBeTruthy();
  });

  test("a failed load offers to try again", async () => {
    const server = fakeAdminServer();
    server.fail("GET /admin/domains", 500, undefined, true);
    const { user } = renderConsole(server, "/admin/domains");
    expect(await screen.findByText(en.adminDomainsError)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: en.adminTryAgain }));
    expect(await screen.findByText(en.adminDomainsEmpty)).toBeTruthy();
  });
});
