// The workspace shell for a signed-in user, against a real workspace server.
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, useLocation } from "react-router-dom";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { demoAccount } from "../../e2e/support/demo";
import { startServer, type RunningServer } from "../../test-support/server";
import { setLanguage } from "../i18n/locale-store";
import { RefreshTokenStore } from "../session/refreshTokenStore";
import { MemorySlot } from "../session/secretSlots";
import { SessionCore } from "../session/sessionCore";
import { AppTree } from "./App";

let server: RunningServer;

beforeAll(async () => {
  server = await startServer({ args: ["--seed", "demo"] });
});
afterAll(() => server?.stop());
afterEach(() => {
  cleanup();
  act(() => setLanguage("en"));
});

function LocationProbe() {
  return <output data-testid="location">{useLocation().pathname}</output>;
}

async function signedIn(pick: { admin?: boolean }) {
  const account = demoAccount(server.dataDir, { secondFactor: false, ...pick });
  const session = new SessionCore({
    baseUrl: server.baseUrl,
    fetch: (url, init) => fetch(url, init),
    store: new RefreshTokenStore(new MemorySlot(), new MemorySlot()),
  });
  await session.signIn(account.email, account.password);
  return { account, session };
}

async function renderSignedIn(path: string, pick: { admin?: boolean } = {}) {
  const { account, session } = await signedIn(pick);
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppTree session={session} />
      <LocationProbe />
    </MemoryRouter>,
  );
  const rail = await screen.findByRole("navigation", { name: "kiv" });
  return { account, rail };
}

const location = () => screen.getByTestId("location").textContent;

describe("routes", () => {
  test.each([
    ["/", "/home", "Home"],
    ["/auth/callback", "/home", "Home"],
    ["/somewhere/else", "/home", "Home"],
    ["/mail/inbox/thread/7", "/mail/inbox/thread/7", "Mail"],
    ["/agenda", "/agenda", "Agenda"],
  ])("%s shows %s with %s active in the rail", async (start, end, active) => {
    const { rail } = await renderSignedIn(start);
    await waitFor(() => expect(location()).toBe(end));
    const link = within(rail).getByRole("link", { name: active });
    expect(link.getAttribute("aria-current")).toBe("page");
    for (const other of ["Home", "Mail", "Agenda"].filter((name) => name !== active)) {
      expect(
        within(rail).getByRole("link", { name: other }).getAttribute("aria-current"),
      ).toBeNull();
    }
  });
});

describe("side panel", () => {
  test("New and Ask AI open placeholders that stay until closed", async () => {
    const user = userEvent.setup();
    const { rail } = await renderSignedIn("/home");
    await user.click(within(rail).getByRole("button", { name: "New" }));
    expect(screen.getByRole("complementary", { name: "New" })).toBeTruthy();
    await user.click(within(rail).getByRole("button", { name: "Ask AI" }));
    expect(screen.queryByRole("complementary", { name: "New" })).toBeNull();
    const panel = screen.getByRole("complementary", { name: "Ask AI" });
    await user.click(within(panel).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("complementary")).toBeNull();
  });
});

describe("account menu", () => {
  test.each([
    [true, true],
    [false, false],
  ])("admin %s: the console entry shown %s", async (admin, shown) => {
    const user = userEvent.setup();
    const { account, rail } = await renderSignedIn("/home", { admin });
    const trigger = within(rail).getByRole("button", { name: "Account" });
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
    await user.click(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    const menu = screen.getByRole("menu");
    expect(within(menu).getByText("Signed in as")).toBeTruthy();
    expect(within(menu).getByText(account.email)).toBeTruthy();
    if (shown) {
      await within(menu).findByRole("menuitem", { name: "Admin console" });
      await user.click(within(menu).getByRole("menuitem", { name: "Admin console" }));
      await waitFor(() => expect(location()).toMatch(/^\/admin/));
      expect(screen.queryByRole("navigation", { name: "kiv" })).toBeNull();
      // The console lets the administrator in and shows its Overview in place of "/admin".
      await screen.findByRole("heading", { name: "Overview", level: 1 });
      expect(location()).toBe("/admin/overview");
    } else {
      // Give the check time to answer, then make sure the entry stayed hidden.
      await user.click(trigger);
      await user.click(trigger);
      expect(
        within(screen.getByRole("menu")).queryByRole("menuitem", { name: "Admin console" }),
      ).toBeNull();
      await user.keyboard("{Escape}");
      expect(screen.queryByRole("menu")).toBeNull();
    }
  });

  test("a dialog entry closes the menu and opens the dialog", async () => {
    const user = userEvent.setup();
    const { rail } = await renderSignedIn("/home");
    await user.click(within(rail).getByRole("button", { name: "Account" }));
    await user.click(screen.getByRole("menuitem", { name: "Settings" }));
    expect(screen.queryByRole("menu")).toBeNull();
    const dialog = await screen.findByRole("dialog", { name: "Mail settings" });
    await user.click(within(dialog).getAllByRole("button", { name: "Close" })[0]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("switching to French rebuilds the shell and keeps the user signed in", async () => {
    const user = userEvent.setup();
    const { rail } = await renderSignedIn("/mail");
    await user.click(within(rail).getByRole("button", { name: "Account" }));
    await user.selectOptions(screen.getByRole("combobox", { name: "Language" }), "fr");
    const frenchRail = await screen.findByRole("navigation", { name: "kiv" });
    await within(frenchRail).findByRole("link", { name: "Courrier" });
    expect(within(frenchRail).getByRole("link", { name: "Accueil" })).toBeTruthy();
    expect(location()).toBe("/mail");
    expect(document.documentElement.lang).toBe("fr");
  });

  test("sign-out returns to the sign-in screen", async () => {
    const user = userEvent.setup();
    const { rail } = await renderSignedIn("/agenda");
    await user.click(within(rail).getByRole("button", { name: "Account" }));
    await user.click(screen.getByRole("menuitem", { name: "Sign out" }));
    await screen.findByRole("heading", { name: "Sign in" });
    expect(location()).toBe("/login");
  });
});
