// The security page over a fake server: each check's verdict and detail, a failed run, and a
// re-run that keeps the shown report until the new one arrives.
import { cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { en } from "../../i18n/en";
import { demoState, fakeAdminServer } from "../testing/fakeAdminServer";
import { renderConsole } from "../testing/renderConsole";

afterEach(cleanup);

const checks = [
  { key: "mx", title: "MX records", status: "pass", detail: "Mail goes to mx.kiv.test." },
  { key: "dmarc", title: "DMARC", status: "warn", detail: "p=none only monitors." },
  { key: "spf", title: "SPF", status: "fail", detail: "No SPF record." },
];

describe("security page", () => {
  test("shows each check with its verdict and detail", async () => {
    const state = demoState();
    state.checks = checks;
    renderConsole(fakeAdminServer(state), "/admin/security");
    expect(await screen.findByText(en.securityFor("kiv.test"))).toBeTruthy();
    const rows = document.querySelectorAll<HTMLElement>(".admin-security-row");
    expect([...rows].map((r) => [r.dataset.check, r.dataset.status])).toEqual([
      ["mx", "pass"],
      ["dmarc", "warn"],
      ["spf", "fail"],
    ]);
    expect(rows[0].textContent).toContain(en.securityPass);
    expect(rows[1].textContent).toContain(en.securityWarn);
    expect(rows[2].textContent).toContain(en.securityFail);
    expect(rows[2].textContent).toContain("No SPF record.");
  });

  test("a failed run says so; running again keeps the last report on screen", async () => {
    const state = demoState();
    state.checks = checks;
    const server = fakeAdminServer(state);
    server.fail("GET /admin/security/checks", 500, undefined, true);
    const { user } = renderConsole(server, "/admin/security");
    expect(await screen.findByText(en.securityError)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: en.adminTryAgain }));
    expect(await screen.findByText(en.securityFor("kiv.test"))).toBeTruthy();

    const release = server.hold("GET /admin/security/checks");
    await user.click(screen.getByRole("button", { name: en.securityRecheck }));
    expect(screen.getByRole("button", { name: en.securityRecheck })).toHaveProperty(
      "disabled",
      true,
    );
    expect(screen.getByText(en.securityFor("kiv.test"))).toBeTruthy();
    release();
    await waitFor(() =>
      expect(screen.getByRole("button", { name: en.securityRecheck })).toHaveProperty(
        "disabled",
        false,
      ),
    );
  });
});
