// The console's gate and frame over a fake server: who gets in, where "/admin" and unknown paths
// lead, and the sections of the sidebar.
import { cleanup, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { setLanguage } from "../i18n/locale-store";
import { demoState, fakeAdminServer } from "./testing/fakeAdminServer";
import { renderConsole } from "./testing/renderConsole";

afterEach(() => {
  cleanup();
  setLanguage("en");
});

const location = () => screen.getByTestId("location");

describe("gate", () => {
  test("shows a spinner while the administrator check runs, then the console", async () => {
    const server = fakeAdminServer();
    const release = server.hold("GET /.well-known/jmap");
    renderConsole(server, "/admin/users");
    expect(screen.getByRole("status", { name: "Loading…" })).toBeTruthy();
    release();
    await screen.findByRole("heading", { name: "Users & mailboxes", level: 1 });
    expect(screen.getByRole("link", { name: "Back to kiv" }).getAttribute("href")).toBe("/mail");
  });

  test.each([
    ["a non-administrator", () => ({ ...demoState(), isAdmin: false }), false],
    ["a failed check", () => demoState(), true],
  ])("%s sees the denied page with the way back", async (_, state, failSession) => {
    const server = fakeAdminServer(state());
    if (failSession) server.fail("GET /.well-known/jmap", 500);
    renderConsole(server, "/admin/users");
    await screen.findByRole("heading", { name: "Admin access required" });
    expect(screen.getByText(/You don't have administrator access/)).toBeTruthy();
    const back = screen.getByRole("link", { name: "Back to kiv" });
    expect(back.getAttribute("href")).toBe("/mail");
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(server.calls()).toEqual([]);
  });
});

describe("frame", () => {
  test.each(["/admin", "/admin/", "/admin/nothing-here", "/admin/users/extra/bits"])(
    "%s is replaced by the Overview",
    async (path) => {
      renderConsole(fakeAdminServer(), path);
      await screen.findByRole("heading", { name: "Overview", level: 1 });
      expect(location().textContent).toBe("/admin/overview");
      expect(location().dataset.navigation).toBe("REPLACE");
    },
  );

  test("the sidebar lists the sections in order and marks the current one", async () => {
    const { user } = renderConsole(fakeAdminServer(), "/admin/overview");
    const nav = await screen.findByRole("navigation", { name: "Console sections" });
    const links = within(nav).getAllByRole("link");
    expect(links.map((l) => l.textContent)).toEqual([
      "Overview",
      "Users & mailboxes",
      "Groups & lists",
      "Domains",
      "Security & trust",
      "AI providers",
      "Audit log",
    ]);
    expect(links[0].getAttribute("aria-current")).toBe("page");
    await user.click(within(nav).getByRole("link", { name: "Groups & lists" }));
    await screen.findByRole("heading", { name: "Groups & lists", level: 1 });
    expect(
      within(nav).getByRole("link", { name: "Groups & lists" }).getAttribute("aria-current"),
    ).toBe("page");
  });

  test("the console speaks French", async () => {
    setLanguage("fr");
    renderConsole(fakeAdminServer(), "/admin/overview");
    await screen.findByRole("heading", { name: "Vue d’ensemble", level: 1 });
    expect(screen.getByRole("link", { name: "Retour à kiv" })).toBeTruthy();
  });
});
