// The audit page over a fake server: entry texts, unknown codes and times, the empty and failed
// states, and paging to older entries.
import { cleanup, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import type { AuditEntry } from "../adminApi";
import { demoState, fakeAdminServer } from "../testing/fakeAdminServer";
import { renderConsole } from "../testing/renderConsole";
import { auditTime } from "./auditText";
import { AUDIT_PAGE_SIZE } from "./AuditPage";

afterEach(cleanup);

const entry = (id: string, extra: Partial<AuditEntry> = {}): AuditEntry => ({
  id,
  action: "user.create",
  target: null,
  actor: "alice@kiv.test",
  at: "2026-12-18T09:42:00Z",
  detail: null,
  ...extra,
});

function serverWith(entries: AuditEntry[]) {
  const state = demoState();
  state.audit = entries;
  return fakeAdminServer(state);
}

const rows = () =>
  screen.getAllByRole("listitem").filter((li) => li.classList.contains("admin-audit-row"));

describe("audit page", () => {
  test("entries read as text with target, actor, time and detail", async () => {
    renderConsole(
      serverWith([
        entry("e1", { target: "dana@kiv.test", detail: "first login pending" }),
        entry("e2", { action: "mailbox.audit.export", actor: null }),
        entry("e3", { action: "group.address", at: "yesterday-ish" }),
      ]),
      "/admin/audit",
    );
    await screen.findByText("Created a user");
    const [first, second, third] = rows();
    expect(within(first).getByText("dana@kiv.test")).toBeTruthy();
    expect(within(first).getByText(/^by alice@kiv\.test · .+ · first login pending$/)).toBeTruthy();
    expect(within(second).getByText("mailbox.audit.export", { selector: "strong" })).toBeTruthy();
    expect(
      within(second).getByText(`by system · ${auditTime("2026-12-18T09:42:00Z", "en")}`),
    ).toBeTruthy();
    expect(within(third).getByText("Changed a list address")).toBeTruthy();
    expect(within(third).getByText("by alice@kiv.test · yesterday-ish")).toBeTruthy();
  });

  test("an empty log says so; a failed one says so with Try again", async () => {
    renderConsole(serverWith([]), "/admin/audit");
    await screen.findByText("No administrative actions recorded yet.");
    cleanup();
    const server = serverWith([entry("e1")]);
    server.fail("GET /admin/audit", 500, undefined, true);
    const { user } = renderConsole(server, "/admin/audit");
    await screen.findByText("Couldn't load the audit log.");
    expect(screen.queryByText("No administrative actions recorded yet.")).toBeNull();
    await user.click(screen.getAllByRole("button", { name: "Try again" })[0]);
    await screen.findByText("Created a user");
  });

  test("older entries come a page at a time until there are no more", async () => {
    const all = Array.from({ length: AUDIT_PAGE_SIZE + 3 }, (_, i) => entry(`e${i}`));
    const server = serverWith(all);
    const { user } = renderConsole(server, "/admin/audit");
    await screen.findAllByText("Created a user");
    expect(rows()).toHaveLength(AUDIT_PAGE_SIZE);
    server.fail("GET /admin/audit", 502, "Try later.", true);
    await user.click(screen.getByRole("button", { name: "Show older entries" }));
    await screen.findByText("Couldn't load older entries.");
    expect(rows()).toHaveLength(AUDIT_PAGE_SIZE);
    await user.click(screen.getByRole("button", { name: "Show older entries" }));
    await screen.findByText("by alice@kiv.test", { exact: false, selector: "li:last-child div" });
    expect(rows()).toHaveLength(AUDIT_PAGE_SIZE + 3);
    expect(screen.queryByRole("button", { name: "Show older entries" })).toBeNull();
    expect(screen.queryByText("Couldn't load older entries.")).toBeNull();
  });

  test("the server's codes for other actions read as text too", async () => {
    renderConsole(
      serverWith([
        entry("e1", { action: "delegate.grant" }),
        entry("e2", { action: "user.password" }),
      ]),
      "/admin/audit",
    );
    await screen.findByText("Changed mailbox access");
    expect(screen.getByText("Reset a password")).toBeTruthy();
  });

  test("the time is read in the locale; a text that is no date stays as it is", () => {
    expect(auditTime("not a date", "en")).toBe("not a date");
    expect(auditTime("", "fr")).toBe("");
    expect(auditTime("2026-12-18T09:42:00Z", "en", "UTC")).toBe("Dec 18, 2026, 9:42 AM");
    expect(auditTime("2026-12-18T09:42:00Z", "fr", "UTC")).toBe("18 déc. 2026, 09:42");
  });
});
