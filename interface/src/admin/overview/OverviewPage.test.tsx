// The Overview's tiles over a fake server: figures, the deliverability hint, and sources that
// fail showing as unknown rather than as a count.
import { cleanup, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { demoState, fakeAdminServer } from "../testing/fakeAdminServer";
import { renderConsole } from "../testing/renderConsole";

afterEach(cleanup);

const check = (key: string, status: string) => ({ key, title: key, status, detail: "" });

async function tile(label: string) {
  const labelNode = await screen.findByText(label, { selector: ".admin-tile-label" });
  return labelNode.closest("li") as HTMLElement;
}

describe("overview", () => {
  test("counts the users and their storage, and links to the sections but not the audit log", async () => {
    renderConsole(fakeAdminServer(), "/admin/overview");
    expect(within(await tile("Users")).getByText("3")).toBeTruthy();
    // 40960 + 2048 bytes
    expect(within(await tile("Storage used")).getByText("42 KB")).toBeTruthy();
    expect(within(await tile("AI")).getByText("Off")).toBeTruthy();
    const cards = screen.getAllByRole("link").filter((l) => l.classList.contains("admin-card"));
    expect(cards.map((c) => c.getAttribute("href"))).toEqual([
      "/admin/users",
      "/admin/groups",
      "/admin/domains",
      "/admin/security",
      "/admin/ai",
    ]);
  });

  test.each([
    [["pass", "pass", "pass", "warn"], "3/4", "Needs attention"],
    [["pass", "pass"], "2/2", "All checks passing"],
    [[], "—", null],
    [null, "—", null],
  ])("checks %j read %s", async (statuses, value, hint) => {
    const state = demoState();
    state.checks = statuses === null ? null : statuses.map((s, i) => check(`c${i}`, s));
    state.aiEnabled = true;
    renderConsole(fakeAdminServer(state), "/admin/overview");
    const deliver = await tile("Deliverability");
    expect(within(deliver).getByText(value)).toBeTruthy();
    expect(deliver.querySelector(".admin-tile-hint")?.textContent ?? null).toBe(hint);
    expect(within(await tile("AI")).getByText("On")).toBeTruthy();
  });

  test("users that cannot be listed read as unknown, never as 0 users or 0 B", async () => {
    const server = fakeAdminServer();
    server.fail("GET /admin/users", 500);
    renderConsole(server, "/admin/overview");
    for (const label of ["Users", "Storage used"]) {
      const found = await tile(label);
      expect(within(found).getByText("—")).toBeTruthy();
      expect(within(found).getByText("Couldn't load")).toBeTruthy();
    }
    expect(screen.queryByText("0")).toBeNull();
    expect(screen.queryByText("0 B")).toBeNull();
  });
});
